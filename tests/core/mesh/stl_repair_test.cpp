#include "mesh_test_utils.hpp"

#include "core/mesh/MeshTopology.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace Lamvex;
using namespace mesh_test;

namespace {

using Soup = std::vector<std::array<Vector3f, 3>>;

Soup cube_soup(float x = 1, float y = 2, float z = 3, Vector3f shift = Vector3f(0, 0, 0))
{
    Soup s = soup(its_make_cube(x, y, z));
    for (auto &f : s)
        for (auto &v : f)
            v += shift;
    return s;
}

TriangleMesh repaired(const Soup &facets)
{
    stl_mesh_record rec = record_of(facets);
    TriangleMesh m;
    m.from_stl(rec, true);
    return m;
}

void expect_valid(const indexed_triangle_set &its)
{
    EXPECT_TRUE(its.indices_valid());
}

} // namespace

TEST(StlRepair, ClosedCube)
{
    stl_mesh_record rec = record_of(cube_soup());
    TriangleMesh::repair(rec);
    EXPECT_EQ(rec.stats.faces_linked_3, 12);
    EXPECT_EQ(rec.stats.number_of_parts, 1);
    EXPECT_EQ(rec.stats.edges_fixed, 0);
    EXPECT_FLOAT_EQ(rec.stats.volume, 6.f);
    indexed_triangle_set its;
    stl_to_indexed(rec, its);
    EXPECT_EQ(its.vertices.size(), 8u);
    EXPECT_EQ(its.indices.size(), 12u);
    // Without repair every facet keeps its own corners.
    stl_mesh_record raw = record_of(cube_soup());
    stl_to_indexed(raw, its);
    EXPECT_EQ(its.vertices.size(), 36u);
}

TEST(StlRepair, DamagedMeshes)
{
    struct Case
    {
        const char *what;
        Soup        facets;
        uint32_t    facets_after;
        float       volume;
        int         open_edges;
        int         parts;
    };
    Soup all_flipped = cube_soup();
    for (auto &f : all_flipped)
        std::swap(f[1], f[2]);
    Soup one_flipped = cube_soup();
    std::swap(one_flipped[4][1], one_flipped[4][2]);
    Soup with_degenerate = cube_soup();
    with_degenerate.push_back({Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(1, 1, 1)});
    with_degenerate.push_back({Vector3f(5, 5, 5), Vector3f(6, 5, 5), Vector3f(5, 5, 5)});
    Soup with_gap = cube_soup();
    // The corners of one facet moved by a hair: the nearby pass closes it.
    for (auto &v : with_gap[5])
        v += Vector3f(1e-6f, -1e-6f, 1e-6f);
    Soup hole = cube_soup();
    hole.erase(hole.begin() + 3);
    Soup two_cubes = cube_soup();
    for (auto &f : cube_soup(1, 1, 1, Vector3f(10, 0, 0)))
        two_cubes.push_back(f);
    Soup loose = cube_soup();
    loose.push_back({Vector3f(20, 0, 0), Vector3f(21, 0, 0), Vector3f(20, 1, 0)});

    const Case cases[] = {
        {"all facets flipped", all_flipped, 12, 6.f, 0, 1},
        {"one facet flipped", one_flipped, 12, 6.f, 0, 1},
        {"degenerate facets", with_degenerate, 12, 6.f, 0, 1},
        {"hair gap", with_gap, 12, 6.f, 0, 1},
        {"hole", hole, 0, -1.f, -1, 1},
        {"two cubes", two_cubes, 24, 7.f, 0, 2},
        {"loose facet dropped", loose, 12, 6.f, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TriangleMesh m = repaired(c.facets);
        expect_valid(m.its);
        if (c.facets_after > 0) {
            EXPECT_EQ(m.its.indices.size(), c.facets_after);
        }
        if (c.volume > 0) {
            EXPECT_NEAR(m.stats.volume, c.volume, 1e-4);
        }
        if (c.open_edges >= 0) {
            EXPECT_EQ(m.stats.open_edges, c.open_edges);
        }
        EXPECT_EQ(m.stats.number_of_parts, c.parts);
    }
}

TEST(StlRepair, CountersReachTheMeshStatistics)
{
    Soup facets = cube_soup();
    for (auto &f : facets)
        std::swap(f[1], f[2]);
    facets.push_back({Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(1, 1, 1)});
    TriangleMesh m = repaired(facets);
    EXPECT_EQ(m.stats.repair_counters.degenerate_facets, 1);
    EXPECT_GE(m.stats.repair_counters.facets_removed, 1);
    EXPECT_EQ(m.stats.repair_counters.facets_reversed, 12);
    EXPECT_GT(m.stats.volume, 0.f);
}

TEST(StlRepair, CloseHolesFillsASquareHole)
{
    Soup hole = cube_soup();
    hole.erase(hole.begin() + 1);
    hole.erase(hole.begin());
    stl_mesh_record rec = record_of(hole);
    stl_link_exact(rec);
    stl_close_holes(rec);
    EXPECT_EQ(rec.stats.facet_count, 12u);
    EXPECT_EQ(rec.stats.facets_added, 2);
    stl_orient_facets(rec);
    stl_refresh_normals(rec);
    stl_compute_volume(rec);
    EXPECT_NEAR(rec.stats.volume, 6.f, 1e-5);
}

TEST(StlRepair, CheckLinksCountsBackwardsEdgesUntilOriented)
{
    Soup two = {{Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)},
                {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)}}; // second runs the edge the same way
    stl_mesh_record rec = record_of(two);
    stl_link_exact(rec);
    stl_check_links(rec);
    EXPECT_EQ(rec.stats.backwards_edges, 2);
    stl_orient_facets(rec);
    stl_check_links(rec);
    EXPECT_EQ(rec.stats.backwards_edges, 0);
}

