// Exported entries of the main library: the program's arguments in, the run's
// result code out.
#include "cli/Cli.hpp"
#include "core/config/CliResultCodes.hpp"
#include "core/utils/CrashReporter.hpp"

#include <boost/log/trivial.hpp>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace {

// Running out of memory leaves nothing safe to do: say so and end the process.
void out_of_memory()
{
    static const char message[] = "Quorvane Tessaly: out of memory, aborting\n";
    std::fwrite(message, 1, sizeof(message) - 1, stderr);
    std::abort();
}

int run_cli(int argc, char **argv)
{
    std::set_new_handler(out_of_memory);
    try {
        Lamvex::CLI cli;
        return cli.run(argc, argv);
    } catch (const std::exception &ex) {
        // Nothing may leave the library's entry: end like any failed run.
        BOOST_LOG_TRIVIAL(error) << "Lamvex::CLI::run: unexpected error: " << ex.what();
        std::cerr << "Unexpected error: " << ex.what() << std::endl;
    } catch (...) {
        BOOST_LOG_TRIVIAL(error) << "Lamvex::CLI::run: unexpected error";
        std::cerr << "Unexpected error" << std::endl;
    }
    std::cout << "Lamvex::CLI::run found error, exit" << std::endl;
    std::cerr.flush();
    return Lamvex::CLI_SLICING_ERROR;
}

// UTF-8 bytes of one wide (UTF-32 on this platform) argument.
std::string wide_to_utf8(const wchar_t *text)
{
    std::string out;
    for (; *text != 0; ++text) {
        uint32_t c = uint32_t(*text);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD; // not a character: the replacement character
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

// The launcher's entry: arguments as bytes, passed through unchanged.
// NOLINTNEXTLINE(readability-identifier-naming): the exported name is fixed
extern "C" LAMVEX_EXPORT int Quorvane_Tessaly_main_utf8(int argc, char **argv)
{
    std::vector<std::string> texts;
    for (int i = 0; i < argc; ++i)
        texts.emplace_back(argv[i] != nullptr ? argv[i] : "");
    std::vector<char *> pointers(size_t(argc) + 1, nullptr);
    for (int i = 0; i < argc; ++i)
        pointers[size_t(i)] = texts[size_t(i)].data();
    return run_cli(argc, pointers.data());
}

// The wide-character entry, for callers that hold their arguments as wide text.
// NOLINTNEXTLINE(readability-identifier-naming): the exported name is fixed
extern "C" LAMVEX_EXPORT int Quorvane_Tessaly_main(int argc, wchar_t **argv)
{
    std::vector<std::string> texts;
    for (int i = 0; i < argc; ++i)
        texts.push_back(argv[i] != nullptr ? wide_to_utf8(argv[i]) : std::string());
    std::vector<char *> pointers(size_t(argc) + 1, nullptr);
    for (int i = 0; i < argc; ++i)
        pointers[size_t(i)] = texts[size_t(i)].data();
    return run_cli(argc, pointers.data());
}
