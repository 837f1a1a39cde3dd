#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "PrintTestSupport.hpp"
#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/print/PrintApply.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {

constexpr double cube_mm = 10.;
constexpr size_t stub_layers = 3;

// A quarter turn about Z in place.
void turn(ModelInstance &instance) { instance.transformation.rotate(Eigen::AngleAxisd(M_PI / 2, Vector3d::UnitZ())); }

// Some painting, enough to give the painting a new stamp.
PaintingData some_painting()
{
    PaintingData data;
    data.split_roots.push_back({0, 0});
    data.bits = {true, false, false, false};
    data.states_present.set(1);
    return data;
}

// Two cubes placed apart, applied with the full defaults and processed by a
// stub slicer, with the G-code step marked done: every step has a result.
struct AppliedPrint
{
    Model model;
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    Print print;
    int cancels = 0;

    AppliedPrint()
    {
        for (int i = 0; i < 2; ++i)
            add_cube(Vector3d(40. + 30. * i, 50., 0.));
        ObjectStepFunctions f;
        f.slice = [](PrintObject &object) {
            return layers_from_stack(object, box_stack(stub_layers, rectangle_mm(-4, -4, 4, 4)));
        };
        f.make_perimeters = test_walls;
        f.make_fills = [](Layer &) {};
        print.set_object_step_functions(std::move(f));
        print.set_cancel_callback([this] { ++cancels; });
        apply_model_to_print(print, model, config);
        run();
        cancels = 0;
    }

    ModelObject *add_cube(const Vector3d &offset)
    {
        ModelObject *o = model.add_object("cube", "", TriangleMesh(its_make_cube(cube_mm, cube_mm, cube_mm)));
        if (o->instances.empty())
            o->add_instance();
        o->instances.front()->set_offset(offset);
        return o;
    }

    void run() { print.process(); }

    void finish_export()
    {
        print.set_started(psGCodeExport);
        print.set_done(psGCodeExport);
    }

    int apply() { return apply_model_to_print(print, model, config); }

    std::vector<const PrintObject *> objects() const
    {
        std::vector<const PrintObject *> out;
        for (size_t i = 0; i < print.num_objects(); ++i)
            out.push_back(print.get_object(i));
        return out;
    }
};

} // namespace

