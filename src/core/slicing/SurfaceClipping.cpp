// Thin wrappers over the clipping area's generic operations; the templates
// are instantiated here for the surface views, once for the whole program.

#include "core/slicing/SurfaceClipping.hpp"

namespace Lamvex {

using namespace ClipperUtils;
using ClipperLib::ctDifference;
using ClipperLib::ctIntersection;
using ClipperLib::ctUnion;
using ClipperLib::JoinType;

// The wrappers are a table: one line per operand pairing.
// clang-format off
// Differences
Polygons polygons_difference(const Surfaces &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference(const ExPolygons &s, const Surfaces &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference(const SurfacePtrs &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference(const SurfacePtrs &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference(const Polygons &s, const Surfaces &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference(const Surfaces &s, const Surfaces &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference(const Surfaces &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference(const Surfaces &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, c, a); }

// Intersections
Polygons polygons_intersection(const Surfaces &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctIntersection, s, c, a); }
Polygons polygons_intersection(const Surfaces &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctIntersection, s, c, a); }
ExPolygons expolygons_intersection(const SurfacePtrs &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctIntersection, s, c, a); }
ExPolygons expolygons_intersection(const Surfaces &s, const Surfaces &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctIntersection, s, c, a); }
ExPolygons expolygons_intersection(const Surfaces &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctIntersection, s, c, a); }
ExPolygons expolygons_intersection(const Surfaces &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctIntersection, s, c, a); }

// Unions
ExPolygons expolygons_union(const Surfaces &s)
    { return boolean_to_expolygons(ctUnion, s, NoOperand(), ApplySafetyOffset::No); }

// Offsets
Polygons polygons_offset(const Surfaces &r, float delta, JoinType jt, double limit)
    { return offset_regions_to_polygons(r, delta, jt, limit); }
Polygons polygons_offset(const SurfacePtrs &r, float delta, JoinType jt, double limit)
    { return offset_regions_to_polygons(r, delta, jt, limit); }
ExPolygons expolygons_offset(const Surfaces &r, float delta, JoinType jt, double limit)
    { return offset_regions_to_expolygons(r, delta, jt, limit); }
ExPolygons expolygons_offset(const SurfacePtrs &r, float delta, JoinType jt, double limit)
    { return offset_regions_to_expolygons(r, delta, jt, limit); }
ExPolygons expolygons_offset2(const Surfaces &r, float delta1, float delta2, JoinType jt, double limit)
    { return offset2_regions_to_expolygons(r, delta1, delta2, jt, limit); }
ExPolygons expolygons_grow_then_shrink(const Surfaces &r, float delta1, float delta2, JoinType jt, double limit)
    { return grow_then_shrink_to_expolygons(r, delta1, delta2, jt, limit); }
Polygons polygons_shrink_then_grow(const Surfaces &r, float delta1, float delta2, JoinType jt, double limit)
    { return shrink_then_grow_to_polygons(r, delta1, delta2, jt, limit); }

// clang-format on

} // namespace Lamvex
