#include "core/printconfig/ExtrusionRole.hpp"

#include <array>

#include "core/utils/ConstantTables.hpp"

namespace Lamvex {

// The preview colour table (below this area) has one entry per role before Multiple.
static_assert(toolpath_role_color_count == size_t(ExtrusionKind::Multiple),
              "one toolpath colour per extrusion role up to Custom");

namespace {

// clang-format off
const std::array<const char *, extrusion_kind_count> &role_names()
{
    static const std::array<const char *, extrusion_kind_count> names = {
        "Undefined",         "Inner wall",         "Outer wall",    "Overhang wall", "Sparse infill",
        "Internal solid infill", "Top surface",    "Bottom surface", "Ironing",      "Bridge",
        "Internal Bridge",   "Gap infill",         "Skirt",         "Brim",          "Support",
        "Support interface", "Support transition", "Prime tower",   "Custom",        "Multiple",
    };
    return names;
}
// clang-format on

} // namespace

std::string extrusion_role_name(uint8_t role)
{
    return role < extrusion_kind_count ? role_names()[role] : std::string();
}

ExtrusionKind extrusion_role_from_name(const std::string &name)
{
    // Value 0 is skipped: its name maps back to Undefined like any unknown text.
    for (size_t i = 1; i < extrusion_kind_count; ++i)
        if (name == role_names()[i])
            return ExtrusionKind(i);
    return ExtrusionKind::Undefined;
}

} // namespace Lamvex
