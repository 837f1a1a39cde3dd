#ifndef LAMVEX_CORE_WALLS_ARACHNE_ARACHNEMATH_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_ARACHNEMATH_HPP

// Small exact helpers shared by the variable-width wall generator. Squared
// lengths and cross products go through 128 bits: a difference of two
// coordinates squared fits into 64 bits, but sums of such terms do not once
// an outline spans more than about a metre.

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/geometry/Point.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {
namespace Arachne {

inline int128_t sq_length(const Point &v) { return int128_t(v.x) * v.x + int128_t(v.y) * v.y; }
inline int128_t dot128(const Point &a, const Point &b) { return int128_t(a.x) * b.x + int128_t(a.y) * b.y; }
inline int128_t cross128(const Point &a, const Point &b) { return int128_t(a.x) * b.y - int128_t(a.y) * b.x; }

// Integer part of the Euclidean length.
inline coord_t length_of(const Point &v) { return coord_t(std::sqrt(double(sq_length(v)))); }

// Both coordinate differences within `d` and the Euclidean distance within `d`.
inline bool points_close(const Point &a, const Point &b, coord_t d)
{
    const Point v = a - b;
    return std::llabs(v.x) <= d && std::llabs(v.y) <= d && sq_length(v) <= int128_t(d) * d;
}

// Saturating conversion of a 128-bit value to 64 bits.
inline int64_t saturate(int128_t v)
{
    if (v > int128_t(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    if (v < int128_t(std::numeric_limits<int64_t>::min()))
        return std::numeric_limits<int64_t>::min();
    return int64_t(v);
}

// The point of segment a-b nearest to p (clamped to the segment).
inline Point project_to_segment(const Point &p, const Point &a, const Point &b)
{
    const Point v = b - a;
    const int128_t l2 = sq_length(v);
    if (l2 == 0)
        return a;
    const int128_t t = dot128(p - a, v);
    if (t <= 0)
        return a;
    if (t >= l2)
        return b;
    const double f = double(t) / double(l2);
    return Point(a.x + coord_t(double(v.x) * f), a.y + coord_t(double(v.y) * f));
}

// Distance of p from the infinite line through a and b (distance to a when they coincide).
inline double distance_to_line(const Point &p, const Point &a, const Point &b)
{
    const Point v = b - a;
    const int128_t l2 = sq_length(v);
    if (l2 == 0)
        return std::sqrt(double(sq_length(p - a)));
    return std::fabs(double(cross128(v, p - a))) / std::sqrt(double(l2));
}

// Intersection of the infinite lines a1-a2 and b1-b2; false when parallel or degenerate.
inline bool line_intersection(const Point &a1, const Point &a2, const Point &b1, const Point &b2, Point &out)
{
    const Point r = a2 - a1, s = b2 - b1;
    const int128_t den = cross128(r, s);
    if (den == 0)
        return false;
    const double t = double(cross128(b1 - a1, s)) / double(den);
    const double x = double(a1.x) + double(r.x) * t, y = double(a1.y) + double(r.y) * t;
    constexpr double limit = 4.0e18;
    if (!(std::fabs(x) < limit && std::fabs(y) < limit))
        return false;
    out = Point(coord_t(std::llround(x)), coord_t(std::llround(y)));
    return true;
}

} // namespace Arachne
} // namespace Lamvex

#endif
