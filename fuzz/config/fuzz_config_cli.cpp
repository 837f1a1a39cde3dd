#include "FuzzCommon.hpp"

#include <sstream>
#include <vector>

using namespace Lamvex;

// The input is the argument list, arguments separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> args{"prog"};
    std::string cur;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(cur);
            cur.clear();
        } else
            cur += char(data[i]);
    }
    args.push_back(cur);
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    ConfigTest::TestConfig cfg;
    t_config_option_keys positional, new_keys;
    std::ostringstream err;
    try {
        cfg.parse_command_line(int(argv.size()), argv.data(), positional, &new_keys, &err);
    } catch (const std::exception &) {
    }
    ConfigFuzz::exercise(cfg);
    std::ostringstream help;
    if (size > 0 && data[0] == 'h')
        ConfigTest::test_defs().write_command_line_help(help, true);
    (void) cfg.environment_variables();
    return 0;
}
