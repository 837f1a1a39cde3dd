// The painting gizmos run a stroke per mouse move and the model rebuilds a
// selector from the stored record for every painted query, so strokes,
// record round trips and the mesh queries must stay cheap on fine meshes.

#include "core/model/TriangleSelector.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace Lamvex;

namespace {

const Affine3d k_identity = Affine3d::Identity();

// A ball brush on the sphere's surface at angle `t` around its equator, seen from outside.
std::unique_ptr<TriangleSelector::Cursor> brush_on_equator(double t, float radius)
{
    const Vector3f c(float(10. * std::cos(t)), float(10. * std::sin(t)), 0.f);
    return std::make_unique<TriangleSelector::Sphere>(c, Vector3f(2.f * c), radius, k_identity, ClippingPlane{});
}

// The facet of the mesh whose centroid is closest to `p`.
int nearest_facet(const indexed_triangle_set &its, const Vector3f &p)
{
    int best = 0;
    float best_d = 1e30f;
    for (size_t f = 0; f < its.indices.size(); ++f) {
        const Vector3i &i = its.indices[f];
        const Vector3f c = (its.vertices[size_t(i[0])] + its.vertices[size_t(i[1])] + its.vertices[size_t(i[2])]) / 3.f;
        const float d = (c - p).squaredNorm();
        if (d < best_d) {
            best_d = d;
            best = int(f);
        }
    }
    return best;
}

// Paints a ring of `strokes` brush positions around the equator.
void paint_ring(TriangleSelector &sel, int strokes, float radius, EnforcerBlockerType state)
{
    for (int k = 0; k < strokes; ++k) {
        const double t = 2. * 3.141592653589793 * k / strokes;
        const Vector3f c(float(10. * std::cos(t)), float(10. * std::sin(t)), 0.f);
        sel.paint_with_cursor(nearest_facet(sel.mesh().its, c), brush_on_equator(t, radius), state, k_identity, true);
    }
}

void BM_StrokeRing(benchmark::State &state)
{
    const TriangleMesh mesh(its_make_sphere(10., 0.1));
    TriangleSelector sel(mesh);
    for (auto _ : state) {
        paint_ring(sel, 32, 1.f, EnforcerBlockerType::Enforcer);
        paint_ring(sel, 32, 1.2f, EnforcerBlockerType::None);
    }
    state.counters["facets"] = double(mesh.facets_count());
}
BENCHMARK(BM_StrokeRing)->Unit(benchmark::kMillisecond);

void BM_RecordRoundTrip(benchmark::State &state)
{
    const TriangleMesh mesh(its_make_sphere(10., 0.1));
    TriangleSelector painted(mesh);
    paint_ring(painted, 32, 1.f, EnforcerBlockerType::Enforcer);
    const TriangleSelector::SerializedData record = painted.serialize();
    for (auto _ : state) {
        TriangleSelector sel(mesh);
        sel.deserialize(record);
        benchmark::DoNotOptimize(sel.serialize().bits.size());
    }
    state.counters["nodes"] = double(painted.triangles().size());
}
BENCHMARK(BM_RecordRoundTrip)->Unit(benchmark::kMillisecond);

void BM_FacetsWithoutTJunctions(benchmark::State &state)
{
    const TriangleMesh mesh(its_make_sphere(10., 0.1));
    TriangleSelector sel(mesh);
    paint_ring(sel, 32, 1.f, EnforcerBlockerType::Enforcer);
    for (auto _ : state)
        benchmark::DoNotOptimize(sel.facets_of_state_with_tjoints(EnforcerBlockerType::None).indices.size());
}
BENCHMARK(BM_FacetsWithoutTJunctions)->Unit(benchmark::kMillisecond);

} // namespace
