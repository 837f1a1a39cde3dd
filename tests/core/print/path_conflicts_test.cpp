#include "core/print/PathConflicts.hpp"

#include "core/mesh/TriangleMesh.hpp"
#include "core/print/Print.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"

#include "PrintTestSupport.hpp"

#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace Lamvex;

namespace {

struct DrawnPath
{
    std::vector<Vector2d> points_mm; // relative to the object's centre
    ExtrusionKind role = ExtrusionKind::OuterWall;
    bool no_extrusion = false;
};
// [layer][path]
using DrawnLayers = std::vector<std::vector<DrawnPath>>;

constexpr double layer_mm = 0.2;

ExtrusionPath make_path(const DrawnPath &shape)
{
    ExtrusionPath path(shape.role, 0.1, 0.45f, float(layer_mm));
    for (const Vector2d &p : shape.points_mm)
        path.polyline.points.emplace_back(scaled(p.x()), scaled(p.y()));
    path.no_extrusion = shape.no_extrusion;
    return path;
}

// Objects made of hand-written paths; every object has the same mesh, so an
// object's paths are placed by its instance offsets alone.
struct ConflictPrint
{
    Print print;

    const PrintObject *add(const std::string &name, const std::vector<Vector2d> &offsets_mm, const DrawnLayers &layers,
                           const DrawnLayers &support_layers = {})
    {
        ModelObject *mo = print.model().add_object(name, "", TriangleMesh(its_make_cube(20., 20., 2.)));
        for (const Vector2d &offset : offsets_mm)
            mo->add_instance()->set_offset(Vector3d(offset.x(), offset.y(), 0.));
        PrintObject *object = print.add_object(mo);
        for (size_t i = 0; i < layers.size(); ++i) {
            Layer *layer = object->add_layer(int(i), layer_mm, layer_mm * double(i + 1), layer_mm * (double(i) + 0.5));
            ExtrusionEntityCollection island;
            for (const DrawnPath &shape : layers[i])
                island.append(make_path(shape));
            layer->get_region(0)->perimeters.append(std::move(island));
        }
        for (size_t i = 0; i < support_layers.size(); ++i) {
            SupportLayer *layer = object->add_support_layer(int(i), 0, layer_mm, layer_mm * double(i + 1));
            for (const DrawnPath &shape : support_layers[i])
                layer->support_fills.append(make_path(shape));
        }
        return object;
    }

    std::vector<const PrintObject *> objects() const
    {
        std::vector<const PrintObject *> result;
        for (size_t i = 0; i < print.num_objects(); ++i)
            result.push_back(print.get_object(i));
        return result;
    }
};

const DrawnPath horizontal{{Vector2d(-5., 0.), Vector2d(5., 0.)}};
const DrawnPath vertical{{Vector2d(0., -5.), Vector2d(0., 5.)}};
const DrawnPath support_vertical{{Vector2d(0., -5.), Vector2d(0., 5.)}, ExtrusionKind::Support};
const DrawnPath support_horizontal{{Vector2d(-5., 0.), Vector2d(5., 0.)}, ExtrusionKind::SupportInterface};

} // namespace

TEST(PathConflicts, OneObjectIsNeverChecked)
{
    ConflictPrint p;
    p.add("alone", {Vector2d(100., 100.)}, {{horizontal, vertical}});
    EXPECT_FALSE(find_path_conflicts(p.objects()));
}

