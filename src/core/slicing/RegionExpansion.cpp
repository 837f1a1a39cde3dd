#include "core/slicing/RegionExpansion.hpp"

#include <algorithm>
#include <cmath>

#include "core/clipping/ClipperUtils.hpp"
#include "core/geometry/BoundingBox.hpp"

namespace Lamvex {

namespace {

constexpr double seed_inflation_mm = 0.05;
constexpr float seed_inflation_share = 0.25f;
constexpr double arc_tolerance_mm = 0.1;
constexpr double min_edge_share = 0.005;
constexpr double search_margin_factor = 1.1;
constexpr float single_wave_inflation_share = 0.2f;
constexpr float single_wave_step_share = 0.8f;
// Growth that closes a source against its pieces before uniting (scaled units).
constexpr float merge_close_growth = 10.f;
constexpr double merge_miter_limit = 3.;

BoundingBox box_of(const ExPolygon &e)
{
    BoundingBox b;
    b.merge(e.contour.points);
    return b;
}

// One (source, boundary) pair: the seeds are the source's inflated outline
// inside the boundary region; waves grow from them and are clipped to it.
ExPolygons grow_pair(const Polygons &inflated, const ExPolygon &boundary, const ExpansionParams &p)
{
    Polylines seeds;
    for (const Polygon &outline : inflated) {
        Polyline line(outline.points);
        if (!outline.points.empty())
            line.points.push_back(outline.points.front());
        seeds.push_back(std::move(line));
    }
    seeds = polylines_intersection(seeds, ExPolygons{boundary});
    if (seeds.empty())
        return {};
    const ExPolygons clip{boundary};
    Polygons wave = polygons_offset(seeds, p.first_step, ClipperLib::jtRound, p.arc_tolerance, ClipperLib::etOpenRound);
    ExPolygons grown = expolygons_intersection(wave, clip);
    for (size_t k = 0; k < p.extra_steps && !grown.empty(); ++k)
        grown = expolygons_intersection(polygons_offset(grown, p.step, ClipperLib::jtRound, p.arc_tolerance), clip);
    return grown;
}

} // namespace

ExpansionParams make_expansion_params(float full, float step_size, size_t max_steps)
{
    ExpansionParams p;
    p.seed_inflation = std::min(float(seed_inflation_mm / SCALE_UNIT_MM()), seed_inflation_share * full);
    const double rest = double(full) - double(p.seed_inflation);
    auto n = size_t(std::max(1., std::ceil(rest / double(step_size))));
    if (max_steps != 0 && max_steps < n)
        n = max_steps;
    double first = rest / double(n);
    if (n > 1 && double(p.seed_inflation) > 0.25 * first) {
        n = size_t(std::max(1., std::floor(rest / (4. * double(p.seed_inflation)))));
        first = rest / double(n);
    }
    if (double(p.seed_inflation) > 0.25 * first || n == 1) {
        p.seed_inflation = single_wave_inflation_share * full;
        first = double(single_wave_step_share * full);
    }
    p.first_step = float(first);
    p.step = p.first_step;
    p.extra_steps = n - 1;
    p.arc_tolerance = arc_tolerance_mm / SCALE_UNIT_MM();
    p.min_edge_length = double(p.first_step) * min_edge_share;
    p.search_margin = float((double(n) * double(p.first_step) + double(p.seed_inflation)) * search_margin_factor);
    return p;
}

std::vector<ExpandedRegion> grow_sources_to_regions(const ExPolygons &sources, const ExPolygons &boundaries,
                                                    const ExpansionParams &params)
{
    std::vector<ExpandedRegion> out;
    if (sources.empty() || boundaries.empty())
        return out;
    std::vector<Polygons> inflated(sources.size());
    std::vector<BoundingBox> source_boxes(sources.size());
    for (size_t s = 0; s < sources.size(); ++s) {
        const ExPolygon &src = sources[s];
        for (Polygon &p : polygons_offset(src.contour, params.seed_inflation, ClipperLib::jtSquare))
            inflated[s].push_back(std::move(p));
        for (const Polygon &hole : src.holes) {
            Polygon h = hole;
            h.make_counter_clockwise();
            for (Polygon &p : polygons_offset(h, -params.seed_inflation, ClipperLib::jtSquare))
                inflated[s].push_back(std::move(p));
        }
        source_boxes[s] = box_of(src);
        source_boxes[s].offset(coord_t(params.seed_inflation) + 1);
    }
    for (size_t b = 0; b < boundaries.size(); ++b) {
        const BoundingBox bbox = box_of(boundaries[b]);
        for (size_t s = 0; s < sources.size(); ++s) {
            if (!source_boxes[s].overlap(bbox))
                continue;
            for (ExPolygon &e : grow_pair(inflated[s], boundaries[b], params))
                out.push_back({std::move(e), uint32_t(s), uint32_t(b)});
        }
    }
    return out;
}

ExPolygons merge_expansions_into_sources(ExPolygons &&sources, const std::vector<ExpandedRegion> &grown)
{
    std::vector<Polygons> pieces(sources.size());
    for (const ExpandedRegion &g : grown)
        if (g.source_id < sources.size())
            for (Polygon &p : to_polygons(g.region))
                pieces[g.source_id].push_back(std::move(p));
    ExPolygons out;
    out.reserve(sources.size());
    for (size_t s = 0; s < sources.size(); ++s) {
        if (pieces[s].empty()) {
            out.push_back(std::move(sources[s]));
            continue;
        }
        Polygons all = std::move(pieces[s]);
        for (Polygon &p : to_polygons(sources[s]))
            all.push_back(std::move(p));
        ExPolygons merged = expolygons_offset(all, merge_close_growth, ClipperLib::jtMiter, merge_miter_limit);
        if (merged.size() == 1) {
            out.push_back(std::move(merged.front()));
            continue;
        }
        if (sources[s].contour.points.empty())
            continue;
        const Point first = sources[s].contour.points.front();
        for (ExPolygon &m : merged)
            if (m.contains(first)) {
                out.push_back(std::move(m));
                break;
            }
    }
    return out;
}

} // namespace Lamvex
