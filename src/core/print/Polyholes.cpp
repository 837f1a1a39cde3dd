// Almost-round holes that run through several layers become polyholes:
// regular polygons whose inscribed circle is the hole's largest radius.

#include <boost/log/trivial.hpp>
#include <cmath>
#include <map>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tuple>

#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {

namespace {

// Holes with fewer points are drawn as polygons already.
constexpr size_t min_round_hole_points = 9;
// Smallest detection margin (mm).
constexpr double min_polyhole_threshold_mm = 0.0001;
// Height tolerance of a column (mm).
constexpr double column_z_epsilon_mm = 0.0001;
// Sides per nozzle diameter of radius, and the fewest sides.
constexpr double polyhole_sides_per_radius = 4. * 0.4;
constexpr double polyhole_min_sides = 3.;
constexpr int polyhole_twist_variants = 5;
constexpr float two_pi_f = 6.2831855f;

struct HoleCandidate
{
    Point center;
    float radius = 0;
    int filament = 0;
    coord_t threshold = 0;
    bool twisted = false;
    Polygon *hole = nullptr;

    auto key() const { return std::make_tuple(center.x, center.y, radius, filament, threshold, twisted); }
};

struct HoleColumn
{
    HoleCandidate start;
    std::vector<std::pair<Polygon *, size_t>> holes; // with their layer indices
};

} // namespace

Polygons make_polyholes(const Point &center, coord_t radius, coord_t nozzle_diameter, bool twisted)
{
    const double s = SCALE_UNIT_MM();
    const double n = std::max(
        std::round(polyhole_sides_per_radius * double(radius) * s / (double(nozzle_diameter) * s)), polyhole_min_sides);
    const int sides = int(n);
    const int variants = twisted ? polyhole_twist_variants : 1;
    const float step = twisted ? two_pi_f / float(polyhole_twist_variants * sides) : 0.f;
    const float vertex_radius = float(double(radius) / std::cos(PI / n));
    Polygons out(static_cast<size_t>(variants));
    for (int i = 0; i < variants; ++i) {
        // Stored so that consecutive layers turn by 0, 2e, 4e, e, 3e.
        Polygon &p = out[size_t(i % 2 == 0 ? i / 2 : (i - 1) / 2 + 3)];
        for (int j = 0; j < sides; ++j) {
            const float a = float(j) * two_pi_f / float(sides) + float(i) * step;
            const float x = std::cos(a) * vertex_radius + float(center.x);
            const float y = std::sin(a) * vertex_radius + float(center.y);
            p.points.emplace_back(coord_t(std::round(x)), coord_t(std::round(y)));
        }
        p.make_clockwise();
    }
    return out;
}

void PrintObject::convert_holes_to_polyholes()
{
    const size_t n = m_layers.size();
    std::vector<std::vector<HoleCandidate>> candidates(n);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t i = range.begin(); i < range.end(); ++i) {
            m_print->throw_if_canceled();
            for (const auto &lr : m_layers[i]->regions()) {
                const PrintRegionConfig &cfg = lr->region().config();
                if (!cfg.hole_to_polyhole.value)
                    continue;
                for (Surface &surface : lr->slices)
                    for (Polygon &hole : surface.expolygon.holes) {
                        if (hole.points.size() < min_round_hole_points)
                            continue;
                        const Point c = hole.centroid();
                        const auto dist = [&c](const Point &p) {
                            return std::hypot(double(p.x - c.x), double(p.y - c.y));
                        };
                        double rmin = std::numeric_limits<double>::max(), rmax = 0, rsum = 0;
                        for (const Point &p : hole.points) {
                            const double d = dist(p);
                            rmin = std::min(rmin, d);
                            rmax = std::max(rmax, d);
                            rsum += d;
                        }
                        double dmin = std::numeric_limits<double>::max(), dmax = 0;
                        for (const Line &l : hole.lines()) {
                            const double d = dist(Point((l.a.x + l.b.x) / 2, (l.a.y + l.b.y) / 2));
                            dmin = std::min(dmin, d);
                            dmax = std::max(dmax, d);
                        }
                        const double mean_mm = rsum / double(hole.points.size()) * SCALE_UNIT_MM();
                        double t_mm = cfg.hole_to_polyhole_threshold.percent
                                          ? cfg.hole_to_polyhole_threshold.value * mean_mm / 100.
                                          : cfg.hole_to_polyhole_threshold.value;
                        t_mm = std::max(t_mm, min_polyhole_threshold_mm);
                        const coord_t t = coord_t(t_mm / SCALE_UNIT_MM());
                        if (2. * double(t) > rmax - rmin && 2. * double(t) > dmax - dmin)
                            candidates[i].push_back(HoleCandidate{c, float(rmax), cfg.wall_filament.value, t,
                                                                  cfg.hole_to_polyhole_twisted.value, &hole});
                    }
            }
        }
    });

    // Columns of matching holes, bottom up; the first column of a key wins.
    std::map<decltype(HoleCandidate().key()), HoleColumn> columns;
    for (size_t i = 0; i < n; ++i)
        for (const HoleCandidate &start : candidates[i]) {
            HoleColumn column{start, {{start.hole, i}}};
            float top = float(m_layers[i]->print_z);
            for (size_t k = i + 1; k < n; ++k) {
                const Layer &layer = *m_layers[k];
                if (layer.print_z - layer.height > double(top) + column_z_epsilon_mm)
                    break;
                std::vector<HoleCandidate> &list = candidates[k];
                for (auto it = list.begin(); it != list.end(); ++it)
                    if (it->filament == start.filament &&
                        std::hypot(double(it->center.x - start.center.x), double(it->center.y - start.center.y)) <
                            double(start.threshold) &&
                        std::abs(it->radius - start.radius) < float(start.threshold)) {
                        column.holes.emplace_back(it->hole, k);
                        list.erase(it);
                        top = float(layer.print_z);
                        break;
                    }
            }
            if (column.holes.size() >= 2 || i == 0)
                columns.emplace(start.key(), std::move(column));
        }

    const std::vector<double> &nozzles = m_print->config().nozzle_diameter.values;
    for (auto &[key, column] : columns) {
        const int f = column.start.filament;
        const double nozzle_mm = f >= 1 && size_t(f) <= nozzles.size() ? nozzles[size_t(f - 1)]
                                 : nozzles.empty()                     ? 0.
                                                                       : nozzles.front();
        const coord_t nozzle = coord_t(nozzle_mm / SCALE_UNIT_MM());
        if (nozzle <= 0) {
            // Without a nozzle size the polygon would need infinitely many sides.
            BOOST_LOG_TRIVIAL(warning) << "Polyholes skipped: nozzle diameter " << nozzle_mm << " of filament " << f
                                       << " is not positive";
            continue;
        }
        const Polygons shapes =
            make_polyholes(column.start.center, coord_t(column.start.radius), nozzle, column.start.twisted);
        for (auto &[hole, k] : column.holes) {
            const Polygon &shape = shapes[k % shapes.size()];
            for (ExPolygon &merged : m_layers[k]->sliced_polygons)
                for (Polygon &h : merged.holes)
                    if (h.points == hole->points)
                        h.points = shape.points;
            hole->points = shape.points;
        }
    }
}

} // namespace Lamvex