TEST(StlRepair, AllUnlinkedFacetsVanish)
{
    Soup loose;
    for (int i = 0; i < 5; ++i)
        loose.push_back({Vector3f(10.f * i, 0, 0), Vector3f(10.f * i + 1, 0, 0), Vector3f(10.f * i, 1, 0)});
    stl_mesh_record rec = record_of(loose);
    TriangleMesh::repair(rec);
    EXPECT_EQ(rec.stats.facet_count, 0u);
    EXPECT_EQ(rec.stats.volume, 0.f);
}

// Random facet soups over a handful of points: many edges carry three or
// more facets, fans loop in odd ways. Every pass must end and leave a valid
// mesh.
TEST(StlRepair, NonManifoldSoupsTerminate)
{
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        const int npts = 4 + int(rng() % 6);
        std::vector<Vector3f> pts;
        for (int i = 0; i < npts; ++i)
            pts.emplace_back(float(rng() % 3), float(rng() % 3), float(rng() % 3) * ((round % 7) ? 1e-6f : 1.f));
        Soup facets;
        const int nf = 2 + int(rng() % 40);
        for (int i = 0; i < nf; ++i)
            facets.push_back({pts[rng() % npts], pts[rng() % npts], pts[rng() % npts]});
        stl_mesh_record rec = record_of(facets);
        TriangleMesh::repair(rec);
        stl_close_holes(rec);
        stl_link_exact(rec);
        stl_orient_facets(rec);
        indexed_triangle_set its;
        stl_to_indexed(rec, its);
        ASSERT_TRUE(its.indices_valid()) << "round " << round;
        ASSERT_EQ(its.indices.size(), rec.stats.facet_count);
        // The all-in-one repair too.
        stl_mesh_record rec2 = record_of(facets);
        stl_repair_all(rec2, true, false, false, 0, false, 0, false, 2, false, false, false, false, false, false);
        stl_to_indexed(rec2, its);
        ASSERT_TRUE(its.indices_valid()) << "round " << round;
    }
}

