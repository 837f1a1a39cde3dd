#ifndef LAMVEX_FUZZ_CONFIG_FUZZCOMMON_HPP
#define LAMVEX_FUZZ_CONFIG_FUZZCOMMON_HPP

#include "TestDefs.hpp"

#include <boost/log/core.hpp>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace Lamvex {
namespace ConfigFuzz {

// The readers under test take file names; each process writes its own file.
inline std::string write_input(const uint8_t *data, size_t size, const char *suffix)
{
    std::string path = "/tmp/lamvex-config-fuzz-" + std::to_string(::getpid()) + suffix;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return std::string();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

// Whatever was loaded must serialise and read back without crashing.
inline void exercise(ConfigTest::TestConfig &cfg)
{
    for (const std::string &key : cfg.keys()) {
        try {
            std::string text = cfg.serialize_option(key);
            ConfigTest::TestConfig back;
            ConfigSubstitutionRules ctx(SubstitutionRule::Enable);
            back.try_set_from_text(key, text, ctx);
        } catch (const std::exception &) {
        }
    }
}

// Log lines about rejected input would drown the fuzzer's own output.
inline int quiet_logging()
{
    boost::log::core::get()->set_logging_enabled(false);
    return 0;
}
static const int s_quiet = quiet_logging();

} // namespace ConfigFuzz
} // namespace Lamvex

#endif
