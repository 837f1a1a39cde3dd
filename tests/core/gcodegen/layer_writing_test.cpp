// How a height is written: its extrusions island after island, filaments
// starting with the loaded one, every entity once, the object labels that
// bracket each instance, the settings that change after the first layer, the
// slow-down over overhangs, and sequential printing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "core/gcodegen/GCodeExport.hpp"
#include "core/gcodegen/LayerExtrusions.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/print/LayerToolPlan.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "support/Files.hpp"
#include "support/Shapes.hpp"
#include "support/TempDir.hpp"
#include "support/TinyGCodeReader.hpp"

using namespace Lamvex;

namespace {

constexpr double layer_h = 0.2;
constexpr int layer_count = 6;
constexpr double object_x_mm = 100.;
constexpr double object_y_mm = 100.;
constexpr double gap_length_mm = 6.;

ExtrusionPath straight(ExtrusionKind role, const Point &a, const Point &b, float width = 0.45f)
{
    ExtrusionPath path(role, 0.4 * layer_h, width, float(layer_h));
    path.polyline.points = {a, b};
    return path;
}

// A print of hand-made layers: objects whose layers hold 10 mm square islands,
// each with a wall loop and five infill lines.
struct HandMadePrint
{
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    Print print;

    explicit HandMadePrint(const std::function<void(DynamicPrintConfig &)> &adjust = {})
    {
        if (adjust)
            adjust(config);
        print.set_full_print_config(config);
        PrintConfig print_config;
        print_config.apply(config, true);
        print.set_config(print_config);
        PrintObjectConfig object_config;
        object_config.apply(config, true);
        print.set_default_object_config(object_config);
        PrintRegionConfig region_config;
        region_config.apply(config, true);
        print.set_default_region_config(region_config);
    }

    // An object placed at (x, y) mm with one island per entry of `island_x` (its left edge, mm, object
    // coordinates). With `gap_fill` the first island also has a gap fill line, kept as the fill step keeps
    // it: in the walls' thin fills and copied into the fills. Each layer's islands lie `step` mm further
    // right than the layer's below.
    PrintObject *add_object(const std::string &name, double x, double y, int layers,
                            const std::vector<double> &island_x, bool gap_fill = false, double step = 0.)
    {
        ModelObject *mo = print.model().add_object(name, "", TriangleMesh(its_make_cube(30., 10., 2.)));
        mo->add_instance()->set_offset(Vector3d(x, y, 0.));
        PrintObject *object = print.add_object(mo);
        const coord_t side = scaled(10.);
        for (int i = 0; i < layers; ++i) {
            Layer *layer = object->add_layer(i, layer_h, layer_h * (i + 1), layer_h * (i + 0.5));
            LayerRegion *region = layer->get_region(0);
            // Walls of every island first, then the infill of every island: the order of the region lists.
            std::vector<ExtrusionEntityCollection> infills(island_x.size());
            for (size_t k = 0; k < island_x.size(); ++k) {
                const coord_t x0 = scaled(island_x[k] + step * i);
                const Polygon outline = test_shapes::square(x0, -side / 2, side);
                region->slices.emplace_back(SurfaceKind::Internal, ExPolygon(outline));
                const Polygon wall = test_shapes::square(x0 + scaled(0.2), -side / 2 + scaled(0.2), side - scaled(0.4));
                ExtrusionPath wall_path(ExtrusionKind::OuterWall, 0.4 * layer_h, 0.42f, float(layer_h));
                wall_path.polyline = wall.to_polyline();
                wall_path.polyline.points.push_back(wall.points.front());
                ExtrusionEntityCollection island;
                island.append(ExtrusionLoop(std::move(wall_path)));
                region->perimeters.append(std::move(island));
                for (int line = 0; line < 5; ++line) {
                    const coord_t y0 = -side / 2 + scaled(1.) + line * scaled(2.);
                    infills[k].append(straight(ExtrusionKind::SparseInfill, Point(x0 + scaled(0.6), y0),
                                               Point(x0 + side - scaled(0.6), y0)));
                }
            }
            layer->make_slices();
            for (ExtrusionEntityCollection &c : infills)
                region->fills.append(std::move(c));
            if (gap_fill) {
                const coord_t x0 = scaled(island_x.front());
                const ExtrusionPath gap = straight(ExtrusionKind::GapInfill, Point(x0 + scaled(2.), scaled(4.5)),
                                                   Point(x0 + scaled(2. + gap_length_mm), scaled(4.5)), 0.2f);
                region->thin_fills.append(gap);
                ExtrusionEntityCollection copy;
                copy.append(gap);
                region->fills.append(std::move(copy));
            }
        }
        return object;
    }