TEST(StlRepair, VolumeIsSummedInDoublePrecision)
{
    // A finely divided sphere far from the origin: a float sum drifts.
    indexed_triangle_set sphere = its_make_sphere(50., 2. * M_PI / 400.);
    for (Vector3f &v : sphere.vertices)
        v += Vector3f(1000.f, 1000.f, 1000.f);
    stl_mesh_record rec = record_of(soup(sphere));
    TriangleMesh::repair(rec);
    double exact = 0.;
    for (const Vector3i &f : sphere.indices) {
        Vector3d a = sphere.vertices[f[0]].cast<double>(), b = sphere.vertices[f[1]].cast<double>(),
                 c = sphere.vertices[f[2]].cast<double>();
        exact += a.dot(b.cross(c)) / 6.;
    }
    EXPECT_NEAR(rec.stats.volume, exact, exact * 1e-5);
    EXPECT_NEAR(its_volume(sphere), exact, exact * 1e-5);
}

TEST(StlRepair, ReportAndRecordTransforms)
{
    stl_mesh_record rec = record_of(cube_soup());
    TriangleMesh::repair(rec);
    std::ostringstream ss;
    stl_print_report(rec, ss, "cube.stl");
    EXPECT_NE(ss.str().find("Number of parts       :     1"), std::string::npos) << ss.str();
    stl_rotate_about_z(rec, 90.f);
    EXPECT_NEAR(rec.stats.size.x(), 2.f, 1e-5);
    EXPECT_NEAR(rec.stats.size.y(), 1.f, 1e-5);
    const int reversed = rec.stats.facets_reversed;
    stl_mirror_across_xy(rec);
    stl_mirror_across_xy(rec);
    EXPECT_EQ(rec.stats.facets_reversed, reversed);
    stl_scale_axes(rec, 2, 2, 2);
    EXPECT_NEAR(rec.stats.volume, 48.f, 1e-3);
    stl_move_to(rec, 0, 0, 0);
    EXPECT_EQ(rec.stats.min_corner, Vector3f(0, 0, 0));
    stl_compute_volume(rec);
    EXPECT_NEAR(rec.stats.volume, 48.f, 1e-3);
}

// Real files nobody here wrote: the broken and good STL files shipped with
// the OpenSCAD test data.
TEST(StlRepair, OpenScadTestFiles)
{
    const std::string dir = openscad_data_dir();
    ASSERT_FALSE(dir.empty()) << "openscad-testing-data is not installed";
    struct Case
    {
        const char *file;
        bool        loads;
        bool        closed; // after repair
    } cases[] = {
        {"stl/empty.stl", false, false},
        {"stl/invalidvertex.stl", false, false},
        {"stl/toomanyvertices.stl", false, false},
        {"stl/unparseable.stl", false, false},
        {"stl/empty2.stl", true, false},
        {"manual/issue214/cube2.stl", true, true},
        {"scad/3D/features/import.stl", true, true},
        {"scad/3D/features/import_bin.stl", true, true},
        {"scad/3D/features/import_bin_solid.stl", true, true},
        {"scad/bugs/issue945e.stl", true, false},
        {"scad/bugs/issue1580-zero-area-triangle.stl", true, false},
        {"scad/bugs/issue1580-back-to-back.stl", true, false},
        {"scad/misc/bad-stl-pcbvicebar.stl", true, false},
        {"scad/misc/bad-stl-tardis.stl", true, false},
        {"scad/misc/bad-stl-wing.stl", true, false},
        {"stl/adns2610_dev_circuit_inv.stl", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        TriangleMesh m;
        std::string error;
        bool ok = m.read_stl(path, true, {}, 80, &error);
        EXPECT_EQ(ok, c.loads) << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        expect_valid(m.its);
        if (m.its.indices.empty())
            continue;
        EXPECT_GE(m.stats.volume, 0.f);
        if (c.closed) {
            EXPECT_EQ(m.stats.open_edges, 0);
            EXPECT_GT(m.stats.volume, 0.f);
        }
    }
}
