// Bridges over counterbore holes: the planner's directions and strips, and
// the edits of a layer's surfaces in both modes.

#include <gtest/gtest.h>

#include <cmath>

#include "WallsTestSupport.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/walls/CounterboreBridging.hpp"
#include "core/walls/PerimeterGenerator.hpp"

using namespace Lamvex;
using namespace Lamvex::WallsTest;

namespace {

constexpr double pi = 3.14159265358979323846;

Polygon circle(double cx, double cy, double r)
{
    Polygon p = Polygon::make_circle(double(mm(r)), double(mm(0.01)));
    p.translate(Point(mm(cx), mm(cy)));
    return p;
}

ExPolygon square_with_round_hole(double side, double r)
{
    ExPolygon ex = rectangle(0, 0, side, side);
    Polygon h = circle(side / 2, side / 2, r);
    h.make_clockwise();
    ex.holes.push_back(h);
    return ex;
}

bool any_contains(const ExPolygons &regions, double x, double y)
{
    for (const ExPolygon &ex : regions)
        if (ex.contains(Point(mm(x), mm(y))))
            return true;
    return false;
}

// A generator over one layer whose layer below holds `lower`.
struct CounterboreCase
{
    LayerStack stack;
    ExtrusionEntityCollection walls, gaps;
    Surfaces fill;
    ExPolygons no_overlap;
    LayerRegionPtrs group;
    std::unique_ptr<PerimeterGenerator> generator;

    CounterboreCase(CounterboreHoleBridgingOption mode, const ExPolygons &lower, const ExPolygons &current,
                    bool support = false)
    {
        stack.object.enable_support.value = support;
        stack.add_region([&](PrintRegionConfig &cfg) {
            cfg.counterbore_hole_bridging.value = mode;
            cfg.bridge_angle.value = 0.;
            cfg.wall_loops.value = 2;
        });
        stack.add_layer({lower});
        Layer &layer = stack.add_layer({current});
        LayerRegion &region = *layer.get_region(0);
        group = {&region};
        generator = std::make_unique<PerimeterGenerator>(
            &region.slices, &group, layer.height, layer.slice_z, region.flow(FlowKind::InnerWall),
            &region.region().config(), &stack.object, &stack.print, &walls, &gaps, &fill, &no_overlap, false);
        generator->layer_id = 1;
        generator->lower_layer_slices = &stack.layers.front()->sliced_polygons;
    }
    Surfaces run(const ExPolygons &current)
    {
        Surfaces surfaces;
        for (const ExPolygon &ex : current)
            surfaces.emplace_back(SurfaceKind::Internal, ex);
        generator->bridge_counterbore_holes(surfaces, mm(0.45), mm(0.45));
        return surfaces;
    }
};

ExPolygons expolygons_of(const Surfaces &surfaces)
{
    ExPolygons out;
    for (const Surface &s : surfaces)
        out.push_back(s.expolygon);
    return out;
}

} // namespace

TEST(CounterboreBridging, CandidateAnglesAreDeduplicated)
{
    const ExPolygons supported{rectangle(0, 0, 10, 10)};
    CounterboreBridgePlanner planner(rectangle(2, 2, 8, 8), &supported, mm(0.45));
    const std::vector<double> angles = planner.candidate_angles();
    ASSERT_FALSE(angles.empty());
    // 0 and 180 degrees are one direction; the square's edges add nothing new.
    EXPECT_EQ(angles.size(), 36u);
    for (size_t i = 1; i < angles.size(); ++i)
        EXPECT_GT(angles[i] - angles[i - 1], 0.017);
}

TEST(CounterboreBridging, FixedAngleIsTriedAlone)
{
    // A slot supported only on its left and right ends.
    const ExPolygons supported{rectangle(0, 0, 2, 4), rectangle(12, 0, 14, 4)};
    CounterboreBridgePlanner planner(rectangle(2, 0, 12, 4), &supported, mm(0.45));
    // A fixed angle is kept even though lines along the slot anchor far more.
    ASSERT_TRUE(planner.choose_direction(pi / 2));
    EXPECT_DOUBLE_EQ(planner.direction, pi / 2);
    // An angle of exactly 180 degrees is 0.
    ASSERT_TRUE(planner.choose_direction(pi));
    EXPECT_DOUBLE_EQ(planner.direction, 0.);
    ASSERT_TRUE(planner.choose_direction(0.));
    EXPECT_NEAR(std::min(planner.direction, pi - planner.direction), 0., 0.02); // along the slot
    Polygons strips;
    planner.generate_bridges(strips, -1.);
    ASSERT_FALSE(strips.empty());
    // The strips run from landing to landing and no further than the middle of each landing.
    BoundingBox box;
    for (const Polygon &p : strips)
        box.merge(p.points);
    EXPECT_LT(box.min.x, mm(2.5));
    EXPECT_GT(box.max.x, mm(11.5));
    EXPECT_GE(box.min.x, mm(0.5));
    EXPECT_LE(box.max.x, mm(13.5));
}

