#include "core/slicing/ExtrusionRole.hpp"

namespace Lamvex {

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
