#include <gtest/gtest.h>

#include <map>

#include "PrintTestSupport.hpp"
#include "core/print/FirstLayerFootprints.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {

double unscaled_area(float scaled_area) { return double(scaled_area) * SCALE_UNIT_MM() * SCALE_UNIT_MM(); }

ExPolygon square_with_hole_mm(double x0, double y0, double size, double hole)
{
    ExPolygon e = rectangle_mm(x0, y0, x0 + size, y0 + size);
    const double h0 = x0 + (size - hole) / 2;
    const double v0 = y0 + (size - hole) / 2;
    Polygon inner = rectangle_mm(h0, v0, h0 + hole, v0 + hole).contour;
    inner.reverse();
    e.holes.push_back(inner);
    return e;
}

} // namespace

TEST(FirstLayerFootprint, IslandsFarApartGiveOneBoxAndTheSummedArea)
{
    // Two islands 40 mm apart; the second has a 4 x 4 mm hole.
    const Stack stack(
        2, std::vector<ExPolygons>{ExPolygons{rectangle_mm(-20, -5, -10, 5), square_with_hole_mm(20, -5, 10, 4)}});
    PrintObjectConfig config;
    config.brim_type.value = btNoBrim;
    StackPrint p({stack}, {}, config);
    p.print.process();
    const PrintObject &object = *p.print.get_object(0);
    const FirstLayerFootprint f = first_layer_footprint(object);
    EXPECT_EQ(f.name, "object0");
    EXPECT_FLOAT_EQ(f.thickness, float(test_layer_height_mm));
    EXPECT_NEAR(unscaled_area(f.area), 100. + 100. - 16., 1e-3);
    ASSERT_TRUE(f.box.defined);
    const Point shift = object.instances().front().shift;
    EXPECT_EQ(f.box.min, Point(scaled(-20.), scaled(-5.)) + shift);
    EXPECT_EQ(f.box.max, Point(scaled(30.), scaled(5.)) + shift);

    // The plate origin moves the box the other way.
    p.print.set_plate_origin(Vector3d(100., 0., 0.));
    const FirstLayerFootprint moved = first_layer_footprint(object);
    EXPECT_EQ(moved.box.min, f.box.min - Point(scaled(100.), 0));
}

TEST(FirstLayerFootprint, BrimBoxReplacesTheIslandsUnlessARaftCarriesTheObject)
{
    PrintObjectConfig config;
    config.brim_type.value = btAutoBrim;
    config.brim_width.value = 0.;
    config.raft_layers.value = 0;
    StackPrint p({box_stack(2, rectangle_mm(-5, -5, 5, 5))}, {}, config);
    p.print.process();
    PrintObject &object = *p.print.get_object(0);
    const auto &boxes = p.print.brims().first_layer_boxes;
    ASSERT_EQ(boxes.count(object.id()), 1u);
    const BoundingBox brim_box = boxes.at(object.id());
    const FirstLayerFootprint with_brim = first_layer_footprint(object);
    EXPECT_EQ(with_brim.box.min, brim_box.min);
    EXPECT_EQ(with_brim.box.max, brim_box.max);

    config.raft_layers.value = 1;
    object.set_config(config);
    const FirstLayerFootprint on_raft = first_layer_footprint(object);
    const Point shift = object.instances().front().shift;
    EXPECT_EQ(on_raft.box.min, Point(scaled(-5.), scaled(-5.)) + shift);
    EXPECT_EQ(on_raft.box.max, Point(scaled(5.), scaled(5.)) + shift);
}

TEST(FirstLayerFootprint, ObjectWithoutLayers)
{
    StackPrint p({box_stack(2, rectangle_mm(-5, -5, 5, 5))});
    const FirstLayerFootprint f = first_layer_footprint(*p.print.get_object(0));
    EXPECT_FALSE(f.box.defined);
    EXPECT_EQ(f.area, 0.f);
    EXPECT_EQ(f.thickness, 0.f);
}

TEST(InstanceOutline, HullSnapsToTheGridAndBoxFollowsTheInstance)
{
    Print print;
    ModelObject *mo = print.model().add_object("cube", "", TriangleMesh(its_make_cube(10, 10, 10)));
    if (mo->instances.empty())
        mo->add_instance();
    mo->instances.front()->set_offset(Vector3d(20.03, 30.07, 0.));
    PrintObject *object = print.add_object(mo);
    const PrintInstance &instance = object->instances().front();

    const Polygon outline = instance_outline_2d(instance);
    ASSERT_GE(outline.points.size(), 4u);
    const coord_t grid = scaled(instance_outline_grid_mm);
    for (const Point &pt : outline.points) {
        EXPECT_EQ(pt.x % grid, 0) << pt.x;
        EXPECT_EQ(pt.y % grid, 0) << pt.y;
    }
    const BoundingBox outline_box(outline.points);
    const BoundingBox3d box = instance_bounding_box(instance);
    // The outline is the box's footprint within half a grid step.
    EXPECT_NEAR(double(outline_box.min.x) * SCALE_UNIT_MM(), box.min.x(), instance_outline_grid_mm / 2 + 1e-6);
    EXPECT_NEAR(double(outline_box.max.y) * SCALE_UNIT_MM(), box.max.y(), instance_outline_grid_mm / 2 + 1e-6);
    EXPECT_NEAR(box.max.x() - box.min.x(), 10., 1e-9);
    EXPECT_NEAR(box.max.z() - box.min.z(), 10., 1e-9);
}

TEST(WipeTowerPathLayers, ThicknessFromHeightStepsAndPathsMovedWithTheirArcs)
{
    Polyline wall;
    wall.points = {Point(0, 0), Point(scaled(10.), 0), Point(scaled(10.), scaled(5.))};
    wall.fitting.emplace_back(0, 2, FittedMoveKind::Straight);
    std::map<float, Polylines> walls;
    walls[0.2f] = {wall};
    walls[0.4f] = {wall};
    walls[0.6f] = {wall, wall};
    const PathGroup group = wipe_tower_path_layers(Vector2d(150.2, 20.), walls);
    EXPECT_EQ(group.kind, PathGroupKind::WipeTower);
    ASSERT_EQ(group.layers.size(), 3u);
    const float bottoms[] = {0.f, 0.2f, 0.4f};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(group.layers[i].height, 0.2f, 1e-6f) << i;
        EXPECT_NEAR(group.layers[i].bottom_z, bottoms[i], 1e-6f) << i;
        EXPECT_EQ(group.layers[i].layer, nullptr);
    }
    EXPECT_EQ(group.layers[2].paths.size(), 2u);
    const ExtrusionPath &path = group.layers[0].paths.front();
    EXPECT_EQ(path.role(), ExtrusionKind::PrimeTower);
    EXPECT_EQ(path.polyline.points.front(), Point(scaled(150.2), scaled(20.)));
    EXPECT_EQ(path.polyline.fitting.size(), 1u);
    EXPECT_EQ(path.polyline.fitting.front().end_index, 2u);
}
