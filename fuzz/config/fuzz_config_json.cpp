#include "FuzzCommon.hpp"

using namespace Lamvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = ConfigFuzz::write_input(data, size, ".json");
    if (path.empty())
        return 0;
    ConfigTest::TestConfig cfg;
    ConfigSubstitutionRules ctx(SubstitutionRule(size ? data[0] % 3 : 0));
    std::map<std::string, std::string> kv;
    std::string reason;
    cfg.load_from_json(path, ctx, size > 1 && (data[1] & 1), kv, reason);
    ConfigFuzz::exercise(cfg);
    ::unlink(path.c_str());
    return 0;
}
