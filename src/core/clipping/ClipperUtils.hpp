#ifndef LAMVEX_CORE_CLIPPING_CLIPPERUTILS_HPP
#define LAMVEX_CORE_CLIPPING_CLIPPERUTILS_HPP

// Boolean and offset operations on the core's geometry types, built on the
// integer clipper. Every call builds its own clipper or offsetter, so any
// number of threads may call these at once on data they do not change.
//
// Operands enter the clipper through path sources: non-owning views that
// report their path count and yield references to point lists, so no point
// list is copied on the way in. Each operand type names its view through
// `ClipperUtils::PathSourceOf`; one generic operation per result kind works
// on any two such operands, and the named helpers at the end of this header
// are thin wrappers over them. Areas above clipping add their own operand
// types by specialising `PathSourceOf` beside those types (slicing does so for
// its surfaces in core/slicing/SurfaceClipping.hpp), so this area needs no
// knowledge of them.

#include <cmath>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/clipping/clipper/clipper.hpp"
#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Eigen.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Line.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/geometry/Polyline.hpp"

namespace Lamvex {

// Whether the clip operand of a difference, intersection or exclusive-or is
// first grown by `ClipperUtils::SafetyOffsetScaled`, path by path.
enum class ApplySafetyOffset { No = 0, Yes = 1 };

namespace ClipperUtils {

// Growth of the clip operand under ApplySafetyOffset::Yes, in scaled units:
// enough to close the slivers that rounding leaves between touching outlines.
constexpr float SafetyOffsetScaled = 10.f;
// Miter limit of that growth, in multiples of the growth.
constexpr double SafetyOffsetMiterLimitDeltas = 3.0;
// The offsetter drops edges shorter than this fraction of |delta|: they only
// add vertices that the offset cannot place more accurately than that.
constexpr double MinEdgeLengthPerDelta = 0.005;
// Margin, in scaled units, of the frame that the framed unions add around
// their input; any margin keeps the frame from touching the input.
constexpr ClipperLib::cInt FrameMarginScaled = 10;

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
struct ExPolygonAccess
{
    static const ExPolygon &region(const ExPolygon &r) { return r; }
};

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
    // Region-wise operations (offsets region by region) reach the regions
    // themselves through these.
    using container = Container;
    using access = Access;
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

using ExPolygonsSource = RegionsSource<ExPolygons, ExPolygonAccess>;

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
// Operand types and their views

// The view through which an operand of type T enters the clipper: `type` and
// `static type view(const T &)`. Left undefined so that an operand type
// without a view fails to compile instead of converting to another one.
// @pre specialised before its first use with T (the owner of T does so beside T)
template<typename T> struct PathSourceOf;

// The view of a list of regions whose element is read through `Access`.
template<typename Container, typename Access> struct RegionsPathSourceOf
{
    using type = RegionsSource<Container, Access>;
    static type view(const Container &c) { return type(c); }
};

// The empty second operand of a union of one operand.
struct NoOperand
{};

template<> struct PathSourceOf<Polygons>
{
    using type = PolygonsSource;
    static type view(const Polygons &p) { return type(p); }
};
template<> struct PathSourceOf<Polylines>
{
    using type = PolylinesSource;
    static type view(const Polylines &p) { return type(p); }
};
template<> struct PathSourceOf<Polygon>
{
    using type = SinglePathSource;
    static type view(const Polygon &p) { return type(p.points); }
};
template<> struct PathSourceOf<Polyline>
{
    using type = SinglePathSource;
    static type view(const Polyline &p) { return type(p.points); }
};
template<> struct PathSourceOf<ExPolygon>
{
    using type = ExPolygonSource;
    static type view(const ExPolygon &r) { return type(r); }
};
template<> struct PathSourceOf<ExPolygons> : RegionsPathSourceOf<ExPolygons, ExPolygonAccess>
{};
template<> struct PathSourceOf<NoOperand>
{
    using type = EmptyPathSource;
    static type view(const NoOperand &) { return type(); }
};

template<typename T> typename PathSourceOf<T>::type path_source_of(const T &operand)
{
    return PathSourceOf<T>::view(operand);
}

// ---------------------------------------------------------------------------
// Conversions

// Drops vertices of a closed polygon that cannot touch the inside of `bbox`.
void reduce_to_bbox(const Points &src, const BoundingBox &bbox, Points &out, bool whole);

ExPolygons polytree_to_expolygons(ClipperLib::PolyTree &&tree);
Polylines  polytree_to_polylines(ClipperLib::PolyTree &&tree);
Polygons   polygons_from_paths(const ClipperLib::Paths &paths);
// Moves the point lists instead of copying them.
Polygons polygons_from_paths(ClipperLib::Paths &&paths);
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
    co.MinEdgeLength = std::abs(double(delta) * MinEdgeLengthPerDelta);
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
    return offset_each_path(src, SafetyOffsetScaled, ClipperLib::jtMiter, SafetyOffsetMiterLimitDeltas,
                            ClipperLib::etClosedPolygon);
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
Polygons clip_to_polygons(ClipperLib::ClipType clipType, const Subject &subject, const Clip &clip,
                          ApplySafetyOffset safety)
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

// Closed outlines clipped as open paths: each is opened at its first point
// and the pieces that meet there again are joined back.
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
        return union_to_paths(offset_each_path(src, delta, joinType, limit, ClipperLib::etClosedPolygon),
                              ClipperLib::pftNonZero);
    return shrink_and_unite(src, -delta, joinType, limit);
}

template<typename Source>
ClipperLib::PolyTree offset_and_unite_tree(const Source &src, float delta, ClipperLib::JoinType joinType, double limit)
{
    if (delta > 0)
        return union_to_tree(offset_each_path(src, delta, joinType, limit, ClipperLib::etClosedPolygon),
                             ClipperLib::pftNonZero);
    return shrink_and_unite_tree(src, -delta, joinType, limit);
}

ClipperLib::Paths grow_and_unite(const ClipperLib::Paths &paths, float delta, ClipperLib::JoinType joinType,
                                 double limit);

// Offset of one region with holes; appends to `out` and tells whether it appended anything.
bool region_offset_to_paths(const ExPolygon &region, float delta, ClipperLib::JoinType joinType, double limit,
                            ClipperLib::Paths &out);
ClipperLib::Paths region_offset_to_paths(const ExPolygon &region, float delta, ClipperLib::JoinType joinType,
                                         double limit);

struct RegionOffsetPaths
{
    ClipperLib::Paths paths;
    size_t            regions = 0;
};

// Offsets each region of a region list (any operand whose view is a
// RegionsSource) on its own.
template<typename Regions>
RegionOffsetPaths offset_regions_separately(const Regions &regions, float delta, ClipperLib::JoinType joinType,
                                            double limit)
{
    using Access = typename PathSourceOf<Regions>::type::access;
    RegionOffsetPaths r;
    r.paths.reserve(regions.size());
    for (const auto &region : regions)
        if (region_offset_to_paths(Access::region(region), delta, joinType, limit, r.paths))
            ++r.regions;
    return r;
}

template<typename Regions>
ClipperLib::Paths offset_regions(const Regions &regions, float delta, ClipperLib::JoinType joinType, double limit)
{
    RegionOffsetPaths r = offset_regions_separately(regions, delta, joinType, limit);
    if (r.regions > 1 && delta > 0)
        return union_to_paths(r.paths, ClipperLib::pftNonZero);
    return std::move(r.paths);
}

// ---------------------------------------------------------------------------
// Generic operations over operand types, one per result kind. The named
// helpers below wrap these; they are instantiated only where a wrapper is
// defined (ClipperUtils.cpp, and the owner of an operand type for its own).

// Boolean operation into plain paths.
template<typename Subject, typename Clip>
Polygons boolean_to_polygons(ClipperLib::ClipType clipType, const Subject &subject, const Clip &clip,
                             ApplySafetyOffset safety, ClipperLib::PolyFillType fill = ClipperLib::pftNonZero)
{
    return polygons_from_paths(clip_to_paths(clipType, path_source_of(subject), path_source_of(clip), fill, safety));
}

// Boolean operation into regions with holes.
template<typename Subject, typename Clip>
ExPolygons boolean_to_expolygons(ClipperLib::ClipType clipType, const Subject &subject, const Clip &clip,
                                 ApplySafetyOffset safety, ClipperLib::PolyFillType fill = ClipperLib::pftNonZero)
{
    return polytree_to_expolygons(clip_to_tree(clipType, path_source_of(subject), path_source_of(clip), fill, safety));
}

// Boolean operation of open paths against closed ones. A closed subject list
// is read as outlines opened at their first points.
template<typename Subject, typename Clip>
Polylines boolean_to_polylines(ClipperLib::ClipType clipType, const Subject &subject, const Clip &clip)
{
    if constexpr (std::is_same_v<Subject, Polygons> && std::is_same_v<Clip, Polygons>)
        return clip_polygons_as_open(clipType, subject, clip);
    else
        return clip_open_paths(clipType, path_source_of(subject), path_source_of(clip));
}

// Each path offset on its own (closed or open by `endType`), then united.
template<typename Operand>
Polygons offset_paths_to_polygons(const Operand &operand, float delta, ClipperLib::JoinType joinType, double limit,
                                  ClipperLib::EndType endType)
{
    return polygons_from_paths(union_to_paths(
        offset_each_path(path_source_of(operand), delta, joinType, limit, endType), ClipperLib::pftNonZero));
}

// Offset of a region list, region by region, into plain paths.
template<typename Regions>
Polygons offset_regions_to_polygons(const Regions &regions, float delta, ClipperLib::JoinType joinType, double limit)
{
    return polygons_from_paths(offset_regions(regions, delta, joinType, limit));
}

// Offset of a region list, region by region, into regions with holes.
template<typename Regions>
ExPolygons offset_regions_to_expolygons(const Regions &regions, float delta, ClipperLib::JoinType joinType,
                                        double limit)
{
    return polytree_to_expolygons(
        union_to_tree(offset_regions_separately(regions, delta, joinType, limit).paths, ClipperLib::pftNonZero));
}

// Two offsets of a region list in turn, into regions with holes.
template<typename Regions>
ExPolygons offset2_regions_to_expolygons(const Regions &regions, float delta1, float delta2,
                                         ClipperLib::JoinType joinType, double limit)
{
    return polytree_to_expolygons(
        offset_and_unite_tree(offset_regions(regions, delta1, joinType, limit), delta2, joinType, limit));
}

// Closing: grows by `grow`, unites, shrinks by `shrink`, into regions with holes.
template<typename Operand>
ExPolygons grow_then_shrink_to_expolygons(const Operand &operand, float grow, float shrink,
                                          ClipperLib::JoinType joinType, double limit)
{
    const ClipperLib::Paths grown =
        union_to_paths(offset_each_path(path_source_of(operand), grow, joinType, limit, ClipperLib::etClosedPolygon),
                       ClipperLib::pftNonZero);
    return polytree_to_expolygons(shrink_and_unite_tree(grown, shrink, joinType, limit));
}

// Opening: shrinks by `shrink`, unites, grows by `grow`, into plain paths.
template<typename Operand>
Polygons shrink_then_grow_to_polygons(const Operand &operand, float shrink, float grow, ClipperLib::JoinType joinType,
                                      double limit)
{
    return polygons_from_paths(
        grow_and_unite(shrink_and_unite(path_source_of(operand), shrink, joinType, limit), grow, joinType, limit));
}

} // namespace ClipperUtils

