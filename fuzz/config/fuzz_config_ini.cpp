#include "FuzzCommon.hpp"

using namespace Lamvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    for (int variant = 0; variant < 2; ++variant) {
        ConfigTest::TestConfig cfg;
        try {
            if (variant == 0)
                cfg.load_from_ini_text(text, SubstitutionRule::Enable);
            else
                cfg.load_from_commented_ini_text(text, SubstitutionRule::EnableSilent);
        } catch (const ConfigurationError &) {
            // Malformed text and rejected values are configuration errors;
            // anything else escaping the readers is a fault the fuzzer reports.
        }
        ConfigFuzz::exercise(cfg);
    }
    return 0;
}
