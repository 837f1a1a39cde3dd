#include <gtest/gtest.h>

#include "core/clipping/ClipperUtils.hpp"
#include "core/slicing/Layer.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;

namespace {

ExPolygon square_mm(double x0, double y0, double size)
{
    const auto s = [](double mm) { return coord_t(mm / SCALE_UNIT_MM()); };
    return ExPolygon(Polygon({Point(s(x0), s(y0)), Point(s(x0 + size), s(y0)), Point(s(x0 + size), s(y0 + size)),
                              Point(s(x0), s(y0 + size))}));
}

double area_of(const ExPolygons &e)
{
    double a = 0;
    for (const ExPolygon &x : e)
        a += x.area();
    return a;
}

struct LayerFixture : ::testing::Test
{
    PrintConfig print;
    PrintObjectConfig object;
    PrintRegionConfig region_a;
    PrintRegionConfig region_b;
    std::unique_ptr<PrintRegion> a;
    std::unique_ptr<PrintRegion> b;

    LayerContext context()
    {
        LayerContext c;
        c.object_config = &object;
        c.print_config = &print;
        return c;
    }
    void SetUp() override
    {
        a = std::make_unique<PrintRegion>(region_a, 0);
        b = std::make_unique<PrintRegion>(region_b, 1);
    }
};

} // namespace

TEST_F(LayerFixture, MakeSlicesKeepsOneRegionsSlicesApartAndUnitesTouchingRegions)
{
    Layer one(0, context(), 0.2, 0.2, 0.1);
    LayerRegion *r = one.add_region(a.get());
    // Two overlapping squares of one region stay two islands.
    r->slices.emplace_back(SurfaceKind::Internal, square_mm(0, 0, 10));
    r->slices.emplace_back(SurfaceKind::Internal, square_mm(5, 5, 10));
    one.make_slices();
    EXPECT_EQ(one.sliced_polygons.size(), 2u);

    Layer two(0, context(), 0.2, 0.2, 0.1);
    two.add_region(a.get())->slices.emplace_back(SurfaceKind::Internal, square_mm(0, 0, 10));
    two.add_region(b.get())->slices.emplace_back(SurfaceKind::Internal, square_mm(10, 0, 10));
    two.make_slices();
    ASSERT_EQ(two.sliced_polygons.size(), 1u);
    EXPECT_NEAR(two.sliced_polygons.front().area(), square_mm(0, 0, 20).area() / 2 * 1,
                1e-3 * square_mm(0, 0, 20).area());
    EXPECT_TRUE(two.sliced_polygons.front().holes.empty());

    Layer none(0, context(), 0.2, 0.2, 0.1);
    none.sliced_polygons.push_back(square_mm(0, 0, 1));
    none.make_slices();
    EXPECT_TRUE(none.sliced_polygons.empty());
}

TEST_F(LayerFixture, MergedSkipsRegionsThatPrintNothing)
{
    region_a.bottom_shell_layers.value = 0;
    region_a.top_shell_layers.value = 0;
    region_a.sparse_infill_density.value = 0;
    region_a.wall_loops.value = 0;
    a = std::make_unique<PrintRegion>(region_a, 0);
    Layer layer(0, context(), 0.2, 0.2, 0.1);
    layer.add_region(a.get())->slices.emplace_back(SurfaceKind::Internal, square_mm(0, 0, 10));
    EXPECT_TRUE(layer.merged(0.f).empty());

    // A printing region next to it is merged at its own size.
    layer.add_region(b.get())->slices.emplace_back(SurfaceKind::Internal, square_mm(20, 0, 10));
    const ExPolygons m = layer.merged(0.f);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NEAR(m.front().area(), square_mm(20, 0, 10).area(), 1e-6 * square_mm(20, 0, 10).area());
    // A positive offset grows it.
    EXPECT_GT(area_of(layer.merged(float(1. / SCALE_UNIT_MM()))), m.front().area());
}

TEST_F(LayerFixture, RestoreAfterBackupGivesInternalSurfacesOfTheSameShapes)
{
    Layer layer(0, context(), 0.2, 0.2, 0.1);
    LayerRegion *r = layer.add_region(a.get());
    r->slices.emplace_back(SurfaceKind::Top, square_mm(0, 0, 10));
    r->slices.emplace_back(SurfaceKind::Bottom, square_mm(20, 0, 5));
    layer.backup_raw_slices();
    r->slices.clear();
    r->slices.emplace_back(SurfaceKind::InternalSolid, square_mm(50, 50, 1));
    layer.restore_raw_slices();
    ASSERT_EQ(r->slices.size(), 2u);
    EXPECT_EQ(r->slices[0].expolygon, square_mm(0, 0, 10));
    EXPECT_EQ(r->slices[1].expolygon, square_mm(20, 0, 5));
    for (const Surface &s : r->slices) {
        EXPECT_EQ(s.surface_type, SurfaceKind::Internal);
        EXPECT_EQ(s.thickness, -1);
        EXPECT_EQ(s.thickness_layers, 1);
        EXPECT_EQ(s.bridge_angle, -1);
        EXPECT_EQ(s.extra_perimeters, 0);
    }
}

