#ifndef LAMVEX_CORE_CLIPPING_CLIPPER_CLIPPER_HPP
#define LAMVEX_CORE_CLIPPING_CLIPPER_CLIPPER_HPP

// The integer polygon clipper over the shared two-coordinate Point.
// A clipper path is the very same list type as Points, so point lists of
// polygons and polylines go in by reference.

#include <cstdint>
#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/geometry/Point.hpp"

namespace Lamvex {
namespace ClipperLib {

using IntPoint = Lamvex::Point;

#include "core/clipping/clipper/clipper_decl.inc"

} // namespace ClipperLib
} // namespace Lamvex

#endif
