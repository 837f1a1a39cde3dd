#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "FillTestShapes.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/clipping/RegionOps.hpp"
#include "core/fill/FillAdaptive.hpp"
#include "core/fill/FillPatterns.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Lamvex;
using namespace Lamvex::FillTest;
using namespace Lamvex::FillAdaptive;

namespace {

// A mesh turned into the octree's frame, as the print object hands it over.
indexed_triangle_set to_octree_frame(indexed_triangle_set its)
{
    its_transform(its, Matrix3d(rotation_to_octree().toRotationMatrix()));
    return its;
}

indexed_triangle_set centred_cube_40mm()
{
    indexed_triangle_set cube = its_make_cube(40., 40., 40.);
    for (Vector3f &v : cube.vertices)
        v += Vector3f(-20.f, -20.f, 0.f);
    return cube;
}

// The depth of the smallest cube that holds p (world coordinates).
int leaf_depth_at(const Octree &octree, const Vector3d &p)
{
    const Matrix3d back = rotation_to_octree().toRotationMatrix();
    const Vector3d q = back * p;
    const Cube *cube = octree.root;
    int depth = int(octree.levels.size()) - 1;
    while (depth > 0) {
        const Vector3d c = back * cube->centre;
        const int child = (q.x() > c.x() ? 1 : 0) | (q.y() > c.y() ? 2 : 0) | (q.z() > c.z() ? 4 : 0);
        if (cube->children[size_t(child)] == nullptr)
            break;
        cube = cube->children[size_t(child)];
        --depth;
    }
    return depth;
}

void for_each_cube(const Cube *cube, int depth, const std::function<void(const Cube &, int)> &fn)
{
    fn(*cube, depth);
    for (const Cube *c : cube->children)
        if (c != nullptr)
            for_each_cube(c, depth - 1, fn);
}

} // namespace

TEST(AdaptiveOctree, LevelsDoubleUntilTheEdgeExceedsTheExtent)
{
    struct Row
    {
        double extent, spacing;
        std::vector<double> edges;
    };
    // clang-format off
    const Row rows[] = {
        {3.9, 1., {2., 4.}},
        {4.,  1., {2., 4., 8.}},     // an edge equal to the extent does not end the list
        {0.5, 1., {2.}},             // always one level
        {40., 3., {6., 12., 24., 48.}},
    };
    // clang-format on
    for (const Row &row : rows) {
        const std::vector<CubeLevel> levels = make_cube_levels(row.extent, row.spacing);
        ASSERT_EQ(levels.size(), row.edges.size()) << row.extent;
        for (size_t i = 0; i < levels.size(); ++i) {
            EXPECT_DOUBLE_EQ(levels[i].edge, row.edges[i]);
            EXPECT_DOUBLE_EQ(levels[i].body_diagonal, std::sqrt(3.) * row.edges[i]);
            EXPECT_DOUBLE_EQ(levels[i].face_diagonal, std::sqrt(2.) * row.edges[i]);
            EXPECT_DOUBLE_EQ(levels[i].line_z_reach, row.edges[i] / std::sqrt(3.));
            EXPECT_DOUBLE_EQ(levels[i].line_xy_offset, row.edges[i] / std::sqrt(6.));
        }
    }
    EXPECT_THROW(make_cube_levels(10., 0.), InvalidArgument);
    // A broken mesh far larger than any bed, or without finite size.
    EXPECT_THROW(make_cube_levels(1e12, 1.), RuntimeError);
    EXPECT_THROW(make_cube_levels(std::nan(""), 1.), RuntimeError);
    EXPECT_EQ(make_cube_levels(1000., 1.).size(), 10u);
}

TEST(AdaptiveOctree, WorldTurnStandsTheBodyDiagonalUpright)
{
    const Matrix3d m = rotation_to_world().toRotationMatrix();
    // clang-format off
    const double rows[3][3] = {{-0.707110,  0.707103, -0.000003},
                               {-0.408250, -0.408250,  0.816495},
                               { 0.577345,  0.577353,  0.577353}};
    // clang-format on
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m(r, c), rows[r][c], 2e-6) << r << "," << c;
    const Vector3d up = m * Vector3d(1., 1., 1.).normalized();
    EXPECT_NEAR(up.z(), 1., 1e-5);
    const Vector3d back = rotation_to_octree().toRotationMatrix() * (m * Vector3d(0.3, -2., 5.));
    EXPECT_NEAR((back - Vector3d(0.3, -2., 5.)).norm(), 0., 1e-12);
}

