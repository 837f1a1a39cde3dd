#include <gtest/gtest.h>

#include <cmath>

#include "core/slicing/ExternalSurfaces.hpp"
#include "core/slicing/Layer.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;

namespace {

constexpr double pi = 3.141592653589793;

coord_t s(double mm) { return coord_t(std::llround(mm / SCALE_UNIT_MM())); }

ExPolygon rect_mm(double x0, double y0, double w, double h)
{
    return ExPolygon(
        Polygon({Point(s(x0), s(y0)), Point(s(x0 + w), s(y0)), Point(s(x0 + w), s(y0 + h)), Point(s(x0), s(y0 + h))}));
}

double area_mm2(const Surfaces &surfaces, SurfaceKind kind)
{
    double a = 0;
    for (const Surface &sf : surfaces)
        if (sf.surface_type == kind)
            a += sf.expolygon.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM();
    return a;
}

struct RegionFixture : ::testing::Test
{
    PrintConfig print;
    PrintObjectConfig object;
    PrintRegionConfig config;
    std::unique_ptr<PrintRegion> region;
    std::unique_ptr<Layer> layer;
    LayerRegion *lr = nullptr;

    void make()
    {
        print.nozzle_diameter.values = {0.4};
        region = std::make_unique<PrintRegion>(config, 0);
        LayerContext c;
        c.object_config = &object;
        c.print_config = &print;
        layer = std::make_unique<Layer>(3, c, 0.2, 0.8, 0.7);
        lr = layer->add_region(region.get());
    }
    void add(SurfaceKind kind, const ExPolygon &e) { lr->fill_surfaces.emplace_back(kind, e); }
};

} // namespace

TEST_F(RegionFixture, WithoutExternalSurfacesSolidThenSparseUnited)
{
    config.sparse_infill_density.value = 20;
    config.minimum_sparse_infill_area.value = 0;
    make();
    add(SurfaceKind::Internal, rect_mm(0, 0, 5, 5));
    add(SurfaceKind::Internal, rect_mm(5, 0, 5, 5));
    add(SurfaceKind::InternalSolid, rect_mm(20, 0, 5, 5));
    add(SurfaceKind::InternalVoid, rect_mm(40, 0, 5, 5)); // dropped
    lr->expand_external_surfaces();
    ASSERT_EQ(lr->fill_surfaces.size(), 2u);
    EXPECT_EQ(lr->fill_surfaces[0].surface_type, SurfaceKind::InternalSolid);
    EXPECT_EQ(lr->fill_surfaces[1].surface_type, SurfaceKind::Internal);
    EXPECT_NEAR(area_mm2(lr->fill_surfaces, SurfaceKind::Internal), 50., 1e-6);
}

TEST_F(RegionFixture, BottomGrowsIntoSparseWhichGivesItUp)
{
    config.sparse_infill_density.value = 20;
    config.minimum_sparse_infill_area.value = 0;
    config.wall_loops.value = 2;
    make();
    add(SurfaceKind::Bottom, rect_mm(0, 0, 5, 5));
    add(SurfaceKind::Internal, rect_mm(5, 0, 10, 5));
    lr->expand_external_surfaces();
    const double bottom = area_mm2(lr->fill_surfaces, SurfaceKind::Bottom);
    const double sparse = area_mm2(lr->fill_surfaces, SurfaceKind::Internal);
    EXPECT_GT(bottom, 25.5);
    EXPECT_LT(sparse, 49.5);
    EXPECT_NEAR(bottom + sparse, 75., 0.5);
}

TEST_F(RegionFixture, ConfiguredBridgeAngleIsGivenToEveryBridge)
{
    config.bridge_angle.value = 30;
    make();
    add(SurfaceKind::BottomBridge, rect_mm(0, 0, 10, 4));
    add(SurfaceKind::InternalSolid, rect_mm(-5, 0, 5, 4));
    lr->expand_external_surfaces();
    size_t bridges = 0;
    for (const Surface &sf : lr->fill_surfaces)
        if (sf.surface_type == SurfaceKind::BottomBridge) {
            ++bridges;
            EXPECT_NEAR(sf.bridge_angle, 30 * pi / 180, 1e-12);
        }
    EXPECT_EQ(bridges, 1u);
}

