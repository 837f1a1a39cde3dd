#ifndef LAMVEX_CORE_CLIPPING_CLIPPERUTILS_HPP
#define LAMVEX_CORE_CLIPPING_CLIPPERUTILS_HPP

// Boolean and offset operations on the core's geometry types, built on the
// integer clipper. Every call builds its own clipper or offsetter, so any
// number of threads may call these at once on data they do not change.
//
// Operands enter the clipper through path sources: non-owning views that
// report their path count and yield references to point lists, so no point
// list is copied on the way in.

#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

#include "core/clipping/clipper/clipper.hpp"
#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Eigen.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Line.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/geometry/Polyline.hpp"
#include "core/slicing/Surface.hpp"

namespace Lamvex {

// Whether the clip operand of a difference, intersection or exclusive-or is
// first grown by 10 scaled units, path by path.
enum class ApplySafetyOffset { No = 0, Yes = 1 };

namespace ClipperUtils {

// ---------------------------------------------------------------------------
// Path sources

// Iterator over a flat container whose elements hold a point list.
template<typename It, typename Access>
class FlatPathIterator
{
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type        = Points;
    using difference_type   = std::ptrdiff_t;
    using pointer           = const Points *;
    using reference         = const Points &;

    explicit FlatPathIterator(It it) : m_it(it) {}
    reference operator*() const { return Access::points(*m_it); }
    pointer operator->() const { return &Access::points(*m_it); }
    FlatPathIterator &operator++() { ++m_it; return *this; }
    FlatPathIterator operator++(int) { FlatPathIterator r = *this; ++m_it; return r; }
    bool operator==(const FlatPathIterator &o) const { return m_it == o.m_it; }
    bool operator!=(const FlatPathIterator &o) const { return m_it != o.m_it; }

private:
    It m_it;
};

// Iterator over regions: for each region its contour, then its holes.
template<typename It, typename Access>
class RegionPathIterator
{
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type        = Points;
    using difference_type   = std::ptrdiff_t;
    using pointer           = const Points *;
    using reference         = const Points &;