TEST(PathConflicts, CrossingPathsOfTwoObjects)
{
    struct Case
    {
        const char *name;
        DrawnLayers first;
        DrawnLayers second;
        DrawnLayers first_support;
        DrawnLayers second_support;
        bool conflict;
        float z;
    };
    // The second object stands at the same place as the first.
    // clang-format off
    const std::vector<Case> cases = {
        {"cross in an X",               {{horizontal}}, {{vertical}}, {}, {}, true, 0.f},
        {"cross on the third layer",    {{}, {}, {horizontal}}, {{}, {}, {vertical}}, {}, {}, true, 0.4f},
        {"lowest of several layers",    {{}, {horizontal}, {}, {horizontal}}, {{}, {vertical}, {}, {vertical}}, {}, {},
                                        true, 0.2f},
        {"meet end to end",             {{{{Vector2d(-5., 0.), Vector2d(0., 0.)}}}}, {{{{Vector2d(0., 0.), Vector2d(0., 5.)}}}},
                                        {}, {}, false, 0.f},
        {"disjoint",                    {{horizontal}}, {{{{Vector2d(-5., 3.), Vector2d(5., 3.)}}}}, {}, {}, false, 0.f},
        {"collinear overlap",           {{horizontal}}, {{{{Vector2d(-2., 0.), Vector2d(8., 0.)}}}}, {}, {}, false, 0.f},
        {"not extruded",                {{horizontal}}, {{{{Vector2d(0., -5.), Vector2d(0., 5.)}, ExtrusionKind::OuterWall,
                                        true}}}, {}, {}, false, 0.f},
        {"different layers only",       {{horizontal}, {}}, {{}, {vertical}}, {}, {}, false, 0.f},
        {"own supports cross own walls", {{horizontal}}, {{{{Vector2d(6., 3.), Vector2d(9., 3.)}}}}, {{support_vertical}},
                                        {}, false, 0.f},
        {"supports cross other walls",  {{horizontal}}, {{}}, {}, {{support_vertical}}, true, 0.f},
        {"supports cross supports",     {{}}, {{}}, {{support_horizontal}}, {{support_vertical}}, false, 0.f},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConflictPrint p;
        const PrintObject *a = p.add("first", {Vector2d(100., 100.)}, c.first, c.first_support);
        const PrintObject *b = p.add("second", {Vector2d(100., 100.)}, c.second, c.second_support);
        const std::optional<PathConflict> conflict = find_path_conflicts(p.objects());
        ASSERT_EQ(conflict.has_value(), c.conflict);
        if (!conflict)
            continue;
        // The later object's line is tested against the earlier one's.
        EXPECT_EQ(conflict->first_object_name, "second");
        EXPECT_EQ(conflict->second_object_name, "first");
        EXPECT_EQ(conflict->first_object, b);
        EXPECT_EQ(conflict->second_object, a);
        EXPECT_FLOAT_EQ(float(conflict->z), c.z);
        EXPECT_EQ(conflict->layer, -1);
    }
}

TEST(PathConflicts, OnlyTheFirstInstanceOfAnObjectIsChecked)
{
    ConflictPrint p;
    // The second copy of "twice" stands where "third" crosses it.
    p.add("twice", {Vector2d(100., 100.), Vector2d(150., 100.)}, {{horizontal}});
    p.add("third", {Vector2d(150., 100.)}, {{vertical}});
    EXPECT_FALSE(find_path_conflicts(p.objects()));
    p.add("fourth", {Vector2d(100., 100.)}, {{vertical}});
    const std::optional<PathConflict> conflict = find_path_conflicts(p.objects());
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->first_object_name, "fourth");
    EXPECT_EQ(conflict->second_object_name, "twice");
}

TEST(PathConflicts, WipeTowerIsNamedFirst)
{
    ConflictPrint p;
    const PrintObject *object = p.add("cube", {Vector2d(100., 100.)}, {{horizontal}, {horizontal}});
    const Point centre = object->instances().front().shift;
    // A tower stroke through the object's centre on the second layer; the
    // plate origin moves it there.
    WipeTowerPaths tower;
    const Vector2d origin(double(centre.x), double(centre.y));
    tower.plate_origin = origin;
    LayerPaths first;
    first.bottom_z = 0.f;
    LayerPaths second;
    second.bottom_z = 0.2f;
    ExtrusionPath stroke = make_path({{Vector2d(0., -3.), Vector2d(0., 3.)}, ExtrusionKind::PrimeTower});
    second.paths.push_back(stroke);
    tower.layer_paths.layers = {first, second};
    for (const std::vector<const PrintObject *> &objects :
         {std::vector<const PrintObject *>{object}, std::vector<const PrintObject *>{}}) {
        const std::optional<PathConflict> conflict = find_path_conflicts(objects, &tower);
        ASSERT_EQ(conflict.has_value(), !objects.empty());
        if (!conflict)
            continue;
        EXPECT_EQ(conflict->first_object_name, wipe_tower_conflict_name);
        EXPECT_EQ(conflict->second_object_name, "cube");
        EXPECT_EQ(conflict->first_object, nullptr);
        EXPECT_EQ(conflict->second_object, object);
        EXPECT_FLOAT_EQ(float(conflict->z), 0.2f);
    }
}

