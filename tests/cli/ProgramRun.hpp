#ifndef LAMVEX_TESTS_CLI_PROGRAMRUN_HPP
#define LAMVEX_TESTS_CLI_PROGRAMRUN_HPP

// Runs the program as a user runs it and collects its exit status and output;
// the sample model and the generic presets shipped with the sources.

#include "support/TempDir.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace cli_test {

inline std::string source_dir()
{
    const char *root = std::getenv("LAMVEX_SOURCE_DIR");
    return root ? root : ".";
}

inline std::string sample() { return source_dir() + "/samples/block_with_hole.stl"; }
inline std::string preset(const char *kind, const char *name)
{
    return source_dir() + "/resources/profiles/DVK/" + kind + "_full/" + name + ".json";
}
inline std::string machine() { return preset("machine", "Quorvane Generic 200x200 0.4 nozzle"); }
inline std::string process() { return preset("process", "Quorvane 0.20mm Standard @Generic 200x200"); }
inline std::string filament() { return preset("filament", "Quorvane Generic PLA"); }

inline std::string quote(const std::string &arg)
{
    std::string out = "'";
    for (char c : arg)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RunResult
{
    int status = -1; // the exit status, 0..255
    std::string out, err;
};

// Runs the program with `args` in `cwd`, with TMPDIR set to `tmpdir` when given.
inline RunResult run_program(const std::vector<std::string> &args, const TempDir &scratch, const std::string &cwd = "",
                             const std::string &tmpdir = "")
{
    const std::string out_file = scratch.file("stdout.txt"), err_file = scratch.file("stderr.txt");
    std::string cmd;
    if (!cwd.empty())
        cmd += "cd " + quote(cwd) + " && ";
    if (!tmpdir.empty())
        cmd += "TMPDIR=" + quote(tmpdir) + " ";
    cmd += quote(LAMVEX_CLI_PROGRAM);
    for (const std::string &a : args)
        cmd += " " + quote(a);
    cmd += " >" + quote(out_file) + " 2>" + quote(err_file);
    RunResult r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out_file);
    r.err = read_file(err_file);
    return r;
}

} // namespace cli_test

#endif