// What one change of model or settings keeps and what it sets back.
TEST(PrintApply, InvalidatesOnlyWhatAChangeReaches)
{
    struct Row
    {
        const char *name;
        std::function<void(AppliedPrint &)> change;
        int status;
        std::vector<bool> kept;        // per old object: the same print object afterwards
        std::vector<bool> sliced;      // per object afterwards: posSlice still done
        std::vector<bool> walls;       // per object afterwards: posPerimeters still done
        std::vector<bool> infill_prep; // per object afterwards: posPrepareInfill still done
        bool skirt;                    // psSkirtBrim still done
        bool cancel;                   // the cancel callback was called
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"same model and settings", [](AppliedPrint &) {},
         apply_status_unchanged, {true, true}, {true, true}, {true, true}, {true, true}, true, false},
        {"travel speed", [](AppliedPrint &p) { p.config.set_deserialize_strict("travel_speed", "123"); },
         apply_status_invalidated, {true, true}, {true, true}, {true, true}, {true, true}, true, true},
        {"layer height of one object",
         [](AppliedPrint &p) { p.model.objects[0]->config.set("layer_height", 0.3); },
         apply_status_invalidated, {true, true}, {false, true}, {false, true}, {false, true}, false, true},
        {"layer height of the print", [](AppliedPrint &p) { p.config.set_deserialize_strict("layer_height", "0.3"); },
         apply_status_invalidated, {true, true}, {false, false}, {false, false}, {false, false}, false, true},
        {"sparse density of the print",
         [](AppliedPrint &p) { p.config.set_deserialize_strict("sparse_infill_density", "40%"); },
         apply_status_invalidated, {true, true}, {true, true}, {true, true}, {false, false}, false, true},
        {"walls of one volume", [](AppliedPrint &p) { p.model.objects[1]->volumes[0]->config.set("wall_loops", 5); },
         apply_status_invalidated, {true, true}, {true, true}, {true, false}, {true, false}, false, true},
        {"instance moved in XY",
         [](AppliedPrint &p) { p.model.objects[0]->instances[0]->set_offset(Vector3d(45., 60., 0.)); },
         apply_status_invalidated, {true, true}, {true, true}, {true, true}, {true, true}, false, true},
        {"object added", [](AppliedPrint &p) { p.add_cube(Vector3d(100., 50., 0.)); },
         apply_status_invalidated, {true, true}, {true, true, false}, {true, true, false}, {true, true, false}, false,
         true},
        {"first object removed", [](AppliedPrint &p) { p.model.delete_object(size_t(0)); },
         apply_status_invalidated, {false, true}, {true}, {true}, {true}, false, true},
        {"seam painted", [](AppliedPrint &p) { p.model.objects[0]->volumes[0]->paint_seam.set(some_painting()); },
         apply_status_invalidated, {true, true}, {true, true}, {true, true}, {true, true}, true, true},
        {"colour painted", [](AppliedPrint &p) { p.model.objects[1]->volumes[0]->paint_color.set(some_painting()); },
         apply_status_invalidated, {true, false}, {true, false}, {true, false}, {true, false}, false, true},
        {"support enforcer added",
         [](AppliedPrint &p) {
             p.model.objects[0]->add_volume(TriangleMesh(its_make_cube(2, 2, 2)), VolumeKind::SupportEnforcer);
         },
         apply_status_invalidated, {true, true}, {true, true}, {true, true}, {true, true}, false, true},
        {"modifier added",
         [](AppliedPrint &p) {
             ModelVolume *v = p.model.objects[1]->add_volume(TriangleMesh(its_make_cube(2, 2, 2)),
                                                             VolumeKind::ModifierPart);
             v->config.set_key_value("sparse_infill_density", new ConfigOptionPercent(50));
         },
         apply_status_invalidated, {true, false}, {true, false}, {true, false}, {true, false}, false, true},
        {"objects swapped", [](AppliedPrint &p) { std::swap(p.model.objects[0], p.model.objects[1]); },
         apply_status_invalidated, {true, true}, {true, true}, {true, true}, {true, true}, false, true},
        {"instance rotated", [](AppliedPrint &p) { turn(*p.model.objects[1]->instances[0]); },
         apply_status_invalidated, {true, false}, {true, false}, {true, false}, {true, false}, false, true},
    };
    // clang-format on
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        AppliedPrint p;
        p.finish_export();
        const std::vector<const PrintObject *> before = p.objects();
        std::vector<size_t> layers_before;
        for (const PrintObject *o : before)
            layers_before.push_back(o->layer_count());
        row.change(p);
        EXPECT_EQ(p.apply(), row.status);
        const std::vector<const PrintObject *> after = p.objects();
        ASSERT_EQ(after.size(), row.sliced.size());
        for (size_t i = 0; i < row.kept.size(); ++i) {
            const bool kept = std::find(after.begin(), after.end(), before[i]) != after.end();
            EXPECT_EQ(kept, row.kept[i]) << "object " << i;
        }
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i]->is_step_done(posSlice), row.sliced[i]) << "object " << i;
            EXPECT_EQ(after[i]->is_step_done(posPerimeters), row.walls[i]) << "object " << i;
            EXPECT_EQ(after[i]->is_step_done(posPrepareInfill), row.infill_prep[i]) << "object " << i;
            if (row.sliced[i]) {
                EXPECT_EQ(after[i]->layer_count(), stub_layers) << "object " << i;
            }
        }
        EXPECT_EQ(p.print.is_step_done(psGCodeExport), row.status == apply_status_unchanged);
        EXPECT_EQ(p.print.is_step_done(psSkirtBrim), row.skirt);
        EXPECT_EQ(p.cancels > 0, row.cancel);
        // A second apply of the same model and settings changes nothing.
        EXPECT_EQ(p.apply(), apply_status_unchanged);
        p.run();
        for (size_t i = 0; i < p.print.num_objects(); ++i)
            EXPECT_TRUE(p.print.get_object(i)->is_step_done(posSimplifyInfillPaths)) << "object " << i;
    }
}

