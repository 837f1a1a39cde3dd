#ifndef LAMVEX_CORE_GEOMETRY_POINT_HPP
#define LAMVEX_CORE_GEOMETRY_POINT_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>
#include "core/utils/Numeric.hpp"

namespace Lamvex {

using coord_t = int64_t;
using coordf_t = double;

// ---------------------------------------------------------------------------
// Millimetres per scaled unit.
//
// A process-wide value (1e-6 at start, 1e-5 on very large beds). It is read
// through SCALE_UNIT_MM() only and may be changed only between slicing runs,
// while no worker thread reads it.
namespace detail {
extern double g_scale_unit_mm;
}

inline double SCALE_UNIT_MM() { return detail::g_scale_unit_mm; }

// Sets the millimetres per scaled unit. Throws InvalidArgument for a
// value that is not finite and positive.
void set_SCALE_UNIT_MM(double mm_per_unit);

// The scale unit a bed of the given larger side (millimetres) needs: 1e-6 up
// to 2147 mm, 1e-5 beyond.
double scale_unit_for_bed_size(double larger_side_mm);

// Millimetres to scaled units, as a double (no rounding).
inline double scale_(double mm) { return mm / SCALE_UNIT_MM(); }
// Millimetres to scaled units, truncated toward zero.
template<typename T = coord_t> inline T scaled(double mm) { return static_cast<T>(mm / SCALE_UNIT_MM()); }
// Scaled units to millimetres.
inline double unscale(double v) { return v * SCALE_UNIT_MM(); }
inline double unscale(coord_t v) { return double(v) * SCALE_UNIT_MM(); }
inline double unscale(int v) { return double(v) * SCALE_UNIT_MM(); }
// Squared scaled units to square millimetres.
inline double unscale_area(double a) { return a * SCALE_UNIT_MM() * SCALE_UNIT_MM(); }

// The geometric epsilon of boundary tests: 0.0001 mm in scaled units.
inline double scaled_epsilon() { return 0.0001 / SCALE_UNIT_MM(); }

// Rounding rules used by the geometry code.
// Half away from zero.
inline coord_t round_half_away(double v) { return static_cast<coord_t>(std::round(v)); }
// Halves upwards: floor(v + 0.5), except that the double just below one half
// gives 0 (the naive sum rounds up to 1).
inline coord_t round_half_up(double v)
{
    const double f = std::floor(v);
    return static_cast<coord_t>(v - f >= 0.5 ? f + 1. : f);
}

// ---------------------------------------------------------------------------
// A 2D point in scaled integer units (see SCALE_UNIT_MM).
struct Point
{
    coord_t x = 0;
    coord_t y = 0;

    constexpr Point() = default;
    constexpr Point(coord_t x_, coord_t y_) : x(x_), y(y_) {}
    // Truncates toward zero.
    static Point new_trunc(double x_, double y_) { return Point(coord_t(x_), coord_t(y_)); }
    // Rounds half away from zero.
    static Point new_round(double x_, double y_) { return Point(round_half_away(x_), round_half_away(y_)); }

    coord_t &operator[](size_t i) { return i == 0 ? x : y; }
    coord_t operator[](size_t i) const { return i == 0 ? x : y; }