    std::string export_text()
    {
        TempDir dir;
        const std::string path = dir.file("out.gcode");
        export_gcode(print, path);
        return read_file(path);
    }
};

// One object at (100, 100) with two islands, left (-15..-5 mm) and right (5..15 mm).
struct TwoIslandPrint : HandMadePrint
{
    explicit TwoIslandPrint(bool gap_fill = false, const std::function<void(DynamicPrintConfig &)> &adjust = {})
        : HandMadePrint(adjust)
    {
        add_object("square", object_x_mm, object_y_mm, layer_count, {-15., 5.}, gap_fill);
    }
};

// Extruding moves per layer, as the island (0 left, 1 right) they lie in.
std::vector<std::vector<int>> islands_per_layer(const std::string &text)
{
    Testing::TinyGCodeReader reader;
    std::istringstream in(text);
    std::vector<std::vector<double>> xs;
    double last_z = -1.;
    for (std::string line; std::getline(in, line);) {
        const size_t before = reader.moves.size();
        reader.read_line(line);
        if (reader.moves.size() == before)
            continue;
        const Testing::TinyMove &m = reader.moves.back();
        if (!(m.has_xy && m.de > 0.))
            continue;
        if (std::abs(m.z - last_z) > 1e-6) {
            xs.emplace_back();
            last_z = m.z;
        }
        xs.back().push_back(m.x);
    }
    // The islands lie 10 mm apart: split each layer halfway between its extremes.
    std::vector<std::vector<int>> layers;
    for (const std::vector<double> &layer : xs) {
        const auto [lo, hi] = std::minmax_element(layer.begin(), layer.end());
        const double middle = 0.5 * (*lo + *hi);
        layers.emplace_back();
        for (double x : layer)
            layers.back().push_back(x < middle ? 0 : 1);
    }
    return layers;
}

double extruded_filament(const std::string &text)
{
    Testing::TinyGCodeReader reader;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        reader.read_line(line);
    return reader.extruded;
}

size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

} // namespace

TEST(LayerOrder, EachIslandIsFinishedBeforeTheNext)
{
    TwoIslandPrint p;
    const std::vector<std::vector<int>> layers = islands_per_layer(p.export_text());
    ASSERT_EQ(layers.size(), size_t(layer_count));
    for (size_t i = 0; i < layers.size(); ++i) {
        int switches = 0;
        for (size_t k = 1; k < layers[i].size(); ++k)
            switches += layers[i][k] != layers[i][k - 1] ? 1 : 0;
        EXPECT_EQ(switches, 1) << "layer " << i;
    }
}

// The fill step copies gap fill from the walls' thin fills into the fills;
// writing both lists printed every gap fill line twice.
TEST(LayerOrder, GapFillKeptInTwoListsIsPrintedOnce)
{
    TwoIslandPrint without(false);
    TwoIslandPrint with(true);
    const double extra = extruded_filament(with.export_text()) - extruded_filament(without.export_text());
    const double filament_area = M_PI * 1.75 * 1.75 / 4.;
    const double one_line = 0.4 * layer_h * gap_length_mm / filament_area * layer_count;
    EXPECT_NEAR(extra, one_line, 0.1 * one_line);
}

TEST(LayerOrder, IslandOfAPointPrefersTheSmallestBox)
{
    const coord_t mm = scaled(1.);
    // A frame (20 mm square with a 10 mm hole) and a 4 mm island in the hole.
    ExPolygon frame(test_shapes::square(0, 0, 20 * mm));
    Polygon hole = test_shapes::square(5 * mm, 5 * mm, 10 * mm);
    hole.reverse();
    frame.holes.push_back(hole);
    const ExPolygons islands = {frame, ExPolygon(test_shapes::square(8 * mm, 8 * mm, 4 * mm))};
    const std::vector<BoundingBox> boxes = {islands[0].contour.bounding_box(), islands[1].contour.bounding_box()};
    struct Row
    {
        Point p;
        size_t island;
    } rows[] = {
        {Point(10 * mm, 10 * mm), 1}, // inside both boxes: the small island wins
        {Point(2 * mm, 2 * mm), 0},   // on the frame
        {Point(0, 10 * mm), 0},       // on the frame's border
        {Point(6 * mm, 6 * mm), 2},   // in the hole, outside the small island: no island
        {Point(30 * mm, 0), 2},       // off every island
    };
    for (const Row &r : rows)
        EXPECT_EQ(island_of(islands, boxes, r.p), r.island) << r.p.x << "," << r.p.y;
}