// Instances that differ only by an XY translation share one print object;
// a copy turned about Z gets its own.
TEST(PrintApply, GroupsInstancesByPlacement)
{
    AppliedPrint p;
    ModelObject *o = p.model.objects[0];
    o->add_instance()->set_offset(Vector3d(40., 90., 0.));
    EXPECT_EQ(p.apply(), apply_status_invalidated);
    ASSERT_EQ(p.print.num_objects(), 2u);
    const PrintObject *first = p.print.get_object(0);
    ASSERT_EQ(first->instances().size(), 2u);
    EXPECT_EQ(first->instances()[0].model_instance->id(), o->instances[0]->id());
    EXPECT_EQ(first->instances()[1].model_instance->id(), o->instances[1]->id());
    EXPECT_TRUE(first->is_step_done(posSlice)) << "a new copy reuses the object's layers";
    const Point between = first->instances()[1].shift - first->instances()[0].shift;
    EXPECT_EQ(between, Point(0, scaled(40.)));

    ModelInstance *turned = o->add_instance();
    turned->set_offset(Vector3d(100., 90., 0.));
    turn(*turned);
    p.apply();
    ASSERT_EQ(p.print.num_objects(), 3u);
    EXPECT_EQ(p.print.get_object(0)->model_object(), p.print.get_object(1)->model_object());
    size_t copies = 0;
    for (size_t i = 0; i < 2; ++i)
        copies += p.print.get_object(i)->instances().size();
    EXPECT_EQ(copies, 3u);
}

// A copy laid on its side is a print object of its own, as tall as it lies.
TEST(PrintApply, TiltedCopyHasItsOwnSize)
{
    Model model;
    ModelObject *o = model.add_object("tall", "", TriangleMesh(its_make_cube(cube_mm, cube_mm, 2 * cube_mm)));
    while (o->instances.size() < 2)
        o->add_instance();
    o->instances[1]->set_offset(Vector3d(50., 0., 0.));
    o->instances[1]->transformation.rotate(Eigen::AngleAxisd(M_PI / 2, Vector3d::UnitX()));
    Print print;
    apply_model_to_print(print, model, DynamicPrintConfig::from_full_defaults());
    ASSERT_EQ(print.num_objects(), 2u);
    std::vector<double> heights;
    for (size_t i = 0; i < 2; ++i)
        heights.push_back(double(print.get_object(i)->size()[2]) * SCALE_UNIT_MM());
    std::sort(heights.begin(), heights.end());
    EXPECT_NEAR(heights[0], cube_mm, 1e-3);
    EXPECT_NEAR(heights[1], 2 * cube_mm, 1e-3);
}

TEST(PrintApply, GroupingLeavesOutWhatIsNotPrinted)
{
    Model model;
    ModelObject *o = model.add_object("cube", "", TriangleMesh(its_make_cube(cube_mm, cube_mm, cube_mm)));
    while (o->instances.size() < 4)
        o->add_instance();
    o->instances[0]->set_offset(Vector3d(-0.0000005, 0., 0.));
    o->instances[1]->printable = false;
    o->instances[2]->print_volume_state = PrintVolumeState::PartlyOutside;
    o->instances[3]->set_offset(Vector3d(5., 0., 7.));
    const std::vector<TransformGroup> groups = group_instances_by_transform(*o);
    ASSERT_EQ(groups.size(), 2u) << "the lifted copy has its own transform";
    EXPECT_EQ(groups[0].instances.size(), 1u);
    EXPECT_EQ(groups[0].instances[0].shift, Point(0, 0)) << "shifts truncate toward zero";
    EXPECT_NEAR(double(groups[1].instances[0].shift.x), double(scaled(5.)), 1.);
    EXPECT_TRUE(transform_less(groups[0].transform, groups[1].transform));
    o->printable = false;
    EXPECT_TRUE(group_instances_by_transform(*o).empty());
}

TEST(PrintApply, WipeTowerPositionCountsOnlyOnTheCurrentPlate)
{
    PrintConfig current;
    current.wipe_tower_x.values = {10., 20.};
    DynamicPrintConfig config;
    struct Row
    {
        std::vector<double> values;
        int plate;
        bool changed;
    };
    // clang-format off
    const Row rows[] = {
        {{10., 25.}, 0, false},
        {{10., 25.}, 1, true},
        {{10.}, 1, true},
        {{10., 20.0000001}, 1, false},
        {{10., 20.}, 5, false},
    };
    // clang-format on
    for (const Row &row : rows) {
        config.set_key_value("wipe_tower_x", new ConfigOptionFloats(row.values));
        DynamicPrintConfig overrides;
        const std::vector<std::string> keys = print_settings_diff(current, config, overrides, row.plate);
        EXPECT_EQ(std::find(keys.begin(), keys.end(), "wipe_tower_x") != keys.end(), row.changed)
            << "plate " << row.plate << ", " << row.values.size() << " values";
        DynamicPrintConfig full;
        full.set_key_value("wipe_tower_x", new ConfigOptionFloats(current.wipe_tower_x.values));
        EXPECT_EQ(full_config_diff(full, config, row.plate).size(), row.changed ? 1u : 0u);
    }
}

