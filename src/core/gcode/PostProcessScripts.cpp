#include "core/gcode/PostProcessScripts.hpp"

#include "core/config/ConfigBase.hpp"
#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/FileCopy.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <boost/log/trivial.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace Lamvex {

namespace fs = boost::filesystem;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The program's own file for a program name: a name with a folder part must
// name an existing regular file; a bare name is looked up in PATH as a shell
// would. Empty when nothing fits.
std::string resolve_program(const std::string &name)
{
    boost::system::error_code ec;
    if (name.find('/') != std::string::npos)
        return fs::is_regular_file(name, ec) ? name : std::string();
    const char *path_variable = std::getenv("PATH");
    const std::string search = path_variable != nullptr ? path_variable : "/usr/local/bin:/usr/bin:/bin";
    size_t begin = 0;
    while (begin <= search.size()) {
        size_t end = search.find(':', begin);
        if (end == std::string::npos)
            end = search.size();
        const std::string folder = end == begin ? std::string(".") : search.substr(begin, end - begin);
        const std::string candidate = folder + "/" + name;
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return std::string();
}

// "NAME=value" texts of the process environment with `overrides` applied.
std::vector<std::string> child_environment(const EnvironmentOverrides &overrides)
{
    std::vector<std::string> entries;
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char *equals = std::strchr(*entry, '=');
        const std::string name = equals != nullptr ? std::string(*entry, size_t(equals - *entry)) : std::string(*entry);
        if (overrides.find(name) == overrides.end())
            entries.emplace_back(*entry);
    }
    for (const auto &[name, value] : overrides)
        entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char *> pointer_list(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Owns the attributes of one posix_spawn call.
class SpawnSetup
{
public:
    SpawnSetup()
    {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// How often a running script is checked for a cancel (microseconds).
constexpr useconds_t script_poll_interval_us = 20000;

// The first file descriptor the child does not inherit (after the standard three).
constexpr int first_private_descriptor = 3;

// Starts the program and waits for it; returns the exit status.
int spawn_and_wait(const std::string &program, std::vector<std::string> arguments,
                   const EnvironmentOverrides &environment, const std::string &command_line,
                   const ScriptCancelCheck &cancel_check)
{
    SpawnSetup setup;
    // A script waiting for input must not hang on the caller's terminal, and
    // it gets none of our open files.
    int error = ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error == 0)
        error = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, first_private_descriptor);
    // Signal dispositions and the mask of the calling thread are not the script's business.
    sigset_t all_signals;
    sigset_t no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    if (error == 0)
        error = ::posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
    if (error == 0)
        error = ::posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
    // A group of its own, so that a cancel ends whatever the script started too.
    if (error == 0)
        error = ::posix_spawnattr_setpgroup(&setup.attributes, 0);
    if (error == 0)
        error = ::posix_spawnattr_setflags(&setup.attributes,
                                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> env_texts = child_environment(environment);
    std::vector<char *> argv = pointer_list(arguments);
    std::vector<char *> envp = pointer_list(env_texts);
    pid_t pid = 0;
    if (error == 0)
        error = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (error != 0)
        throw RuntimeError("Failed starting the script " + command_line + ": " + std::strerror(error) + " (" + program +
                           ")");

    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, cancel_check ? WNOHANG : 0);
        if (done == pid)
            break;
        if (done < 0) {
            if (errno == EINTR)
                continue;
            throw RuntimeError("Waiting for the script " + command_line + " failed: " + std::strerror(errno));
        }
        try {
            cancel_check();
        } catch (...) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            throw;
        }
        ::usleep(script_poll_interval_us);
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        BOOST_LOG_TRIVIAL(error) << "Post-processing script " << command_line << " was ended by signal "
                                 << WTERMSIG(status);
        return script_signal_status_base + WTERMSIG(status);
    }
    return script_signal_status_base;
}

void remove_logged(const std::string &path, const char *format, const std::string &gcode_path)
{
    boost::system::error_code ec;
    if (!fs::exists(path, ec))
        return;
    fs::remove(path, ec);
    if (ec)
        BOOST_LOG_TRIVIAL(error) << boost::format(format) % path % gcode_path % ec.message();
}

// Removes the working copy when the run fails; a finished run keeps it.
class TemporaryCopyRemover
{
public:
    TemporaryCopyRemover(std::string working_path, std::string gcode_path, bool copy_made)
        : m_working_path(std::move(working_path)), m_gcode_path(std::move(gcode_path)), m_copy_made(copy_made)
    {}
    ~TemporaryCopyRemover() { this->remove(); }
    TemporaryCopyRemover(const TemporaryCopyRemover &) = delete;
    TemporaryCopyRemover &operator=(const TemporaryCopyRemover &) = delete;