// ---------------------------------------------------------------------------
// Boolean and offset helpers

// Defaults of the offset helpers. A miter limit is a multiple of the offset
// distance; with jtRound the same argument is the arc tolerance in scaled units.
constexpr ClipperLib::JoinType DefaultJoinType = ClipperLib::jtMiter;
constexpr double DefaultMiterLimitDeltas = 3.0;
// Open lines are squared off and ended flat unless asked otherwise; a square
// join reads no limit.
constexpr ClipperLib::JoinType DefaultLineJoinType = ClipperLib::jtSquare;
constexpr double DefaultLineMiterLimitDeltas = 0.0;
constexpr ClipperLib::EndType DefaultLineEndType = ClipperLib::etOpenButt;

// Differences
Polygons polygons_difference(const Polygons &subject, const Polygons &clip,
                             ApplySafetyOffset safety = ApplySafetyOffset::No);
Polygons polygons_difference(const Polygons &subject, const ExPolygons &clip,
                             ApplySafetyOffset safety = ApplySafetyOffset::No);
Polygons polygons_difference(const ExPolygons &subject, const ExPolygons &clip,
                             ApplySafetyOffset safety = ApplySafetyOffset::No);
Polygons polygons_difference(const ExPolygons &subject, const Polygons &clip,
                             ApplySafetyOffset safety = ApplySafetyOffset::No);