TEST(PrintApply, ToolChangesDifferOnlyByToolChangeEntries)
{
    const CustomGCodeItem colour{5., int(CustomGCodeType::ColorChange), 1, "#FF0000", ""};
    const CustomGCodeItem tool{7., int(CustomGCodeType::ToolChange), 2, "", ""};
    EXPECT_FALSE(tool_changes_differ({colour, tool}, {tool}));
    EXPECT_TRUE(tool_changes_differ({colour}, {tool}));
    EXPECT_TRUE(custom_gcodes_differ(CustomGCodeInfo{CustomGCodeMode::NotSet, {colour, tool}},
                                     CustomGCodeInfo{CustomGCodeMode::NotSet, {tool}}));
}

TEST(PrintApply, PaintingFilamentsNeedSeveralFilaments)
{
    Model model;
    ModelObject *o = model.add_object("cube", "", TriangleMesh(its_make_cube(cube_mm, cube_mm, cube_mm)));
    PaintingData data;
    data.split_roots.push_back({0, 0});
    data.bits = {false, false, true, false};
    data.states_present.set(2);
    data.states_present.set(9);
    o->volumes[0]->paint_color.set(data);
    EXPECT_TRUE(painting_filaments(*o, 4, 1).empty());
    EXPECT_EQ(painting_filaments(*o, 6, 4), std::vector<unsigned int>{2}) << "state 9 lies beyond 6 filaments";
    EXPECT_EQ(painting_filaments(*o, 9, 9), (std::vector<unsigned int>{2, 9}));
}

// A filament's retraction override takes part in the comparison and is kept
// for the print while it overrides something.
TEST(PrintApply, FilamentRetractionOverrides)
{
    const double nil = std::nan("");
    struct Row
    {
        const char *name;
        double current;  // the print's retraction_length
        double printer;  // the new printer value
        double filament; // the filament's override (NaN: none)
        bool reported;   // retraction_length changes
        double stored;   // the override kept for the print (NaN: none)
    };
    // clang-format off
    const Row rows[] = {
        {"override differs from the print", 0.8, 0.8, 1.5, true, 1.5},
        {"override already applied", 1.5, 0.8, 1.5, false, 1.5},
        {"override equal to the printer", 0.8, 0.8, 0.8, false, nil},
        {"no override, printer changed", 0.8, 1.0, nil, true, nil},
    };
    // clang-format on
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PrintConfig current;
        current.retraction_length.values = {row.current};
        DynamicPrintConfig config;
        config.set_key_value("retraction_length", new ConfigOptionFloats({row.printer}));
        config.set_key_value("filament_retraction_length", new ConfigOptionFloatsNullable({row.filament}));
        DynamicPrintConfig overrides;
        const std::vector<std::string> keys = print_settings_diff(current, config, overrides, 0);
        EXPECT_EQ(std::find(keys.begin(), keys.end(), "retraction_length") != keys.end(), row.reported);
        const auto *stored = overrides.option<ConfigOptionFloats>("retraction_length");
        ASSERT_EQ(stored != nullptr, !std::isnan(row.stored));
        if (stored != nullptr) {
            EXPECT_EQ(stored->values, std::vector<double>{row.stored});
        }
    }
}

// Cut retraction takes a filament's override only while it is switched on.
TEST(PrintApply, CutRetractionOverrideFollowsItsSwitch)
{
    for (int on : {0, 1, 2}) {
        PrintConfig current;
        current.retraction_distances_when_cut.values = {18.};
        current.enable_long_retraction_when_cut.value = on;
        DynamicPrintConfig config;
        config.set_key_value("enable_long_retraction_when_cut", new ConfigOptionInt(on));
        config.set_key_value("retraction_distances_when_cut", new ConfigOptionFloats({18.}));
        config.set_key_value("filament_retraction_distances_when_cut", new ConfigOptionFloatsNullable({12.}));
        DynamicPrintConfig overrides;
        const std::vector<std::string> keys = print_settings_diff(current, config, overrides, 0);
        EXPECT_EQ(keys,
                  on == 2 ? std::vector<std::string>{"retraction_distances_when_cut"} : std::vector<std::string>{})
            << "switch " << on;
        EXPECT_EQ(overrides.has("retraction_distances_when_cut"), on == 2) << "switch " << on;
    }
}

