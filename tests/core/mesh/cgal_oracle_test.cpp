// Our mesh measurements against CGAL's, which computes them independently.

#include "mesh_test_utils.hpp"

#include "core/mesh/MeshTopology.hpp"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/connected_components.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/convex_hull_3.h>

#include <gtest/gtest.h>

#include <random>

using namespace Lamvex;
using namespace mesh_test;

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using SM = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

SM to_cgal(const indexed_triangle_set &its)
{
    SM sm;
    std::vector<SM::Vertex_index> vs;
    for (const Vector3f &v : its.vertices)
        vs.push_back(sm.add_vertex(K::Point_3(v.x(), v.y(), v.z())));
    for (const Vector3i &f : its.indices)
        sm.add_face(vs[f[0]], vs[f[1]], vs[f[2]]);
    return sm;
}

struct Sample
{
    std::string          name;
    indexed_triangle_set its;
};

std::vector<Sample> samples()
{
    std::vector<Sample> out;
    out.push_back({"cube", its_make_cube(3, 4, 5)});
    out.push_back({"sphere", its_make_sphere(7, 0.1)});
    out.push_back({"torus", its_make_torus(5, 2, 0.2)});
    out.push_back({"cylinder", its_make_cylinder(2, 9, 0.3)});
    out.push_back({"snap", its_make_snap(2, 5)});
    indexed_triangle_set two = its_make_cube(1, 1, 1);
    indexed_triangle_set s = its_make_sphere(2, 0.3);
    for (Vector3f &v : s.vertices)
        v += Vector3f(10, 0, 0);
    its_merge(two, s);
    out.push_back({"cube and sphere", std::move(two)});
    const std::string dir = openscad_data_dir();
    if (!dir.empty())
        for (const char *f : {"scad/3D/features/import.stl", "scad/3D/features/import_bin.stl", "manual/issue214/cube2.stl",
                              "scad/misc/bad-stl-wing.stl", "scad/misc/bad-stl-tardis.stl"}) {
            TriangleMesh m;
            if (m.read_stl(dir + "/" + f))
                out.push_back({f, std::move(m.its)});
        }
    return out;
}

} // namespace

TEST(CgalOracle, VolumeClosednessOrientationComponents)
{
    size_t compared = 0, closed_count = 0;
    for (Sample &s : samples()) {
        SCOPED_TRACE(s.name);
        TriangleMesh m(s.its);
        SM sm = to_cgal(s.its);
        if (sm.number_of_faces() != s.its.indices.size())
            continue; // CGAL refuses non-manifold input; nothing to compare
        ++compared;
        const bool closed = CGAL::is_closed(sm);
        closed_count += closed;
        EXPECT_EQ(closed, m.stats.open_edges == 0);
        std::vector<size_t> fcc(num_faces(sm));
        size_t ncc = PMP::connected_components(
            sm, CGAL::make_property_map(fcc),
            CGAL::parameters::edge_is_constrained_map(CGAL::Constant_property_map<SM::Edge_index, bool>(false)));
        EXPECT_EQ(size_t(m.stats.number_of_parts), ncc);
        if (closed) {
            const double v = PMP::volume(sm);
            EXPECT_NEAR(m.stats.volume, v, std::abs(v) * 1e-5 + 1e-6);
            EXPECT_EQ(PMP::is_outward_oriented(sm), m.stats.volume > 0);
        }
    }
    EXPECT_GE(compared, 6u);
    EXPECT_GE(closed_count, 6u);
}

TEST(CgalOracle, RepairedDamagedMeshIsClosedAndOutward)
{
    indexed_triangle_set sphere = its_make_sphere(5, 0.15);
    auto facets = soup(sphere);
    std::mt19937 rng(3);
    // Flip some facets, duplicate none, add degenerate ones.
    for (size_t i = 0; i < facets.size(); i += 7)
        std::swap(facets[i][1], facets[i][2]);
    facets.push_back({facets[0][0], facets[0][0], facets[0][1]});
    stl_mesh_record rec = record_of(facets);
    TriangleMesh m;
    m.from_stl(rec, true);
    SM sm = to_cgal(m.its);
    ASSERT_EQ(sm.number_of_faces(), m.its.indices.size());
    EXPECT_TRUE(CGAL::is_closed(sm));
    EXPECT_TRUE(PMP::is_outward_oriented(sm));
    EXPECT_NEAR(m.stats.volume, PMP::volume(sm), 1e-3);
    EXPECT_NEAR(m.stats.volume, its_volume(sphere), 1e-3);
}

