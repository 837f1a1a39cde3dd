#include "core/mesh/SurfaceSampling.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <limits>

using namespace Lamvex;

namespace {

// Distance (mm) a single-precision sample may lie off its face.
constexpr float on_face_tolerance = 1e-4f;

double face_area(const indexed_triangle_set &its, size_t f)
{
    const Vector3f &a = its.vertices[size_t(its.indices[f][0])];
    return 0.5 *
           double(
               (its.vertices[size_t(its.indices[f][1])] - a).cross(its.vertices[size_t(its.indices[f][2])] - a).norm());
}

// True when p lies on triangle (a, b, c), within the tolerance.
bool on_triangle(const Vector3f &p, const Vector3f &a, const Vector3f &b, const Vector3f &c)
{
    const Vector3f n = (b - a).cross(c - a);
    const float area2 = n.norm();
    if (area2 <= 0.f)
        return false;
    if (std::abs(n.dot(p - a)) / area2 > on_face_tolerance)
        return false;
    // Barycentric coordinates from sub-triangle areas, signed along n.
    const float u = (c - b).cross(p - b).dot(n) / (area2 * area2);
    const float v = (a - c).cross(p - c).dot(n) / (area2 * area2);
    const float w = 1.f - u - v;
    constexpr float slack = 1e-4f;
    return u >= -slack && v >= -slack && w >= -slack;
}

void expect_same(const SurfaceSamples &a, const SurfaceSamples &b)
{
    EXPECT_EQ(a.total_area, b.total_area);
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(a.normals, b.normals);
    EXPECT_EQ(a.triangle_indices, b.triangle_indices);
}

} // namespace

TEST(SurfaceSampling, SamplesLieOnTheirFaces)
{
    const indexed_triangle_set its = its_make_sphere(10., 0.3);
    const SurfaceSamples samples = sample_surface_uniformly(5000, its);
    ASSERT_EQ(samples.positions.size(), 5000u);
    ASSERT_EQ(samples.normals.size(), 5000u);
    ASSERT_EQ(samples.triangle_indices.size(), 5000u);
    const std::vector<Vector3f> face_normals = its_face_normals(its);
    for (size_t k = 0; k < samples.positions.size(); ++k) {
        const size_t f = samples.triangle_indices[k];
        ASSERT_LT(f, its.indices.size());
        EXPECT_TRUE(on_triangle(samples.positions[k], its.vertices[size_t(its.indices[f][0])],
                                its.vertices[size_t(its.indices[f][1])], its.vertices[size_t(its.indices[f][2])]))
            << k;
        EXPECT_NEAR(samples.normals[k].norm(), 1.f, 1e-5f);
        EXPECT_GT(samples.normals[k].dot(face_normals[f]), 0.999f);
    }
}

TEST(SurfaceSampling, CountsFollowTheArea)
{
    // Box faces of 1 x 2, 1 x 3 and 2 x 3 mm: each face pair should get its share.
    const indexed_triangle_set its = its_make_cube(1., 2., 3.);
    constexpr size_t n = 60000;
    const SurfaceSamples samples = sample_surface_uniformly(n, its);
    double total = 0.;
    for (size_t f = 0; f < its.indices.size(); ++f)
        total += face_area(its, f);
    EXPECT_NEAR(samples.total_area, total, 1e-4 * total);

    std::vector<size_t> hits(its.indices.size(), 0);
    for (size_t f : samples.triangle_indices)
        ++hits[f];
    for (size_t f = 0; f < its.indices.size(); ++f) {
        const double p = face_area(its, f) / total;
        const double expected = p * double(n);
        // Five standard deviations of the binomial count.
        EXPECT_NEAR(double(hits[f]), expected, 5. * std::sqrt(expected * (1. - p))) << f;
    }
}

TEST(SurfaceSampling, SameInputSameSamplesForAnyThreadCount)
{
    const indexed_triangle_set its = its_make_sphere(10., 0.1);
    const SurfaceSamples first = sample_surface_uniformly(30000, its);
    expect_same(first, sample_surface_uniformly(30000, its));
    tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
    expect_same(first, sample_surface_uniformly(30000, its));
}

TEST(SurfaceSampling, SingleTriangle)
{
    const indexed_triangle_set its({{0, 1, 2}}, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    const SurfaceSamples samples = sample_surface_uniformly(100, its);
    EXPECT_FLOAT_EQ(samples.total_area, 2.f);
    for (size_t k = 0; k < 100; ++k) {
        EXPECT_EQ(samples.triangle_indices[k], 0u);
        EXPECT_EQ(samples.normals[k], Vector3f(0, 0, 1));
        EXPECT_TRUE(on_triangle(samples.positions[k], its.vertices[0], its.vertices[1], its.vertices[2]));
    }
}

TEST(SurfaceSampling, FacesWithoutAreaAreNeverChosen)
{
    // Face 1 is degenerate, face 3 has a NaN corner.
    indexed_triangle_set its(
        {{0, 1, 2}, {0, 1, 3}, {1, 4, 2}, {0, 5, 1}},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {1, 1, 0}, {std::numeric_limits<float>::quiet_NaN(), 0, 0}});
    const SurfaceSamples samples = sample_surface_uniformly(2000, its);
    EXPECT_FLOAT_EQ(samples.total_area, 1.f);
    for (size_t f : samples.triangle_indices)
        EXPECT_TRUE(f == 0 || f == 2) << f;
}

TEST(SurfaceSampling, ZeroAreaSetGetsNoSamples)
{
    const indexed_triangle_set flat({{0, 1, 2}, {1, 2, 0}}, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
    const indexed_triangle_set none;
    for (const indexed_triangle_set *its : {&flat, &none}) {
        const SurfaceSamples samples = sample_surface_uniformly(100, *its);
        EXPECT_EQ(samples.total_area, 0.f);
        EXPECT_TRUE(samples.positions.empty());
        EXPECT_TRUE(samples.normals.empty());
        EXPECT_TRUE(samples.triangle_indices.empty());
    }
}

TEST(SurfaceSampling, NoSamplesAskedStillGivesTheArea)
{
    const SurfaceSamples samples = sample_surface_uniformly(0, its_make_cube(1., 1., 1.));
    EXPECT_FLOAT_EQ(samples.total_area, 6.f);
    EXPECT_TRUE(samples.positions.empty());
}

TEST(SurfaceSampling, RejectsMissingVertices)
{
    const indexed_triangle_set its({{0, 1, 3}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    EXPECT_THROW(sample_surface_uniformly(1, its), InvalidArgument);
}