Polygons polygons_difference(const Polygon &subject, const Polygon &clip,
                             ApplySafetyOffset safety = ApplySafetyOffset::No);
// The clip is first reduced to the vertices that can touch the subject's box.
Polygons polygons_difference_trimmed(const Polygons &subject, const Polygons &clip,
                                     ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference(const ExPolygons &subject, const ExPolygons &clip,
                                 ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference(const ExPolygons &subject, const Polygons &clip,
                                 ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference(const Polygons &subject, const Polygons &clip,
                                 ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference(const Polygons &subject, const ExPolygons &clip,
                                 ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference(const ExPolygon &subject, const Polygons &clip,
                                 ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference(const ExPolygon &subject, const Polygon &clip,
                                 ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference(const Polygon &subject, const ExPolygons &clip,
                                 ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference_trimmed(const ExPolygons &subject, const ExPolygons &clip,
                                         ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference_trimmed(const ExPolygons &subject, const Polygons &clip,
                                         ApplySafetyOffset safety = ApplySafetyOffset::No);
Polylines polylines_difference(const Polylines &subject, const ExPolygons &clip);
Polylines polylines_difference(const Polylines &subject, const Polygons &clip);
Polylines polylines_difference(const Polylines &subject, const ExPolygon &clip);
Polylines polylines_difference(const Polygons &subject, const Polygons &clip);
Polylines polylines_difference(const Polyline &subject, const Polygons &clip);
Polylines polylines_difference(const Polyline &subject, const ExPolygon &clip);

// Intersections
Polygons polygons_intersection(const Polygons &subject, const Polygons &clip,
                               ApplySafetyOffset safety = ApplySafetyOffset::No);
Polygons polygons_intersection(const Polygons &subject, const ExPolygon &clip,
                               ApplySafetyOffset safety = ApplySafetyOffset::No);
Polygons polygons_intersection(const Polygons &subject, const Polygon &clip,
                               ApplySafetyOffset safety = ApplySafetyOffset::No);
Polygons polygons_intersection(const ExPolygons &subject, const ExPolygons &clip,
                               ApplySafetyOffset safety = ApplySafetyOffset::No);
Polygons polygons_intersection(const ExPolygons &subject, const Polygons &clip,
                               ApplySafetyOffset safety = ApplySafetyOffset::No);
Polygons polygons_intersection(const ExPolygon &subject, const ExPolygon &clip,
                               ApplySafetyOffset safety = ApplySafetyOffset::No);
Polygons polygons_intersection(const Polygon &subject, const Polygon &clip,
                               ApplySafetyOffset safety = ApplySafetyOffset::No);
// The clip is first reduced to the vertices that can touch the subject's box.
Polygons polygons_intersection_trimmed(const Polygons &subject, const Polygons &clip,
                                       ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_intersection(const ExPolygons &subject, const ExPolygons &clip,
                                   ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_intersection(const ExPolygons &subject, const Polygons &clip,
                                   ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_intersection(const ExPolygons &subject, const ExPolygon &clip,
                                   ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_intersection(const Polygons &subject, const Polygons &clip,
                                   ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_intersection(const Polygons &subject, const ExPolygons &clip,
                                   ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_intersection(const ExPolygon &subject, const ExPolygon &clip,
                                   ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_intersection(const ExPolygon &subject, const ExPolygons &clip,
                                   ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_intersection(const ExPolygon &subject, const Polygons &clip,
                                   ApplySafetyOffset safety = ApplySafetyOffset::No);
Polylines polylines_intersection(const Polylines &subject, const ExPolygons &clip);
Polylines polylines_intersection(const Polylines &subject, const Polygons &clip);
Polylines polylines_intersection(const Polylines &subject, const ExPolygon &clip);
Polylines polylines_intersection(const Polylines &subject, const Polygon &clip);
Polylines polylines_intersection(const Polygons &subject, const Polygons &clip);
Polylines polylines_intersection(const Polyline &subject, const Polygons &clip);
Polylines polylines_intersection(const Polyline &subject, const ExPolygon &clip);
Lines lines_clip(ClipperLib::ClipType clipType, const Lines &lines, const Polygons &clip);

// Unions. The two-list forms of the same type unite both lists as one; the
// mixed form unites the two operands of a boolean union.
Polygons   polygons_union(const Polygons &subject, const Polygons &subject2);
Polygons   polygons_union(const Polygons &subject);
Polygons   polygons_union(const Polygons &subject, ClipperLib::PolyFillType fill);
Polygons   polygons_union(const ExPolygons &subject);
ExPolygons expolygons_union(const ExPolygons &subject, const ExPolygons &subject2);
ExPolygons expolygons_union(const ExPolygons &subject);
ExPolygons expolygons_union(const ExPolygons &subject, const Polygons &subject2);
ExPolygons expolygons_union(const Polygons &subject, ClipperLib::PolyFillType fill = ClipperLib::pftNonZero);

// Exclusive or
ExPolygons expolygons_xor(const ExPolygons &subject, const ExPolygons &clip,
                          ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_xor(const ExPolygons &subject, const ExPolygon &clip,
                          ApplySafetyOffset safety = ApplySafetyOffset::No);

// Offsets (positive delta grows)
Polygons polygons_offset(const Polygons &polygons, float delta, ClipperLib::JoinType joinType = DefaultJoinType,
                         double limit = DefaultMiterLimitDeltas);
Polygons polygons_offset(const ExPolygons &regions, float delta, ClipperLib::JoinType joinType = DefaultJoinType,
                         double limit = DefaultMiterLimitDeltas);
Polygons polygons_offset(const ExPolygon &region, float delta, ClipperLib::JoinType joinType = DefaultJoinType,
                         double limit = DefaultMiterLimitDeltas);
Polygons polygons_offset(const Polygon &polygon, float delta, ClipperLib::JoinType joinType = DefaultJoinType,
                         double limit = DefaultMiterLimitDeltas);
Polygons polygons_offset(const Polylines &polylines, float delta, ClipperLib::JoinType joinType = DefaultLineJoinType,
                         double limit = DefaultLineMiterLimitDeltas, ClipperLib::EndType endType = DefaultLineEndType);
Polygons polygons_offset(const Polyline &polyline, float delta, ClipperLib::JoinType joinType = DefaultLineJoinType,
                         double limit = DefaultLineMiterLimitDeltas, ClipperLib::EndType endType = DefaultLineEndType);
ExPolygons expolygons_offset(const ExPolygons &regions, float delta, ClipperLib::JoinType joinType = DefaultJoinType,
                             double limit = DefaultMiterLimitDeltas);
ExPolygons expolygons_offset(const Polygons &polygons, float delta, ClipperLib::JoinType joinType = DefaultJoinType,
                             double limit = DefaultMiterLimitDeltas);
ExPolygons expolygons_offset(const ExPolygon &region, float delta, ClipperLib::JoinType joinType = DefaultJoinType,
                             double limit = DefaultMiterLimitDeltas);
Polygons polygons_offset2(const ExPolygons &regions, float delta1, float delta2,
                          ClipperLib::JoinType joinType = DefaultJoinType, double limit = DefaultMiterLimitDeltas);
ExPolygons expolygons_offset2(const ExPolygons &regions, float delta1, float delta2,
                              ClipperLib::JoinType joinType = DefaultJoinType, double limit = DefaultMiterLimitDeltas);
Polygons polygons_grow_then_shrink(const Polygons &polygons, float delta1, float delta2,
                                   ClipperLib::JoinType joinType = DefaultJoinType,
                                   double limit = DefaultMiterLimitDeltas);
ExPolygons expolygons_grow_then_shrink(const Polygons &polygons, float delta1, float delta2,
                                       ClipperLib::JoinType joinType = DefaultJoinType,
                                       double limit = DefaultMiterLimitDeltas);
Polygons polygons_shrink_then_grow(const Polygons &polygons, float delta1, float delta2,
                                   ClipperLib::JoinType joinType = DefaultJoinType,
                                   double limit = DefaultMiterLimitDeltas);
Polygons polygons_shrink_then_grow(const ExPolygons &regions, float delta1, float delta2,
                                   ClipperLib::JoinType joinType = DefaultJoinType,
                                   double limit = DefaultMiterLimitDeltas);
// Bands of `width` centred on closed outlines.
Polygons polygons_from_outlines(const Polygons &outlines, float width, ClipperLib::JoinType joinType = DefaultJoinType,
                                double limit = DefaultMiterLimitDeltas);
Polygons polygons_from_outlines(const Polygon &outline, float width, ClipperLib::JoinType joinType = DefaultJoinType,
                                double limit = DefaultMiterLimitDeltas);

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
Polygons polygons_inset_per_vertex(const ExPolygon &region, const std::vector<std::vector<float>> &offsets,
                                   double miterLimit);
ExPolygons expolygons_inset_per_vertex(const ExPolygon &region, const std::vector<std::vector<float>> &offsets,
                                       double miterLimit);
Polygons polygons_outset_per_vertex(const ExPolygon &region, const std::vector<std::vector<float>> &offsets,
                                    double miterLimit);
ExPolygons expolygons_outset_per_vertex(const ExPolygon &region, const std::vector<std::vector<float>> &offsets,
                                        double miterLimit);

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

} // namespace Lamvex

#endif
