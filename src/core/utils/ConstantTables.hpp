#ifndef LAMVEX_CORE_UTILS_CONSTANTTABLES_HPP
#define LAMVEX_CORE_UTILS_CONSTANTTABLES_HPP

// Constant tables shared across the program: nozzle material names and the
// colours of the toolpath preview.

#include "core/utils/Color.hpp"

#include <string>
#include <unordered_map>
#include <vector>

namespace Lamvex {

// Defined with the print option enumerations (0 undefine, 1 hardened_steel,
// 2 stainless_steel, 3 brass).
enum NozzleType : int;

const std::unordered_map<NozzleType, std::string> &nozzle_type_names();
const std::unordered_map<std::string, NozzleType> &nozzle_types_by_name();
// "" for a value outside the table.
std::string nozzle_type_name(NozzleType type);
// NozzleType 0 ("undefine") for an unknown name.
NozzleType nozzle_type_from_name(const std::string &name);

// Indexed by extrusion role 0..18 (role 19, "Multiple", has no entry).
extern const std::vector<RgbaColor> toolpath_role_colors;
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
