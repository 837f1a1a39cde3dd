#ifndef LAMVEX_CORE_SLICING_SURFACE_HPP
#define LAMVEX_CORE_SLICING_SURFACE_HPP

#include <vector>

#include "core/geometry/ExPolygon.hpp"

namespace Lamvex {

// A typed region of a layer. The clipping helpers read only its region; the
// layer fields (type, thickness, bridge angle, extra perimeters) belong to the
// slicing code, which extends this type.
class Surface
{
public:
    Surface() = default;
    explicit Surface(const ExPolygon &region) : expolygon(region) {}
    explicit Surface(ExPolygon &&region) : expolygon(std::move(region)) {}

    ExPolygon expolygon;
};

using Surfaces    = std::vector<Surface>;
using SurfacePtrs = std::vector<Surface *>;

} // namespace Lamvex

#endif
