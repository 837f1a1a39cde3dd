#ifndef LAMVEX_CORE_SLICING_EXTRUSIONROLE_HPP
#define LAMVEX_CORE_SLICING_EXTRUSIONROLE_HPP

#include <cstdint>
#include <string>

namespace Lamvex {

// What an extrusion is for; stored in 8 bits.
enum ExtrusionRole : uint8_t {
    erNone = 0,
    erPerimeter,                // "Inner wall"
    erExternalPerimeter,        // "Outer wall"
    erOverhangPerimeter,        // "Overhang wall"
    erInternalInfill,           // "Sparse infill"
    erSolidInfill,              // "Internal solid infill"
    erTopSolidInfill,           // "Top surface"
    erBottomSurface,            // "Bottom surface"
    erIroning,                  // "Ironing"
    erBridgeInfill,             // "Bridge"
    erInternalBridgeInfill,     // "Internal Bridge"
    erGapFill,                  // "Gap infill"
    erSkirt,                    // "Skirt"
    erBrim,                     // "Brim"
    erSupportMaterial,          // "Support"
    erSupportMaterialInterface, // "Support interface"
    erSupportTransition,        // "Support transition"
    erWipeTower,                // "Prime tower"
    erCustom,                   // "Custom"
    erMixed,                    // "Multiple"
    erCount
};

// Display name of a role ("Undefined" for erNone); "" for values outside the enumeration.
std::string extrusion_role_name(uint8_t role);

} // namespace Lamvex

#endif