TEST(CounterboreBridging, NoAnchorsNoDirection)
{
    const ExPolygons supported;
    CounterboreBridgePlanner planner(rectangle(2, 2, 8, 8), &supported, mm(0.45));
    EXPECT_FALSE(planner.choose_direction(0.));
    Polygons strips{rectangle(0, 0, 1, 1).contour};
    planner.generate_bridges(strips, -1.);
    EXPECT_TRUE(strips.empty());
}

TEST(CounterboreBridging, BridgeStripsOfAPiece)
{
    Polygons strips;
    make_bridge_strips(rectangle(0, 0, 4, 2), strips, float(mm(1)));
    EXPECT_EQ(strips.size(), 4u);
    Polygons none;
    make_bridge_strips(ExPolygon(), none, float(mm(1)));
    EXPECT_TRUE(none.empty());
    const Points pts = collect_expolygon_points(square_with_hole(10, 2));
    EXPECT_EQ(pts.size(), 8u);
}

TEST(CounterboreBridging, NoneFirstLayerAndSupportedSurfacesStayUnchanged)
{
    const ExPolygons lower{square_with_round_hole(20, 4)};
    const ExPolygons current{square_with_round_hole(20, 1)};
    {
        CounterboreCase c(chbNone, lower, current);
        EXPECT_EQ(expolygons_of(c.run(current)), current);
        EXPECT_TRUE(c.fill.empty());
    }
    {
        CounterboreCase c(chbFilled, lower, current);
        c.generator->lower_layer_slices = nullptr;
        EXPECT_EQ(expolygons_of(c.run(current)), current);
    }
    {
        CounterboreCase c(chbFilled, current, lower); // the wider hole above: fully supported
        EXPECT_EQ(expolygons_of(c.run(lower)), lower);
        EXPECT_TRUE(c.fill.empty());
    }
    {
        // An unsupported sliver narrower than two spacings disappears in the opening.
        CounterboreCase c(chbBridges, {rectangle(0, 0, 10, 10)}, {rectangle(0, 0, 10.6, 10)});
        EXPECT_EQ(expolygons_of(c.run({rectangle(0, 0, 10.6, 10)})), (ExPolygons{rectangle(0, 0, 10.6, 10)}));
        EXPECT_TRUE(c.fill.empty());
    }
}

TEST(CounterboreBridging, SacrificialLayerCoversTheThroughHole)
{
    const ExPolygons lower{square_with_round_hole(20, 4)};
    const ExPolygons current{square_with_round_hole(20, 1)};
    CounterboreCase c(chbFilled, lower, current);
    const Surfaces out = c.run(current);
    ExPolygons fill;
    for (const Surface &s : c.fill) {
        EXPECT_EQ(s.surface_type, SurfaceKind::Internal);
        fill.push_back(s.expolygon);
    }
    EXPECT_TRUE(any_contains(fill, 10, 10));   // over the through-hole
    EXPECT_TRUE(any_contains(fill, 12.5, 10)); // over the counterbore floor
    EXPECT_FALSE(any_contains(expolygons_of(out), 12.5, 10));
    EXPECT_TRUE(any_contains(expolygons_of(out), 1, 1));
}

TEST(CounterboreBridging, PartialBridgesLeaveWallsAroundTheThroughHole)
{
    const ExPolygons lower{square_with_round_hole(20, 4)};
    const ExPolygons current{square_with_round_hole(20, 1)};
    CounterboreCase c(chbBridges, lower, current);
    const Surfaces out = c.run(current);
    EXPECT_FALSE(out.empty());
    EXPECT_FALSE(any_contains(expolygons_of(out), 10, 10)); // the through-hole stays open
    EXPECT_TRUE(any_contains(expolygons_of(out), 1, 1));
    for (const Surface &s : c.fill)
        EXPECT_FALSE(s.expolygon.contains(Point(mm(10), mm(10))));
}

TEST(CounterboreBridging, WithSupportTheSurfaceKeepsItsArea)
{
    const ExPolygons lower{square_with_round_hole(20, 4)};
    const ExPolygons current{square_with_round_hole(20, 1)};
    CounterboreCase c(chbBridges, lower, current, true);
    const Surfaces out = c.run(current);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out.front().expolygon.area(), current.front().area(), current.front().area() * 1e-6);
}
