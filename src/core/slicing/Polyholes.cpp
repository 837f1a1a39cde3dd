#include "core/slicing/Polyholes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/geometry/Line.hpp"

namespace Lamvex {

namespace {

// Holes with fewer points are polygons already.
constexpr size_t min_hole_points = 9;
constexpr double min_threshold_mm = 0.0001;
constexpr double layer_touch_epsilon_mm = 0.0001;
// Sides per unit of radius / nozzle diameter.
constexpr double sides_per_radius_over_nozzle = 4. * 0.4;
constexpr int min_sides = 3;
constexpr int twist_variants = 5;
constexpr float two_pi_f = 6.2831855f;
constexpr double pi = 3.141592653589793;

struct Candidate
{
    Point center;
    float radius = 0.f;
    int filament = 0;
    int64_t threshold = 0;
    bool twisted = false;
    Polygon *hole = nullptr;

    auto key() const { return std::make_tuple(center.x, center.y, radius, filament, threshold, twisted); }
};

using Key = decltype(std::declval<Candidate>().key());

struct Column
{
    Candidate start;
    std::vector<std::pair<Polygon *, size_t>> holes;
};

std::vector<Candidate> candidates_of(Layer &layer)
{
    std::vector<Candidate> out;
    for (size_t r = 0; r < layer.region_count(); ++r) {
        LayerRegion &region = *layer.get_region(r);
        const PrintRegionConfig &cfg = region.region().config();
        if (!cfg.hole_to_polyhole.value)
            continue;
        for (Surface &surface : region.slices)
            for (Polygon &hole : surface.expolygon.holes) {
                if (hole.points.size() < min_hole_points)
                    continue;
                const Point c = hole.centroid();
                double rmin = std::numeric_limits<double>::max(), rmax = 0., sum = 0.;
                for (const Point &p : hole.points) {
                    const double d = std::hypot(double(p.x) - double(c.x), double(p.y) - double(c.y));
                    rmin = std::min(rmin, d);
                    rmax = std::max(rmax, d);
                    sum += d;
                }
                const double mean = sum / double(hole.points.size());
                double dmin = std::numeric_limits<double>::max(), dmax = 0.;
                for (const Line &l : hole.lines()) {
                    const Point m((l.a.x + l.b.x) / 2, (l.a.y + l.b.y) / 2);
                    const double d = std::hypot(double(m.x) - double(c.x), double(m.y) - double(c.y));
                    dmin = std::min(dmin, d);
                    dmax = std::max(dmax, d);
                }
                const ConfigOptionFloatOrPercent &opt = cfg.hole_to_polyhole_threshold;
                double t_mm = opt.percent ? opt.value / 100. * mean * SCALE_UNIT_MM() : opt.value;
                t_mm = std::max(t_mm, min_threshold_mm);
                const auto t = int64_t(t_mm / SCALE_UNIT_MM());
                if (2. * double(t) > rmax - rmin && 2. * double(t) > dmax - dmin)
                    out.push_back(
                        {c, float(rmax), cfg.wall_filament.value, t, cfg.hole_to_polyhole_twisted.value, &hole});
            }
    }
    return out;
}

} // namespace

Polygons make_polyholes(const Point &center, int64_t radius, int64_t nozzle_diameter, bool twisted)
{
    const double s = SCALE_UNIT_MM();
    const int n = std::max(
        min_sides, int(std::round(sides_per_radius_over_nozzle * double(radius) * s / (double(nozzle_diameter) * s))));
    const int variants = twisted ? twist_variants : 1;
    const float e = twisted ? float(2. * pi / double(twist_variants * n)) : 0.f;
    const auto big_r = float(double(radius) / std::cos(pi / double(n)));
    const auto cx = float(center.x);
    const auto cy = float(center.y);
    Polygons out(static_cast<size_t>(variants));
    for (int i = 0; i < variants; ++i) {
        const size_t at = i % 2 == 0 ? size_t(i / 2) : size_t((i - 1) / 2 + 3);
        Polygon &poly = out[at];
        for (int j = 0; j < n; ++j) {
            const float a = float(j) * two_pi_f / float(n) + float(i) * e;
            const float x = std::cos(a) * big_r + cx;
            const float y = std::sin(a) * big_r + cy;
            poly.points.emplace_back(coord_t(std::llround(x)), coord_t(std::llround(y)));
        }
        poly.make_clockwise();
    }
    return out;
}

void convert_holes_to_polyholes(std::vector<std::unique_ptr<Layer>> &layers, const PrintConfig &print_config,
                                const SlicingCancelFn &cancel)
{
    std::vector<std::vector<Candidate>> lists(layers.size());
    if (!layers.empty())
        tbb::parallel_for(tbb::blocked_range<size_t>(0, layers.size()), [&](const tbb::blocked_range<size_t> &r) {
            for (size_t i = r.begin(); i < r.end(); ++i) {
                if (cancel)
                    cancel();
                lists[i] = candidates_of(*layers[i]);
            }
        });
    std::map<Key, Column> columns;
    for (size_t i = 0; i < layers.size(); ++i) {
        for (const Candidate &start : lists[i]) {
            Column column{start, {{start.hole, i}}};
            auto top = float(layers[i]->print_z);
            for (size_t k = i + 1; k < layers.size(); ++k) {
                if (layers[k]->print_z - layers[k]->height > double(top) + layer_touch_epsilon_mm)
                    break;
                std::vector<Candidate> &list = lists[k];
                for (auto it = list.begin(); it != list.end(); ++it) {
                    const double dist = std::hypot(double(it->center.x) - double(start.center.x),
                                                   double(it->center.y) - double(start.center.y));
                    if (it->filament == start.filament && dist < double(start.threshold) &&
                        std::abs(it->radius - start.radius) < float(start.threshold)) {
                        column.holes.emplace_back(it->hole, k);
                        top = float(layers[k]->print_z);
                        list.erase(it);
                        break;
                    }
                }
            }
            if (column.holes.size() >= 2 || i == 0)
                columns.emplace(start.key(), std::move(column));
        }
    }
    const std::vector<double> &nozzles = print_config.nozzle_diameter.values;
    for (auto &[key, column] : columns) {
        (void)key;
        const int f = column.start.filament;
        const double nozzle_mm = f >= 1 && size_t(f) <= nozzles.size() ? nozzles[size_t(f - 1)]
                                 : nozzles.empty()                     ? 0.
                                                                       : nozzles.front();
        const auto d = int64_t(nozzle_mm / SCALE_UNIT_MM());
        if (d <= 0)
            continue;
        const Polygons shapes =
            make_polyholes(column.start.center, int64_t(column.start.radius), d, column.start.twisted);
        for (auto &[hole, k] : column.holes) {
            const Polygon &q = shapes[k % shapes.size()];
            for (ExPolygon &merged : layers[k]->sliced_polygons)
                for (Polygon &h : merged.holes)
                    if (h.points == hole->points)
                        h.points = q.points;
            hole->points = q.points;
        }
    }
}

} // namespace Lamvex
