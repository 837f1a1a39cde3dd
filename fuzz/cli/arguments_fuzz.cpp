// Feeds argument vectors (NUL-separated) to the command line's set-up: it
// must accept or refuse them, never crash.

#include "cli/Cli.hpp"

#include <boost/log/core.hpp>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    boost::log::core::get()->set_logging_enabled(false);
    const std::string text(reinterpret_cast<const char *>(data), size);
    // A data folder would be created on disk; that is not what is tested here.
    if (text.find("datadir") != std::string::npos)
        return 0;
    std::vector<std::string> args{"quorvane-tessaly"};
    size_t start = 0;
    while (start <= text.size() && args.size() < 64) {
        const size_t end = text.find('\0', start);
        args.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The usage and the parser's messages are not looked at.
    std::ostringstream sink;
    std::streambuf *out = std::cout.rdbuf(sink.rdbuf());
    std::streambuf *err = std::cerr.rdbuf(sink.rdbuf());
    {
        Lamvex::CLI cli;
        (void)cli.setup(int(args.size()), argv.data());
    }
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    return 0;
}
