#ifndef LAMVEX_CORE_GCODE_POSTPROCESSSCRIPTS_HPP
#define LAMVEX_CORE_GCODE_POSTPROCESSSCRIPTS_HPP

// The user's post-processing scripts (option "post_process") run on an
// exported G-code file, one after the other, each as a child process started
// without a shell: the configured line is split into a program and its
// arguments, and the G-code path is added as the last argument. A script
// changes the file in place and may ask for another output name by writing it
// into "<G-code path>.output_name". The scripts see every option of the
// configuration as "LAMVEX_<KEY>" plus LAMVEX_PP_HOST and
// LAMVEX_PP_OUTPUT_NAME in their environment; the running process's own
// environment is not changed, so runs on several threads cannot disturb each
// other.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Lamvex {

class ConfigBase;

// The host name of a run whose output goes to a file (not to a print host).
inline constexpr const char *post_process_file_host = "File";

// Names and values added to (or replacing those of) the process environment.
using EnvironmentOverrides = std::map<std::string, std::string>;

// Splits one command line into arguments with the usual rule of command lines
// in printer profiles (the inverse of quote_argument): blanks and tabs
// separate arguments; double quotes group; 2n backslashes before a double
// quote give n backslashes, 2n + 1 give n and a literal quote; other
// backslashes are literal. The program name (first argument) ends at the
// first blank outside quotes and takes backslashes literally.
std::vector<std::string> split_command_line(const std::string &command_line);

// Appends `argument` to `command_line`, quoted when it is empty or holds a
// blank, tab, line feed, vertical tab or double quote, so that
// split_command_line gives it back unchanged.
void quote_argument(const std::string &argument, std::string &command_line);

// Exit status of a script that did not exit by itself: 128 + the signal
// number, as shells report it.
constexpr int script_signal_status_base = 128;

// Called while a script runs; throws to cancel it (CanceledException).
using ScriptCancelCheck = std::function<void()>;

// Runs one script: `command_line` split into program and arguments, then
// `gcode_path`; waits for it without a time limit and returns its exit
// status. The script runs in a process group of its own: when `cancel_check`
// throws, the whole group is killed and reaped and the exception goes on. A program name without "/" is looked up in PATH. Scripts ending in
// ".pl" run under "perl" from PATH. Standard input is /dev/null, standard
// output and error are the caller's, no other file descriptor is inherited.
// Throws RuntimeError when the line holds no program, the program does not
// exist, it is a Windows batch file, or it cannot be started.
int run_script(const std::string &command_line, const std::string &gcode_path,
               const EnvironmentOverrides &environment = {}, const ScriptCancelCheck &cancel_check = {});

// Runs every configured script on `gcode_path`. Returns false (nothing done)
// when "post_process" is missing or empty. With `make_copy`, the scripts work
// on "<gcode_path>.pp" and `gcode_path` is that copy on return. `output_name`
// is the final name of the output (for host "File" a path); a script may
// replace it through the output-name file. Throws RuntimeError naming the
// script and its exit status when a script fails; the copy and the
// output-name file are then removed and the original file is not touched.
bool run_post_process_scripts(std::string &gcode_path, bool make_copy, const std::string &host,
                              std::string &output_name, const ConfigBase &config,
                              const ScriptCancelCheck &cancel_check = {});

// Prefixes every line of the file with "N<k> " (k from 1) when
// "gcode_add_line_number" is on and the file exists; comments and empty lines
// are numbered too, line ends are kept. The file is replaced atomically.
// Throws FileIOError when the file cannot be read or written.
void number_gcode_lines(const std::string &path, const ConfigBase &config);

} // namespace Lamvex

#endif
