#ifndef LAMVEX_TESTS_SUPPORT_SHAPES_HPP
#define LAMVEX_TESTS_SUPPORT_SHAPES_HPP

#include "core/geometry/Polygon.hpp"

// Small polygon fixtures shared by the geometry and clipping tests.
namespace test_shapes {

// Counter-clockwise axis-parallel square with its lower left corner at (x0, y0).
inline Lamvex::Polygon square(Lamvex::coord_t x0, Lamvex::coord_t y0, Lamvex::coord_t side)
{
    return Lamvex::Polygon{{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

// Counter-clockwise rectangle over [x0, x1] x [y0, y1].
inline Lamvex::Polygon rectangle(Lamvex::coord_t x0, Lamvex::coord_t y0, Lamvex::coord_t x1, Lamvex::coord_t y1)
{
    return Lamvex::Polygon{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The polygon with its orientation reversed (a hole from an outline).
inline Lamvex::Polygon cw(Lamvex::Polygon p)
{
    p.reverse();
    return p;
}

} // namespace test_shapes

#endif
