#include "core/slicing/ExtrusionRole.hpp"

#include "core/utils/ConstantTables.hpp"

namespace Lamvex {

// The preview colour table (below this area) has one entry per role before erMixed.
static_assert(toolpath_role_color_count == erMixed, "one toolpath colour per extrusion role up to erCustom");

std::string extrusion_role_name(uint8_t role)
{
    static const char *const names[erCount] = {
        "Undefined",     "Inner wall", "Outer wall",      "Overhang wall",     "Sparse infill",
        "Internal solid infill", "Top surface", "Bottom surface", "Ironing",    "Bridge",
        "Internal Bridge", "Gap infill", "Skirt",         "Brim",              "Support",
        "Support interface", "Support transition", "Prime tower", "Custom",    "Multiple",
    };
    return role < erCount ? names[role] : std::string();
}

} // namespace Lamvex