TEST(LayerOrder, FilamentOrderStartsWithTheLoadedFilament)
{
    ToolPlanLayer plan(0.2);
    plan.filaments = {1, 2, 3};
    struct Row
    {
        unsigned int current;
        std::vector<unsigned int> extra; // filaments with extrusions the plan does not list
        std::vector<unsigned int> order;
    } rows[] = {
        {2, {}, {2, 3, 1}},
        {1, {}, {1, 2, 3}},
        {7, {}, {1, 2, 3}}, // not printed here: the plan's order
        {LayerToolPlan::none, {}, {1, 2, 3}},
        {3, {5, 4}, {3, 4, 5, 1, 2}},
    };
    for (const Row &r : rows) {
        ExtrusionsByFilament extrusions;
        for (unsigned int f : r.extra)
            extrusions[f];
        EXPECT_EQ(layer_filament_order(plan, extrusions, r.current), r.order) << r.current;
    }
}

TEST(LayerOrder, ObjectLabelsBracketEveryInstanceLayer)
{
    struct Row
    {
        const char *flavor;
        const char *declaration;
        const char *start;
        const char *end;
    } rows[] = {
        {"klipper",
         "EXCLUDE_OBJECT_DEFINE NAME=square_id_0_copy_0 CENTER=115,105 "
         "POLYGON=[[100,100],[130,100],[130,110],[100,110],[100,100]]\n",
         "EXCLUDE_OBJECT_START NAME=square_id_0_copy_0\n", "EXCLUDE_OBJECT_END NAME=square_id_0_copy_0\n"},
        {"marlin2", "M486 S0\nM486 Asquare_id_0_copy_0\nM486 S-1\n", "M486 S0\n", "M486 S-1\n"},
        {"reprapfirmware", "M486 S0 A\"square_id_0_copy_0\"\nM486 S-1\n", "M486 S0\n", "M486 S-1\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.flavor);
        TwoIslandPrint p(false, [&](DynamicPrintConfig &c) {
            c.set_deserialize_strict("gcode_flavor", r.flavor);
            c.set_deserialize_strict("exclude_object", "1");
            c.set_deserialize_strict("gcode_label_objects", "1");
        });
        const std::string text = p.export_text();
        const std::string executable = "; EXECUTABLE_BLOCK_START\n";
        const size_t declared = text.find(executable + r.declaration);
        ASSERT_NE(declared, std::string::npos);
        // After the declarations, one start and one end label per layer.
        const std::string body = text.substr(declared + executable.size() + std::string(r.declaration).size());
        EXPECT_EQ(count_of(body, r.start), size_t(layer_count));
        EXPECT_EQ(count_of(body, r.end), size_t(layer_count));
        EXPECT_EQ(count_of(body, "; printing object square id:0 copy 0\n"), size_t(layer_count));
        EXPECT_EQ(count_of(body, "; stop printing object square id:0 copy 0\n"), size_t(layer_count));
        // The start label is written right before the instance's first move, not before its comment.
        const size_t comment = body.find("; printing object");
        EXPECT_LT(comment, body.find(r.start));
    }
}

TEST(LayerOrder, NoLabelsWhenTheyAreOff)
{
    TwoIslandPrint p(false, [](DynamicPrintConfig &c) {
        c.set_deserialize_strict("gcode_flavor", "klipper");
        c.set_deserialize_strict("exclude_object", "0");
        c.set_deserialize_strict("gcode_label_objects", "0");
    });
    const std::string text = p.export_text();
    EXPECT_EQ(count_of(text, "EXCLUDE_OBJECT"), 0u);
    EXPECT_EQ(count_of(text, "printing object"), 0u);
}

namespace {

// Extruding moves as (object, Z): the object is 0 left of x = 100 mm, 1 right of it.
std::vector<std::pair<int, double>> extrusions_by_object(const std::string &text)
{
    Testing::TinyGCodeReader reader;
    std::istringstream in(text);
    std::vector<std::pair<int, double>> out;
    for (std::string line; std::getline(in, line);) {
        const size_t before = reader.moves.size();
        reader.read_line(line);
        if (reader.moves.size() > before && reader.moves.back().has_xy && reader.moves.back().de > 0.)
            out.emplace_back(reader.moves.back().x < 100. ? 0 : 1, reader.moves.back().z);
    }
    return out;
}

// Two one-island objects, "left" at x = 60 mm and "right" at x = 140 mm.
struct TwoObjectPrint : HandMadePrint
{
    explicit TwoObjectPrint(const char *sequence)
        : HandMadePrint([&](DynamicPrintConfig &c) {
              c.set_deserialize_strict("print_sequence", sequence);
              c.set_deserialize_strict("printing_by_object_gcode", "; next object [current_object_idx]");
              c.set_deserialize_strict("gcode_comments", "1");
          })
    {
        add_object("left", 60., object_y_mm, layer_count, {-5.});
        add_object("right", 140., object_y_mm, layer_count, {-5.});
    }
};

} // namespace

TEST(SequentialPrint, ObjectsAreWrittenOneAfterAnother)
{
    TwoObjectPrint p("by object");
    const std::string text = p.export_text();
    const std::vector<std::pair<int, double>> moves = extrusions_by_object(text);
    ASSERT_FALSE(moves.empty());
    // All of the first object, then all of the second, each from its first layer up.
    int switches = 0;
    for (size_t i = 1; i < moves.size(); ++i) {
        if (moves[i].first != moves[i - 1].first) {
            ++switches;
            EXPECT_NEAR(moves[i].second, layer_h, 1e-6) << "the next object starts on its first layer";
        } else {
            EXPECT_GE(moves[i].second, moves[i - 1].second - 1e-9) << "Z falls inside one object";
        }
    }
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(moves.front().first, 0);
    // The move to the next object, at the height of the highest layer, comes once, then the object's G-code.
    EXPECT_EQ(count_of(text, "move to origin position for next object"), 1u);
    const size_t travel = text.find("move to origin position for next object");
    EXPECT_LT(travel, text.find("; next object 1\n"));
    EXPECT_EQ(count_of(text, "; next object 1\n"), 1u);
    EXPECT_NE(text.find("; total layers count = " + std::to_string(2 * layer_count)), std::string::npos);
}

TEST(SequentialPrint, ModelOrderDecidesWhichObjectComesFirst)
{
    TwoObjectPrint p("by object");
    // The right object was given the first place.
    const_cast<ModelInstance *>(p.print.get_object(0)->instances().front().model_instance)->arrange_order = 2;
    const_cast<ModelInstance *>(p.print.get_object(1)->instances().front().model_instance)->arrange_order = 1;
    const std::vector<std::pair<int, double>> moves = extrusions_by_object(p.export_text());
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.front().first, 1);
    EXPECT_EQ(moves.back().first, 0);
}

