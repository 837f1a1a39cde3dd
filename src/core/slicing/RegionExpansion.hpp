#ifndef LAMVEX_CORE_SLICING_REGIONEXPANSION_HPP
#define LAMVEX_CORE_SLICING_REGIONEXPANSION_HPP

// Growing source regions into the boundary regions that touch them, in waves
// of bounded width, so that the growth follows each boundary region's shape
// and never leaves it. Every grown piece keeps its source and boundary.
// Distances in scaled units.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Polygon.hpp"

namespace Lamvex {

struct ExpansionParams
{
    float seed_inflation = 0.f; // sources grow by this first, so touching ones overlap
    float first_step = 0.f;
    float step = 0.f;
    size_t extra_steps = 0;
    float search_margin = 0.f;
    double arc_tolerance = 0.;
    double min_edge_length = 0.;
};

// A piece of an inflated source contour inside boundary region
// `boundary_id`: open, or closed with its first point repeated at its end.
struct ExpansionSeed
{
    uint32_t source_id = 0;
    uint32_t boundary_id = 0;
    Points path;
};

// One polygon of a wave result; holes come as clockwise pieces of their own.
struct ExpansionPiece
{
    Polygon polygon;
    uint32_t source_id = 0;
    uint32_t boundary_id = 0;
};

// The growth of one source inside one boundary region.
struct ExpandedRegion
{
    ExPolygon region;
    uint32_t source_id = 0;
    uint32_t boundary_id = 0;
};

// Splits `full` into an inflation and waves of about `step` (at most
// `max_steps` of them; 0 = no limit); inflation + first_step + extra_steps *
// step == full. @pre full > 0, step > 0
ExpansionParams make_expansion_params(float full, float step, size_t max_steps);

// The pieces of every source's outline, inflated by `seed_inflation`, that
// lie inside each boundary region, attributed to their source and boundary.
// With `sort`, ordered by boundary, then source.
std::vector<ExpansionSeed> find_expansion_seeds(const ExPolygons &sources, const ExPolygons &boundaries,
                                                float seed_inflation, bool sort);

// Waves grown from each run of seeds of one (boundary, source) pair, clipped
// to the boundary region at every step. @pre seeds sorted as find_expansion_seeds sorts them
std::vector<ExpansionPiece> grow_seeds(const std::vector<ExpansionSeed> &seeds, const ExPolygons &boundaries,
                                       const ExpansionParams &params);
// The seeds of the sources found and grown in one go.
std::vector<ExpansionPiece> grow_seeds(const ExPolygons &sources, const ExPolygons &boundaries,
                                       const ExpansionParams &params);
// The same with each (boundary, source) pair's pieces united into regions.
// @pre seeds sorted as find_expansion_seeds sorts them
std::vector<ExpandedRegion> grow_seeds_to_regions(const std::vector<ExpansionSeed> &seeds, const ExPolygons &boundaries,
                                                  const ExpansionParams &params);

// The growth of every source into every boundary region it touches, grouped
// by boundary then source, each (source, boundary) pair united.
std::vector<ExpandedRegion> grow_sources_to_regions(const ExPolygons &sources, const ExPolygons &boundaries,
                                                    const ExpansionParams &params);

// Each source united with what it grew, in source order. A source whose union
// falls apart keeps the part holding its first contour point (and is left
// out when none does).
ExPolygons merge_expansions_into_sources(ExPolygons &&sources, std::vector<ExpansionPiece> &&pieces);
ExPolygons merge_expansions_into_sources(ExPolygons &&sources, const std::vector<ExpandedRegion> &grown);

} // namespace Lamvex

#endif
