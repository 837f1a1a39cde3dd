#include "FuzzCommon.hpp"

using namespace Lamvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    {
        ConfigTest::TestConfig cfg;
        ConfigSubstitutionRules ctx(SubstitutionRule::Enable);
        try {
            cfg.load_from_gcode_text(text.c_str(), ctx);
        } catch (const std::exception &) {
        }
        ConfigFuzz::exercise(cfg);
    }
    std::string path = ConfigFuzz::write_input(data, size, ".gcode");
    if (path.empty())
        return 0;
    ConfigTest::TestConfig cfg;
    try {
        cfg.load_from_gcode_file(path, SubstitutionRule::Enable);
    } catch (const std::exception &) {
    }
    ConfigFuzz::exercise(cfg);
    ::unlink(path.c_str());
    return 0;
}
