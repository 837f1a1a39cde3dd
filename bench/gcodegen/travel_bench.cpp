// The travel planner on one layer: building the islands and the travel area, and routing travels that cross
// holes (the search with the area cached).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/gcodegen/TravelDetourPlanner.hpp"
#include "core/slicing/Layer.hpp"
#include "core/utils/Numeric.hpp"

using namespace Lamvex;

namespace {

constexpr double disc_radius_mm = 40.;
constexpr int disc_points = 360;
constexpr int hole_rows = 5;
constexpr double hole_pitch_mm = 12.;
constexpr double hole_radius_mm = 3.;
constexpr int hole_points = 48;
constexpr size_t travels_per_layer = 200;

coord_t mm(double v) { return coord_t(std::llround(v / SCALE_UNIT_MM())); }

Polygon circle(double cx, double cy, double r, int n)
{
    Polygon p;
    for (int k = 0; k < n; ++k) {
        const double a = 2. * PI * k / n;
        p.points.emplace_back(mm(cx + r * std::cos(a)), mm(cy + r * std::sin(a)));
    }
    return p;
}

// A disc with a grid of round holes: most straight travels cross several holes.
ExPolygon perforated_disc()
{
    ExPolygon shape(circle(0., 0., disc_radius_mm, disc_points));
    const double half = 0.5 * double(hole_rows - 1) * hole_pitch_mm;
    for (int i = 0; i < hole_rows; ++i)
        for (int j = 0; j < hole_rows; ++j) {
            Polygon hole = circle(-half + i * hole_pitch_mm, -half + j * hole_pitch_mm, hole_radius_mm, hole_points);
            hole.reverse();
            shape.holes.push_back(std::move(hole));
        }
    return shape;
}

struct BenchLayer
{
    PrintObjectConfig object;
    PrintConfig print;
    PrintRegion region{PrintRegionConfig(), 0};
    std::unique_ptr<Layer> layer;

    BenchLayer()
    {
        LayerContext c;
        c.object_config = &object;
        c.print_config = &print;
        layer = std::make_unique<Layer>(0, c, 0.2, 0.2, 0.1);
        const ExPolygon shape = perforated_disc();
        layer->add_region(&region)->slices.emplace_back(SurfaceKind::Internal, shape);
        layer->sliced_polygons = {shape};
    }
};

// Travel ends on a ring inside the disc, paired across it; the same on every run.
std::vector<std::pair<Point, Point>> travels()
{
    std::vector<std::pair<Point, Point>> out;
    const double r = 0.8 * disc_radius_mm;
    for (size_t k = 0; k < travels_per_layer; ++k) {
        const double a = 2. * PI * double(k) / double(travels_per_layer);
        const double b = a + PI * (0.7 + 0.6 * double(k % 7) / 7.);
        out.emplace_back(Point(mm(r * std::cos(a)), mm(r * std::sin(a))),
                         Point(mm(r * std::cos(b)), mm(r * std::sin(b))));
    }
    return out;
}

void BM_TravelLayerSetUp(benchmark::State &state)
{
    BenchLayer bench;
    const auto t = travels();
    for (auto _ : state) {
        TravelDetourPlanner planner;
        planner.begin_layer(*bench.layer);
        benchmark::DoNotOptimize(planner.plan_travel(t[0].first, t[0].second, Vector2d::Zero(), FloatOrPercent()));
    }
}
BENCHMARK(BM_TravelLayerSetUp)->Unit(benchmark::kMillisecond);

void BM_TravelRouteSearch(benchmark::State &state)
{
    BenchLayer bench;
    const auto t = travels();
    TravelDetourPlanner planner;
    planner.begin_layer(*bench.layer);
    planner.plan_travel(t[0].first, t[0].second, Vector2d::Zero(), FloatOrPercent());
    size_t points = 0;
    for (auto _ : state)
        for (const auto &[from, to] : t) {
            const Polyline p = planner.plan_travel(from, to, Vector2d::Zero(), FloatOrPercent());
            points += p.size();
        }
    state.counters["travels/s"] =
        benchmark::Counter(double(state.iterations() * t.size()), benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(points);
}
BENCHMARK(BM_TravelRouteSearch)->Unit(benchmark::kMillisecond);

} // namespace
