#include "mesh_test_utils.hpp"

#include "core/mesh/MeshSlicer.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

using namespace Lamvex;
using namespace mesh_test;

namespace {

double area_of(const ExPolygons &ex)
{
    double a = 0.;
    for (const ExPolygon &e : ex)
        a += e.area();
    return a;
}

std::vector<float> layers(float from, float to, float step)
{
    std::vector<float> zs;
    for (float z = from + step / 2; z < to; z += step)
        zs.push_back(z);
    return zs;
}

} // namespace

TEST(SliceFacet, IntersectionCases)
{
    const int32_t ids[3] = {0, 1, 2};
    const int32_t eids[3] = {10, 11, 12};
    struct Case
    {
        const char      *what;
        Vector3f         v[3];
        FacetSliceResult result;
        SegmentKind      kind;
    } cases[] = {
        {"crossing", {{0, 0, 0}, {10, 0, 2}, {0, 10, 2}}, FacetSliceResult::Segment, SegmentKind::Crossing},
        {"vertex on plane, opposite edge crossing", {{0, 0, 0}, {10, 0, 1}, {0, 10, 2}}, FacetSliceResult::Segment, SegmentKind::Crossing},
        {"touching at one vertex", {{0, 0, 1}, {10, 0, 2}, {0, 10, 2}}, FacetSliceResult::None, SegmentKind::Crossing},
        {"edge in plane, facet below", {{0, 0, 1}, {10, 0, 1}, {0, 10, 0}}, FacetSliceResult::Segment, SegmentKind::TopEdge},
        {"edge in plane, facet above", {{0, 0, 1}, {10, 0, 1}, {0, 10, 2}}, FacetSliceResult::OnPlane, SegmentKind::BottomEdge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float mn = std::min({c.v[0].z(), c.v[1].z(), c.v[2].z()});
        int lowest = c.v[1].z() == mn ? 1 : c.v[2].z() == mn ? 2 : 0;
        SliceSegment seg;
        EXPECT_EQ(intersect_facet_with_plane(1.f, c.v, ids, eids, lowest, seg), c.result);
        if (c.result != FacetSliceResult::None) {
            EXPECT_EQ(seg.kind, c.kind);
        }
    }
    // Vertex on the plane: the vertex end carries the vertex id, the other the edge id.
    Vector3f v[3] = {{0, 0, 0}, {10, 0, 1}, {0, 10, 2}};
    SliceSegment seg;
    intersect_facet_with_plane(1.f, v, ids, eids, 0, seg);
    EXPECT_TRUE((seg.a_vertex == 1 && seg.b_edge >= 10) || (seg.b_vertex == 1 && seg.a_edge >= 10));
}

TEST(SliceFacet, NearPlaneToleranceAsTheCutUsesIt)
{
    const int32_t ids[3] = {0, 1, 2};
    const int32_t eids[3] = {10, 11, 12};
    struct Case
    {
        const char      *what;
        Vector3f         v[3];
        FacetSliceResult exact, near;
        SegmentKind      near_kind;
    } cases[] = {
        {"edge just above the plane, facet below", {{0, 0, 1.0005f}, {10, 0, 1.0005f}, {0, 10, 0}}, FacetSliceResult::Segment,
         FacetSliceResult::Segment, SegmentKind::TopEdge},
        {"edge just above the plane, facet above", {{0, 0, 1.0005f}, {10, 0, 1.0005f}, {0, 10, 2}}, FacetSliceResult::None,
         FacetSliceResult::OnPlane, SegmentKind::BottomEdge},
        {"edge 0.002 above the plane", {{0, 0, 1.002f}, {10, 0, 1.002f}, {0, 10, 0}}, FacetSliceResult::Segment,
         FacetSliceResult::Segment, SegmentKind::Crossing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SliceSegment exact, near;
        EXPECT_EQ(intersect_facet_with_plane(1.f, c.v, ids, eids, 2, exact), c.exact);
        EXPECT_EQ(intersect_facet_with_plane(1.f, c.v, ids, eids, 2, 0.001f, false, near), c.near);
        EXPECT_EQ(near.kind, c.near_kind);
        // Tolerance 0 is the exact test.
        SliceSegment zero;
        EXPECT_EQ(intersect_facet_with_plane(1.f, c.v, ids, eids, 2, 0.f, false, zero), c.exact);
        EXPECT_EQ(zero.a, exact.a);
        EXPECT_EQ(zero.b, exact.b);
    }
    // A flat facet near the plane: its edges run the same way whatever its winding.
    const Vector3f ccw[3] = {{0, 0, 1.0003f}, {10, 0, 1.0003f}, {0, 10, 1.0003f}};
    const Vector3f cw[3] = {{0, 0, 1.0003f}, {0, 10, 1.0003f}, {10, 0, 1.0003f}};
    SliceSegment a, b;
    EXPECT_EQ(intersect_facet_with_plane(1.f, ccw, ids, eids, 1, 0.001f, true, a), FacetSliceResult::OnPlane);
    EXPECT_EQ(intersect_facet_with_plane(1.f, cw, ids, eids, 1, 0.001f, true, b), FacetSliceResult::OnPlane);
    EXPECT_EQ(a.kind, SegmentKind::HorizontalEdge);
    EXPECT_EQ(b.kind, SegmentKind::HorizontalEdge);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.b, b.b);
}

TEST(SliceMesh, LayerAreasSumToTheVolume)
{
    struct Case
    {
        const char          *what;
        indexed_triangle_set its;
        int                  holes_at_middle;
    } cases[] = {
        {"cube", its_make_cube(10, 20, 30), 0},
        {"sphere", its_make_sphere(10, 0.05), 0},
        {"torus", its_make_torus(10, 3, 0.1), 1},
        {"cylinder", its_make_cylinder(5, 12, 0.05), 0},
    };
    const float step = 0.2f;
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        TriangleMesh m(c.its);
        auto zs = layers(m.stats.min.z(), m.stats.max.z(), step);
        auto slices = slice_mesh_ex(c.its, zs, SliceMeshExParams());
        ASSERT_EQ(slices.size(), zs.size());
        double vol = 0.;
        for (const ExPolygons &layer : slices) {
            vol += area_of(layer) * SCALE_UNIT_MM() * SCALE_UNIT_MM() * step;
            for (const ExPolygon &e : layer)
                EXPECT_TRUE(e.is_valid());
        }
        EXPECT_NEAR(vol, m.stats.volume, m.stats.volume * 0.01);
        const ExPolygons &mid = slices[slices.size() / 2];
        ASSERT_EQ(mid.size(), 1u);
        EXPECT_EQ(int(mid[0].holes.size()), c.holes_at_middle);
    }
}