TEST(CgalOracle, ConvexHullAgainstCgal)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-10.f, 10.f);
    for (int round = 0; round < 5; ++round) {
        std::vector<Vector3f> pts;
        std::vector<K::Point_3> cpts;
        for (int i = 0; i < 500; ++i) {
            Vector3f p(d(rng), d(rng), d(rng) * (round + 1) / 5.f);
            pts.push_back(p);
            cpts.emplace_back(p.x(), p.y(), p.z());
        }
        indexed_triangle_set hull = its_convex_hull(pts);
        SM chull;
        CGAL::convex_hull_3(cpts.begin(), cpts.end(), chull);
        EXPECT_EQ(hull.vertices.size(), chull.number_of_vertices());
        EXPECT_NEAR(its_volume(hull), PMP::volume(chull), 1e-3 * PMP::volume(chull));
        TriangleMesh hm(std::move(hull));
        EXPECT_EQ(hm.stats.open_edges, 0);
        EXPECT_GT(hm.stats.volume, 0.f);
    }
}

// ---- slicing against CGAL's Polygon_mesh_slicer ----------------------------------

#include "core/mesh/MeshSlicer.hpp"

#include <CGAL/Polygon_mesh_slicer.h>

namespace {

// Area of the polylines CGAL cuts at height z, with the count of those that
// run clockwise (holes of an outward mesh).
std::pair<double, int> cgal_layer(const CGAL::Polygon_mesh_slicer<SM, K> &slicer, double z)
{
    std::vector<std::vector<K::Point_3>> polylines;
    slicer(K::Plane_3(0, 0, 1, -z), std::back_inserter(polylines));
    double total = 0.;
    int clockwise = 0;
    for (const auto &pl : polylines) {
        double a = 0.;
        for (size_t i = 0; i + 1 < pl.size(); ++i)
            a += pl[i].x() * pl[i + 1].y() - pl[i + 1].x() * pl[i].y();
        if (!pl.empty() && pl.front() != pl.back())
            a += pl.back().x() * pl.front().y() - pl.front().x() * pl.back().y();
        a *= 0.5;
        total += a;
        clockwise += a < 0;
    }
    return {std::abs(total), clockwise};
}

} // namespace

TEST(CgalOracle, SliceAreasAndHolesAgainstPolygonMeshSlicer)
{
    std::vector<Sample> all = samples();
    size_t compared_layers = 0;
    for (Sample &s : all) {
        SCOPED_TRACE(s.name);
        TriangleMesh m(s.its);
        if (m.stats.open_edges != 0)
            continue;
        SM sm = to_cgal(s.its);
        if (sm.number_of_faces() != s.its.indices.size())
            continue;
        CGAL::Polygon_mesh_slicer<SM, K> slicer(sm);
        std::vector<float> zs;
        for (float z = m.stats.min.z() + 0.1f; z < m.stats.max.z(); z += 0.2f)
            zs.push_back(z);
        auto ours = slice_mesh_ex(s.its, zs, SliceMeshExParams());
        for (size_t i = 0; i < zs.size(); ++i) {
            auto [area, holes] = cgal_layer(slicer, double(zs[i]));
            double our_area = 0.;
            int our_holes = 0;
            for (const ExPolygon &e : ours[i]) {
                our_area += e.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM();
                our_holes += int(e.holes.size());
            }
            EXPECT_NEAR(our_area, area, 1e-3 * area + 1e-4) << "z = " << zs[i];
            EXPECT_EQ(our_holes, holes) << "z = " << zs[i];
            ++compared_layers;
        }
    }
    EXPECT_GT(compared_layers, 100u);
}

#include "core/mesh/MeshCut.hpp"

TEST(CgalOracle, CutHalvesAreClosedOutwardAndAddUp)
{
    for (auto &its : {its_make_sphere(10, 0.15), its_make_torus(8, 3, 0.15), its_make_cube(5, 6, 7)}) {
        const double whole = PMP::volume(to_cgal(its));
        for (float h : {0.37f, 2.5f}) {
            indexed_triangle_set upper, lower;
            cut_mesh(its, h, &upper, &lower, true);
            double sum = 0.;
            for (const indexed_triangle_set *part : {&upper, &lower}) {
                SM sm = to_cgal(*part);
                ASSERT_EQ(sm.number_of_faces(), part->indices.size());
                EXPECT_TRUE(CGAL::is_closed(sm));
                EXPECT_TRUE(PMP::is_outward_oriented(sm));
                sum += PMP::volume(sm);
            }
            EXPECT_NEAR(sum, whole, 1e-4 * whole);
        }
    }
}
