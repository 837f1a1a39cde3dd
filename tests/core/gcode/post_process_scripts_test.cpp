#include "core/gcode/PostProcessScripts.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"

#include "support/Files.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Lamvex;
using ::testing::HasSubstr;

namespace {

// A shell script written into `dir` and made executable; `body` follows the
// interpreter line. Its last argument is the G-code file.
std::string make_script(const TempDir &dir, const std::string &name, const std::string &body)
{
    const std::string path = dir.file(name);
    write_file_atomically(path, "#!/bin/sh\nfor gcode; do :; done\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

DynamicPrintConfig config_with_scripts(const std::vector<std::string> &scripts)
{
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    config.set_key_value("post_process", new ConfigOptionStrings(scripts));
    return config;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> folder_entries(const TempDir &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(CommandLineQuoting, QuotedArgumentsSplitBackUnchanged)
{
    // clang-format off
    const std::vector<std::vector<std::string>> cases = {
        {"/bin/prog"},
        {"/bin/prog", "plain", "two words", ""},
        {"/bin/prog", "say \"hi\"", "tab\there", "line\nfeed", "v\vtab"},
        {"/bin/prog", "C:\\dir\\", "a b\\", "a\\\\b", "back\\\"quote", "\\\\\""},
        {"/bin/prog", "'single quotes' stay", "100%", "--opt=x y"},
    };
    // clang-format on
    for (const auto &arguments : cases) {
        std::string line = arguments.front();
        for (size_t i = 1; i < arguments.size(); ++i) {
            line += ' ';
            quote_argument(arguments[i], line);
        }
        EXPECT_EQ(split_command_line(line), arguments) << line;
    }
}

TEST(CommandLineQuoting, QuotingRule)
{
    struct Case
    {
        std::string argument;
        std::string quoted;
    };
    // clang-format off
    const Case cases[] = {
        {"plain",        "plain"},
        {"",             "\"\""},
        {"a\\b",         "a\\b"},           // no blank: backslashes untouched
        {"a b\\",        "\"a b\\\\\""},    // trailing backslash doubled before the closing quote
        {"say \"hi\"",   "\"say \\\"hi\\\"\""},
        {"x\\\" y",      "\"x\\\\\\\" y\""}, // backslash before a quote doubled, quote escaped
        {"a\\b c",       "\"a\\b c\""},     // backslash before another character stays single
    };
    // clang-format on
    for (const Case &c : cases) {
        std::string line;
        quote_argument(c.argument, line);
        EXPECT_EQ(line, c.quoted) << c.argument;
    }
}

TEST(CommandLineQuoting, ProgramNameAndBlanks)
{
    EXPECT_TRUE(split_command_line("").empty());
    EXPECT_TRUE(split_command_line(" \t ").empty());
    EXPECT_EQ(split_command_line("  \"/opt/my tools/run.sh\"  -v   x "),
              (std::vector<std::string>{"/opt/my tools/run.sh", "-v", "x"}));
    // The program name takes backslashes literally.
    EXPECT_EQ(split_command_line("C:\\tools\\pp.exe a"), (std::vector<std::string>{"C:\\tools\\pp.exe", "a"}));
    // Quotes in the middle of an argument only group.
    EXPECT_EQ(split_command_line("p --name=\"a b\"c"), (std::vector<std::string>{"p", "--name=a bc"}));
}

TEST(PostProcessScripts, NothingConfiguredDoesNothing)
{
    TempDir dir;
    const std::string gcode = dir.file("out.gcode");
    write_file_atomically(gcode, "G28\n");
    std::string path = gcode;
    std::string output_name = gcode;
    EXPECT_FALSE(run_post_process_scripts(path, true, post_process_file_host, output_name, config_with_scripts({})));
    DynamicPrintConfig without;
    EXPECT_FALSE(run_post_process_scripts(path, true, post_process_file_host, output_name, without));
    EXPECT_EQ(path, gcode);
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"out.gcode"});
}

// The main cases of a run on a copy of the exported file, as the export to a
// file does it.
TEST(PostProcessScripts, RunsOnACopyAndReportsFailures)
{
    struct Case
    {
        const char *name;
        std::string body;  // script text
        std::string error; // expected part of the error, empty for success
        std::string after; // the working file's content after a success
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"rewrites",   "sed -i 's/G28/G28 ; homed/' \"$gcode\"", "", "G28 ; homed\nG1 X5\n"},
        {"exit3",      "echo broken >> \"$gcode\"; exit 3",
                       "on file %WORK% failed.\nError code: 3", ""},
        {"signal",     "kill -9 $$", "Error code: 137", ""},
        {"deletes",    "rm \"$gcode\"", "expected to change the G-code file %WORK% in place", ""},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string gcode = dir.file("out.gcode");
        write_file_atomically(gcode, "G28\nG1 X5\n");
        const std::string script = make_script(dir, std::string(c.name) + ".sh", c.body);
        std::string path = gcode;
        std::string output_name = gcode;
        const DynamicPrintConfig config = config_with_scripts({script});
        if (c.error.empty()) {
            EXPECT_TRUE(run_post_process_scripts(path, true, post_process_file_host, output_name, config));
            EXPECT_EQ(path, gcode + ".pp");
            EXPECT_EQ(read_file(path), c.after);
            EXPECT_EQ(output_name, gcode);
        } else {
            std::string expected = c.error;
            const size_t at = expected.find("%WORK%");
            if (at != std::string::npos)
                expected.replace(at, 6, gcode + ".pp");
            try {
                run_post_process_scripts(path, true, post_process_file_host, output_name, config);
                ADD_FAILURE() << "no error";
            } catch (const RuntimeError &e) {
                EXPECT_THAT(e.what(), HasSubstr(script));
                EXPECT_THAT(e.what(), HasSubstr(expected));
            }
            // The original stays as exported, and the copy is gone.
            EXPECT_EQ(path, gcode);
            EXPECT_EQ(read_file(gcode), "G28\nG1 X5\n");
            std::vector<std::string> kept = {std::string(c.name) + ".sh", "out.gcode"};
            std::sort(kept.begin(), kept.end());
            EXPECT_EQ(folder_entries(dir), kept);
        }
    }
}

TEST(PostProcessScripts, ArgumentsAndEnvironmentReachTheScript)
{
    TempDir dir;
    const std::string gcode = dir.file("out.gcode");
    write_file_atomically(gcode, "G28\n");
    const std::string record = dir.file("record.txt");
    const std::string script = make_script(dir, "record.sh",
                                           "printf '%s\\n' \"$@\" > '" + record +
                                               "'\n"
                                               "printf '%s|%s|%s\\n' \"$LAMVEX_PP_HOST\" \"$LAMVEX_PP_OUTPUT_NAME\" "
                                               "\"$LAMVEX_LAYER_HEIGHT\" >> '" +
                                               record + "'");
    const std::vector<std::string> arguments = {"two words", "say \"hi\"", "back\\slash\\", ""};
    std::string line = script;
    for (const std::string &argument : arguments) {
        line += ' ';
        quote_argument(argument, line);
    }
    DynamicPrintConfig config = config_with_scripts({line});
    config.set_key_value("layer_height", new ConfigOptionFloat(0.25));
    std::string path = gcode;
    std::string output_name = "plate_1.gcode";
    EXPECT_TRUE(run_post_process_scripts(path, false, "MyHost", output_name, config));
    EXPECT_EQ(path, gcode);
    std::vector<std::string> expected = arguments;
    expected.push_back(gcode);
    expected.push_back("MyHost|plate_1.gcode|0.25");
    EXPECT_EQ(lines_of(read_file(record)), expected);
    // Our own environment is left alone.
    EXPECT_EQ(std::getenv("LAMVEX_PP_HOST"), nullptr);
}

TEST(PostProcessScripts, EntriesSplitIntoLinesAndBlankLinesStartNothing)
{
    TempDir dir;
    const std::string gcode = dir.file("out.gcode");
    write_file_atomically(gcode, "");
    const std::string a = make_script(dir, "a.sh", "echo a >> \"$gcode\"");
    const std::string b = make_script(dir, "b.sh", "echo b >> \"$gcode\"");
    std::string path = gcode;
    std::string output_name = gcode;
    const DynamicPrintConfig config = config_with_scripts({"  \r\n\t\n", a + "\r\n\n  " + b + "  ", a});
    EXPECT_TRUE(run_post_process_scripts(path, false, post_process_file_host, output_name, config));
    EXPECT_EQ(read_file(gcode), "a\nb\na\n");
}

TEST(PostProcessScripts, ScriptsThatCannotRun)
{
    TempDir dir;
    const std::string gcode = dir.file("out.gcode");
    write_file_atomically(gcode, "G28\n");
    const std::string not_executable = dir.file("plain.sh");
    write_file_atomically(not_executable, "#!/bin/sh\n");
    const std::string batch = dir.file("win.bat");
    write_file_atomically(batch, "@echo off\n");
    std::filesystem::permissions(batch, std::filesystem::perms::owner_all);
    struct Case
    {
        std::string line;
        std::string error;
    };
    const std::vector<Case> cases = {
        {dir.file("missing.sh") + " -x",
         "The configured post-processing script does not exist: " + dir.file("missing.sh")},
        {"\"" + dir.file("no such dir") + "/x.sh\"", "does not exist: " + dir.file("no such dir") + "/x.sh"},
        {"lamvex-no-such-program-on-path", "does not exist: lamvex-no-such-program-on-path"},
        {dir.str(), "does not exist: " + dir.str()},
        {not_executable, "Failed starting the script " + not_executable + ": Permission denied"},
        {batch, "is a Windows batch file"},
        {"\"\" x", "names no program"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::string path = gcode;
        std::string output_name = gcode;
        try {
            run_post_process_scripts(path, true, post_process_file_host, output_name, config_with_scripts({c.line}));
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError &e) {
            EXPECT_THAT(e.what(), HasSubstr(c.error));
        }
        EXPECT_EQ(read_file(gcode), "G28\n");
        EXPECT_FALSE(std::filesystem::exists(gcode + ".pp"));
    }
}

TEST(PostProcessScripts, BareProgramNamesAreFoundInPath)
{
    TempDir dir;
    const std::string gcode = dir.file("out.gcode");
    write_file_atomically(gcode, "G28\n");
    std::string path = gcode;
    std::string output_name = gcode;
    // sed finds its file as the last argument.
    EXPECT_TRUE(run_post_process_scripts(path, false, post_process_file_host, output_name,
                                         config_with_scripts({"sed -i s/G28/G29/"})));
    EXPECT_EQ(read_file(gcode), "G29\n");
}

TEST(PostProcessScripts, OutputNameFileRenamesTheOutput)
{
    struct Case
    {
        const char *name;
        std::string host;
        std::string line;   // first line of the output-name file; "%DIR%" is the folder
        std::string result; // new output name, or "!" + the error
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"bare name",      "File",   "renamed.gcode\r", "%DIR%/renamed.gcode"},
        {"absolute",       "File",   "%DIR%/sub/abs.gcode", "%DIR%/sub/abs.gcode"},
        {"relative dir",   "File",   "sub/rel.gcode", "!Unable to parse desired new path from output name file"},
        {"empty",          "File",   "", "!Unable to parse desired new path from output name file"},
        {"missing folder", "File",   "%DIR%/none/x.gcode", "!Output directory does not exist: %DIR%/none"},
        {"upload",         "Octo",   "remote name.gcode", "remote name.gcode"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directory(dir.path() / "sub");
        auto fill = [&](std::string text) {
            for (size_t at; (at = text.find("%DIR%")) != std::string::npos;)
                text.replace(at, 5, dir.str());
            return text;
        };
        const std::string gcode = dir.file("work.gcode");
        write_file_atomically(gcode, "G28\n");
        const std::string script =
            make_script(dir, "name.sh", "printf '%s\\nsecond line\\n' '" + fill(c.line) + "' > \"$gcode.output_name\"");
        std::string path = gcode;
        std::string output_name = dir.file("plate.gcode");
        const DynamicPrintConfig config = config_with_scripts({script});
        if (c.result.front() == '!') {
            try {
                run_post_process_scripts(path, true, c.host, output_name, config);
                ADD_FAILURE() << "no error";
            } catch (const RuntimeError &e) {
                EXPECT_EQ(e.what(), fill(c.result.substr(1)));
            }
            EXPECT_FALSE(std::filesystem::exists(gcode + ".pp"));
        } else {
            EXPECT_TRUE(run_post_process_scripts(path, true, c.host, output_name, config));
            EXPECT_EQ(output_name, fill(c.result));
        }
        EXPECT_FALSE(std::filesystem::exists(gcode + ".pp.output_name"));
    }
}

TEST(PostProcessScripts, StaleOutputNameFileIsIgnored)
{
    TempDir dir;
    const std::string gcode = dir.file("work.gcode");
    write_file_atomically(gcode, "G28\n");
    write_file_atomically(gcode + ".output_name", "stale.gcode\n");
    const std::string script = make_script(dir, "noop.sh", "true");
    std::string path = gcode;
    std::string output_name = dir.file("plate.gcode");
    EXPECT_TRUE(
        run_post_process_scripts(path, false, post_process_file_host, output_name, config_with_scripts({script})));
    EXPECT_EQ(output_name, dir.file("plate.gcode"));
    EXPECT_FALSE(std::filesystem::exists(gcode + ".output_name"));
}

TEST(GCodeLineNumbers, EveryLineIsNumbered)
{
    struct Case
    {
        std::string before;
        std::string after;
    };
    // clang-format off
    const Case cases[] = {
        {"G28\nG1 X5\n",            "N1 G28\nN2 G1 X5\n"},
        {"; comment\n\nG1 X1",      "N1 ; comment\nN2 \nN3 G1 X1\n"},
        {"G28\r\nM84\r\n",          "N1 G28\r\nN2 M84\r\n"},
        {"",                        ""},
    };
    // clang-format on
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    config.set_key_value("gcode_add_line_number", new ConfigOptionBool(true));
    for (const Case &c : cases) {
        TempDir dir;
        const std::string path = dir.file("x.gcode");
        write_file_atomically(path, c.before);
        number_gcode_lines(path, config);
        const std::vector<std::string> got = lines_of(read_file(path));
        const std::vector<std::string> want = lines_of(c.after);
        ASSERT_EQ(got.size(), want.size()) << c.before;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
        EXPECT_EQ(read_file(path), c.after);
        EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"x.gcode"});
    }
}

TEST(GCodeLineNumbers, OffOrMissingFileChangesNothing)
{
    TempDir dir;
    const std::string path = dir.file("x.gcode");
    write_file_atomically(path, "G28\n");
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    number_gcode_lines(path, config);
    EXPECT_EQ(read_file(path), "G28\n");
    config.set_key_value("gcode_add_line_number", new ConfigOptionBool(true));
    number_gcode_lines(dir.file("missing.gcode"), config);
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"x.gcode"});
}

