#ifndef LAMVEX_CORE_PRINT_SKIRT_HPP
#define LAMVEX_CORE_PRINT_SKIRT_HPP

// The skirt: closed loops printed around everything on the first layers,
// one set around all objects (combined) or one set per object.

#include <map>
#include <vector>

#include "core/geometry/Point.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/Flow.hpp"

namespace Lamvex {

class Print;
class PrintObject;

struct SkirtResult
{
    ExtrusionEntityCollection loops; // combined skirt, outermost first, plate coordinates
    Points hull;                     // half a spacing outside the last combined loop
    // Per-object skirts in object coordinates, outermost first.
    std::map<const PrintObject *, ExtrusionEntityCollection> object_skirts;
};

// Skirt loops of `flow` around the first layers of the print's objects (and
// `extra_points`, such as the brims' hull, plate coordinates).
// @pre the objects are sliced; flow positive
SkirtResult build_skirt(const Print &print, const Flow &flow, const Points &extra_points);

} // namespace Lamvex

#endif