    void remove()
    {
        if (m_copy_made)
            remove_logged(m_working_path, "Failed deleting a temporary copy %1% of a G-code file %2% : %3%",
                          m_gcode_path);
        m_copy_made = false;
    }
    void keep() { m_copy_made = false; }

private:
    std::string m_working_path;
    std::string m_gcode_path;
    bool m_copy_made;
};

// The output-name file never outlives a run.
class OutputNameFileRemover
{
public:
    OutputNameFileRemover(std::string path, std::string gcode_path)
        : m_path(std::move(path)), m_gcode_path(std::move(gcode_path))
    {}
    ~OutputNameFileRemover() { this->remove(); }
    OutputNameFileRemover(const OutputNameFileRemover &) = delete;
    OutputNameFileRemover &operator=(const OutputNameFileRemover &) = delete;

    void remove()
    {
        remove_logged(m_path, "Failed deleting a file %1% carrying the final name / path of a G-code file %2%: %3%",
                      m_gcode_path);
    }

private:
    std::string m_path;
    std::string m_gcode_path;
};

// The first line of the output-name file, without its line end.
std::string read_first_line(const std::string &path)
{
    std::ifstream in(path, std::ios::in);
    std::string line;
    if (!in)
        throw RuntimeError("run_post_process_scripts: Failed reading a file " + path +
                           " carrying the final name / path of a G-code file: " + std::strerror(errno));
    std::getline(in, line);
    if (in.bad())
        throw RuntimeError("run_post_process_scripts: Failed reading a file " + path +
                           " carrying the final name / path of a G-code file: read error");
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The new output name asked for by a script of a run to a file.
std::string new_output_path(const std::string &line, const std::string &output_name)
{
    const fs::path wanted(line);
    fs::path result;
    if (!line.empty() && !wanted.is_absolute() && !wanted.has_parent_path())
        result = fs::path(output_name).parent_path() / wanted;
    else if (!line.empty() && wanted.is_absolute())
        result = wanted;
    else
        throw RuntimeError("Unable to parse desired new path from output name file");
    const fs::path folder = result.parent_path();
    boost::system::error_code ec;
    if (!folder.empty() && !fs::is_directory(folder, ec))
        throw RuntimeError("Output directory does not exist: " + folder.string());
    return result.string();
}

// The pieces of one "post_process" entry: its lines, trimmed, without empty ones.
std::vector<std::string> script_lines(const std::string &entry)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin <= entry.size()) {
        size_t end = entry.find_first_of("\r\n", begin);
        if (end == std::string::npos)
            end = entry.size();
        const std::string piece = boost::algorithm::trim_copy(entry.substr(begin, end - begin));
        if (!piece.empty())
            lines.push_back(piece);
        begin = end + 1;
    }
    return lines;
}

} // namespace

