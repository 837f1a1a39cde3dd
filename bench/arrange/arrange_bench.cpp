// Arranging 200 mixed items on one large plate and over 256 x 256 mm plates
// (accuracy 1.0 and 0.65, one thread and all), and orienting a mesh of about
// a million facets. Counters: plates used, packed area over the area of the
// plates used, peak resident memory (MiB).

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>

#include "core/arrange/Arrange.hpp"
#include "core/arrange/Orientation.hpp"
#include "core/geometry/Transform.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Lamvex;
using namespace Lamvex::arrangement;

namespace {

double peak_rss_mib()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.;
    return 0.;
}

ExPolygon outline_mm(const std::vector<std::pair<double, double>> &pts)
{
    ExPolygon e;
    for (const auto &p : pts)
        e.contour.points.emplace_back(scaled(p.first), scaled(p.second));
    return e;
}

// 200 items: rectangles, bars, L shapes and discs of 5 to 60 mm, seeded.
ArrangePolygonList mixed_items()
{
    std::mt19937 gen(2024);
    std::uniform_real_distribution<double> size(5., 60.);
    ArrangePolygonList out;
    for (int i = 0; i < 200; ++i) {
        ArrangePolygon r;
        const double a = size(gen);
        const double b = size(gen);
        switch (i % 4) {
        case 0: r.outline = outline_mm({{0, 0}, {a, 0}, {a, b}, {0, b}}); break;
        case 1: r.outline = outline_mm({{0, 0}, {a + 40, 0}, {a + 40, 6}, {0, 6}}); break;
        case 2: r.outline = outline_mm({{0, 0}, {a, 0}, {a, 8}, {8, 8}, {8, a}, {0, a}}); break;
        default: {
            std::vector<std::pair<double, double>> pts;
            for (int k = 0; k < 32; ++k)
                pts.emplace_back(a / 2 * std::cos(2 * M_PI * k / 32), a / 2 * std::sin(2 * M_PI * k / 32));
            r.outline = outline_mm(pts);
        }
        }
        r.inflate_by = scaled(1.);
        r.extruder_ids = {1};
        out.push_back(r);
    }
    return out;
}

Points square_bed(double mm)
{
    return {Point(0, 0), Point(scaled(mm), 0), Point(scaled(mm), scaled(mm)), Point(0, scaled(mm))};
}

void run_arrange(benchmark::State &state, double bed_mm)
{
    const float accuracy = float(state.range(0)) / 100.f;
    const bool all_threads = state.range(1) != 0;
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                all_threads ? size_t(tbb::info::default_concurrency()) : 1);
    const Points bed = square_bed(bed_mm);
    int plates = 0;
    double density = 0.;
    for (auto _ : state) {
        ArrangePolygonList items = mixed_items();
        ArrangeParams p;
        p.progress_callback = nullptr;
        p.accuracy = accuracy;
        p.parallel = all_threads;
        p.allow_rotations = true;
        arrange_items(items, bed, p);
        plates = 0;
        double area = 0.;
        for (const ArrangePolygon &r : items)
            if (r.bed_idx >= 0) {
                plates = std::max(plates, r.bed_idx + 1);
                area += std::abs(r.outline.contour.area());
            }
        density = area / (double(plates) * double(scaled(bed_mm)) * double(scaled(bed_mm)));
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["plates"] = plates;
    state.counters["density"] = density;
    state.counters["peak_rss_mib"] = peak_rss_mib();
}

void BM_ArrangeOneLargePlate(benchmark::State &state) { run_arrange(state, 900.); }
void BM_ArrangeOverPlates(benchmark::State &state) { run_arrange(state, 256.); }

void BM_OrientMillionFacets(benchmark::State &state)
{
    static const TriangleMesh mesh = [] {
        TriangleMesh m(its_make_sphere(50., M_PI / 500.));
        m.transform(Geometry::rotation_matrix(Vector3d(0.3, 0.7, 0.1)));
        return m;
    }();
    for (auto _ : state) {
        orient::MeshOrienter o(mesh);
        benchmark::DoNotOptimize(o.find_best_direction());
    }
    state.counters["facets"] = double(mesh.facets_count());
    state.counters["peak_rss_mib"] = peak_rss_mib();
}

} // namespace

BENCHMARK(BM_ArrangeOneLargePlate)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({65, 0})
    ->Args({65, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrangeOverPlates)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({65, 0})
    ->Args({65, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrientMillionFacets)->Unit(benchmark::kMillisecond)->Iterations(1);
