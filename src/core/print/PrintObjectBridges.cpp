// Internal bridges: solid infill that would be laid straight onto sparse
// infill is turned into bridges anchored on the sparse lines below, with a
// direction that crosses them. Also the removal of bridgeable overhangs.

#include "core/print/PrintStepHelpers.hpp"
#include "core/print/PrintObjectBridges.hpp"

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/log/trivial.hpp>
#include <cmath>
#include <map>
#include <memory>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <utility>

#include "core/clipping/ClipperUtils.hpp"
#include "core/fill/Fill.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

// Growth that closes slivers between touching outlines (scaled units).
constexpr float sliver_closing_units = 100.f;
// Growth that makes touching edges overlap in unions and clips (scaled units).
constexpr float safety_units = 10.f;
// Heights closer than this are one height (mm).
constexpr double height_epsilon_mm = 0.0001;
// Areas (scaled units squared) closer than this are equal.
constexpr double area_epsilon = 0.0001;
// A bridge's target depth of sparse infill, as a share of its flow height.
constexpr float target_height_ratio = 0.9f;

// Candidate detection, in solid-infill spacings.
constexpr int filter_spacings_strict = 3;
constexpr int filter_spacings_limited = 1;
constexpr float candidate_growth_spacings = 4.f;
constexpr double partial_support_min_spacings2 = 9.;
constexpr double small_hole_max_mm = 12.; // times a spacing: the largest sliver taken into a candidate

// Expansion by layer clusters.
constexpr double cluster_box_margin_mm = 7.;
constexpr float deep_area_growth_spacings = 1.5f;
constexpr float inner_unsupported_spacings = 4.5f;
constexpr float fill_outline_spacings = 1.3f;
constexpr float limit_outline_spacings = 0.3f;
constexpr double lightning_anchor_reach_mm = 10.;
constexpr float neighbour_reach_spacings = 3.f;
constexpr float bridge_opening_spacings = 0.75f;

// Direction choice: sampling step along the outline (mm), the half width of
// the voting window (radians) and the fallback for an exact zero.
constexpr double direction_sample_step_mm = 2.;
constexpr double direction_window_half = 0.1 * PI;
constexpr double direction_zero_fallback = 0.001;

// Anchored area: a traced outline steps sideways instead of slanting when the
// next section's end is this many spacings away.
constexpr double outline_jump_spacings = 6.;

// Overhangs: the margin kept around unsupported bridge edges (mm) and the
// tolerance of the band and length tests (scaled units).
constexpr double unsupported_edge_margin_mm = 1.2;
constexpr float overhang_tolerance_units = 10.f;

coord_t scaled_mm(double mm) { return coord_t(mm / SCALE_UNIT_MM()); }
coord_t scaled_spacing(const Flow &f) { return coord_t(double(f.spacing()) / SCALE_UNIT_MM()); }
coord_t scaled_width(const Flow &f) { return coord_t(double(f.width()) / SCALE_UNIT_MM()); }

Polygons expand(const Polygons &p, float d) { return polygons_offset(p, d); }
Polygons shrink(const Polygons &p, float d) { return polygons_offset(p, -d); }
Polygons closing(const Polygons &p, float d) { return polygons_grow_then_shrink(p, d, d); }
Polygons opening(const Polygons &p, float d) { return polygons_shrink_then_grow(p, d, d); }

void append(Polygons &dst, Polygons &&src)
{
    if (dst.empty())
        dst = std::move(src);
    else
        dst.insert(dst.end(), std::make_move_iterator(src.begin()), std::make_move_iterator(src.end()));
}

void append(Polygons &dst, const ExPolygon &src) { append(dst, to_polygons(src)); }

double signed_area(const Polygons &polygons)
{
    double a = 0;
    for (const Polygon &p : polygons)
        a += p.area();
    return a;
}

Lines lines_of(const Polylines &polylines)
{
    Lines out;
    for (const Polyline &pl : polylines)
        for (size_t i = 1; i < pl.points.size(); ++i)
            out.emplace_back(pl.points[i - 1], pl.points[i]);
    return out;
}

Flow solid_bridge_flow(const LayerRegion &region) { return region.bridge_extrusion_flow(FlowKind::SolidInfill, true); }

// ---------------------------------------------------------------------------
// Segment index: nearest segment to a point and the crossings of a vertical
// scan line. Built once, read only.