std::vector<std::string> split_command_line(const std::string &command_line)
{
    std::vector<std::string> arguments;
    size_t i = 0;
    const size_t n = command_line.size();
    while (i < n && is_blank(command_line[i]))
        ++i;
    if (i == n)
        return arguments;

    // The program name: quotes group, backslashes are plain characters.
    std::string program;
    bool quoted = false;
    for (; i < n; ++i) {
        const char c = command_line[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && is_blank(c))
            break;
        else
            program += c;
    }
    arguments.push_back(program);

    while (true) {
        while (i < n && is_blank(command_line[i]))
            ++i;
        if (i == n)
            break;
        std::string argument;
        quoted = false;
        while (i < n && (quoted || !is_blank(command_line[i]))) {
            if (command_line[i] == '\\') {
                size_t backslashes = 0;
                while (i < n && command_line[i] == '\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < n && command_line[i] == '"') {
                    argument.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(backslashes, '\\');
                }
            } else if (command_line[i] == '"') {
                quoted = !quoted;
                ++i;
            } else {
                argument += command_line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

void quote_argument(const std::string &argument, std::string &command_line)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        command_line += argument;
        return;
    }
    command_line += '"';
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; before
        // anything else they stay as they are.
        command_line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        command_line += c;
    }
    // The closing quote must not be escaped by trailing backslashes.
    command_line.append(backslashes * 2, '\\');
    command_line += '"';
}

int run_script(const std::string &command_line, const std::string &gcode_path, const EnvironmentOverrides &environment,
               const ScriptCancelCheck &cancel_check)
{
    std::vector<std::string> arguments = split_command_line(command_line);
    if (arguments.empty() || arguments.front().empty())
        throw RuntimeError("Post processing script " + command_line + " on file " + gcode_path +
                           " failed: the command line names no program.");
    const std::string &script = arguments.front();
    const std::string program = resolve_program(script);
    if (program.empty())
        throw RuntimeError("The configured post-processing script does not exist: " + script);
    if (boost::algorithm::iends_with(script, ".bat"))
        throw RuntimeError("The configured post-processing script " + script +
                           " is a Windows batch file, which cannot run on this system.");
    arguments.front() = program;
    std::string executable = program;
    if (boost::algorithm::iends_with(script, ".pl")) {
        executable = resolve_program("perl");
        if (executable.empty())
            throw RuntimeError("Perl interpreter perl does not exist.");
        arguments.insert(arguments.begin(), executable);
    }
    arguments.push_back(gcode_path);
    return spawn_and_wait(executable, std::move(arguments), environment, command_line, cancel_check);
}

bool run_post_process_scripts(std::string &gcode_path, bool make_copy, const std::string &host,
                              std::string &output_name, const ConfigBase &config, const ScriptCancelCheck &cancel_check)
{
    const auto *scripts = config.option<ConfigOptionStrings>("post_process");
    if (scripts == nullptr || scripts->values.empty())
        return false;

    std::string working_path = gcode_path;
    if (make_copy) {
        working_path = gcode_path + ".pp";
        boost::system::error_code ec;
        fs::remove(working_path, ec);
        std::string error;
        if (copy_file_win32(gcode_path, working_path, error, false) != Success)
            throw RuntimeError((boost::format("Failed making a temporary copy of G-code file %1% before running a "
                                              "post-processing script: %2%") %
                                gcode_path % error)
                                   .str());
    }
    TemporaryCopyRemover copy_remover(working_path, gcode_path, make_copy);
    boost::system::error_code ec;
    if (!fs::exists(working_path, ec))
        throw RuntimeError("Post-processor can't find exported gcode file");

    EnvironmentOverrides environment = config.environment_variables();
    environment["LAMVEX_PP_HOST"] = host;
    environment["LAMVEX_PP_OUTPUT_NAME"] = output_name;
    const std::string output_name_file = working_path + ".output_name";
    OutputNameFileRemover name_file_remover(output_name_file, gcode_path);
    // A stale file of an earlier run must not rename this output.
    name_file_remover.remove();

    for (const std::string &entry : scripts->values) {
        for (const std::string &script : script_lines(entry)) {
            BOOST_LOG_TRIVIAL(info) << "Executing script " << script << " on file " << working_path;
            const int status = run_script(script, working_path, environment, cancel_check);
            if (status != 0) {
                const std::string message =
                    (boost::format("Post-processing script %1% on file %2% failed.\nError code: %3%") % script %
                     working_path % status)
                        .str();
                BOOST_LOG_TRIVIAL(error) << message;
                throw RuntimeError(message);
            }
            if (!fs::exists(working_path, ec)) {
                const std::string message =
                    (boost::format(
                         "Post-processing script %1% failed.\n\nThe post-processing script is expected to change the "
                         "G-code file %2% in place, but the G-code file was deleted and likely saved under a new "
                         "name.\nPlease adjust the post-processing script to change the G-code in place and consult "
                         "the manual on how to optionally rename the post-processed G-code file.\n") %
                     script % working_path)
                        .str();
                BOOST_LOG_TRIVIAL(error) << message;
                throw RuntimeError(message);
            }
        }
    }

    if (fs::exists(output_name_file, ec)) {
        const std::string line = read_first_line(output_name_file);
        const std::string new_name = host == post_process_file_host ? new_output_path(line, output_name) : line;
        BOOST_LOG_TRIVIAL(trace) << "Post-processing script changed the file name from " << output_name << " to "
                                 << new_name;
        output_name = new_name;
        name_file_remover.remove();
    }
    copy_remover.keep();
    gcode_path = working_path;
    return true;
}

void number_gcode_lines(const std::string &path, const ConfigBase &config)
{
    const auto *enabled = config.option<ConfigOptionBool>("gcode_add_line_number");
    boost::system::error_code ec;
    if (enabled == nullptr || !enabled->value || !fs::exists(path, ec))
        return;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in)
        throw FileIOError("Numbering G-code lines failed: cannot open the file (" + path + ")", errno);
    AtomicFileWriter out(path);
    std::string line;
    std::string numbered;
    for (size_t number = 1; std::getline(in, line); ++number) {
        numbered.assign("N");
        numbered += std::to_string(number);
        numbered += ' ';
        numbered += line;
        numbered += '\n';
        out.write(numbered);
    }
    if (in.bad())
        throw FileIOError("Numbering G-code lines failed: read error (" + path + ")", errno);
    in.close();
    out.commit();
}

} // namespace Lamvex
