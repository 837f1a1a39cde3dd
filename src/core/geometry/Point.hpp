#ifndef LAMVEX_CORE_GEOMETRY_POINT_HPP
#define LAMVEX_CORE_GEOMETRY_POINT_HPP

#include <cstdint>
#include <vector>

namespace Lamvex {

using coord_t = int64_t;

// A 2D point in scaled integer units (see SCALE_UNIT_MM).
struct Point
{
    coord_t x = 0;
    coord_t y = 0;

    constexpr Point() = default;
    constexpr Point(coord_t x_, coord_t y_) : x(x_), y(y_) {}

    friend constexpr bool operator==(const Point &a, const Point &b) { return a.x == b.x && a.y == b.y; }
    friend constexpr bool operator!=(const Point &a, const Point &b) { return !(a == b); }
};

using Points = std::vector<Point>;

} // namespace Lamvex

#endif
