#ifndef LAMVEX_CORE_SLICING_SURFACECLIPPING_HPP
#define LAMVEX_CORE_SLICING_SURFACECLIPPING_HPP

// The boolean and offset helpers over layer surfaces. Slicing owns the
// surface types, so it supplies their clipper views here and wraps the
// clipping area's generic operations; the clipping area knows nothing of
// surfaces. A surface is read through its region only.

#include "core/clipping/ClipperUtils.hpp"
#include "core/slicing/Surface.hpp"

namespace Lamvex {

namespace ClipperUtils {

struct SurfaceAccess
{
    static const ExPolygon &region(const Surface &s) { return s.expolygon; }
};
// @pre no pointer in the list is null
struct SurfacePtrAccess
{
    static const ExPolygon &region(const Surface *s) { return s->expolygon; }
};

using SurfacesSource = RegionsSource<Surfaces, SurfaceAccess>;
using SurfacePtrsSource = RegionsSource<SurfacePtrs, SurfacePtrAccess>;

template<> struct PathSourceOf<Surfaces> : RegionsPathSourceOf<Surfaces, SurfaceAccess>
{};
template<> struct PathSourceOf<SurfacePtrs> : RegionsPathSourceOf<SurfacePtrs, SurfacePtrAccess>
{};

} // namespace ClipperUtils

// Differences
Polygons polygons_difference(const Surfaces &subject, const Polygons &clip,
                             ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference(const ExPolygons &subject, const Surfaces &clip,
                                 ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference(const SurfacePtrs &subject, const ExPolygons &clip,
                                 ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference(const SurfacePtrs &subject, const Polygons &clip,
                                 ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference(const Polygons &subject, const Surfaces &clip,
                                 ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference(const Surfaces &subject, const Surfaces &clip,
                                 ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference(const Surfaces &subject, const ExPolygons &clip,
                                 ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_difference(const Surfaces &subject, const Polygons &clip,
                                 ApplySafetyOffset safety = ApplySafetyOffset::No);

// Intersections
Polygons polygons_intersection(const Surfaces &subject, const Polygons &clip,
                               ApplySafetyOffset safety = ApplySafetyOffset::No);
Polygons polygons_intersection(const Surfaces &subject, const ExPolygons &clip,
                               ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_intersection(const SurfacePtrs &subject, const ExPolygons &clip,
                                   ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_intersection(const Surfaces &subject, const Surfaces &clip,
                                   ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_intersection(const Surfaces &subject, const ExPolygons &clip,
                                   ApplySafetyOffset safety = ApplySafetyOffset::No);
ExPolygons expolygons_intersection(const Surfaces &subject, const Polygons &clip,
                                   ApplySafetyOffset safety = ApplySafetyOffset::No);

// Unions
ExPolygons expolygons_union(const Surfaces &subject);

// Offsets (positive delta grows); each surface's region is offset on its own.
Polygons polygons_offset(const Surfaces &regions, float delta, ClipperLib::JoinType joinType = DefaultJoinType,
                         double limit = DefaultMiterLimitDeltas);
Polygons polygons_offset(const SurfacePtrs &regions, float delta, ClipperLib::JoinType joinType = DefaultJoinType,
                         double limit = DefaultMiterLimitDeltas);
ExPolygons expolygons_offset(const Surfaces &regions, float delta, ClipperLib::JoinType joinType = DefaultJoinType,
                             double limit = DefaultMiterLimitDeltas);
ExPolygons expolygons_offset(const SurfacePtrs &regions, float delta, ClipperLib::JoinType joinType = DefaultJoinType,
                             double limit = DefaultMiterLimitDeltas);
ExPolygons expolygons_offset2(const Surfaces &regions, float delta1, float delta2,
                              ClipperLib::JoinType joinType = DefaultJoinType, double limit = DefaultMiterLimitDeltas);
ExPolygons expolygons_grow_then_shrink(const Surfaces &regions, float delta1, float delta2,
                                       ClipperLib::JoinType joinType = DefaultJoinType,
                                       double limit = DefaultMiterLimitDeltas);
Polygons polygons_shrink_then_grow(const Surfaces &regions, float delta1, float delta2,
                                   ClipperLib::JoinType joinType = DefaultJoinType,
                                   double limit = DefaultMiterLimitDeltas);

} // namespace Lamvex

#endif