TEST(SequentialPrint, LayerByLayerAlternatesBetweenObjects)
{
    TwoObjectPrint p("by layer");
    const std::string text = p.export_text();
    const std::vector<std::pair<int, double>> moves = extrusions_by_object(text);
    int switches = 0;
    for (size_t i = 1; i < moves.size(); ++i)
        switches += moves[i].first != moves[i - 1].first ? 1 : 0;
    EXPECT_GE(switches, layer_count);
    EXPECT_EQ(count_of(text, "move to origin position for next object"), 0u);
}

namespace {

// Feed rates (mm/min) of the extruding moves between the n-th ";LAYER_CHANGE" and the next.
std::vector<double> feedrates_on_layer(const std::string &text, size_t n, const std::string &type)
{
    Testing::TinyGCodeReader reader;
    std::istringstream in(text);
    std::vector<double> out;
    size_t layer = 0;
    bool in_type = false;
    for (std::string line; std::getline(in, line);) {
        if (line == ";LAYER_CHANGE")
            ++layer;
        if (line.rfind(";TYPE:", 0) == 0)
            in_type = line == ";TYPE:" + type;
        const size_t before = reader.moves.size();
        reader.read_line(line);
        if (layer == n && in_type && reader.moves.size() > before && reader.moves.back().has_xy &&
            reader.moves.back().de > 0.)
            out.push_back(reader.moves.back().f);
    }
    return out;
}

} // namespace

