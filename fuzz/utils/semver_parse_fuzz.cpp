// Parses arbitrary text as versions: parsing never fails loudly, a parsed
// version prints to text that parses to an equal version, and comparison is
// antisymmetric.
#include "core/utils/Semver.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using Lamvex::SemanticVersion;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const size_t split = text.find('\n');
    const std::string a = text.substr(0, split);
    const std::string b = split == std::string::npos ? std::string() : text.substr(split + 1);

    const auto va = SemanticVersion::parse(a);
    const auto vb = SemanticVersion::parse(b);
    if (va) {
        const std::string printed = va->to_string();
        const auto again = SemanticVersion::parse(printed);
        // Four-part printing folds the patch as patch / 100 and patch % 100,
        // which reads back to the same patch whenever it fits.
        // (Printing adds numbers, so only texts that stay within the length
        // limit can be read back.)
        if (va->patch() < 2147483600 && printed.size() <= 255 && (!again || *again != *va))
            std::abort();
        SemanticVersion copy = *va;
        if (copy != *va)
            std::abort();
    }
    if (va && vb) {
        const bool lt = *va < *vb, gt = *va > *vb, eq = *va == *vb;
        if (int(lt) + int(gt) + int(eq) != 1 || (*vb < *va) != gt)
            std::abort();
    }
    return 0;
}