TEST(AdaptiveOctree, TriangleBoxOverlapNeedsMoreThanTouching)
{
    const Vector3d lo(0., 0., 0.), hi(1., 1., 1.);
    struct Row
    {
        const char *name;
        Vector3d a, b, c;
        bool overlap;
    };
    const Row rows[] = {
        {"through the middle", {-1, -1, 0.5}, {3, -1, 0.5}, {-1, 3, 0.5}, true},
        {"inside", {0.2, 0.2, 0.2}, {0.8, 0.2, 0.3}, {0.5, 0.7, 0.6}, true},
        {"in a face plane", {-1, -1, 1}, {3, -1, 1}, {-1, 3, 1}, false},
        {"touching an edge", {1, 1, 0.5}, {2, 1, 0.5}, {1, 2, 0.2}, false},
        {"past a corner", {1.5, 0.8, 0.5}, {0.8, 1.5, 0.5}, {2, 2, 0.5}, false},
        {"beside, slabs overlap", {0.5, 1.6, 0.}, {1.6, 0.5, 0.}, {1.6, 0.5, 1.}, false},
        {"zero area", {0.2, 0.2, 0.2}, {0.4, 0.4, 0.4}, {0.6, 0.6, 0.6}, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(triangle_box_overlap(row.a, row.b, row.c, lo, hi), row.overlap) << row.name;
}

TEST(AdaptiveOctree, CubesRefineNearTheSurfaceAndStayLargeInside)
{
    const indexed_triangle_set cube = centred_cube_40mm();
    const std::unique_ptr<Octree> octree = make_octree(to_octree_frame(cube), {}, 1.5, false);
    ASSERT_GE(octree->levels.size(), 4u);
    const int top = int(octree->levels.size()) - 1;
    // On a face the smallest cubes; deep inside only large ones.
    EXPECT_EQ(leaf_depth_at(*octree, Vector3d(0., 0., 40.)), 0);
    EXPECT_EQ(leaf_depth_at(*octree, Vector3d(20., 3., 17.)), 0);
    EXPECT_GE(leaf_depth_at(*octree, Vector3d(0., 0., 20.)), top - 2);
    // Every smallest cube lies within its body diagonal of the surface.
    const double reach = octree->levels[0].body_diagonal;
    size_t smallest = 0;
    for_each_cube(octree->root, top, [&](const Cube &c, int depth) {
        if (depth != 0)
            return;
        ++smallest;
        const Vector3d p = c.centre;
        const double to_surface = std::min(
            {std::abs(std::abs(p.x()) - 20.), std::abs(std::abs(p.y()) - 20.), std::abs(p.z()), std::abs(p.z() - 40.)});
        const bool outside_far =
            std::abs(p.x()) > 20. + reach || std::abs(p.y()) > 20. + reach || p.z() < -reach || p.z() > 40. + reach;
        EXPECT_FALSE(outside_far);
        EXPECT_LE(to_surface, reach);
    });
    EXPECT_GT(smallest, 100u);
    // The origin moved with the centres.
    EXPECT_NEAR((octree->origin - Vector3d(0., 0., 20.)).norm(), 0., 1e-3);
}

TEST(AdaptiveOctree, SupportCubicRefinesOnlyUnderUpwardFacesAndOverhangs)
{
    // One triangle, 20 mm wide, facing up or down.
    const auto tree = [](bool up, const std::vector<Vector3d> &overhangs) {
        indexed_triangle_set its;
        its.vertices = {Vector3f(0, 0, 10), Vector3f(20, 0, 10), Vector3f(0, 20, 10), Vector3f(0, 0, 0)};
        its.indices = {up ? Vector3i(0, 1, 2) : Vector3i(0, 2, 1)};
        // A fourth vertex below gives the box some height.
        return make_octree(to_octree_frame(its), overhangs, 1., true);
    };
    EXPECT_GT(tree(true, {})->cube_count(), 1u);
    EXPECT_EQ(tree(false, {})->cube_count(), 1u);
    const Matrix3d to_oct = rotation_to_octree().toRotationMatrix();
    const std::vector<Vector3d> overhang = {to_oct * Vector3d(2, 2, 5), to_oct * Vector3d(8, 2, 5),
                                            to_oct * Vector3d(2, 8, 5)};
    EXPECT_GT(tree(false, overhang)->cube_count(), 1u);
    EXPECT_THROW(make_octree(indexed_triangle_set(), {}, 1., false), InvalidArgument);
}

TEST(AdaptiveOctree, LinesStayInsideTheRegionAndRepeat)
{
    const indexed_triangle_set cube = centred_cube_40mm();
    const std::unique_ptr<Octree> octree = make_octree(to_octree_frame(cube), {}, 2., false);
    FillAdaptive::Filler filler;
    filler.octree = octree.get();
    filler.spacing = 0.45;
    filler.layer_index = 50;
    filler.angle = 0.f;
    FillParams params;
    params.density = 0.2f;
    params.anchor_length = 2.f;
    params.anchor_length_max = 10.f;
    // The region of a ring-shaped layer: lines must avoid its hole.
    ExPolygon region(rect_mm(-19, -19, 19, 19));
    Polygon hole = rect_mm(-5, -5, 5, 5);
    hole.reverse();
    region.holes.push_back(hole);
    for (double z : {0.6, 10.2, 20., 33.4, 39.8}) {
        filler.z = z;
        const Surface surface(SurfaceKind::Internal, region);
        const Polylines lines = filler.fill_surface(&surface, params);
        ASSERT_FALSE(lines.empty()) << z;
        const ExPolygons grown = expolygons_offset(region, float(scaled(0.01)));
        ASSERT_EQ(grown.size(), 1u);
        for (const Polyline &pl : lines)
            EXPECT_TRUE(contains(grown.front(), pl)) << z;
        const Polylines again = filler.fill_surface(&surface, params);
        ASSERT_EQ(again.size(), lines.size()) << z;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(again[i].points, lines[i].points) << z;
    }
    // Near the bottom face the cubes are small: more line length per area
    // than at mid height.
    const auto length_at = [&](double z) {
        filler.z = z;
        const Surface surface(SurfaceKind::Internal, ExPolygon(rect_mm(-19, -19, 19, 19)));
        double len = 0.;
        for (const Polyline &pl : filler.fill_surface(&surface, params))
            len += pl.length();
        return len;
    };
    EXPECT_GT(length_at(0.6), 1.5 * length_at(20.));
}

TEST(AdaptiveOctree, LineSpacingAveragesTheRegionsThatUseIt)
{
    PrintObjectConfig object_config;
    PrintConfig print_config;
    print_config.nozzle_diameter.values = {0.4};
    std::vector<std::unique_ptr<PrintRegion>> regions;
    const auto add_region = [&](int pattern, double density, double width) {
        regions.push_back(std::make_unique<PrintRegion>());
        PrintRegionConfig &c = regions.back()->config();
        c.sparse_infill_pattern.value = InfillPattern(pattern);
        c.sparse_infill_density.value = density;
        c.sparse_infill_line_width.value = width;
        c.sparse_infill_line_width.percent = false;
    };
    add_region(ipAdaptiveCubic, 10., 0.4);
    add_region(ipAdaptiveCubic, 30., 0.5);
    add_region(ipAdaptiveCubic, 50., 0.9); // no fill surface anywhere
    add_region(ipSupportCubic, 15., 0.);   // automatic width: 1.125 x 0.4
    std::vector<const PrintRegion *> ptrs;
    for (const auto &r : regions)
        ptrs.push_back(r.get());
    LayerContext context;
    context.object_config = &object_config;
    context.print_config = &print_config;
    std::vector<std::unique_ptr<Layer>> layers;
    for (size_t i = 0; i < 2; ++i) {
        layers.push_back(std::make_unique<Layer>(i, context, 0.2, 0.2 * double(i + 1), 0.1 + 0.2 * double(i)));
        for (const auto &r : regions)
            layers.back()->add_region(r.get());
    }
    layers[0]->get_region(0)->fill_surfaces.emplace_back(SurfaceKind::Internal, ExPolygon(rect_mm(0, 0, 5, 5)));
    layers[1]->get_region(1)->fill_surfaces.emplace_back(SurfaceKind::Internal, ExPolygon(rect_mm(0, 0, 5, 5)));
    layers[1]->get_region(3)->fill_surfaces.emplace_back(SurfaceKind::Internal, ExPolygon(rect_mm(0, 0, 5, 5)));
    const auto [adaptive, support] = octree_line_spacings(ptrs, layers, print_config);
    EXPECT_NEAR(adaptive, 0.45 / (0.2 * double(1.f / 3.f)), 1e-9);
    EXPECT_NEAR(support, double(1.125f * 0.4f) / (0.15 * double(1.f / 3.f)), 1e-6);

    // No region with either pattern: nothing to build.
    for (const auto &r : regions)
        r->config().sparse_infill_pattern.value = ipGrid;
    const auto none = octree_line_spacings(ptrs, layers, print_config);
    EXPECT_EQ(none.first, 0.);
    EXPECT_EQ(none.second, 0.);
}

namespace {

const ExPolygon big_boundary(rect_mm(-50, -50, 50, 50));

Polyline seg(coord_t x0, coord_t y0, coord_t x1, coord_t y1) { return Polyline(Point(x0, y0), Point(x1, y1)); }

size_t count_with_points(const Polylines &lines, size_t n)
{
    return size_t(std::count_if(lines.begin(), lines.end(), [n](const Polyline &p) { return p.points.size() == n; }));
}

} // namespace

TEST(AdaptiveHooks, CollinearLinesWithinTwelveHundredUnitsMerge)
{
    const coord_t mm10 = scaled(10.), mm20 = scaled(20.);
    for (const coord_t gap : {coord_t(1199), coord_t(1200)}) {
        Polylines lines{seg(0, 0, mm10, 0), seg(mm10 + gap, 0, mm20, 0)};
        const Polylines out = connect_lines_with_hooks(std::move(lines), big_boundary, 0.45, 0., 0.);
        if (gap == 1199) {
            ASSERT_EQ(out.size(), 1u);
            const Polyline &p = out.front();
            EXPECT_EQ(std::min(p.points.front().x, p.points.back().x), 0);
            EXPECT_EQ(std::max(p.points.front().x, p.points.back().x), mm20);
        } else {
            EXPECT_EQ(out.size(), 2u);
        }
    }
}

TEST(AdaptiveHooks, AnEndRunningIntoALineGetsAHookAlongIt)
{
    const coord_t mm = scaled(1.);
    const auto run = [&](double hook_length) {
        // A long line and a second one ending 500 units short of it.
        Polylines lines{seg(0, 0, 40 * mm, 0), seg(20 * mm, 500, 20 * mm, 20 * mm)};
        return connect_lines_with_hooks(std::move(lines), big_boundary, 0.45, hook_length, hook_length);
    };
    const Polylines hooked = run(2. * double(mm));
    ASSERT_EQ(hooked.size(), 2u);
    ASSERT_EQ(count_with_points(hooked, 3), 1u);
    const Polyline &h = hooked[1].points.size() == 3 ? hooked[1] : hooked[0];
    // The hook runs along the touched line, beside it, for the hook length.
    const Point &end = h.points.front().y < h.points.back().y ? h.points.front() : h.points.back();
    const Point &start = h.points.front().y < h.points.back().y ? h.points[1] : h.points[h.points.size() - 2];
    EXPECT_EQ(end.y, start.y);
    EXPECT_NEAR(double(std::abs(end.x - start.x)), 2. * double(mm), 2.);
    EXPECT_GT(end.y, 0);
    // A hook length below 100 units: no hook, the end stays.
    const Polylines plain = run(99.);
    EXPECT_EQ(count_with_points(plain, 2), 2u);
}

TEST(AdaptiveHooks, ShortLinesRunningIntoALineAreDroppedOrTrimmed)
{
    const double spacing = 1.;
    const double offset = double(float(0.81 * spacing / SCALE_UNIT_MM()));
    const double too_short = (1. / std::cos(3.141592653589793 / 6.) + 1.5) * offset + 100.;
    const coord_t mm = scaled(1.);
    const auto run = [&](double length) {
        const coord_t y0 = 500, y1 = y0 + coord_t(std::ceil(length));
        Polylines lines{seg(0, 0, 40 * mm, 0), seg(20 * mm, y0, 20 * mm, y1)};
        return connect_lines_with_hooks(std::move(lines), big_boundary, spacing, 0., 0.);
    };
    EXPECT_EQ(run(too_short - 10.).size(), 1u);
    const Polylines kept = run(too_short + 1.);
    ASSERT_EQ(kept.size(), 2u);
    // Trimmed: the touching end pulled back by 1.155 x the trim.
    const double trim = double(float(0.375 * spacing / SCALE_UNIT_MM()));
    const Polyline &s = kept[1];
    EXPECT_NEAR(double(std::min(s.points.front().y, s.points.back().y)), 500. + 1.155 * trim, 2.);
}

TEST(AdaptiveHooks, TwoEndsMeetingALineOnOneSideJoinWhenCloseEnough)
{
    const coord_t mm = scaled(1.);
    const auto run = [&](double hook_max) {
        Polylines lines{seg(0, 0, 40 * mm, 0), seg(10 * mm, 500, 10 * mm, 20 * mm),
                        seg(12 * mm, 500, 12 * mm, 20 * mm)};
        return connect_lines_with_hooks(std::move(lines), big_boundary, 0.45, 1. * double(mm), hook_max);
    };
    const Polylines joined = run(5. * double(mm));
    ASSERT_EQ(joined.size(), 2u);
    const Polyline &u = joined[1];
    ASSERT_EQ(u.points.size(), 4u);
    // A U: down one line, across beside the touched line, up the other.
    EXPECT_EQ(u.points.front().y, 20 * mm);
    EXPECT_EQ(u.points.back().y, 20 * mm);
    EXPECT_EQ(u.points[1].y, u.points[2].y);
    EXPECT_GT(u.points[1].y, 500);
    // Too far apart for the longest connection: each end gets its own hook.
    const Polylines apart = run(1.5 * double(mm));
    EXPECT_EQ(apart.size(), 3u);
    EXPECT_EQ(count_with_points(apart, 3), 2u);
}

// Irregular regions at many heights: every path, hooks and connections
// included, stays inside its region, and each run repeats the last.
TEST(AdaptiveHooks, PathsStayInsideIrregularRegions)
{
    const indexed_triangle_set cube = centred_cube_40mm();
    const std::unique_ptr<Octree> octree = make_octree(to_octree_frame(cube), {}, 1.35, false);
    FillAdaptive::Filler filler;
    filler.octree = octree.get();
    filler.spacing = 0.45;
    filler.layer_index = 3;
    filler.angle = 0.f;
    FillParams params;
    params.density = 0.33f;
    params.anchor_length = 3.f;
    params.anchor_length_max = 20.f;
    for (int shape = 0; shape < 6; ++shape) {
        // A star with `5 + shape` arms and a round hole off its centre.
        Polygon star;
        const int arms = 5 + shape;
        for (int i = 0; i < 2 * arms; ++i) {
            const double a = 3.141592653589793 * double(i) / double(arms) + 0.1 * shape;
            const double r = (i % 2 == 0) ? 19. : 8. + shape;
            star.points.emplace_back(scaled(r * std::cos(a)), scaled(r * std::sin(a)));
        }
        ExPolygon region(star);
        Polygon hole = circle_mm(2., 1., 3.);
        hole.reverse();
        region.holes.push_back(hole);
        const ExPolygons grown = expolygons_offset(region, float(scaled(0.01)));
        ASSERT_EQ(grown.size(), 1u);
        for (double z = 0.3; z < 40.; z += 3.7) {
            filler.z = z;
            const Surface surface(SurfaceKind::Internal, region);
            const Polylines lines = filler.fill_surface(&surface, params);
            for (const Polyline &pl : lines)
                EXPECT_TRUE(contains(grown.front(), pl)) << "shape " << shape << " z " << z;
            const Polylines again = filler.fill_surface(&surface, params);
            ASSERT_EQ(again.size(), lines.size());
            for (size_t i = 0; i < lines.size(); ++i)
                EXPECT_EQ(again[i].points, lines[i].points);
        }
    }
}