TEST_F(LayerFixture, FirstLayerFlowsPerRole)
{
    print.nozzle_diameter.values = {0.4, 0.6};
    object.line_width.value = 0.45;
    object.line_width.percent = false;
    region_a.outer_wall_line_width = ConfigOptionFloatOrPercent(0.42, false);
    region_a.inner_wall_line_width = ConfigOptionFloatOrPercent(0.43, false);
    region_a.sparse_infill_line_width = ConfigOptionFloatOrPercent(0.44, false);
    region_a.internal_solid_infill_line_width = ConfigOptionFloatOrPercent(0, false);
    region_a.top_surface_line_width = ConfigOptionFloatOrPercent(150, true);
    region_a.wall_filament.value = 1;
    region_a.sparse_infill_filament.value = 2;
    region_a.solid_infill_filament.value = 2;
    region_a.sparse_infill_density.value = 20;
    a = std::make_unique<PrintRegion>(region_a, 0);

    struct Case
    {
        FlowKind role;
        double width;
        double nozzle;
    };
    // No first-layer width: each role its own, 0 falls back to the object's, percent of the role's nozzle.
    print.initial_layer_line_width = ConfigOptionFloatOrPercent(0, false);
    {
        Layer first(0, context(), 0.3, 0.3, 0.15);
        const LayerRegion *r = first.add_region(a.get());
        // clang-format off
        const Case cases[] = {{FlowKind::OuterWall, 0.42, 0.4}, {FlowKind::InnerWall, 0.43, 0.4},
                              {FlowKind::SparseInfill, 0.44, 0.6}, {FlowKind::SolidInfill, 0.45, 0.6},
                              {FlowKind::TopSolidInfill, 0.9, 0.6}};
        // clang-format on
        for (const Case &c : cases) {
            SCOPED_TRACE(int(c.role));
            const Flow f = r->flow(c.role);
            EXPECT_NEAR(f.width(), c.width, 1e-6);
            EXPECT_NEAR(f.nozzle_diameter(), c.nozzle, 1e-6);
            EXPECT_NEAR(f.height(), 0.3, 1e-6);
        }
    }
    // A first-layer width wins for every role on layer 0 only.
    print.initial_layer_line_width = ConfigOptionFloatOrPercent(0.5, false);
    Layer first(0, context(), 0.3, 0.3, 0.15);
    Layer second(1, context(), 0.2, 0.5, 0.4);
    const LayerRegion *r0 = first.add_region(a.get());
    const LayerRegion *r1 = second.add_region(a.get());
    for (FlowKind role : {FlowKind::OuterWall, FlowKind::InnerWall, FlowKind::SparseInfill, FlowKind::SolidInfill,
                          FlowKind::TopSolidInfill}) {
        SCOPED_TRACE(int(role));
        EXPECT_NEAR(r0->flow(role).width(), 0.5, 1e-6);
        EXPECT_NE(r1->flow(role).width(), 0.5f);
        const Flow f = r0->flow(role);
        EXPECT_TRUE(std::isfinite(f.mm3_per_mm()) && f.mm3_per_mm() > 0);
    }
}

TEST_F(LayerFixture, SameWallSettings)
{
    PrintRegionConfig other = region_a;
    EXPECT_TRUE(Layer::same_wall_settings(region_a, other));
    other.sparse_infill_density.value = region_a.sparse_infill_density.value + 10;
    EXPECT_TRUE(Layer::same_wall_settings(region_a, other)); // infill only: walls shared
    struct Change
    {
        const char *what;
        void (*apply)(PrintRegionConfig &);
    };
    // clang-format off
    const Change changes[] = {
        {"wall_loops", [](PrintRegionConfig &c) { c.wall_loops.value += 1; }},
        {"wall_filament", [](PrintRegionConfig &c) { c.wall_filament.value += 1; }},
        {"outer_wall_line_width percent flag",
         [](PrintRegionConfig &c) { c.outer_wall_line_width.percent = !c.outer_wall_line_width.percent; }},
        {"outer_wall_speed", [](PrintRegionConfig &c) { c.outer_wall_speed.values.push_back(99.); }},
        {"seam_slope_steps", [](PrintRegionConfig &c) { c.seam_slope_steps.value += 1; }},
    };
    // clang-format on
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        PrintRegionConfig changed = region_a;
        c.apply(changed);
        EXPECT_FALSE(Layer::same_wall_settings(region_a, changed));
        EXPECT_FALSE(Layer::same_wall_settings(changed, region_a));
    }
}

TEST_F(LayerFixture, NegativeFilamentIsTheDefaultNotAWrappedIndex)
{
    print.nozzle_diameter.values = {0.4, 0.6};
    region_a.wall_filament.value = -1;
    region_a.solid_infill_filament.value = -3;
    region_a.sparse_infill_filament.value = 2;
    region_a.sparse_infill_density.value = 20;
    a = std::make_unique<PrintRegion>(region_a, 0);
    Layer layer(1, context(), 0.2, 0.4, 0.3);
    const LayerRegion *r = layer.add_region(a.get());
    EXPECT_EQ(r->filament_for_role(FlowKind::OuterWall), 0u);
    EXPECT_EQ(r->filament_for_role(FlowKind::SolidInfill), 0u);
    EXPECT_EQ(r->filament_for_role(FlowKind::TopSolidInfill), 0u);
    EXPECT_EQ(r->filament_for_role(FlowKind::SparseInfill), 2u);
    EXPECT_NEAR(r->flow(FlowKind::OuterWall).nozzle_diameter(), 0.4, 1e-6); // the first nozzle
    EXPECT_THROW(r->filament_for_role(FlowKind::SupportInterface), InvalidArgument);
}
