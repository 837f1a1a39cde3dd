#ifndef LAMVEX_TESTS_FILL_FILLTESTSHAPES_HPP
#define LAMVEX_TESTS_FILL_FILLTESTSHAPES_HPP

// Regions shared by the fill tests, in scaled units.

#include <cmath>
#include <string>

#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Point.hpp"

namespace Lamvex::FillTest {

inline Polygon rect_mm(double x0, double y0, double x1, double y1)
{
    return Polygon({Point(scaled(x0), scaled(y0)), Point(scaled(x1), scaled(y0)), Point(scaled(x1), scaled(y1)),
                    Point(scaled(x0), scaled(y1))});
}

inline Polygon circle_mm(double cx, double cy, double r, int n = 96)
{
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * 3.141592653589793 * i / n;
        p.points.emplace_back(scaled(cx + r * std::cos(a)), scaled(cy + r * std::sin(a)));
    }
    return p;
}

struct Shape
{
    std::string name;
    ExPolygon region;
};

inline std::vector<Shape> shapes()
{
    std::vector<Shape> out;
    out.push_back({"square", ExPolygon(rect_mm(0, 0, 40, 40))});
    ExPolygon ring(circle_mm(20, 20, 20));
    Polygon hole = circle_mm(20, 20, 9);
    hole.reverse();
    ring.holes.push_back(hole);
    out.push_back({"ring", ring});
    ExPolygon holes(rect_mm(-10, -5, 40, 35));
    for (Polygon h : {rect_mm(0, 5, 10, 15), rect_mm(20, 10, 32, 28)}) {
        h.reverse();
        holes.holes.push_back(h);
    }
    out.push_back({"holes", holes});
    return out;
}

} // namespace Lamvex::FillTest

#endif