TEST(PathConflicts, SameResultOnOneAndManyThreads)
{
    ConflictPrint p;
    DrawnLayers a;
    DrawnLayers b;
    for (int i = 0; i < 60; ++i) {
        a.push_back({horizontal});
        // Crossings on layers 17, 34 and 51.
        b.push_back({i % 17 == 0 && i > 0 ? vertical : DrawnPath{{Vector2d(-5., 2.), Vector2d(5., 2.)}}});
    }
    p.add("a", {Vector2d(100., 100.)}, a);
    p.add("b", {Vector2d(100., 100.)}, b);
    for (int threads : {1, 2, 8}) {
        tbb::task_arena arena(threads);
        std::optional<PathConflict> conflict;
        arena.execute([&] { conflict = find_path_conflicts(p.objects()); });
        ASSERT_TRUE(conflict) << threads;
        EXPECT_FLOAT_EQ(float(conflict->z), 17 * 0.2f) << threads;
    }
}

TEST(PathConflicts, LinesConflictThresholds)
{
    int first_owner = 0;
    int second_owner = 0;
    auto line = [](double x0, double y0, double x1, double y1, const void *owner, ExtrusionKind role) {
        return OwnedLine{Line(Point(scaled(x0), scaled(y0)), Point(scaled(x1), scaled(y1))), owner, role};
    };
    const auto wall = ExtrusionKind::OuterWall;
    const auto support = ExtrusionKind::Support;
    // Same owner: never.
    EXPECT_FALSE(lines_conflict(line(0, 0, 10, 0, &first_owner, wall), line(5, -5, 5, 5, &first_owner, wall)));
    EXPECT_TRUE(lines_conflict(line(0, 0, 10, 0, &first_owner, wall), line(5, -5, 5, 5, &second_owner, wall)));
    // 0.005 mm from an end: touching, not crossing.
    EXPECT_FALSE(lines_conflict(line(0, 0, 10, 0, &first_owner, wall), line(5, -0.005, 5, 5, &second_owner, wall)));
    EXPECT_TRUE(lines_conflict(line(0, 0, 10, 0, &first_owner, wall), line(5, -0.02, 5, 5, &second_owner, wall)));
    // Support against support needs a crossing 100 mm from every end.
    EXPECT_FALSE(lines_conflict(line(0, 0, 10, 0, &first_owner, support), line(5, -5, 5, 5, &second_owner, support)));
    EXPECT_TRUE(lines_conflict(line(0, 0, 10, 0, &first_owner, support), line(5, -5, 5, 5, &second_owner, wall)));
    EXPECT_TRUE(lines_conflict(line(-150, 0, 150, 0, &first_owner, support),
                               line(0, -150, 0, 150, &second_owner, ExtrusionKind::SupportTransition)));
}

