#ifndef LAMVEX_CORE_GEOMETRY_BOUNDINGBOX_HPP
#define LAMVEX_CORE_GEOMETRY_BOUNDINGBOX_HPP

// Axis-aligned bounding boxes: one template for six corner types.
//
// Two rules set `defined`, and they differ on purpose:
//  - a box built from a point list (or merged with one) is defined only when
//    `max` is strictly above `min` on every axis;
//  - a box that has a single point merged into it is defined at once.
// Operations that take a box ignore an undefined one; operations on the box
// itself (inflate, scale, center, size) use `min` and `max` whatever the flag.

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/geometry/Point.hpp"

namespace Lamvex {

class Polygon;
using Polygons = std::vector<Polygon>;

namespace detail {
// Throws InvalidArgument("Empty point set supplied to BoundingBox3Base constructor").
[[noreturn]] void throw_empty_bbox3_point_set();

template<class P> inline P bbox_zero_point()
{
    if constexpr (std::is_class_v<P> && !std::is_same_v<P, Point> && !std::is_same_v<P, Point3>)
        return P::Zero();
    else
        return P();
}
} // namespace detail

template<class PointT, int N> class BoundingBoxBase
{
public:
    using point_type = PointT;
    using scalar_type = std::decay_t<decltype(std::declval<PointT &>()[0])>;
    static constexpr int dims = N;
    static constexpr bool is_integer = std::is_integral_v<scalar_type>;

    PointT min = detail::bbox_zero_point<PointT>();
    PointT max = detail::bbox_zero_point<PointT>();
    bool   defined = false;

    BoundingBoxBase() = default;
    // Corners given directly; defined by the strict rule.
    BoundingBoxBase(const PointT &pmin, const PointT &pmax) : min(pmin), max(pmax) { defined = strictly_ordered(min, max); }
    // The extent of a point list, defined by the strict rule. An empty list
    // gives the empty box in 2D and throws InvalidArgument in 3D.
    template<class Alloc> explicit BoundingBoxBase(const std::vector<PointT, Alloc> &pts) { construct(pts.begin(), pts.end()); }
    template<class It> BoundingBoxBase(It begin, It end) { construct(begin, end); }

    // The empty box merged with each point: defined as soon as it holds one.
    template<class Alloc> static BoundingBoxBase from_points_merged(const std::vector<PointT, Alloc> &pts)
    {
        BoundingBoxBase bb;
        for (const PointT &p : pts)
            bb.merge(p);
        return bb;
    }

    void reset() { *this = BoundingBoxBase(); }

    void merge(const PointT &p)
    {
        if (defined) {
            for (int i = 0; i < N; ++i) {
                min[i] = std::min(min[i], p[i]);
                max[i] = std::max(max[i], p[i]);
            }
        } else {
            min = p;
            max = p;
            defined = true;
        }
    }
    // Builds the box of the list by the strict rule and merges it when
    // defined: collinear axis-parallel lists and single points add nothing.
    template<class Alloc> void merge(const std::vector<PointT, Alloc> &pts)
    {
        if (pts.empty()) {
            if constexpr (N == 3)
                detail::throw_empty_bbox3_point_set();
            return;
        }
        this->merge(BoundingBoxBase(pts));
    }
    void merge(const BoundingBoxBase &bb)
    {
        if (!bb.defined)
            return;
        if (defined) {
            for (int i = 0; i < N; ++i) {
                min[i] = std::min(min[i], bb.min[i]);
                max[i] = std::max(max[i], bb.max[i]);
            }
        } else {
            min = bb.min;
            max = bb.max;
            defined = true;
        }
    }

    // min -= d, max += d on every axis. Integer boxes round d half away from zero.
    void inflate(double d)
    {
        if constexpr (is_integer) {
            const scalar_type di = scalar_type(std::round(d));
            for (int i = 0; i < N; ++i) { min[i] -= di; max[i] += di; }
        } else {
            for (int i = 0; i < N; ++i) { min[i] = scalar_type(min[i] - d); max[i] = scalar_type(max[i] + d); }
        }
    }
    void offset(double d) { inflate(d); }

    // (min + max) / 2; integer boxes truncate toward zero, float boxes
    // multiply the float sum by 0.5.
    PointT center() const
    {
        PointT c = min;
        for (int i = 0; i < N; ++i) {
            if constexpr (is_integer)
                c[i] = (min[i] + max[i]) / 2;
            else if constexpr (std::is_same_v<scalar_type, float>)
                c[i] = (min[i] + max[i]) * 0.5f;
            else
                c[i] = (min[i] + max[i]) / 2.;
        }
        return c;
    }
    PointT size() const
    {
        PointT s = min;
        for (int i = 0; i < N; ++i)
            s[i] = max[i] - min[i];
        return s;
    }
    // Half the diagonal.
    double radius() const
    {
        double s = 0;
        for (int i = 0; i < N; ++i) {
            const double d = double(max[i]) - double(min[i]);
            s += d * d;
        }
        return 0.5 * std::sqrt(s);
    }
    // The largest extent, the extents computed in the box's own scalar.
    double max_size() const
    {
        scalar_type m = max[0] - min[0];
        for (int i = 1; i < N; ++i)
            m = std::max<scalar_type>(m, max[i] - min[i]);
        return double(m);
    }
    // Both corners multiplied by f in place; integer boxes truncate. Corners
    // are not reordered, so a negative factor leaves max below min.
    void scale(double f)
    {
        for (int i = 0; i < N; ++i) {
            min[i] = scalar_type(double(min[i]) * f);
            max[i] = scalar_type(double(max[i]) * f);
        }
    }

    // Inclusive containment of a point and of a box; corners only.
    bool contains(const PointT &p) const
    {
        for (int i = 0; i < N; ++i)
            if (p[i] < min[i] || p[i] > max[i])
                return false;
        return true;
    }
    bool contains(const BoundingBoxBase &o) const { return contains(o.min) && contains(o.max); }
    // Inclusive overlap of the corner ranges (touching counts); flags ignored.
    bool overlap(const BoundingBoxBase &o) const
    {
        for (int i = 0; i < N; ++i)
            if (max[i] < o.min[i] || o.max[i] < min[i])
                return false;
        return true;
    }

    friend bool operator==(const BoundingBoxBase &a, const BoundingBoxBase &b)
    {
        return a.defined == b.defined && a.min == b.min && a.max == b.max;
    }
    friend bool operator!=(const BoundingBoxBase &a, const BoundingBoxBase &b) { return !(a == b); }

protected:
    static bool strictly_ordered(const PointT &a, const PointT &b)
    {
        for (int i = 0; i < N; ++i)
            if (!(a[i] < b[i]))
                return false;
        return true;
    }
    template<class It> void construct(It begin, It end)
    {
        if (begin == end) {
            if constexpr (N == 3)
                detail::throw_empty_bbox3_point_set();
            return;
        }
        min = max = *begin;
        for (It it = std::next(begin); it != end; ++it) {
            const PointT &p = *it;
            for (int i = 0; i < N; ++i) {
                if (p[i] < min[i]) min[i] = p[i];
                if (p[i] > max[i]) max[i] = p[i];
            }
        }
        defined = strictly_ordered(min, max);
    }
};

// Integer 2D box in scaled units.
class BoundingBox : public BoundingBoxBase<Point, 2>
{
public:
    using Base = BoundingBoxBase<Point, 2>;
    using Base::Base;
    BoundingBox() = default;
    BoundingBox(const Base &b) : Base(b) {}