TEST(LayerSettings, LaterLayerTemperatureAndAccelerationFollowTheFirstLayer)
{
    struct Row
    {
        const char *nozzle;
        size_t second_layer_commands; // "M104 S<nozzle>" lines
    } rows[] = {{"205", 1}, {"215", 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.nozzle);
        HandMadePrint p([&](DynamicPrintConfig &c) {
            c.set_deserialize_strict("nozzle_temperature_initial_layer", "215");
            c.set_deserialize_strict("nozzle_temperature", r.nozzle);
            c.set_deserialize_strict("default_acceleration", "1000");
            c.set_deserialize_strict("initial_layer_acceleration", "300");
        });
        p.add_object("square", object_x_mm, object_y_mm, layer_count, {-5.});
        const std::string text = p.export_text();
        const size_t first = text.find(";LAYER_CHANGE");
        const size_t second = text.find(";LAYER_CHANGE", first + 1);
        const size_t third = text.find(";LAYER_CHANGE", second + 1);
        ASSERT_NE(third, std::string::npos);
        const std::string layer1 = text.substr(first, second - first);
        const std::string layer2 = text.substr(second, third - second);
        // The first layer's acceleration stays on the first layer.
        EXPECT_NE(layer1.find("M204 S300\n"), std::string::npos);
        EXPECT_EQ(text.find("M204 S300\n", second), std::string::npos);
        const std::string set = std::string("M104 S") + r.nozzle;
        EXPECT_EQ(count_of(layer2, set), r.second_layer_commands);
        // Once only: later layers keep what the second set.
        EXPECT_EQ(count_of(text.substr(third), set), 0u);
    }
}

TEST(LayerSettings, TimeLapseTemplateRunsOnEveryLayer)
{
    HandMadePrint p([](DynamicPrintConfig &c) { c.set_deserialize_strict("time_lapse_gcode", "; shot [layer_num]"); });
    p.add_object("square", object_x_mm, object_y_mm, layer_count, {-5.});
    const std::string text = p.export_text();
    for (int k = 0; k < layer_count; ++k)
        EXPECT_EQ(count_of(text, "; shot " + std::to_string(k) + "\n"), 1u) << k;
}

TEST(LayerSettings, WallsOverAnOverhangSlowDown)
{
    struct Row
    {
        const char *enabled;
        bool slower;
    } rows[] = {{"1", true}, {"0", false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.enabled);
        HandMadePrint p([&](DynamicPrintConfig &c) {
            c.set_deserialize_strict("enable_overhang_speed", r.enabled);
            c.set_deserialize_strict("outer_wall_speed", "100");
            c.set_deserialize_strict("overhang_4_4_speed", "10");
            c.set_deserialize_strict("overhang_3_4_speed", "10");
        });
        // The second layer's square stands half beside the first's.
        p.add_object("square", object_x_mm, object_y_mm, 2, {-5.}, false, 5.);
        const std::string text = p.export_text();
        const std::vector<double> f = feedrates_on_layer(text, 2, "Outer wall");
        ASSERT_FALSE(f.empty());
        const auto [lo, hi] = std::minmax_element(f.begin(), f.end());
        if (r.slower)
            EXPECT_LT(*lo, 0.75 * *hi);
        else
            EXPECT_DOUBLE_EQ(*lo, *hi);
    }
}