    friend constexpr bool operator==(const Point &a, const Point &b) { return a.x == b.x && a.y == b.y; }
    friend constexpr bool operator!=(const Point &a, const Point &b) { return !(a == b); }
    // Lexicographic: x, then y.
    friend constexpr bool operator<(const Point &a, const Point &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

    friend constexpr Point operator+(const Point &a, const Point &b) { return Point(a.x + b.x, a.y + b.y); }
    friend constexpr Point operator-(const Point &a, const Point &b) { return Point(a.x - b.x, a.y - b.y); }
    friend constexpr Point operator-(const Point &a) { return Point(-a.x, -a.y); }
    friend constexpr Point operator*(const Point &a, coord_t k) { return Point(a.x * k, a.y * k); }
    friend constexpr Point operator*(coord_t k, const Point &a) { return Point(a.x * k, a.y * k); }
    Point &operator+=(const Point &o) { x += o.x; y += o.y; return *this; }
    Point &operator-=(const Point &o) { x -= o.x; y -= o.y; return *this; }

    // Squared length and length, in doubles.
    double squared_norm() const { return double(x) * double(x) + double(y) * double(y); }
    double norm() const { return std::sqrt(squared_norm()); }
    double distance_to(const Point &o) const { return (o - *this).norm(); }
    double squared_distance_to(const Point &o) const
    {
        const double dx = double(o.x) - double(x), dy = double(o.y) - double(y);
        return dx * dx + dy * dy;
    }

    // Rotates about the origin in place, rounding half away from zero.
    void rotate(double angle);
    void rotate(double cos_a, double sin_a);
    // Rotates about a centre in place, rounding halves upwards.
    void rotate(double angle, const Point &center);
    // A copy rotated about the origin, rounding half away from zero.
    Point rotated(double angle) const;
    Point rotated(double angle, const Point &center) const { Point p = *this; p.rotate(angle, center); return p; }
};

using Points = std::vector<Point>;
using PointPtrs = std::vector<Point *>;
using PointConstPtrs = std::vector<const Point *>;

// Vector helpers on points, in doubles.
inline double dot(const Point &a, const Point &b) { return double(a.x) * double(b.x) + double(a.y) * double(b.y); }
inline double cross2(const Point &a, const Point &b) { return double(a.x) * double(b.y) - double(a.y) * double(b.x); }
// Exact forms for predicates.
inline int128_t dot_exact(const Point &a, const Point &b) { return int128_t(a.x) * b.x + int128_t(a.y) * b.y; }
inline int128_t cross2_exact(const Point &a, const Point &b) { return int128_t(a.x) * b.y - int128_t(a.y) * b.x; }
// Sign of the turn a -> b -> c: 1 left (counter-clockwise), -1 right, 0
// collinear. Exact for all 64-bit coordinates whose differences fit into 64 bits.
inline int orientation(const Point &a, const Point &b, const Point &c)
{
    const int128_t v = cross2_exact(b - a, c - b);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Sorts the list (taken over) and tells whether any point occurs twice.
bool has_duplicate_points(Points pts);

// Nearest point of the segment a-b to p: t = ((b - p)·(b - a)) / |b - a|²
// measured from b; coordinates truncated toward zero; the nearer end (b on a
// tie) outside the segment.
Point project_onto_segment(const Point &p, const Point &a, const Point &b);

// ---------------------------------------------------------------------------
// A 3D point in scaled integer units.
struct Point3
{
    coord_t x = 0;
    coord_t y = 0;
    coord_t z = 0;

    constexpr Point3() = default;
    constexpr Point3(coord_t x_, coord_t y_, coord_t z_) : x(x_), y(y_), z(z_) {}

    coord_t &operator[](size_t i) { return i == 0 ? x : (i == 1 ? y : z); }
    coord_t operator[](size_t i) const { return i == 0 ? x : (i == 1 ? y : z); }

    friend constexpr bool operator==(const Point3 &a, const Point3 &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
    friend constexpr bool operator!=(const Point3 &a, const Point3 &b) { return !(a == b); }
    friend constexpr Point3 operator+(const Point3 &a, const Point3 &b) { return Point3(a.x + b.x, a.y + b.y, a.z + b.z); }
    friend constexpr Point3 operator-(const Point3 &a, const Point3 &b) { return Point3(a.x - b.x, a.y - b.y, a.z - b.z); }
    double norm() const { return std::sqrt(double(x) * double(x) + double(y) * double(y) + double(z) * double(z)); }
};

using Points3 = std::vector<Point3>;

} // namespace Lamvex

namespace std {
template<> struct hash<Lamvex::Point>
{
    size_t operator()(const Lamvex::Point &p) const noexcept
    {
        // Mix the two coordinates; the constant is the 64-bit golden ratio.
        uint64_t h = uint64_t(p.x) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(p.y) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        return size_t(h);
    }
};
} // namespace std

#endif
