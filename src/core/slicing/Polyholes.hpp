#ifndef LAMVEX_CORE_SLICING_POLYHOLES_HPP
#define LAMVEX_CORE_SLICING_POLYHOLES_HPP

// Almost-circular holes that run through several layers become polyholes:
// regular polygons of few sides whose inscribed circle is the hole's, printed
// more accurately than a many-sided circle.

#include <memory>
#include <vector>

#include "core/geometry/Polygon.hpp"
#include "core/slicing/Layer.hpp"
#include "core/slicing/VolumeSlicing.hpp"

namespace Lamvex {

// One regular polygon (five rotated variants when twisted) whose sides touch
// the circle of `radius` about `center`; the side count grows with radius /
// nozzle, at least 3. Clockwise, as holes are. Scaled units.
// @pre nozzle_diameter > 0
Polygons make_polyholes(const Point &center, int64_t radius, int64_t nozzle_diameter, bool twisted);

// Converts the hole columns of the regions with "hole_to_polyhole", in the
// regions' slices and in the layers' merged slices.
void convert_holes_to_polyholes(std::vector<std::unique_ptr<Layer>> &layers, const PrintConfig &print_config,
                                const SlicingCancelFn &cancel);

} // namespace Lamvex

#endif