    // The four corners, counter-clockwise from min.
    Polygon polygon() const;
    // Writes the four corners into the given polygon, replacing its points.
    void polygon(Polygon *out) const;
    // A copy with both corners multiplied by f and truncated; flag copied.
    BoundingBox scaled(double f) const
    {
        BoundingBox b = *this;
        b.scale(f);
        return b;
    }
    // The box of the four corners rotated about the origin (rounded half away
    // from zero), built by merging, so always defined.
    BoundingBox rotated(double angle) const;
    // The same about a centre, each corner rotated by Point::rotate (halves up).
    BoundingBox rotated(double angle, const Point &center) const;
    // When defined, moves min down to the nearest multiple of step on each axis
    // (toward negative infinity); max unchanged. A step <= 0 changes nothing.
    void align_to_grid(coord_t step);
};

class BoundingBox2d : public BoundingBoxBase<Vector2d, 2>
{
public:
    using Base = BoundingBoxBase<Vector2d, 2>;
    using Base::Base;
    BoundingBox2d() = default;
    BoundingBox2d(const Base &b) : Base(b) {}
};

class BoundingBox2f : public BoundingBoxBase<Vector2f, 2>
{
public:
    using Base = BoundingBoxBase<Vector2f, 2>;
    using Base::Base;
    BoundingBox2f() = default;
    BoundingBox2f(const Base &b) : Base(b) {}
};

// Integer 3D box in scaled units.
class BoundingBox3 : public BoundingBoxBase<Point3, 3>
{
public:
    using Base = BoundingBoxBase<Point3, 3>;
    using Base::Base;
    BoundingBox3() = default;
    BoundingBox3(const Base &b) : Base(b) {}
};

class BoundingBox3d : public BoundingBoxBase<Vector3d, 3>
{
public:
    using Base = BoundingBoxBase<Vector3d, 3>;
    using Base::Base;
    BoundingBox3d() = default;
    BoundingBox3d(const Base &b) : Base(b) {}

    // The four corners of the x-y extent as an integer polygon, each
    // coordinate multiplied by 1 / SCALE_UNIT_MM() when `scaled` (millimetres
    // to scaled units), by 1 otherwise, then truncated toward zero.
    Polygon polygon(bool scaled) const;
    // The box of the eight transformed corners; defined by the strict rule
    // (the input's flag is not consulted).
    BoundingBox3d transformed(const Affine3d &t) const;
};

class BoundingBox3f : public BoundingBoxBase<Vector3f, 3>
{
public:
    using Base = BoundingBoxBase<Vector3f, 3>;
    using Base::Base;
    BoundingBox3f() = default;
    BoundingBox3f(const Base &b) : Base(b) {}

    // As BoundingBox3d::polygon, the coordinates widened to double first.
    Polygon polygon(bool scaled) const;
};

using BoundingBoxes = std::vector<BoundingBox>;

// The box of a point list rotated about the origin by an angle, each point
// rounded half away from zero; defined whenever the list has a point. The
// points themselves are not changed.
BoundingBox rotated_bounding_box(const Points &points, double angle);

} // namespace Lamvex

#endif