TEST(SliceMesh, EdgeCasesAndModes)
{
    indexed_triangle_set cube = its_make_cube(10, 10, 10);
    EXPECT_TRUE(slice_mesh_ex(cube, std::vector<float>{}, SliceMeshExParams()).empty());
    auto outside = slice_mesh_ex(cube, std::vector<float>{-5.f, 5.f, 50.f}, SliceMeshExParams());
    ASSERT_EQ(outside.size(), 3u);
    EXPECT_TRUE(outside[0].empty());
    EXPECT_EQ(outside[1].size(), 1u);
    EXPECT_TRUE(outside[2].empty());

    // One height, no cancellation; the polygon is the cube's square.
    Polygons one = slice_mesh(cube, 5.f, SliceMeshParams());
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(std::abs(one[0].area()), 1e14, 1e8);

    // Inward-facing mesh: Positive makes the loop counter-clockwise.
    indexed_triangle_set inward = cube;
    its_flip_triangles(inward);
    SliceMeshParams pos;
    pos.mode = SliceMeshMode::Positive;
    EXPECT_GT(slice_mesh(inward, 5.f, pos)[0].area(), 0.);
    EXPECT_LT(slice_mesh(inward, 5.f, SliceMeshParams())[0].area(), 0.);

    // Two separate cubes: LargestContour keeps the bigger one.
    indexed_triangle_set two = cube;
    indexed_triangle_set small = its_make_cube(2, 2, 10);
    for (Vector3f &v : small.vertices)
        v += Vector3f(20, 0, 0);
    its_merge(two, small);
    SliceMeshExParams largest;
    largest.mode = SliceMeshMode::LargestContour;
    auto l = slice_mesh_ex(two, std::vector<float>{5.f}, largest);
    ASSERT_EQ(l[0].size(), 1u);
    EXPECT_NEAR(l[0][0].area(), 1e14, 1e8);
    EXPECT_EQ(slice_mesh_ex(two, std::vector<float>{5.f}, SliceMeshExParams())[0].size(), 2u);

    // Closing and offset: grow by 1 mm.
    SliceMeshExParams grow;
    grow.extra_offset = 1.f;
    auto g = slice_mesh_ex(cube, std::vector<float>{5.f}, grow);
    EXPECT_NEAR(area_of(g[0]), 144e12, 1e9);

    // A transformation moves the cube.
    SliceMeshParams moved;
    moved.transformation = Affine3d::Identity();
    moved.transformation.translate(Vector3d(100, 0, 0));
    BoundingBox bb = slice_mesh(cube, 5.f, moved)[0].bounding_box();
    EXPECT_EQ(bb.min.x, 100000000);
}