// Spiral mode made every layer climb, the bottom shells with their infill too,
// and dropped those layers' travels and retractions.
TEST(LayerSettings, SpiralModeClimbsOnlyAboveTheBottomShells)
{
    constexpr int bottom_layers = 3;
    HandMadePrint p([](DynamicPrintConfig &c) {
        c.set_deserialize_strict("spiral_mode", "1");
        c.set_deserialize_strict("bottom_shell_layers", std::to_string(bottom_layers));
    });
    PrintObject *object = p.add_object("vase", object_x_mm, object_y_mm, layer_count, {-5.});
    // Above the bottom shells a vase layer is its wall alone.
    for (int i = bottom_layers; i < layer_count; ++i)
        object->get_layer(size_t(i))->get_region(0)->fills.clear();
    const std::string text = p.export_text();
    Testing::TinyGCodeReader reader;
    std::istringstream in(text);
    std::map<int, std::set<long>> z_um_by_layer; // heights (µm) of extruding moves per layer
    int layer = -1;
    for (std::string line; std::getline(in, line);) {
        if (line == ";LAYER_CHANGE")
            ++layer;
        const size_t before = reader.moves.size();
        reader.read_line(line);
        if (layer >= 0 && reader.moves.size() > before && reader.moves.back().has_xy && reader.moves.back().de > 0.)
            z_um_by_layer[layer].insert(std::lround(reader.moves.back().z * 1000.));
    }
    // The last spiral layer is followed by a flat one that finishes the rim.
    ASSERT_EQ(z_um_by_layer.size(), size_t(layer_count + 1));
    for (const auto &[index, heights] : z_um_by_layer) {
        if (index < bottom_layers || index == layer_count)
            EXPECT_EQ(heights.size(), 1u) << "flat layer " << index;
        else
            EXPECT_GT(heights.size(), 2u) << "spiral layer " << index;
    }
}

TEST(LayerSettings, PlateEventsAreWrittenBeforeTheirLayer)
{
    HandMadePrint p([](DynamicPrintConfig &c) { c.set_deserialize_strict("machine_pause_gcode", "M601"); });
    CustomGCodeItem pause;
    pause.type = int(CustomGCodeType::PausePrint);
    pause.print_z = 0.6; // the third layer's top
    p.print.model().plate_custom_gcodes[p.print.model().curr_plate_index].gcodes = {pause};
    p.add_object("square", object_x_mm, object_y_mm, layer_count, {-5.});
    const std::string text = p.export_text();
    ASSERT_EQ(count_of(text, "\nM601\n"), 1u);
    const size_t at = text.find("\nM601\n");
    size_t layer_changes = 0;
    for (size_t k = text.find(";LAYER_CHANGE"); k < at; k = text.find(";LAYER_CHANGE", k + 1))
        ++layer_changes;
    EXPECT_EQ(layer_changes, 3u);
    // Before anything of that layer is extruded.
    EXPECT_LT(at, text.find(";TYPE:Outer wall", text.rfind(";LAYER_CHANGE", at)));
}

TEST(SequentialPrint, LayerByLayerInstanceOrder)
{
    // Three one-island objects on a line, listed left, right, middle.
    struct Row
    {
        const char *print_order;
        std::vector<int> arrange_order; // per object, in list order
        std::vector<int> expected;      // objects by their x place (0 left, 1 middle, 2 right), first layer
    } rows[] = {
        // By default the nozzle goes along the shortest path: left, middle, right (or back).
        {"default", {1, 2, 3}, {0, 1, 2}},
        // As the object list says, by the model's order numbers.
        {"as_obj_list", {1, 2, 3}, {0, 2, 1}},
        {"as_obj_list", {3, 1, 2}, {2, 1, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.print_order);
        HandMadePrint p([&](DynamicPrintConfig &c) { c.set_deserialize_strict("print_order", r.print_order); });
        const double xs[] = {30., 170., 100.};
        for (int k = 0; k < 3; ++k) {
            PrintObject *object = p.add_object("o" + std::to_string(k), xs[k], object_y_mm, 1, {-5.});
            const_cast<ModelInstance *>(object->instances().front().model_instance)->arrange_order =
                r.arrange_order[size_t(k)];
        }
        Testing::TinyGCodeReader reader;
        std::istringstream in(p.export_text());
        std::vector<int> visited;
        for (std::string line; std::getline(in, line);) {
            const size_t before = reader.moves.size();
            reader.read_line(line);
            if (reader.moves.size() == before || !(reader.moves.back().has_xy && reader.moves.back().de > 0.))
                continue;
            const double x = reader.moves.back().x;
            const int place = x < 70. ? 0 : x < 140. ? 1 : 2;
            if (visited.empty() || visited.back() != place)
                visited.push_back(place);
        }
        std::vector<int> expected = r.expected;
        // The shortest path may run either way.
        if (std::string(r.print_order) == "default" && !visited.empty() && visited.front() == 2)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(visited, expected);
    }
}