class SegmentIndex
{
public:
    explicit SegmentIndex(const Lines &lines) : m_lines(lines)
    {
        std::vector<Value> values;
        values.reserve(lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            values.emplace_back(Segment(BPoint(double(lines[i].a.x), double(lines[i].a.y)),
                                        BPoint(double(lines[i].b.x), double(lines[i].b.y))),
                                i);
        // The packing constructor gives the same tree for the same input.
        m_tree = Tree(values.begin(), values.end());
    }

    // Index of a nearest segment; npos for an empty index.
    size_t nearest(const Point &p) const
    {
        for (auto it = m_tree.qbegin(bgi::nearest(BPoint(double(p.x), double(p.y)), 1)); it != m_tree.qend(); ++it)
            return it->second;
        return npos;
    }

    // Crossings of the vertical segment x, [y0, y1] with the segments, sorted
    // from y0 up. Segments along the scan line itself do not cross it.
    Points crossings(coord_t x, coord_t y0, coord_t y1) const
    {
        Points out;
        const Box query{BPoint{double(x), double(y0)}, BPoint{double(x), double(y1)}};
        std::vector<Value> hits;
        m_tree.query(bgi::intersects(query), std::back_inserter(hits));
        for (const Value &v : hits) {
            const Line &l = m_lines[v.second];
            if (l.a.x == l.b.x)
                continue;
            if ((l.a.x < x && l.b.x < x) || (l.a.x > x && l.b.x > x))
                continue;
            const double t = double(x - l.a.x) / double(l.b.x - l.a.x);
            const auto y = coord_t(double(l.a.y) + t * double(l.b.y - l.a.y));
            if (y >= y0 && y <= y1)
                out.emplace_back(x, y);
        }
        std::sort(out.begin(), out.end(), [](const Point &a, const Point &b) { return a.y < b.y; });
        return out;
    }

    static constexpr size_t npos = ~size_t(0);

private:
    using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
    using Segment = bg::model::segment<BPoint>;
    using Box = bg::model::box<BPoint>;
    using Value = std::pair<Segment, size_t>;
    using Tree = bgi::rtree<Value, bgi::rstar<16>>;

    Lines m_lines;
    Tree m_tree;
};

// Inside by parity over all rings; a point on any ring is outside.
bool strictly_inside(const Polygons &area, const Point &p)
{
    bool inside = false;
    for (const Polygon &poly : area) {
        const int r = point_in_polygon(p, poly.points);
        if (r < 0)
            return false;
        if (r > 0)
            inside = !inside;
    }
    return inside;
}

// ---------------------------------------------------------------------------
// Candidates

struct BridgeCandidate
{
    const Surface *source_surface = nullptr; // compared by identity in the write-back
    int layer_index = 0;
    Polygons polygons;
    const LayerRegion *region = nullptr;
    double angle = 0.;
};
using CandidateMap = std::map<int, std::vector<BridgeCandidate>>;

std::vector<BridgeCandidate> detect_candidates(const Layer &layer, int layer_index, InternalBridgeFilter filter)
{
    std::vector<BridgeCandidate> out;
    const Layer *lower = layer.lower_layer;
    if (lower == nullptr || layer.region_count() == 0)
        return out;
    // Candidates come only from solid infill; most layers have none.
    const bool any_solid = std::any_of(layer.regions().begin(), layer.regions().end(), [](const auto &region) {
        return std::any_of(region->fill_surfaces.begin(), region->fill_surfaces.end(),
                           [](const Surface &s) { return s.surface_type == SurfaceKind::InternalSolid; });
    });
    if (!any_solid)
        return out;
    const auto s = float(scaled_spacing(layer.get_region(0)->flow(FlowKind::SolidInfill)));
    Polygons unsupported;
    Polygons solids_below;
    for (const auto &region : lower->regions()) {
        append(unsupported, to_polygons(region->fill_expolygons));
        const bool sparse_solid = is_solid_density(region->region().config().sparse_infill_density.value);
        for (const Surface &surface : region->fill_surfaces)
            if (surface.surface_type != SurfaceKind::Internal || sparse_solid)
                append(solids_below, surface.expolygon);
    }
    unsupported = closing(unsupported, sliver_closing_units);
    const int f = filter == ibfDisabled ? filter_spacings_strict : filter_spacings_limited;
    solids_below = expand(shrink(solids_below, s), float(f + 1) * s);
    unsupported = polygons_difference(shrink(unsupported, float(f) * s), solids_below);

    const double s2 = double(s) * double(s);
    for (const auto &region : layer.regions())
        for (const Surface &surface : region->fill_surfaces) {
            if (surface.surface_type != SurfaceKind::InternalSolid)
                continue;
            const Polygons outline = to_polygons(surface.expolygon);
            const Polygons over = polygons_intersection(outline, unsupported);
            BridgeCandidate c;
            c.source_surface = &surface;
            c.layer_index = layer_index;
            c.region = region.get();
            if (filter == ibfNofilter) {
                c.polygons = expand(over, candidate_growth_spacings * s);
                out.push_back(std::move(c));
                continue;
            }
            if (over.empty())
                continue;
            const bool partial = signed_area(outline) - area_epsilon > signed_area(over);
            if (partial && !(signed_area(over) > partial_support_min_spacings2 * s2))
                continue;
            Polygons w = polygons_intersection(outline, expand(over, candidate_growth_spacings * s));
            // Slivers the grown patch leaves between itself and the walls are
            // taken in: alone they would print as tiny solid islands.
            const double sliver_max = double(scaled_mm(small_hole_max_mm)) * double(s);
            for (Polygon &p : polygons_difference(outline, expand(w, s))) {
                const double a = p.area();
                if (a > s2 && a < sliver_max)
                    w.push_back(std::move(p));
            }
            c.polygons = polygons_intersection(closing(w, sliver_closing_units), to_polygons(surface.expolygon));
            out.push_back(std::move(c));
        }
    return out;
}

// The sparse lines a layer prints, as anchors for the bridges above it: the
// fillers of the infill step at each region's base direction and density.
// Rotation templates are left out; an anchor only has to cross the bridge.
Polylines anchoring_infill_lines(const Layer &layer)
{
    Polylines out;
    coord_t m = 0;
    for (const auto &region : layer.regions())
        for (const Surface &s : region->fill_surfaces)
            for (const Point &p : s.expolygon.contour.points)
                m = std::max({m, std::abs(p.x), std::abs(p.y)});
    const BoundingBox box(Point(-m, -m), Point(m, m));
    for (const auto &region : layer.regions()) {
        const PrintRegionConfig &cfg = region->region().config();
        const double density = cfg.sparse_infill_density.value;
        if (!(density > 0.))
            continue;
        const Flow flow = region->flow(FlowKind::SparseInfill);
        for (const Surface &s : region->fill_surfaces) {
            if (s.surface_type != SurfaceKind::Internal)
                continue;
            const std::unique_ptr<Fill> filler = Fill::create_by_pattern(cfg.sparse_infill_pattern.value);
            filler->bounding_box = box;
            filler->layer_index = layer.id();
            filler->z = layer.print_z;
            filler->angle = float(cfg.infill_direction.value * PI / 180.);
            filler->spacing = flow.spacing();
            filler->print_config = &layer.print_config();
            filler->object_config = &layer.object_config();
            FillParams params;
            params.density = float(density / full_density_percent);
            params.layer_height = layer.height;
            params.resolution = layer.print_config().resolution.value;
            params.flow = flow;
            params.keep_flow_spacing = true;
            params.pattern = cfg.sparse_infill_pattern.value;
            params.region_config = &cfg;
            params.extrusion_role = ExtrusionKind::SparseInfill;
            for (Polyline &pl : filler->fill_surface(&s, params))
                out.push_back(std::move(pl));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Write-back and the extra bridge layer

void write_back_layer(Layer &layer, int index, const CandidateMap &candidates)
{
    const auto here = candidates.find(index);
    const auto above = candidates.find(index + 1);
    if (here == candidates.end() && above == candidates.end())
        return;
    Polygons claimed;
    // Each bridge keeps the attributes of the solid surface it came from;
    // copied before any region of the layer is rewritten.
    Surfaces bridge_likes;
    if (here != candidates.end())
        for (const BridgeCandidate &c : here->second) {
            append(claimed, Polygons(c.polygons));
            Surface like(*c.source_surface, ExPolygon());
            like.surface_type = SurfaceKind::InternalBridge;
            like.bridge_angle = c.angle;
            bridge_likes.push_back(std::move(like));
        }
    Polygons edges_above;
    if (above != candidates.end())
        for (const BridgeCandidate &c : above->second) {
            const auto s = float(scaled_spacing(c.region->flow(FlowKind::SolidInfill)));
            append(edges_above, polygons_difference(c.polygons, shrink(c.polygons, s)));
        }
    for (const auto &region_ptr : layer.regions()) {
        LayerRegion &region = *region_ptr;
        Polygons all;
        Polygons internal;
        Polygons solid;
        for (const Surface &s : region.fill_surfaces) {
            append(all, s.expolygon);
            if (s.surface_type == SurfaceKind::Internal)
                append(internal, s.expolygon);
            else if (s.surface_type == SurfaceKind::InternalSolid)
                append(solid, s.expolygon);
        }
        Polygons band = polygons_offset(all, safety_units);
        band = polygons_difference(band, shrink(band, float(scaled_spacing(region.flow(FlowKind::SolidInfill)))));
        Polygons infill = internal;
        append(infill, Polygons(solid));
        // A bridge and the solid band under its edges take only the region's
        // own infill: its top and bottom surfaces stay as they are, and the
        // part of a bridge carried into a neighbouring region is that
        // region's bridge, so each region keeps its area.
        const Polygons under_edges = polygons_intersection(polygons_intersection(edges_above, band), infill);

        Polygons taken = claimed;
        append(taken, Polygons(under_edges));
        ExPolygons new_internal = expolygons_difference(internal, taken);

        Surfaces bridges;
        if (here != candidates.end())
            for (size_t k = 0; k < here->second.size(); ++k)
                append_surfaces_like(bridges, expolygons_intersection(here->second[k].polygons, infill),
                                     bridge_likes[k]);

        append(solid, Polygons(under_edges));
        ExPolygons new_solid = expolygons_offset(expolygons_difference(solid, claimed), safety_units);

        remove_surface_kinds(region.fill_surfaces, {SurfaceKind::Internal, SurfaceKind::InternalSolid});
        append_surfaces_of_kind(region.fill_surfaces, std::move(new_internal), SurfaceKind::Internal);
        append_surfaces(region.fill_surfaces, std::move(bridges));
        append_surfaces_of_kind(region.fill_surfaces, std::move(new_solid), SurfaceKind::InternalSolid);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Direction

double choose_bridging_direction(const Polygons &area, const Lines &anchors, InfillPattern pattern,
                                 double infill_direction_deg)
{
    if (pattern == ip3DHoneycomb || pattern == ipCrossHatch)
        return (infill_direction_deg + 45.) * 2. * PI / 360.;
    const SegmentIndex index(anchors);
    std::map<double, int> votes;
    const auto step = double(scaled_mm(direction_sample_step_mm));
    for (const Polygon &poly : area) {
        double walked = 0;
        for (size_t k = 0; k + 1 < poly.points.size(); ++k) {
            const Point &start = poly.points[k];
            const Point &next = poly.points[k + 1];
            Vector2d v(double(next.x - start.x), double(next.y - start.y));
            const double d = v.norm();
            walked += d;
            if (!(walked > step))
                continue;
            walked = 0;
            if (d * d > 0)
                v /= d;
            const auto n = int(std::ceil(d / step));
            const auto sample_step = float(d / double(n));
            for (int j = 0; j < n; ++j) {
                const float t = float(j) * sample_step;
                const Point sample(coord_t(double(start.x) + v.x() * double(t)),
                                   coord_t(double(start.y) + v.y() * double(t)));
                const size_t nearest = index.nearest(sample);
                if (nearest == SegmentIndex::npos)
                    continue;
                double o = anchors[nearest].orientation();
                if (o > PI)
                    o -= PI;
                ++votes[o + PI / 2.];
            }
        }
    }
    // The direction most samples agree on within the window, the window
    // wrapping round at a half turn.
    int best = 0;
    double result = 0.;
    for (const auto &entry : votes) {
        const double lo = entry.first - direction_window_half;
        const double hi = entry.first + direction_window_half;
        int count = 0;
        double sum = 0.;
        for (auto it = votes.lower_bound(lo); it != votes.end() && it->first <= hi; ++it) {
            count += it->second;
            sum += it->first * it->second;
        }
        if (lo < PI / 2.)
            for (auto it = votes.lower_bound(PI + lo); it != votes.end(); ++it) {
                count += it->second;
                sum += (it->first - PI) * it->second;
            }
        if (hi > 3. * PI / 2.)
            for (auto it = votes.begin(); it != votes.end() && it->first <= hi - PI; ++it) {
                count += it->second;
                sum += (it->first + PI) * it->second;
            }
        if (count > best) {
            best = count;
            result = sum / double(count);
        }
    }
    if (result == 0.)
        result = direction_zero_fallback;
    if (pattern == ipHilbertCurve)
        result += PI / 4.;
    else if (pattern == ipOctagramSpiral)
        result += PI / 16.;
    return result;
}

// ---------------------------------------------------------------------------
// Anchored area

Polygons build_anchored_bridge_area(Polygons area, Lines anchors, const Flow &flow, double direction)
{
    const coord_t s = scaled_spacing(flow);
    const coord_t w = scaled_width(flow);
    if (s <= 0 || area.empty())
        return {};
    const double rho = PI / 2. - direction;
    const double c = std::cos(rho);
    const double sn = std::sin(rho);
    for (Polygon &p : area)
        p.rotate(c, sn);
    for (Line &l : anchors) {
        l.a.rotate(c, sn);
        l.b.rotate(c, sn);
    }
    const BoundingBox area_box = bounding_box_of(area);
    BoundingBox anchor_box = area_box;
    if (!anchors.empty()) {
        anchor_box = BoundingBox(anchors.front().a, anchors.front().a);
        for (const Line &l : anchors) {
            anchor_box.merge(l.a);
            anchor_box.merge(l.b);
        }
    }
    const coord_t n = (area_box.max.x - area_box.min.x + s - 1) / s;
    const SegmentIndex anchor_index(anchors);
    const SegmentIndex area_index(to_lines(area));
    const coord_t y0 = anchor_box.min.y - s;
    const coord_t y1 = anchor_box.max.y + s;
    const coord_t ylo = std::min(y0, area_box.min.y - s);
    const coord_t yhi = std::max(y1, area_box.max.y + s);

    std::vector<Lines> scan_sections(size_t(std::max<coord_t>(n, 0)));
    for (coord_t i = 0; i < n; ++i) {
        const auto x = coord_t(double(area_box.min.x) + (double(i) + 0.5) * double(s));
        const Points hits = area_index.crossings(x, ylo, yhi);
        Lines sections;
        for (size_t k = 0; k + 1 < hits.size(); ++k) {
            const Point mid((hits[k].x + hits[k + 1].x) / 2, (hits[k].y + hits[k + 1].y) / 2);
            if (strictly_inside(area, mid))
                sections.emplace_back(hits[k], hits[k + 1]);
        }
        const Points anchor_hits = anchor_index.crossings(x, y0, y1);
        for (Line &section : sections) {
            const auto below = std::find_if(anchor_hits.rbegin(), anchor_hits.rend(),
                                            [&section](const Point &h) { return h.y < section.a.y; });
            if (below != anchor_hits.rend()) {
                section.a = *below;
                section.a.y -= w;
            }
            const auto over = std::find_if(anchor_hits.begin(), anchor_hits.end(),
                                           [&section](const Point &h) { return h.y > section.b.y; });
            if (over != anchor_hits.end()) {
                section.b = *over;
                section.b.y += w;
            }
        }
        const auto within = [](coord_t y, const Line &l) { return y >= l.a.y && y <= l.b.y; };
        for (size_t k = 0; k + 1 < sections.size(); ++k) {
            Line &lo = sections[k];
            Line &hi = sections[k + 1];
            if (within(lo.a.y, hi) || within(lo.b.y, hi) || within(hi.a.y, lo) || within(hi.b.y, lo)) {
                if (lo.a.y < hi.a.y)
                    hi.a = lo.a;
                if (lo.b.y >= hi.b.y)
                    hi.b = lo.b;
                lo.a = lo.b;
            }
        }
        sections.erase(std::remove_if(sections.begin(), sections.end(), [](const Line &l) { return l.a == l.b; }),
                       sections.end());
        std::stable_sort(sections.begin(), sections.end(), [](const Line &a, const Line &b) {
            return a.a.y < b.a.y || (a.a.y == b.a.y && a.b.y < b.b.y);
        });
        scan_sections[size_t(i)] = std::move(sections);
    }

    // Trace outlines along the section ends from scan line to scan line.
    struct Traced
    {
        Points lows;
        Points highs;
    };
    const coord_t half = s / 2;
    const double jump2 = outline_jump_spacings * outline_jump_spacings * double(s) * double(s);
    const auto close = [](Traced &t) {
        Polygon p(std::move(t.lows));
        p.points.insert(p.points.end(), t.highs.rbegin(), t.highs.rend());
        t.lows.clear();
        t.highs.clear();
        if (p.area() < 0)
            p.reverse();
        return p;
    };
    const auto step_to = [half, jump2](Points &ends, const Point &to) {
        const Point last = ends.back();
        const double dx = double(last.x - to.x);
        const double dy = double(last.y - to.y);
        if (dx * dx + dy * dy < jump2) {
            ends.push_back(to);
        } else {
            ends.emplace_back(last.x + half, last.y);
            ends.emplace_back(to.x - half, to.y);
            ends.push_back(to);
        }
    };
    std::vector<Traced> open;
    Polygons traced;
    for (const Lines &sections : scan_sections) {
        std::vector<bool> used(sections.size(), false);
        for (Traced &t : open) {
            const Point last_low = t.lows.back();
            const Point last_high = t.highs.back();
            size_t first = 0;
            while (first < sections.size() && !(sections[first].b.y > last_low.y))
                ++first;
            size_t end = first;
            while (end < sections.size() && !(sections[end].a.y > last_high.y))
                ++end;
            size_t pick = sections.size();
            for (size_t k = first; k < end; ++k)
                if (!used[k]) {
                    pick = k;
                    break;
                }
            if (pick == sections.size()) {
                t.lows.emplace_back(last_low.x + half, last_low.y);
                t.highs.emplace_back(last_high.x + half, last_high.y);
                traced.push_back(close(t));
                continue;
            }
            step_to(t.lows, sections[pick].a);
            step_to(t.highs, sections[pick].b);
            used[pick] = true;
        }
        open.erase(std::remove_if(open.begin(), open.end(), [](const Traced &t) { return t.lows.empty(); }),
                   open.end());
        for (size_t k = 0; k < sections.size(); ++k)
            if (!used[k]) {
                const Line &l = sections[k];
                open.push_back(
                    Traced{Points{Point(l.a.x - half, l.a.y), l.a}, Points{Point(l.b.x - half, l.b.y), l.b}});
            }
    }
    for (Traced &t : open)
        traced.push_back(close(t));
    Polygons out = polygons_offset(traced, safety_units);
    for (Polygon &p : out)
        p.rotate(-rho);
    return out;
}

// ---------------------------------------------------------------------------
// Deep sparse infill

Polygons gather_deep_sparse_area(const PrintObject &object, size_t layer_index, float target_height)
{
    if (layer_index == 0 || layer_index >= object.layer_count())
        throw InvalidArgument("Gathering sparse infill failed: no layer below (" + std::to_string(layer_index) + ")");
    const double bottom =
        object.get_layer(layer_index)->print_z - double(target_height * target_height_ratio) - height_epsilon_mm;
    Polygons sparse;
    Polygons other;
    for (size_t i = layer_index; i-- > 0;) {
        const Layer &layer = *object.get_layer(i);
        if (i + 1 != layer_index && layer.print_z < bottom)
            break;
        for (const auto &region : layer.regions()) {
            const bool thin = region->region().config().sparse_infill_density.value < full_density_percent;
            for (const Surface &s : region->fill_surfaces) {
                const bool is_sparse =
                    (s.surface_type == SurfaceKind::Internal && thin) || s.surface_type == SurfaceKind::InternalVoid;
                append(is_sparse ? sparse : other, s.expolygon);
            }
        }
    }
    return polygons_difference(closing(sparse, sliver_closing_units), closing(other, sliver_closing_units));
}

// ---------------------------------------------------------------------------
// The step

void PrintObject::bridge_over_infill()
{
    BOOST_LOG_TRIVIAL(info) << "Bridge over infill - Start" << memory_info_string();
    const PrintBase &print = *m_print;
    const InternalBridgeFilter filter = m_config.dont_filter_internal_bridges.value;

    // Candidates, filed by layer.
    std::vector<std::vector<BridgeCandidate>> found(m_layers.size());
    parallel_indices(print, m_layers.size(),
                     [&](size_t i) { found[i] = detect_candidates(*m_layers[i], int(i), filter); });
    print.throw_if_canceled();
    CandidateMap candidates;
    for (size_t i = 0; i < found.size(); ++i)
        if (!found[i].empty())
            candidates.emplace(int(i), std::move(found[i]));
    found.clear();

    // The sparse lines of every layer under a bridged one.
    std::map<int, Polylines> anchoring;
    for (const auto &entry : candidates)
        anchoring.emplace(entry.first - 1, Polylines());
    {
        std::vector<std::map<int, Polylines>::iterator> slots;
        for (auto it = anchoring.begin(); it != anchoring.end(); ++it)
            slots.push_back(it);
        parallel_indices(print, slots.size(), [&](size_t k) {
            slots[k]->second = anchoring_infill_lines(*m_layers[size_t(slots[k]->first)]);
        });
    }
    print.throw_if_canceled();

    // Clusters of nearby layers whose bridges may cover each other.
    std::vector<std::vector<int>> clusters;
    {
        std::map<int, Polygons> covered;
        for (const auto &entry : candidates)
            covered.emplace(entry.first, Polygons());
        std::vector<std::map<int, Polygons>::iterator> slots;
        for (auto it = covered.begin(); it != covered.end(); ++it)
            slots.push_back(it);
        parallel_indices(print, slots.size(), [&](size_t k) {
            for (const BridgeCandidate &c : candidates.at(slots[k]->first)) {
                BoundingBox box = bounding_box_of(c.polygons);
                if (!box.defined)
                    continue;
                box.inflate(double(scaled_mm(cluster_box_margin_mm)));
                slots[k]->second = polygons_union(slots[k]->second, Polygons{box.polygon()});
            }
        });
        for (const auto &entry : candidates) {
            const int l = entry.first;
            const Layer &layer = *m_layers[size_t(l)];
            bool fresh = clusters.empty();
            if (!fresh) {
                const int p = clusters.back().back();
                const double h = solid_bridge_flow(*layer.get_region(0)).height();
                fresh = layer.print_z - double(float(h * double(target_height_ratio))) - height_epsilon_mm >
                            m_layers[size_t(p)]->print_z ||
                        polygons_intersection(covered.at(p), covered.at(l)).empty();
            }
            if (fresh)
                clusters.emplace_back();
            clusters.back().push_back(l);
        }
    }

    // Expansion, cluster by cluster; within a cluster bottom to top.
    parallel_indices(print, clusters.size(), [&](size_t ci) {
        const std::vector<int> &cluster = clusters[ci];
        for (size_t j = 0; j < cluster.size(); ++j) {
            const int l = cluster[j];
            const Layer &layer = *m_layers[size_t(l)];
            std::vector<BridgeCandidate> &list = candidates.at(l);
            std::vector<BridgeCandidate> accepted;
            if (list.empty()) {
                list = std::move(accepted);
                continue;
            }
            const auto min_corner = [](const BridgeCandidate &c) { return bounding_box_of(c.polygons).min; };
            std::stable_sort(list.begin(), list.end(), [&](const BridgeCandidate &a, const BridgeCandidate &b) {
                const Point pa = min_corner(a);
                const Point pb = min_corner(b);
                return pa.x < pb.x || (pa.x == pb.x && pa.y < pb.y);
            });
            if (list.size() > 2) {
                const Point origin = bounding_box_of(list.front().polygons).max;
                const auto dist2 = [&](const BridgeCandidate &c) {
                    const Point m = min_corner(c);
                    const double dx = double(m.x - origin.x);
                    const double dy = double(m.y - origin.y);
                    return dx * dx + dy * dy;
                };
                std::stable_sort(list.begin() + 1, list.end(), [&](const BridgeCandidate &a, const BridgeCandidate &b) {
                    return dist2(a) < dist2(b);
                });
            }
            const Flow first_flow = solid_bridge_flow(*list.front().region);
            const float th = float(double(first_flow.height()) * double(target_height_ratio));
            Polygons deep = gather_deep_sparse_area(*this, size_t(l), th);
            Polygons lower_claims;
            for (size_t k = j; k-- > 0;) {
                const int lk = cluster[k];
                if (m_layers[size_t(lk)]->print_z < layer.print_z - double(th) - height_epsilon_mm)
                    break;
                for (const BridgeCandidate &c : candidates.at(lk))
                    append(lower_claims, Polygons(c.polygons));
            }
            const auto s = float(scaled_spacing(first_flow));
            deep = expand(polygons_difference(deep, lower_claims), deep_area_growth_spacings * s);

            Polygons top_area;
            Polygons expansion;
            Polygons total_fill;
            Polygons lightning;
            for (const auto &region : layer.regions()) {
                const bool is_lightning = region->region().config().sparse_infill_pattern.value == ipLightning;
                for (const Surface &surface : region->fill_surfaces) {
                    if (surface.surface_type == SurfaceKind::Top)
                        append(top_area, surface.expolygon);
                    if (surface.surface_type == SurfaceKind::Internal ||
                        surface.surface_type == SurfaceKind::InternalSolid)
                        append(expansion, surface.expolygon);
                    if (is_lightning && surface.surface_type == SurfaceKind::Internal)
                        append(lightning, surface.expolygon);
                }
                append(total_fill, to_polygons(region->fill_expolygons));
            }
            total_fill = closing(total_fill, sliver_closing_units);
            expansion = polygons_intersection(closing(expansion, sliver_closing_units), deep);
            const Polylines anchors = polylines_intersection(anchoring.at(l - 1), shrink(expansion, s));
            const Polygons inner_unsupported = shrink(deep, inner_unsupported_spacings * s);

            for (BridgeCandidate &c : list) {
                const PrintRegionConfig &cfg = c.region->region().config();
                const Flow flow = solid_bridge_flow(*c.region);
                const auto sc = float(scaled_spacing(flow));
                ExPolygons pieces = expolygons_intersection(expand(c.polygons, sc), deep);
                pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                            [&](const ExPolygon &e) {
                                                return polygons_intersection(to_polygons(e), inner_unsupported).empty();
                                            }),
                             pieces.end());
                const Polygons area = to_polygons(std::move(pieces));
                if (area.empty())
                    continue;
                const Polygons limiting = polygons_union(area, expansion);
                Polylines boundary = closed_polylines_of(expand(total_fill, fill_outline_spacings * sc));
                for (Polyline &pl : closed_polylines_of(expand(limiting, limit_outline_spacings * sc)))
                    boundary.push_back(std::move(pl));
                double direction = anchors.empty() ? choose_bridging_direction(area, lines_of(boundary), ipLine, 0.)
                                                   : choose_bridging_direction(area, lines_of(anchors),
                                                                               cfg.sparse_infill_pattern.value,
                                                                               cfg.infill_direction.value);
                if (cfg.internal_bridge_angle.value > 0.)
                    direction = cfg.internal_bridge_angle.value * PI / 180.;
                boundary.insert(boundary.end(), anchors.begin(), anchors.end());
                if (!lightning.empty() && !polygons_intersection(lightning, area).empty())
                    boundary =
                        polylines_intersection(boundary, expand(area, float(scaled_mm(lightning_anchor_reach_mm))));
                const Lines boundary_lines = lines_of(boundary);
                Polygons bridged = build_anchored_bridge_area(area, boundary_lines, flow, direction);
                // A bridge next to one laid already takes its direction, so
                // the two do not print across each other.
                const Polygons reach = expand(bridged, neighbour_reach_spacings * sc);
                for (const BridgeCandidate &a : accepted)
                    if (!polygons_intersection(a.polygons, reach).empty()) {
                        direction = a.angle;
                        bridged = build_anchored_bridge_area(area, boundary_lines, flow, direction);
                        break;
                    }
                bridged = opening(bridged, bridge_opening_spacings * sc);
                bridged = closing(bridged, sc);
                bridged = polygons_intersection(bridged, limiting);
                bridged = polygons_intersection(bridged, total_fill);
                bridged = polygons_difference(bridged, top_area);
                // Two bridges of one layer never print over each other.
                for (const BridgeCandidate &a : accepted)
                    bridged = polygons_difference(bridged, a.polygons);
                expansion = polygons_difference(expansion, bridged);
                accepted.push_back(
                    BridgeCandidate{c.source_surface, c.layer_index, std::move(bridged), c.region, direction});
            }
            list = std::move(accepted);
        }
    });
    print.throw_if_canceled();
    BOOST_LOG_TRIVIAL(info) << "Bridge over infill - Directions and expanded surfaces computed" << memory_info_string();

    parallel_indices(print, m_layers.size(), [&](size_t i) { write_back_layer(*m_layers[i], int(i), candidates); });
    print.throw_if_canceled();

    const EnableExtraBridgeLayer extra = m_config.enable_extra_bridge_layer.value;
    if (extra == eblInternalBridgeOnly || extra == eblApplyToAll)
        this->add_extra_internal_bridge_layer();
    BOOST_LOG_TRIVIAL(info) << "Bridge over infill - End" << memory_info_string();
}

void PrintObject::add_extra_internal_bridge_layer()
{
    const size_t n = m_layers.size();
    if (n < 2)
        return;
    // Read every layer's bridges before any layer is rewritten: a rewrite adds
    // only second-layer bridges, so this equals a pass from bottom to top.
    struct LayerBridges
    {
        ExPolygons areas;
        double angle = 0.;
        coord_t spacing = 0;
    };
    std::vector<LayerBridges> bridges(n - 1);
    parallel_indices(*m_print, n - 1, [&](size_t i) {
        const Layer &layer = *m_layers[i];
        LayerBridges &b = bridges[i];
        if (layer.region_count() == 0)
            return;
        b.spacing = scaled_spacing(layer.get_region(0)->flow(FlowKind::SolidInfill));
        for (const auto &region : layer.regions())
            for (const Surface &s : region->fill_surfaces)
                if (s.surface_type == SurfaceKind::InternalBridge) {
                    b.areas.push_back(s.expolygon);
                    b.angle = s.bridge_angle;
                }
    });
    parallel_indices(*m_print, n - 1, [&](size_t i) {
        const LayerBridges &b = bridges[i];
        if (b.areas.empty())
            return;
        const auto g = float(b.spacing);
        const ExPolygons opened = expolygons_offset2(b.areas, -g, g);
        if (opened.empty())
            return;
        const Polygons holder = polygons_offset(opened, safety_units);
        for (const auto &region : m_layers[i + 1]->regions()) {
            Surfaces kept;
            Surfaces added;
            for (Surface &t : region->fill_surfaces) {
                if (t.surface_type != SurfaceKind::Internal && t.surface_type != SurfaceKind::InternalSolid)
                    kept.push_back(std::move(t));
            }
            for (Surface &t : region->fill_surfaces) {
                if (t.surface_type != SurfaceKind::Internal && t.surface_type != SurfaceKind::InternalSolid)
                    continue;
                ExPolygons over =
                    expolygons_offset2(expolygons_intersection(t.expolygon, holder, ApplySafetyOffset::Yes), -g, g);
                if (over.empty()) {
                    kept.push_back(std::move(t));
                    continue;
                }
                Surface second(t, ExPolygon());
                second.surface_type = SurfaceKind::ExtraInternalBridge;
                second.bridge_angle = b.angle + PI / 2.;
                append_surfaces_like(added, std::move(over), second);
                const ExPolygons rest =
                    expolygons_offset2(expolygons_difference(t.expolygon, holder, ApplySafetyOffset::Yes), -g, g);
                if (!rest.empty())
                    append_surfaces_like(added, expolygons_offset(rest, safety_units), t);
            }
            append_surfaces(kept, std::move(added));
            region->fill_surfaces = std::move(kept);
        }
    });
    m_print->throw_if_canceled();
    for (auto &layer : m_layers)
        for (const auto &region : layer->regions())
            for (Surface &s : region->fill_surfaces)
                if (s.surface_type == SurfaceKind::ExtraInternalBridge)
                    s.surface_type = SurfaceKind::InternalBridge;
}

// ---------------------------------------------------------------------------
// Bridgeable overhangs

void subtract_bridges_from_overhangs(const Layer &lower_layer, const Layer &layer, float line_width,
                                     ExPolygons &overhangs, float max_bridge_length, std::vector<TypedOverhang> *typed)
{
    const ExPolygons &islands = lower_layer.sliced_polygons;
    std::vector<BoundingBox> island_boxes = lower_layer.sliced_bboxes;
    if (island_boxes.size() != islands.size()) {
        island_boxes.clear();
        for (const ExPolygon &e : islands)
            island_boxes.push_back(bounding_box_of(e.contour));
    }
    const auto anchored = [&](const Point &p) {
        for (size_t k = 0; k < islands.size(); ++k)
            if (island_boxes[k].contains(p) && islands[k].contains(p, true))
                return true;
        return false;
    };
    const bool thick = layer.object_config().thick_bridges.value;
    const Polygons grown = polygons_offset(to_polygons(islands), line_width / 2.f, ClipperLib::jtSquare);
    Polygons bridges;
    for (const auto &region : layer.regions()) {
        const Polylines walls = polylines_difference(region->perimeters.to_polylines(), grown);
        const Flow flow = region->bridge_extrusion_flow(FlowKind::InnerWall, thick);
        const coord_t fw = std::max(scaled_width(flow), scaled_spacing(flow));
        Polygons region_bridges;
        for (Polyline p : walls) {
            if (p.points.size() < 2)
                continue;
            const Point first = p.points.front();
            const Point last = p.points.back();
            const int128_t dx = last.x - first.x;
            const int128_t dy = last.y - first.y;
            bool straight = true;
            for (size_t k = 1; k < p.points.size() && straight; ++k) {
                const int128_t ex = p.points[k].x - p.points[k - 1].x;
                const int128_t ey = p.points[k].y - p.points[k - 1].y;
                straight = ex * dy - ey * dx == 0;
            }
            if (!straight)
                continue;
            const auto extend = [line_width](Point &end, const Point &towards) {
                Vector2d v(double(end.x - towards.x), double(end.y - towards.y));
                const double len = v.norm();
                if (len > 0)
                    v *= double(line_width) / len;
                end = Point(coord_t(std::llround(double(end.x) + v.x())), coord_t(std::llround(double(end.y) + v.y())));
            };
            extend(p.points.front(), p.points[1]);
            extend(p.points.back(), p.points[p.points.size() - 2]);
            if (!(anchored(p.points.front()) && anchored(p.points.back())))
                continue;
            if (p.length() > double(max_bridge_length + overhang_tolerance_units))
                continue;
            append(region_bridges, polygons_offset(p, float(fw) / 2.f + overhang_tolerance_units, ClipperLib::jtSquare,
                                                   0., ClipperLib::etOpenButt));
        }
        region_bridges = polygons_union(region_bridges);
        for (const Surface &s : region->fill_surfaces) {
            if (s.surface_type != SurfaceKind::BottomBridge || s.bridge_angle == surface_bridge_angle_unset)
                continue;
            const BoundingBox box = bounding_box_of(s.expolygon.contour);
            if (max_bridge_length > float(box.size().x) && max_bridge_length > float(box.size().y))
                append(region_bridges, s.expolygon);
        }
        region_bridges =
            polygons_difference(region_bridges, polygons_offset(region->unsupported_bridge_edges,
                                                                float(scaled_mm(unsupported_edge_margin_mm)),
                                                                ClipperLib::jtSquare, 0., ClipperLib::etOpenButt));
        append(bridges, std::move(region_bridges));
    }
    overhangs = expolygons_difference(overhangs, bridges, ApplySafetyOffset::Yes);
    if (typed == nullptr || typed->empty() || bridges.empty())
        return;
    const BoundingBox box = bounding_box_of(bridges);
    std::vector<TypedOverhang> rebuilt;
    bool cut = false;
    for (TypedOverhang &record : *typed) {
        const BoundingBox own = bounding_box_of(record.region.contour);
        const bool apart =
            own.max.x < box.min.x || own.min.x > box.max.x || own.max.y < box.min.y || own.min.y > box.max.y;
        if (apart) {
            rebuilt.push_back(record);
            continue;
        }
        cut = true;
        for (ExPolygon &piece : expolygons_difference(record.region, bridges, ApplySafetyOffset::Yes))
            rebuilt.push_back(TypedOverhang{std::move(piece), record.kind});
    }
    if (cut)
        *typed = std::move(rebuilt);
}

} // namespace Lamvex
