// The adaptive cubic octree of a 100 mm sphere: building it, and filling one
// layer's region from it (lines, hooks and linking).

#include <benchmark/benchmark.h>

#include <memory>

#include "core/fill/FillAdaptive.hpp"
#include "core/fill/FillPatterns.hpp"
#include "core/mesh/TriangleMesh.hpp"

namespace {

using namespace Lamvex;

// Sphere facets of about 2 degrees.
constexpr double facet_angle = 0.035;

indexed_triangle_set sphere_in_octree_frame()
{
    indexed_triangle_set its = its_make_sphere(50., facet_angle);
    its_transform(its, Matrix3d(FillAdaptive::rotation_to_octree().toRotationMatrix()));
    return its;
}

void BM_make_octree(benchmark::State &state)
{
    const indexed_triangle_set its = sphere_in_octree_frame();
    const double spacing = double(state.range(0)) / 10.;
    size_t cubes = 0;
    for (auto _ : state) {
        const std::unique_ptr<FillAdaptive::Octree> octree = FillAdaptive::make_octree(its, {}, spacing, false);
        cubes = octree->cube_count();
        benchmark::DoNotOptimize(cubes);
    }
    state.counters["cubes"] = double(cubes);
}
BENCHMARK(BM_make_octree)->Arg(14)->Arg(45)->Unit(benchmark::kMillisecond);

void BM_adaptive_layer(benchmark::State &state)
{
    const indexed_triangle_set its = sphere_in_octree_frame();
    const double spacing = double(state.range(0)) / 10.;
    const std::unique_ptr<FillAdaptive::Octree> octree = FillAdaptive::make_octree(its, {}, spacing, false);
    Polygon circle;
    for (int i = 0; i < 360; ++i) {
        const double a = 2. * 3.141592653589793 * i / 360.;
        circle.points.emplace_back(scaled(48. * std::cos(a)), scaled(48. * std::sin(a)));
    }
    const Surface surface(SurfaceKind::Internal, ExPolygon(circle));
    FillAdaptive::Filler filler;
    filler.octree = octree.get();
    filler.spacing = 0.45;
    filler.layer_index = 0;
    filler.angle = 0.f;
    filler.z = 3.;
    FillParams params;
    params.density = 0.2f;
    params.anchor_length = 2.f;
    params.anchor_length_max = 10.f;
    size_t lines = 0;
    for (auto _ : state) {
        const Polylines out = filler.fill_surface(&surface, params);
        lines = out.size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["paths"] = double(lines);
}
BENCHMARK(BM_adaptive_layer)->Arg(14)->Arg(45)->Unit(benchmark::kMillisecond);

} // namespace