TEST_F(RegionFixture, DetectedBridgeRunsFromAnchorToAnchor)
{
    config.bridge_angle.value = 0;
    make();
    add(SurfaceKind::BottomBridge, rect_mm(0, 0, 10, 4));
    add(SurfaceKind::InternalSolid, rect_mm(-5, 0, 5, 4));
    add(SurfaceKind::InternalSolid, rect_mm(10, 0, 5, 4));
    lr->expand_external_surfaces();
    size_t bridges = 0;
    for (const Surface &sf : lr->fill_surfaces)
        if (sf.surface_type == SurfaceKind::BottomBridge) {
            ++bridges;
            // Along x: 0 or pi.
            EXPECT_NEAR(std::abs(std::sin(sf.bridge_angle)), 0., 1e-6) << sf.bridge_angle;
        }
    EXPECT_EQ(bridges, 1u);
}

TEST_F(RegionFixture, TinySparseAreasBecomeSolidUnlessSpiral)
{
    config.sparse_infill_density.value = 20;
    config.minimum_sparse_infill_area.value = 4;
    make();
    add(SurfaceKind::Internal, rect_mm(0, 0, 2, 2)); // exactly the minimum: solid
    add(SurfaceKind::Internal, rect_mm(10, 0, 5, 5));
    lr->expand_external_surfaces();
    EXPECT_NEAR(area_mm2(lr->fill_surfaces, SurfaceKind::InternalSolid), 4., 1e-6);
    EXPECT_NEAR(area_mm2(lr->fill_surfaces, SurfaceKind::Internal), 25., 1e-6);

    print.spiral_mode.value = true;
    make();
    add(SurfaceKind::Internal, rect_mm(0, 0, 2, 2));
    lr->expand_external_surfaces();
    EXPECT_NEAR(area_mm2(lr->fill_surfaces, SurfaceKind::Internal), 4., 1e-6);
}

TEST(FreeEdgeDirection, AlongTheDominantEdgesOrTheNarrowAxis)
{
    // No free edges: across the narrow side of a 10 x 2 outline.
    const Polygons outline = to_polygons(rect_mm(0, 0, 10, 2));
    const Vector2d narrow = free_edge_direction({}, outline);
    EXPECT_NEAR(std::abs(narrow.y()), 1., 1e-6);
    // Long horizontal free edges dominate a short vertical one.
    const Lines edges = {Line(Point(0, 0), Point(s(10), 0)), Line(Point(s(10), s(2)), Point(0, s(2))),
                         Line(Point(0, s(2)), Point(0, s(1)))};
    const Vector2d along = free_edge_direction(edges, outline);
    EXPECT_NEAR(std::abs(along.x()), 1., 1e-6);
    // Nothing at all: the x axis.
    EXPECT_EQ(free_edge_direction({}, {}), Vector2d(1., 0.));
}

TEST(FreeEdgeDirection, NoExpansionAreaIsARuntimeError)
{
    Surfaces surfaces;
    surfaces.emplace_back(SurfaceKind::BottomBridge, rect_mm(0, 0, 1, 1));
    std::vector<ExpansionArea> none;
    EXPECT_THROW(expand_bridges_with_directions(surfaces, none, 100.f), RuntimeError);
}

TEST(RegionExpansionParams, SplitsTheDistanceIntoWaves)
{
    const auto mm = [](double v) { return float(v / SCALE_UNIT_MM()); };
    ExpansionParams p = make_expansion_params(mm(1.), mm(0.1), 5);
    EXPECT_NEAR(p.seed_inflation, mm(0.05), 1);
    EXPECT_NEAR(p.first_step, mm(0.2375), 2);
    EXPECT_EQ(p.extra_steps, 3u);
    p = make_expansion_params(mm(0.1), mm(0.1), 5);
    EXPECT_NEAR(p.seed_inflation, mm(0.02), 1);
    EXPECT_NEAR(p.first_step, mm(0.08), 1);
    EXPECT_EQ(p.extra_steps, 0u);
    p = make_expansion_params(mm(0.3), mm(0.1), 0);
    EXPECT_NEAR(p.seed_inflation, mm(0.06), 1);
    EXPECT_NEAR(p.first_step, mm(0.24), 1);
}