// Another model (another identity) replaces every print object.
TEST(PrintApply, AnotherModelReplacesEverything)
{
    AppliedPrint p;
    const std::vector<const PrintObject *> before = p.objects();
    Model other = p.model;
    other.set_new_unique_id();
    EXPECT_EQ(apply_model_to_print(p.print, other, p.config), apply_status_invalidated);
    ASSERT_EQ(p.print.num_objects(), 2u);
    EXPECT_FALSE(p.print.get_object(0)->is_step_done(posSlice));
    EXPECT_GT(p.cancels, 0);
    EXPECT_EQ(apply_model_to_print(p.print, other, p.config), apply_status_unchanged);
}

// Custom G-code: a colour change reaches only the G-code, a tool change
// with several filaments the wipe tower too.
TEST(PrintApply, CustomGCodeReachesGCodeOrWipeTower)
{
    struct Row
    {
        CustomGCodeType type;
        bool wipe_tower; // psWipeTower still done
    };
    for (const Row &row : {Row{CustomGCodeType::ColorChange, true}, Row{CustomGCodeType::ToolChange, false}}) {
        AppliedPrint p;
        p.config.set_deserialize_strict("nozzle_diameter", "0.4,0.4");
        p.config.set_deserialize_strict("filament_diameter", "1.75,1.75");
        p.apply();
        p.run();
        p.finish_export();
        ASSERT_TRUE(p.print.is_step_done(psWipeTower));
        p.model.plate_custom_gcodes[0].gcodes.push_back(CustomGCodeItem{1., int(row.type), 2, "#00FF00", ""});
        EXPECT_EQ(p.apply(), apply_status_invalidated);
        EXPECT_FALSE(p.print.is_step_done(psGCodeExport));
        EXPECT_EQ(p.print.is_step_done(psWipeTower), row.wipe_tower) << int(row.type);
        EXPECT_TRUE(p.print.get_object(0)->is_step_done(posSlice));
    }
}

// Two parts with equal options share a region. An option both change is
// updated in place; one part alone changing splits the region, which the
// object's layers cannot follow, so the object starts again.
TEST(PrintApply, SharedRegionIsUpdatedInPlaceOrSplit)
{
    struct Row
    {
        const char *name;
        std::function<void(ModelObject &)> change;
        size_t regions;
        bool sliced;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"both parts", [](ModelObject &o) { o.config.set("wall_loops", 4); }, 1, true},
        {"one part", [](ModelObject &o) { o.volumes[1]->config.set("wall_loops", 4); }, 2, false},
    };
    // clang-format on
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        AppliedPrint p;
        ModelObject *o = p.model.objects[0];
        o->add_volume(TriangleMesh(its_make_cube(2, 2, 2)), false)->set_offset(Vector3d(20., 0., 0.));
        p.apply();
        p.run();
        ASSERT_EQ(p.print.get_object(0)->num_regions(), 1u);
        const PrintObject *before = p.print.get_object(0);
        row.change(*o);
        EXPECT_EQ(p.apply(), apply_status_invalidated);
        ASSERT_EQ(p.print.get_object(0), before);
        EXPECT_EQ(before->num_regions(), row.regions);
        EXPECT_EQ(before->is_step_done(posSlice), row.sliced);
        EXPECT_FALSE(before->is_step_done(posPerimeters));
        EXPECT_EQ(before->region(0).config().wall_loops.value, row.regions == 1 ? 4 : 2)
            << "the first part keeps the default walls when only the other changes";
    }
}

// Painted regions wait for the slicer's painting masks: a painted object
// gets the regions of its volumes and nothing more, whatever it is painted
// with.
TEST(PrintApply, PaintedObjectGetsOnlyItsVolumeRegions)
{
    AppliedPrint p;
    p.config.set_deserialize_strict("nozzle_diameter", "0.4,0.4");
    p.config.set_deserialize_strict("filament_diameter", "1.75,1.75");
    PaintingData data = some_painting();
    data.states_present.set(2);
    p.model.objects[0]->volumes[0]->paint_color.set(data);
    p.apply();
    ASSERT_EQ(painting_filaments(*p.model.objects[0], 2, 2), (std::vector<unsigned int>{1, 2}));
    EXPECT_EQ(p.print.get_object(0)->num_regions(), 1u);
}