    RegionPathIterator(It it, It end) : m_it(it), m_end(end) {}
    reference operator*() const
    {
        const ExPolygon &r = Access::region(*m_it);
        return m_hole == 0 ? r.contour.points : r.holes[m_hole - 1].points;
    }
    pointer operator->() const { return &**this; }
    RegionPathIterator &operator++()
    {
        if (m_hole < Access::region(*m_it).holes.size())
            ++m_hole;
        else {
            ++m_it;
            m_hole = 0;
        }
        return *this;
    }
    bool operator==(const RegionPathIterator &o) const { return m_it == o.m_it && m_hole == o.m_hole; }
    bool operator!=(const RegionPathIterator &o) const { return !(*this == o); }

private:
    It     m_it, m_end;
    size_t m_hole = 0;
};

struct PolygonAccess { static const Points &points(const Polygon &p) { return p.points; } };
struct PolylineAccess { static const Points &points(const Polyline &p) { return p.points; } };
struct ExPolygonAccess { static const ExPolygon &region(const ExPolygon &r) { return r; } };
struct SurfaceAccess { static const ExPolygon &region(const Surface &s) { return s.expolygon; } };
struct SurfacePtrAccess { static const ExPolygon &region(const Surface *s) { return s->expolygon; } };

class SinglePathSource
{
public:
    explicit SinglePathSource(const Points &points) : m_points(&points) {}
    size_t size() const { return 1; }
    const Points *const *begin_ptr() const { return &m_points; }
    struct iterator
    {
        using iterator_category = std::forward_iterator_tag;
        using value_type = Points; using difference_type = std::ptrdiff_t;
        using pointer = const Points *; using reference = const Points &;
        const Points *const *p;
        reference operator*() const { return **p; }
        iterator &operator++() { ++p; return *this; }
        bool operator==(const iterator &o) const { return p == o.p; }
        bool operator!=(const iterator &o) const { return p != o.p; }
    };
    iterator begin() const { return iterator { &m_points }; }
    iterator end() const { return iterator { &m_points + 1 }; }

private:
    const Points *m_points;
};

class EmptyPathSource
{
public:
    size_t size() const { return 0; }
    const Points *begin() const { return nullptr; }
    const Points *end() const { return nullptr; }
};

template<typename Container, typename Access>
class FlatSource
{
public:
    using iterator = FlatPathIterator<typename Container::const_iterator, Access>;
    explicit FlatSource(const Container &c) : m_c(c) {}
    size_t size() const { return m_c.size(); }
    iterator begin() const { return iterator(m_c.begin()); }
    iterator end() const { return iterator(m_c.end()); }

private:
    const Container &m_c;
};

using PolygonsSource  = FlatSource<Polygons, PolygonAccess>;
using PolylinesSource = FlatSource<Polylines, PolylineAccess>;

template<typename Container, typename Access>
class RegionsSource
{
public:
    using iterator = RegionPathIterator<typename Container::const_iterator, Access>;
    explicit RegionsSource(const Container &c) : m_c(c)
    {
        for (const auto &r : c)
            m_size += 1 + Access::region(r).holes.size();
    }
    size_t size() const { return m_size; }
    iterator begin() const { return iterator(m_c.begin(), m_c.end()); }
    iterator end() const { return iterator(m_c.end(), m_c.end()); }

private:
    const Container &m_c;
    size_t           m_size = 0;
};

using ExPolygonsSource  = RegionsSource<ExPolygons, ExPolygonAccess>;
using SurfacesSource    = RegionsSource<Surfaces, SurfaceAccess>;
using SurfacePtrsSource = RegionsSource<SurfacePtrs, SurfacePtrAccess>;

class ExPolygonSource
{
public:
    explicit ExPolygonSource(const ExPolygon &r) : m_r(r) {}
    size_t size() const { return 1 + m_r.holes.size(); }
    struct iterator
    {
        using iterator_category = std::forward_iterator_tag;
        using value_type = Points; using difference_type = std::ptrdiff_t;
        using pointer = const Points *; using reference = const Points &;
        const ExPolygon *r;
        size_t idx;
        reference operator*() const { return idx == 0 ? r->contour.points : r->holes[idx - 1].points; }
        iterator &operator++() { ++idx; return *this; }
        bool operator==(const iterator &o) const { return idx == o.idx; }
        bool operator!=(const iterator &o) const { return idx != o.idx; }
    };
    iterator begin() const { return iterator { &m_r, 0 }; }
    iterator end() const { return iterator { &m_r, size() }; }

private:
    const ExPolygon &m_r;
};

// ---------------------------------------------------------------------------
// Conversions

// Drops vertices of a closed polygon that cannot touch the inside of `bbox`.
void reduce_to_bbox(const Points &src, const BoundingBox &bbox, Points &out, bool whole);

ExPolygons polytree_to_expolygons(ClipperLib::PolyTree &&tree);
Polylines  polytree_to_polylines(ClipperLib::PolyTree &&tree);
Polygons   polygons_from_paths(const ClipperLib::Paths &paths);
// Joins, in place, pieces whose ends meet exactly.
void       polylines_rejoin(Polylines &polylines);


// ---------------------------------------------------------------------------
// Kernels

// An offsetter with the core's starting values, set up for one delta.
inline void setup_offsetter(ClipperLib::ClipperOffset &co, float delta, ClipperLib::JoinType joinType, double limit)
{
    if (joinType == ClipperLib::jtRound)
        co.ArcTolerance = limit;
    else
        co.MiterLimit = limit;
    co.MinEdgeLength = std::abs(double(delta) * 0.005);
}

template<typename Source>
ClipperLib::Paths offset_each_path(const Source &src, float delta, ClipperLib::JoinType joinType, double limit,
                                   ClipperLib::EndType endType)
{
    ClipperLib::Paths out;
    out.reserve(src.size());
    ClipperLib::ClipperOffset co;
    setup_offsetter(co, delta, joinType, limit);
    ClipperLib::Paths tmp;
    for (const Points &path : src) {
        co.Clear();
        co.AddPath(path, joinType, endType);
        // Each closed path keeps its orientation: a clockwise one is offset
        // the other way and turned back, so holes shrink when regions grow.
        if (endType != ClipperLib::etClosedPolygon || ClipperLib::Area(path) >= 0)
            co.Execute(tmp, double(delta));
        else {
            co.Execute(tmp, -double(delta));
            ClipperLib::ReversePaths(tmp);
        }
        for (ClipperLib::Path &p : tmp)
            out.push_back(std::move(p));
    }
    return out;
}

template<typename Source>
ClipperLib::Paths safety_offset(const Source &src)
{
    return offset_each_path(src, 10.f, ClipperLib::jtMiter, 3.0, ClipperLib::etClosedPolygon);
}

template<typename Subject, typename Clip>
ClipperLib::Paths clip_to_paths(ClipperLib::ClipType clipType, const Subject &subject, const Clip &clip,
                                ClipperLib::PolyFillType fill)
{
    ClipperLib::Clipper c;
    c.AddPaths(subject, ClipperLib::ptSubject, true);
    c.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    c.Execute(clipType, out, fill, fill);
    return out;
}

template<typename Subject, typename Clip>
ClipperLib::Paths clip_to_paths(ClipperLib::ClipType clipType, const Subject &subject, const Clip &clip,
                                ClipperLib::PolyFillType fill, ApplySafetyOffset safety)
{
    if (safety == ApplySafetyOffset::Yes)
        return clip_to_paths(clipType, subject, safety_offset(clip), fill);
    return clip_to_paths(clipType, subject, clip, fill);
}

ClipperLib::Paths    union_to_paths(const ClipperLib::Paths &paths, ClipperLib::PolyFillType fill);
ClipperLib::PolyTree union_to_tree(const ClipperLib::Paths &paths, ClipperLib::PolyFillType fill);

template<typename Subject, typename Clip>
ClipperLib::PolyTree clip_to_tree(ClipperLib::ClipType clipType, const Subject &subject, const Clip &clip,
                                  ClipperLib::PolyFillType fill)
{
    // The operation runs into paths; the nesting comes from a union of those.
    ClipperLib::Paths paths = clip_to_paths(clipType, subject, clip, fill);
    if (paths.empty())
        return ClipperLib::PolyTree();
    return union_to_tree(paths, fill);
}

template<typename Subject, typename Clip>
ClipperLib::PolyTree clip_to_tree(ClipperLib::ClipType clipType, const Subject &subject, const Clip &clip,
                                  ClipperLib::PolyFillType fill, ApplySafetyOffset safety)
{
    if (safety == ApplySafetyOffset::Yes)
        return clip_to_tree(clipType, subject, safety_offset(clip), fill);
    return clip_to_tree(clipType, subject, clip, fill);
}

template<typename Subject, typename Clip>
Polygons clip_to_polygons(ClipperLib::ClipType clipType, const Subject &subject, const Clip &clip, ApplySafetyOffset safety)
{
    return polygons_from_paths(clip_to_paths(clipType, subject, clip, ClipperLib::pftNonZero, safety));
}

ExPolygons clip_to_expolygons(ClipperLib::ClipType clipType, const ExPolygons &subject, const Polygons &clip,
                              ApplySafetyOffset safety, ClipperLib::PolyFillType fill = ClipperLib::pftNonZero);

template<typename Subject, typename Clip>
Polylines clip_open_paths(ClipperLib::ClipType clipType, const Subject &subject, const Clip &clip)
{
    ClipperLib::Clipper c;
    c.AddPaths(subject, ClipperLib::ptSubject, false);
    c.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    c.Execute(clipType, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return polytree_to_polylines(std::move(tree));
}

Polylines clip_polygons_as_open(ClipperLib::ClipType clipType, const Polygons &subject, const Polygons &clip);

// The framed union that merges inward offsets; `delta` is the distance to shrink by.
ClipperLib::Paths    shrink_paths_and_unite(const ClipperLib::Paths &raw);
ClipperLib::PolyTree shrink_paths_and_unite_tree(const ClipperLib::Paths &raw);

template<typename Source>
ClipperLib::Paths shrink_and_unite(const Source &src, float delta, ClipperLib::JoinType joinType, double limit)
{
    return shrink_paths_and_unite(offset_each_path(src, -delta, joinType, limit, ClipperLib::etClosedPolygon));
}

template<typename Source>
ClipperLib::PolyTree shrink_and_unite_tree(const Source &src, float delta, ClipperLib::JoinType joinType, double limit)
{
    return shrink_paths_and_unite_tree(offset_each_path(src, -delta, joinType, limit, ClipperLib::etClosedPolygon));
}

template<typename Source>
ClipperLib::Paths offset_and_unite(const Source &src, float delta, ClipperLib::JoinType joinType, double limit)
{
    if (delta > 0)
        return union_to_paths(offset_each_path(src, delta, joinType, limit, ClipperLib::etClosedPolygon), ClipperLib::pftNonZero);
    return shrink_and_unite(src, -delta, joinType, limit);
}

template<typename Source>
ClipperLib::PolyTree offset_and_unite_tree(const Source &src, float delta, ClipperLib::JoinType joinType, double limit)
{
    if (delta > 0)
        return union_to_tree(offset_each_path(src, delta, joinType, limit, ClipperLib::etClosedPolygon), ClipperLib::pftNonZero);
    return shrink_and_unite_tree(src, -delta, joinType, limit);
}

ClipperLib::Paths grow_and_unite(const ClipperLib::Paths &paths, float delta, ClipperLib::JoinType joinType, double limit);

// Offset of one region with holes; appends to `out` and tells whether it appended anything.
bool region_offset_to_paths(const ExPolygon &region, float delta, ClipperLib::JoinType joinType, double limit,
                            ClipperLib::Paths &out);
ClipperLib::Paths region_offset_to_paths(const ExPolygon &region, float delta, ClipperLib::JoinType joinType, double limit);

struct RegionOffsetPaths
{
    ClipperLib::Paths paths;
    size_t            regions = 0;
};

template<typename Regions, typename Access>
RegionOffsetPaths offset_regions_separately_impl(const Regions &regions, float delta, ClipperLib::JoinType joinType, double limit)
{
    RegionOffsetPaths r;
    r.paths.reserve(regions.size());
    for (const auto &region : regions)
        if (region_offset_to_paths(Access::region(region), delta, joinType, limit, r.paths))
            ++r.regions;
    return r;
}

inline RegionOffsetPaths offset_regions_separately(const ExPolygons &regions, float delta, ClipperLib::JoinType joinType, double limit)
    { return offset_regions_separately_impl<ExPolygons, ExPolygonAccess>(regions, delta, joinType, limit); }
inline RegionOffsetPaths offset_regions_separately(const Surfaces &regions, float delta, ClipperLib::JoinType joinType, double limit)
    { return offset_regions_separately_impl<Surfaces, SurfaceAccess>(regions, delta, joinType, limit); }
inline RegionOffsetPaths offset_regions_separately(const SurfacePtrs &regions, float delta, ClipperLib::JoinType joinType, double limit)
    { return offset_regions_separately_impl<SurfacePtrs, SurfacePtrAccess>(regions, delta, joinType, limit); }

template<typename Regions>
ClipperLib::Paths offset_regions(const Regions &regions, float delta, ClipperLib::JoinType joinType, double limit)
{
    RegionOffsetPaths r = offset_regions_separately(regions, delta, joinType, limit);
    if (r.regions > 1 && delta > 0)
        return union_to_paths(r.paths, ClipperLib::pftNonZero);
    return std::move(r.paths);
}

} // namespace ClipperUtils

// ---------------------------------------------------------------------------
// Boolean and offset helpers

constexpr ClipperLib::JoinType DefaultJoinType      = ClipperLib::jtMiter;
constexpr double               DefaultMiterLimit    = 3.0;
constexpr ClipperLib::JoinType DefaultLineJoinType  = ClipperLib::jtSquare;
constexpr double               DefaultLineMiterLimit = 0.0;
constexpr ClipperLib::EndType  DefaultEndType       = ClipperLib::etOpenButt;
#define LAMVEX_SAFETY ApplySafetyOffset safety = ApplySafetyOffset::No
#define LAMVEX_JOIN ClipperLib::JoinType joinType = DefaultJoinType, double limit = DefaultMiterLimit
#define LAMVEX_LINE_JOIN ClipperLib::JoinType joinType = DefaultLineJoinType, double limit = DefaultLineMiterLimit, ClipperLib::EndType endType = DefaultEndType

// Differences
Polygons   polygons_difference(const Polygons &subject, const Polygons &clip, LAMVEX_SAFETY);
Polygons   polygons_difference(const Polygons &subject, const ExPolygons &clip, LAMVEX_SAFETY);
Polygons   polygons_difference(const ExPolygons &subject, const ExPolygons &clip, LAMVEX_SAFETY);
Polygons   polygons_difference(const ExPolygons &subject, const Polygons &clip, LAMVEX_SAFETY);
Polygons   polygons_difference(const Surfaces &subject, const Polygons &clip, LAMVEX_SAFETY);
Polygons   polygons_difference(const Polygon &subject, const Polygon &clip, LAMVEX_SAFETY);
Polygons   polygons_difference_trimmed(const Polygons &subject, const Polygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference(const ExPolygons &subject, const ExPolygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference(const ExPolygons &subject, const Polygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference(const ExPolygons &subject, const Surfaces &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference(const SurfacePtrs &subject, const ExPolygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference(const SurfacePtrs &subject, const Polygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference(const Polygons &subject, const Polygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference(const Polygons &subject, const ExPolygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference(const Polygons &subject, const Surfaces &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference(const Surfaces &subject, const Surfaces &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference(const Surfaces &subject, const ExPolygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference(const Surfaces &subject, const Polygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference(const ExPolygon &subject, const Polygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference(const ExPolygon &subject, const Polygon &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference(const Polygon &subject, const ExPolygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference_trimmed(const ExPolygons &subject, const ExPolygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_difference_trimmed(const ExPolygons &subject, const Polygons &clip, LAMVEX_SAFETY);
Polylines  polylines_difference(const Polylines &subject, const ExPolygons &clip);
Polylines  polylines_difference(const Polylines &subject, const Polygons &clip);
Polylines  polylines_difference(const Polylines &subject, const ExPolygon &clip);
Polylines  polylines_difference(const Polygons &subject, const Polygons &clip);
Polylines  polylines_difference(const Polyline &subject, const Polygons &clip);
Polylines  polylines_difference(const Polyline &subject, const ExPolygon &clip);

// Intersections
Polygons   polygons_intersection(const Polygons &subject, const Polygons &clip, LAMVEX_SAFETY);
Polygons   polygons_intersection(const Polygons &subject, const ExPolygon &clip, LAMVEX_SAFETY);
Polygons   polygons_intersection(const Polygons &subject, const Polygon &clip, LAMVEX_SAFETY);
Polygons   polygons_intersection(const ExPolygons &subject, const ExPolygons &clip, LAMVEX_SAFETY);
Polygons   polygons_intersection(const ExPolygons &subject, const Polygons &clip, LAMVEX_SAFETY);
Polygons   polygons_intersection(const Surfaces &subject, const Polygons &clip, LAMVEX_SAFETY);
Polygons   polygons_intersection(const Surfaces &subject, const ExPolygons &clip, LAMVEX_SAFETY);
Polygons   polygons_intersection(const ExPolygon &subject, const ExPolygon &clip, LAMVEX_SAFETY);
Polygons   polygons_intersection(const Polygon &subject, const Polygon &clip, LAMVEX_SAFETY);
Polygons   polygons_intersection_trimmed(const Polygons &subject, const Polygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_intersection(const ExPolygons &subject, const ExPolygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_intersection(const ExPolygons &subject, const Polygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_intersection(const ExPolygons &subject, const ExPolygon &clip, LAMVEX_SAFETY);
ExPolygons expolygons_intersection(const SurfacePtrs &subject, const ExPolygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_intersection(const Polygons &subject, const Polygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_intersection(const Polygons &subject, const ExPolygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_intersection(const Surfaces &subject, const Surfaces &clip, LAMVEX_SAFETY);
ExPolygons expolygons_intersection(const Surfaces &subject, const ExPolygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_intersection(const Surfaces &subject, const Polygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_intersection(const ExPolygon &subject, const ExPolygon &clip, LAMVEX_SAFETY);
ExPolygons expolygons_intersection(const ExPolygon &subject, const ExPolygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_intersection(const ExPolygon &subject, const Polygons &clip, LAMVEX_SAFETY);
Polylines  polylines_intersection(const Polylines &subject, const ExPolygons &clip);
Polylines  polylines_intersection(const Polylines &subject, const Polygons &clip);
Polylines  polylines_intersection(const Polylines &subject, const ExPolygon &clip);
Polylines  polylines_intersection(const Polylines &subject, const Polygon &clip);
Polylines  polylines_intersection(const Polygons &subject, const Polygons &clip);
Polylines  polylines_intersection(const Polyline &subject, const Polygons &clip);
Polylines  polylines_intersection(const Polyline &subject, const ExPolygon &clip);
Lines      lines_clip(ClipperLib::ClipType clipType, const Lines &lines, const Polygons &clip);

// Unions
Polygons   polygons_union(const Polygons &subject, const Polygons &subject2);
Polygons   polygons_union(const Polygons &subject);
Polygons   polygons_union(const Polygons &subject, ClipperLib::PolyFillType fill);
Polygons   polygons_union(const ExPolygons &subject);
ExPolygons expolygons_union(const ExPolygons &subject, const ExPolygons &subject2);
ExPolygons expolygons_union(const ExPolygons &subject);
ExPolygons expolygons_union(const Surfaces &subject);
ExPolygons expolygons_union(const ExPolygons &subject, const Polygons &subject2);
ExPolygons expolygons_union(const Polygons &subject, ClipperLib::PolyFillType fill = ClipperLib::pftNonZero);

// Exclusive or
ExPolygons expolygons_xor(const ExPolygons &subject, const ExPolygons &clip, LAMVEX_SAFETY);
ExPolygons expolygons_xor(const ExPolygons &subject, const ExPolygon &clip, LAMVEX_SAFETY);

// Offsets (positive delta grows)
Polygons   polygons_offset(const Polygons &polygons, float delta, LAMVEX_JOIN);
Polygons   polygons_offset(const ExPolygons &regions, float delta, LAMVEX_JOIN);
Polygons   polygons_offset(const Surfaces &regions, float delta, LAMVEX_JOIN);
Polygons   polygons_offset(const SurfacePtrs &regions, float delta, LAMVEX_JOIN);
Polygons   polygons_offset(const ExPolygon &region, float delta, LAMVEX_JOIN);
Polygons   polygons_offset(const Polygon &polygon, float delta, LAMVEX_JOIN);
Polygons   polygons_offset(const Polylines &polylines, float delta, LAMVEX_LINE_JOIN);
Polygons   polygons_offset(const Polyline &polyline, float delta, LAMVEX_LINE_JOIN);
ExPolygons expolygons_offset(const ExPolygons &regions, float delta, LAMVEX_JOIN);
ExPolygons expolygons_offset(const Surfaces &regions, float delta, LAMVEX_JOIN);
ExPolygons expolygons_offset(const SurfacePtrs &regions, float delta, LAMVEX_JOIN);
ExPolygons expolygons_offset(const Polygons &polygons, float delta, LAMVEX_JOIN);
ExPolygons expolygons_offset(const ExPolygon &region, float delta, LAMVEX_JOIN);
Polygons   polygons_offset2(const ExPolygons &regions, float delta1, float delta2, LAMVEX_JOIN);
ExPolygons expolygons_offset2(const ExPolygons &regions, float delta1, float delta2, LAMVEX_JOIN);
ExPolygons expolygons_offset2(const Surfaces &regions, float delta1, float delta2, LAMVEX_JOIN);
Polygons   polygons_grow_then_shrink(const Polygons &polygons, float delta1, float delta2, LAMVEX_JOIN);
ExPolygons expolygons_grow_then_shrink(const Polygons &polygons, float delta1, float delta2, LAMVEX_JOIN);
ExPolygons expolygons_grow_then_shrink(const Surfaces &regions, float delta1, float delta2, LAMVEX_JOIN);
Polygons   polygons_shrink_then_grow(const Polygons &polygons, float delta1, float delta2, LAMVEX_JOIN);
Polygons   polygons_shrink_then_grow(const ExPolygons &regions, float delta1, float delta2, LAMVEX_JOIN);
Polygons   polygons_shrink_then_grow(const Surfaces &regions, float delta1, float delta2, LAMVEX_JOIN);
Polygons   polygons_from_outlines(const Polygons &outlines, float width, LAMVEX_JOIN);
Polygons   polygons_from_outlines(const Polygon &outline, float width, LAMVEX_JOIN);

// Bounding-box reduction
Polygons polygons_reduced_to_bbox(const Polygons &polygons, const BoundingBox &bbox);
Polygons polygons_reduced_to_bbox(const ExPolygons &regions, const BoundingBox &bbox, bool whole = false);
Polygons polygons_reduced_to_bbox(const ExPolygon &region, const BoundingBox &bbox, bool whole = false);
Points   reduce_to_bbox(const Points &points, const BoundingBox &bbox);
Polygon  reduce_to_bbox(const Polygon &polygon, const BoundingBox &bbox, bool whole);
void     reduce_to_bbox(const Polygon &polygon, const BoundingBox &bbox, Polygon &out);

// Variable-width offsets: one offset per vertex (entry 0 the contour, 1 + k hole k).
ClipperLib::Path  path_offset_per_vertex(const Points &outline, const std::vector<float> &offsets, double miterLimit);
ClipperLib::Paths path_union_with_frame(const ClipperLib::Path &path, ClipperLib::PolyFillType fill, bool reversed);
ClipperLib::Paths path_union_oriented(const ClipperLib::Path &path, ClipperLib::PolyFillType fill, bool reversed);
Polygons   polygons_inset_per_vertex(const ExPolygon &region, const std::vector<std::vector<float>> &offsets, double miterLimit);
ExPolygons expolygons_inset_per_vertex(const ExPolygon &region, const std::vector<std::vector<float>> &offsets, double miterLimit);
Polygons   polygons_outset_per_vertex(const ExPolygon &region, const std::vector<std::vector<float>> &offsets, double miterLimit);
ExPolygons expolygons_outset_per_vertex(const ExPolygon &region, const std::vector<std::vector<float>> &offsets, double miterLimit);

// Union trees and strictly simple unions
ClipperLib::PolyTree polytree_union(const ExPolygons &regions);
ClipperLib::PolyTree polytree_union(const Polygons &polygons);
Polygons   polygons_union_outside_in(const Polygons &polygons);
void       polynodes_append_outside_in(const std::vector<ClipperLib::PolyNode *> &nodes, Polygons &out);
std::vector<ClipperLib::PolyNode *> polynodes_chain_order(const std::vector<ClipperLib::PolyNode *> &nodes);
Polygons   polygons_outermost_contours(const Polygons &polygons);
bool       polytree_has_duplicate_points(const ClipperLib::PolyTree &tree);
bool       polynode_has_duplicate_points(const ClipperLib::PolyNode &node);
Polygons   polygons_simplify(const Polygons &polygons);
ExPolygons expolygons_simplify(const Polygons &polygons);
std::vector<Vector2d> pointfs_counter_clockwise(const std::vector<Vector2d> &points);

// Clean-up and simplification of polygon lists
bool remove_duplicate_points(Polygons &polygons);
bool     remove_spikes(Polygon &polygon);
bool     remove_spikes(Polygons &polygons);
bool     drop_degenerate_polygons(Polygons &polygons);
bool     drop_small_polygons(Polygons &polygons, double minArea);
Polygons simplify_polygon_list(const Polygons &polygons, double tolerance, bool strictlySimple);
Polygon  round_polygon_corners(const Polygon &polygon, double radiusMm, double angle);

#undef LAMVEX_SAFETY
#undef LAMVEX_JOIN
#undef LAMVEX_LINE_JOIN

} // namespace Lamvex

#endif