TEST(SliceMesh, CancelAndDeterminism)
{
    indexed_triangle_set sphere = its_make_sphere(20, 0.02);
    auto zs = layers(-20, 20, 0.2f);
    EXPECT_THROW(slice_mesh_ex(sphere, zs, SliceMeshExParams(), [] { throw std::runtime_error("cancel"); }), std::runtime_error);
    auto many = slice_mesh(sphere, zs, SliceMeshParams(), {});
    std::vector<Polygons> single;
    tbb::task_arena arena(1);
    arena.execute([&] { single = slice_mesh(sphere, zs, SliceMeshParams(), {}); });
    ASSERT_EQ(many.size(), single.size());
    for (size_t i = 0; i < many.size(); ++i) {
        ASSERT_EQ(many[i].size(), single[i].size());
        for (size_t k = 0; k < many[i].size(); ++k)
            EXPECT_EQ(many[i][k].points, single[i][k].points);
    }
}

TEST(SliceMesh, IslandInAHoleComesAfterItsRegion)
{
    // A 40 mm frame around a 30 mm hole with a 10 mm block standing in the hole.
    indexed_triangle_set frame = its_make_cube(40, 40, 10);
    indexed_triangle_set hole = its_make_cube(30, 30, 10);
    for (Vector3f &v : hole.vertices)
        v += Vector3f(5, 5, 0);
    its_flip_triangles(hole);
    indexed_triangle_set island = its_make_cube(10, 10, 10);
    for (Vector3f &v : island.vertices)
        v += Vector3f(15, 15, 0);
    its_merge(frame, hole);
    its_merge(frame, island);
    const ExPolygons layer = slice_mesh_ex(frame, std::vector<double>{5.})[0];
    ASSERT_EQ(layer.size(), 2u);
    EXPECT_EQ(layer[0].holes.size(), 1u);
    EXPECT_NEAR(layer[0].contour.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM(), 1600., 1e-6);
    EXPECT_TRUE(layer[1].holes.empty());
    EXPECT_NEAR(layer[1].contour.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM(), 100., 1e-6);
}

TEST(SliceChain, GapsAreClosedUpToTwoMillimetres)
{
    auto square_with_gap = [](coord_t gap) {
        // Open chain of a 10 mm square whose last side stops short by `gap`.
        const coord_t s = 10000000;
        std::vector<SliceSegment> segs;
        Points p = {{0, 0}, {s, 0}, {s, s}, {0, s}, {0, gap}};
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            SliceSegment seg;
            seg.a = p[i];
            seg.b = p[i + 1];
            seg.a_edge = int32_t(i);
            seg.b_edge = int32_t(i + 1);
            segs.push_back(seg);
        }
        return segs;
    };
    auto closed = square_with_gap(1500000);
    EXPECT_EQ(segments_to_loops(closed).size(), 1u);
    auto dropped = square_with_gap(2500000);
    EXPECT_TRUE(segments_to_loops(dropped).empty());
    EXPECT_EQ(signed_area_doubled({{0, 0}, {2, 0}, {0, 2}}), 4.);
}