TEST(PostProcessScripts, PerlScriptsRunUnderPerl)
{
    TempDir dir;
    const std::string gcode = dir.file("out.gcode");
    write_file_atomically(gcode, "G28\n");
    // Not executable itself: the interpreter runs it.
    const std::string script = dir.file("append.PL");
    write_file_atomically(script, "open(my $f, '>>', $ARGV[-1]) or exit 5; print $f \"$ARGV[0]\\n\";\n");
    std::string path = gcode;
    std::string output_name = gcode;
    EXPECT_TRUE(run_post_process_scripts(path, false, post_process_file_host, output_name,
                                         config_with_scripts({script + " \"from perl\""})));
    EXPECT_EQ(read_file(gcode), "G28\nfrom perl\n");
}

// A script that hung (or left a child behind) kept the export waiting with no
// way to stop it: a cancel now kills the script's whole process group.
TEST(PostProcessScripts, CancelKillsTheScriptAndWhatItStarted)
{
    TempDir dir;
    const std::string gcode = dir.file("out.gcode");
    write_file_atomically(gcode, "G1 X1\n");
    // The script starts a child that outlives it unless its group is killed, notes the child's pid and waits.
    const std::string pid_file = dir.file("child.pid");
    const std::string script = make_script(dir, "hang.sh", "sleep 600 &\necho $! > '" + pid_file + "'\nwait");
    int checks = 0;
    const auto cancel_after_a_few_checks = [&] {
        if (++checks > 5 && std::filesystem::exists(pid_file) && std::filesystem::file_size(pid_file) > 0)
            throw CanceledException();
    };
    EXPECT_THROW(run_script("\"" + script + "\"", gcode, {}, cancel_after_a_few_checks), CanceledException);
    const std::string child = read_file(pid_file);
    ASSERT_FALSE(child.empty());
    // The child was killed with its group: once reaped by init it is gone (give it a moment).
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = !std::filesystem::exists("/proc/" + child.substr(0, child.find('\n')) + "/cmdline") ||
               read_file("/proc/" + child.substr(0, child.find('\n')) + "/cmdline").empty();
        if (!gone)
            ::usleep(20000);
    }
    EXPECT_TRUE(gone);
}