TEST(PathConflicts, GridWalkCoversEverySampledCell)
{
    const int64_t w = 1000;
    const int64_t h = 700;
    auto cell_of = [&](double x, double y) {
        return std::make_pair(int64_t(std::floor(x / double(w))), int64_t(std::floor(y / double(h))));
    };
    struct Case
    {
        Point a;
        Point b;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{100, 100}, {150, 150}},
        {{100, 100}, {3500, 100}},
        {{100, 100}, {100, -3500}},
        {{-2500, 1800}, {4200, -3100}},
        {{5000, 5000}, {-1200, 300}},
        {{0, 0}, {7000, 4900}},          // through cell corners
        {{-999, -699}, {999, 699}},
        {{-2500, 100}, {-200, 100}},     // regression: cells left of the origin were missed
        {{123456, -98765}, {-45678, 65432}},
    };
    // clang-format on
    for (const Case &c : cases) {
        const Line line(c.a, c.b);
        const auto cells = grid_cells_of_line(line, w, h);
        const std::set<std::pair<int64_t, int64_t>> listed(cells.begin(), cells.end());
        EXPECT_EQ(listed.size(), cells.size()) << "a cell listed twice";
        const auto first = cell_of(double(c.a.x), double(c.a.y));
        const auto last = cell_of(double(c.b.x), double(c.b.y));
        EXPECT_EQ(cells.front(), first);
        EXPECT_EQ(cells.back(), last);
        EXPECT_EQ(cells.size(),
                  size_t(std::llabs(last.first - first.first) + std::llabs(last.second - first.second) + 1));
        // Consecutive cells are neighbours.
        for (size_t i = 1; i < cells.size(); ++i)
            EXPECT_EQ(
                std::llabs(cells[i].first - cells[i - 1].first) + std::llabs(cells[i].second - cells[i - 1].second), 1);
        // Points along the segment away from cell borders lie in listed cells.
        for (int k = 0; k <= 1000; ++k) {
            const double t = k / 1000.;
            const double x = double(c.a.x) + t * double(c.b.x - c.a.x);
            const double y = double(c.a.y) + t * double(c.b.y - c.a.y);
            const double fx = std::fmod(std::abs(x), double(w));
            const double fy = std::fmod(std::abs(y), double(h));
            if (fx < 1. || fx > double(w) - 1. || fy < 1. || fy > double(h) - 1.)
                continue;
            EXPECT_TRUE(listed.count(cell_of(x, y)))
                << "(" << x << ", " << y << ") of " << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
        }
    }
}

TEST(PathConflicts, ProcessReportsTheLayerAndTheObjectNames)
{
    // The wall step of this print lays one wall path around every slice.
    auto outline_walls = [](Layer &layer) {
        Lamvex::Test::test_walls(layer);
        for (const auto &region : layer.regions())
            for (const Surface &surface : region->slices) {
                ExtrusionPath wall(ExtrusionKind::OuterWall, 0.1, 0.45f, float(layer.height));
                wall.polyline = surface.expolygon.contour.to_polyline();
                wall.polyline.points.push_back(surface.expolygon.contour.points.front());
                region->perimeters.append(std::move(wall));
            }
    };
    struct Case
    {
        const char *name;
        ExPolygon second;
        bool no_check;
        bool conflict;
    };
    const std::vector<Case> cases = {
        {"overlapping", Lamvex::Test::rectangle_mm(4, 4, 12, 12), false, true},
        {"apart", Lamvex::Test::rectangle_mm(20, 20, 28, 28), false, false},
        {"not checked", Lamvex::Test::rectangle_mm(4, 4, 12, 12), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lamvex::Test::StackPrint sp(
            {Lamvex::Test::box_stack(5, Lamvex::Test::rectangle_mm(0, 0, 8, 8)), Lamvex::Test::box_stack(5, c.second)});
        ObjectStepFunctions steps = sp.print.object_step_functions();
        steps.make_perimeters = outline_walls;
        sp.print.set_object_step_functions(steps);
        sp.print.set_no_check(c.no_check);
        sp.print.process();
        const std::optional<PathConflict> &conflict = sp.print.path_conflict();
        ASSERT_EQ(conflict.has_value(), c.conflict);
        if (!conflict)
            continue;
        EXPECT_EQ(conflict->layer, 0);
        EXPECT_EQ(path_conflict_message(*conflict),
                  "Conflicts of G-code paths have been found at layer 1, z = 0.00 mm. Please separate the conflicted "
                  "objects farther (object1 <-> object0).");
    }
}
