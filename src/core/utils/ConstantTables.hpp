#ifndef LAMVEX_CORE_UTILS_CONSTANTTABLES_HPP
#define LAMVEX_CORE_UTILS_CONSTANTTABLES_HPP

// Constant tables shared across the program: the colours of the toolpath
// preview and the distances of the classic support generator. (The nozzle
// material names live beside NozzleType in core/printconfig/PrintConfigEnums.hpp.)

#include "core/utils/Color.hpp"

#include <array>
#include <cstddef>
#include <vector>

namespace Lamvex {

// One colour per extrusion role from Undefined to Custom; Multiple
// has none. The roles live above this area, so core/slicing/ExtrusionRole.cpp
// checks this count against them at compile time.
constexpr std::size_t toolpath_role_color_count = 19;
extern const std::array<RgbaColor, toolpath_role_color_count> toolpath_role_colors;
// Marker move types 1..7 at index type - 1.
extern const std::vector<RgbaColor> toolpath_option_colors;
// Travel: 0 no extruder change, 1 positive, 2 negative.
extern const std::vector<RgbaColor> toolpath_travel_colors;
// Gradient stops from the low to the high end of a value range.
extern const std::vector<RgbaColor> toolpath_range_colors;
extern const RgbaColor toolpath_wipe_color;
extern const RgbaColor toolpath_neutral_color;

// Opaque black for move types outside 1..7.
RgbaColor toolpath_option_color(int move_type);

} // namespace Lamvex

#endif
