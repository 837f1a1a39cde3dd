#ifndef LAMVEX_CORE_PRINTCONFIG_EXTRUSIONROLE_HPP
#define LAMVEX_CORE_PRINTCONFIG_EXTRUSIONROLE_HPP

#include <cstddef>
#include <cstdint>
#include <string>

namespace Lamvex {

// What an extrusion is for; stored in 8 bits. The values are written into
// layer caches and index the preview colours, so they never change.
enum class ExtrusionKind : uint8_t {
    Undefined = 0,
    InnerWall,           // "Inner wall"
    OuterWall,           // "Outer wall"
    OverhangWall,        // "Overhang wall"
    SparseInfill,        // "Sparse infill"
    InternalSolidInfill, // "Internal solid infill"
    TopSurface,          // "Top surface"
    BottomSurface,       // "Bottom surface"
    Ironing,             // "Ironing"
    Bridge,              // "Bridge"
    InternalBridge,      // "Internal Bridge"
    GapInfill,           // "Gap infill"
    Skirt,               // "Skirt"
    Brim,                // "Brim"
    Support,             // "Support"
    SupportInterface,    // "Support interface"
    SupportTransition,   // "Support transition"
    PrimeTower,          // "Prime tower"
    Custom,              // "Custom"
    Multiple,            // "Multiple": a collection of mixed roles, never a single path
};

// Number of values of ExtrusionKind.
constexpr size_t extrusion_kind_count = size_t(ExtrusionKind::Multiple) + 1;

// Display name of a role, as written into G-code comments and shown in the
// preview ("Undefined" for value 0); "" for values outside the enumeration.
std::string extrusion_role_name(uint8_t role);
inline std::string extrusion_role_name(ExtrusionKind role) { return extrusion_role_name(uint8_t(role)); }

// The role whose display name is exactly `name` (case-sensitive); Undefined
// for any other text, "Undefined" included.
ExtrusionKind extrusion_role_from_name(const std::string &name);

// The roles printed with bridge spacing, which count as overhangs for seams.
constexpr bool is_bridge_role(ExtrusionKind role)
{
    return role == ExtrusionKind::OverhangWall || role == ExtrusionKind::Bridge ||
           role == ExtrusionKind::InternalBridge;
}

} // namespace Lamvex

#endif