TEST(SliceMesh, RealStlLoadsRepairsAndSlicesIntoValidContours)
{
    const std::string dir = openscad_data_dir();
    ASSERT_FALSE(dir.empty()) << "openscad-testing-data is not installed";
    for (const char *f : {"scad/3D/features/import.stl", "scad/3D/features/import_bin.stl", "scad/misc/bad-stl-wing.stl"}) {
        SCOPED_TRACE(f);
        TriangleMesh m;
        ASSERT_TRUE(m.read_stl(dir + "/" + f));
        auto zs = layers(m.stats.min.z(), m.stats.max.z(), 0.2f);
        auto slices = slice_mesh_ex(m.its, zs, SliceMeshExParams());
        size_t nonempty = 0;
        double vol = 0.;
        for (const ExPolygons &layer : slices) {
            nonempty += !layer.empty();
            vol += area_of(layer) * SCALE_UNIT_MM() * SCALE_UNIT_MM() * 0.2;
            for (const ExPolygon &e : layer)
                EXPECT_TRUE(e.is_valid());
        }
        EXPECT_GT(nonempty, slices.size() / 2);
        if (m.stats.open_edges == 0) {
            EXPECT_NEAR(vol, m.stats.volume, m.stats.volume * 0.03);
        }
    }
}

namespace {
double polygons_area_mm2(const Polygons &polys)
{
    double a = 0.;
    for (const Polygon &p : polys)
        a += p.area();
    return a * SCALE_UNIT_MM() * SCALE_UNIT_MM();
}
} // namespace

TEST(SliceSlabs, ProjectionOutlines)
{
    EXPECT_TRUE(project_mesh(indexed_triangle_set(), Affine3d::Identity()).empty());
    EXPECT_NEAR(polygons_area_mm2(project_mesh(its_make_cube(10, 20, 30), Affine3d::Identity())), 200., 1e-6);
    indexed_triangle_set sphere = its_make_sphere(10, 0.05);
    EXPECT_NEAR(polygons_area_mm2(project_mesh(sphere, Affine3d::Identity())), M_PI * 100., 1.);
    indexed_triangle_set torus = its_make_torus(10, 3, 0.05);
    EXPECT_NEAR(polygons_area_mm2(project_mesh(torus, Affine3d::Identity())), M_PI * (13. * 13. - 7. * 7.), 2.);
    ExPolygons hp = TriangleMesh(torus).horizontal_projection();
    ASSERT_EQ(hp.size(), 1u);
    EXPECT_EQ(hp[0].holes.size(), 1u);
    // Mirrored: up stays up.
    Affine3d mirror = Affine3d::Identity();
    mirror.scale(Vector3d(-1, 1, 1));
    EXPECT_NEAR(std::abs(polygons_area_mm2(project_mesh(its_make_cube(10, 20, 30), mirror))), 200., 1e-6);
}

TEST(SliceSlabs, StackedBoxes)
{
    // A 20 x 20 x 10 box with a 10 x 10 x 10 box on top of it (one closed surface).
    indexed_triangle_set bottom = its_make_cube(20, 20, 10);
    indexed_triangle_set top = its_make_cube(10, 10, 10);
    for (Vector3f &v : top.vertices)
        v += Vector3f(5, 5, 10);
    its_merge(bottom, top);
    std::vector<Polygons> tops, bottoms;
    std::vector<VerticalFacet> vertical(1);
    slice_mesh_slabs(bottom, {5.f, 15.f}, Affine3d::Identity(), &tops, &bottoms, &vertical);
    ASSERT_EQ(tops.size(), 2u);
    ASSERT_EQ(bottoms.size(), 2u);
    auto area = [](const Polygons &p) {
        ExPolygons u;
        double a = 0.;
        for (const Polygon &q : p)
            a += q.area();
        return a * SCALE_UNIT_MM() * SCALE_UNIT_MM();
    };
    // Up-facing between 5 and 15: the top of the big box (the small box's
    // bottom overlaps it), then the top of the small box above 15.
    EXPECT_NEAR(area(tops[1]), 100., 1e-6);
    EXPECT_NEAR(area(bottoms[0]), 400., 1e-6);
    EXPECT_GT(vertical.size(), 1u); // appended after the one already there
    std::vector<Polygons> only_bottom;
    slice_mesh_slabs(its_make_cube(1, 1, 1), {0.5f}, Affine3d::Identity(), nullptr, &only_bottom, nullptr);
    ASSERT_EQ(only_bottom.size(), 1u);
    EXPECT_NEAR(area(only_bottom[0]), 1., 1e-9);
}
