#include "core/print/Skirt.hpp"

#include <algorithm>
#include <cmath>

#include "core/clipping/ClipperUtils.hpp"
#include "core/clipping/RegionOps.hpp"
#include "core/geometry/ConvexHull.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {

namespace {

constexpr double skirt_arc_tolerance_mm = 0.1;
constexpr double skirt_simplify_mm = 0.05;
// A skirt stops growing after this many loops, whatever the minimum length
// asks: a huge minimum must not run the loop without end.
constexpr int max_skirt_loops = 1000;

ExtrusionLoop make_skirt_loop(const Polygon &polygon, const Flow &flow, float height)
{
    ExtrusionPath path(ExtrusionKind::Skirt, double(float(flow.mm3_per_mm())), flow.width(), height);
    path.polyline = polygon.split_at_index(0);
    ExtrusionLoop loop(std::move(path), 4);
    return loop;
}

// Loops offset from `hull` by one spacing after another; appends innermost
// first and reverses at the end.
void grow_loops(const Polygon &hull, const Flow &flow, float height, float start_distance, int loops,
                double min_length_mm, const std::vector<double> &length_factors, const Print &print,
                ExtrusionEntityCollection &out, float &final_distance)
{
    const float spacing = float(scaled<double>(double(flow.spacing())));
    float d = start_distance;
    std::vector<double> extruded(length_factors.size(), 0.);
    size_t cursor = 0;
    int remaining = loops;
    for (int made = 0; remaining > 0 && made < max_skirt_loops; ++made) {
        print.throw_if_canceled();
        d += spacing;
        Polygons grown =
            polygons_offset(Polygons{hull}, d, ClipperLib::jtRound, scaled<double>(skirt_arc_tolerance_mm));
        Polygons simplified;
        Geometry::simplify_polygons_dp(grown, scaled<double>(skirt_simplify_mm), simplified);
        if (simplified.empty())
            break;
        const ExtrusionLoop loop = make_skirt_loop(simplified.front(), flow, height);
        out.append(loop);
        if (min_length_mm > 0. && !length_factors.empty()) {
            extruded[cursor] += simplified.front().length() * SCALE_UNIT_MM() * length_factors[cursor];
            if (extruded[cursor] < min_length_mm) {
                if (remaining == 1)
                    remaining = 2;
            } else if (cursor + 1 < length_factors.size()) {
                ++cursor;
            }
        }
        --remaining;
    }
    std::reverse(out.entities.begin(), out.entities.end());
    final_distance = d;
}

} // namespace

SkirtResult build_skirt(const Print &print, const Flow &flow, const Points &extra_points)
{
    SkirtResult result;
    const PrintConfig &cfg = print.config();
    double z = 0.;
    for (size_t i = 0; i < print.num_objects(); ++i) {
        const PrintObject &o = *print.get_object(i);
        if (o.layer_count() == 0)
            continue;
        const size_t k = (cfg.draft_shield.value == dsEnabled && cfg.skirt_loops.value > 0)
                             ? o.layer_count()
                             : std::min(o.layer_count(), size_t(std::max(0, cfg.skirt_height.value)));
        if (k > 0)
            z = std::max(z, o.get_layer(k - 1)->print_z);
    }
    Points all;
    std::vector<std::pair<const PrintObject *, Polygon>> object_hulls; // print order
    for (size_t i = 0; i < print.num_objects(); ++i) {
        const PrintObject &o = *print.get_object(i);
        Points points;
        for (const auto &layer : o.layers()) {
            if (layer->print_z > z + 1e-9)
                break;
            for (const ExPolygon &ex : layer->sliced_polygons)
                points.insert(points.end(), ex.contour.points.begin(), ex.contour.points.end());
        }
        for (size_t s = 0; s < o.support_layer_count(); ++s) {
            const SupportLayer &sl = *o.get_support_layer(s);
            if (sl.print_z > z + 1e-9)
                break;
            sl.support_fills.append_points(points);
        }
        object_hulls.emplace_back(&o, Geometry::convex_hull(points));
        for (const PrintInstance &inst : o.instances())
            for (const Point &p : points)
                all.emplace_back(p.x + inst.shift.x, p.y + inst.shift.y);
    }
    if (cfg.draft_shield.value == dsDisabled)
        all.insert(all.end(), extra_points.begin(), extra_points.end());
    if (all.size() < 3)
        return result;
    print.throw_if_canceled();
    const Polygon hull = Geometry::convex_hull(all);
    const float spacing = float(scaled<double>(double(flow.spacing())));
    const float d0 = float(scaled<double>(cfg.skirt_distance.value - double(flow.spacing()) / 2.));
    const float height = float(cfg.initial_layer_print_height.value);

    // Filament length per mm of skirt line, per filament the print uses.
    std::vector<unsigned int> filaments;
    for (size_t i = 0; i < print.num_objects(); ++i)
        for (unsigned int f : print.get_object(i)->object_filaments())
            filaments.push_back(f);
    std::sort(filaments.begin(), filaments.end());
    filaments.erase(std::unique(filaments.begin(), filaments.end()), filaments.end());
    std::vector<double> factors;
    for (unsigned int f : filaments) {
        const auto &d = cfg.filament_diameter.values;
        const double diameter = d.empty() ? 0. : (f < d.size() ? d[f] : d.front());
        if (diameter > 0.)
            factors.push_back(flow.mm3_per_mm() / (PI * diameter * diameter / 4.));
    }

    float d = d0;
    if (cfg.skirt_type.value == stCombined)
        grow_loops(hull, flow, height, d0, cfg.skirt_loops.value, cfg.min_skirt_length.value, factors, print,
                   result.loops, d);
    for (const Polygon &p : polygons_offset(Polygons{hull}, d + spacing / 2.f, ClipperLib::jtRound,
                                            scaled<double>(skirt_arc_tolerance_mm)))
        result.hull.insert(result.hull.end(), p.points.begin(), p.points.end());
    if (cfg.skirt_type.value == stPerObject)
        for (const auto &[object, object_hull] : object_hulls) {
            float unused = 0.f;
            grow_loops(object_hull, flow, height, d0, cfg.skirt_loops.value, cfg.min_skirt_length.value, factors, print,
                       result.object_skirts[object], unused);
        }
    return result;
}

} // namespace Lamvex
