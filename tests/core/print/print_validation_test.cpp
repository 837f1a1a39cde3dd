#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/mesh/TriangleMesh.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintValidation.hpp"
#include "core/slicing/Flow.hpp"
#include "support/GeosOracle.hpp"

using namespace Lamvex;

namespace {

// A box standing on the bed, centred at (x, y) in mm, with its copies.
struct Box
{
    double x = 100.;
    double y = 100.;
    double size = 20.;
    double height = 20.;
    std::vector<Vector2d> more_copies;
    // Only a support enforcer: nothing of the box prints.
    bool modifier_only = false;
    // A support enforcer beside the box's own part.
    bool with_enforcer = false;
    // Pairs of Z and layer height; empty for the plain layering.
    std::vector<double> layer_profile;
    // One region per value, with that many walls; empty for one default region.
    std::vector<int> region_wall_loops;
    // Turn of the first copy about Z (radians).
    double rotation = 0.;
};

Box box_at(double x, double y, double size, double height)
{
    Box b;
    b.x = x;
    b.y = y;
    b.size = size;
    b.height = height;
    return b;
}

// What a print is built from: settings that every rule reads at sane values
// (a 200 mm bed, one 0.4 mm nozzle, 1.75 mm filament, 0.2 mm layers) and one
// box in the middle of the bed.
struct PlateSetup
{
    PrintConfig print;
    PrintObjectConfig object;
    PrintRegionConfig region;
    std::vector<Box> boxes{Box()};
    PrintValidationContext context;

    PlateSetup()
    {
        print.printable_area.values = {Vector2d(0, 0), Vector2d(200, 0), Vector2d(200, 200), Vector2d(0, 200)};
        print.bed_exclude_area.values.clear();
        print.printable_height.value = 250;
        print.nozzle_diameter.values = {0.4};
        print.filament_diameter.values = {1.75};
        print.initial_layer_print_height.value = 0.2;
        print.initial_layer_line_width = ConfigOptionFloatOrPercent(0.5, false);
        print.print_sequence.value = psByLayer;
        print.use_relative_e_distances.value = true;
        print.gcode_flavor.value = gcfMarlinFirmware;
        print.before_layer_change_gcode.value = "";
        print.layer_change_gcode.value = "; next layer\nG92 E0 ; reset\n";
        print.enable_prime_tower.value = false;
        print.timelapse_type.value = tlTraditional;
        print.spiral_mode.value = false;
        print.skirt_loops.value = 0;
        print.nozzle_height.value = 4;
        print.extruder_clearance_radius.value = 40;
        print.extruder_clearance_height_to_lid.value = 120;
        print.extruder_clearance_height_to_rod.value = 40;
        print.machine_max_acceleration_extruding.values = {100000};
        print.machine_max_acceleration_travel.values = {100000};
        print.machine_max_jerk_x.values = {1000};
        print.machine_max_jerk_y.values = {1000};
        print.machine_max_junction_deviation.values = {1};
        print.filament_shrink.values = {100};
        print.filament_shrinkage_compensation_z.values = {100};
        object.layer_height.value = 0.2;
        object.line_width = ConfigOptionFloatOrPercent(0.42, false);
        object.support_line_width = ConfigOptionFloatOrPercent(0.42, false);
        object.enable_support.value = false;
        object.enforce_support_layers.value = 0;
        object.raft_layers.value = 0;
        object.brim_type.value = btNoBrim;
        for (ConfigOptionFloatOrPercent *w :
             {&region.inner_wall_line_width, &region.outer_wall_line_width, &region.sparse_infill_line_width,
              &region.internal_solid_infill_line_width, &region.top_surface_line_width, &region.skin_infill_line_width,
              &region.skeleton_infill_line_width})
            *w = ConfigOptionFloatOrPercent(0.45, false);
        region.wall_loops.value = 2;
        region.wall_filament.value = 1;
        region.sparse_infill_filament.value = 1;
        region.solid_infill_filament.value = 1;
        region.precise_outer_wall.value = false;
    }
};

class BuiltPrint
{
public:
    explicit BuiltPrint(const PlateSetup &setup)
    {
        print.set_config(setup.print);
        print.set_default_object_config(setup.object);
        print.set_default_region_config(setup.region);
        for (size_t i = 0; i < setup.boxes.size(); ++i) {
            const Box &b = setup.boxes[i];
            ModelObject *mo = print.model().add_object("box" + std::to_string(i), "",
                                                       TriangleMesh(its_make_cube(b.size, b.size, b.height)));
            mo->center_around_origin();
            if (b.modifier_only)
                mo->volumes.front()->set_type(VolumeKind::SupportEnforcer);
            if (b.with_enforcer)
                mo->add_volume(TriangleMesh(its_make_cube(2, 2, 2)), VolumeKind::SupportEnforcer);
            if (!b.layer_profile.empty())
                mo->layer_height_profile.set(b.layer_profile);
            if (mo->instances.empty())
                mo->add_instance();
            Affine3d placement = Affine3d::Identity();
            placement.translate(Vector3d(b.x, b.y, b.height / 2));
            placement.rotate(Eigen::AngleAxisd(b.rotation, Vector3d::UnitZ()));
            mo->instances.front()->transformation = placement;
            for (const Vector2d &c : b.more_copies)
                mo->add_instance()->set_offset(Vector3d(c.x(), c.y(), b.height / 2));
            std::vector<PrintRegionConfig> regions;
            for (int loops : b.region_wall_loops) {
                regions.push_back(setup.region);
                regions.back().wall_loops.value = loops;
            }
            print.add_object(mo, regions);
        }
    }
    const ModelObject *model_object(size_t idx) const { return print.model().objects[idx]; }

    Print print;
};

struct Row
{
    const char *name;
    std::function<void(PlateSetup &)> change;
    // Part of the expected message; empty for a print that passes.
    std::string message;
    std::string opt_key;
    ValidationIssueKind kind = ValidationIssueKind::General;
};

std::vector<Row> rows()
{
    using K = ValidationIssueKind;
    // clang-format off
    return {
        {"valid simple print", [](PlateSetup &) {}, "", "", K::General},
        {"object outside the bed", [](PlateSetup &s) { s.boxes[0].x = 300; },
         "box0 lies outside the printable area of the plate.", "printable_area", K::General},
        {"object partly outside the bed", [](PlateSetup &s) { s.boxes[0].x = 195; },
         "box0 lies partly outside the printable area of the plate.", "printable_area", K::General},
        {"object at the bed's edge", [](PlateSetup &s) { s.boxes[0].x = 190; }, "", "", K::General},
        {"plate origin moves the bed", [](PlateSetup &s) { s.boxes[0].x = 300; s.context.plate_origin = Vector2d(250, 0); },
         "", "", K::General},
        {"sequential clearance", [](PlateSetup &s) {
             s.print.print_sequence.value = psByObject;
             s.boxes = {box_at(50, 50, 20, 20), box_at(72, 50, 20, 20)};
         }, "box1 is too close to others, and collisions may be caused.", "", K::SequentialCollision},
        {"sequential objects far apart", [](PlateSetup &s) {
             s.print.print_sequence.value = psByObject;
             s.boxes = {box_at(30, 30, 20, 20), box_at(150, 150, 20, 20)};
         }, "", "", K::General},
        {"sequential object too tall", [](PlateSetup &s) {
             s.print.print_sequence.value = psByObject;
             s.boxes = {box_at(30, 30, 20, 130), box_at(150, 150, 20, 20)};
         }, "box0 is too tall, and collisions will be caused.", "", K::SequentialCollision},
        {"by-layer footprint in an exclusion area", [](PlateSetup &s) {
             s.print.bed_exclude_area.values = {Vector2d(0, 0), Vector2d(50, 0), Vector2d(50, 50), Vector2d(0, 50)};
             s.boxes[0].x = 40; s.boxes[0].y = 40;
         }, "box0 is too close to exclusion area, there may be collisions when printing.", "", K::LayeredCollision},
        {"object above the build height", [](PlateSetup &s) { s.boxes[0].height = 260; },
         "The object box0 exceeds the maximum build volume height.", "", K::General},
        {"layer height above nozzle", [](PlateSetup &s) { s.object.layer_height.value = 0.5; },
         "Layer height cannot exceed nozzle diameter.", "layer_height", K::General},
        {"first layer height above nozzle", [](PlateSetup &s) { s.print.initial_layer_print_height.value = 0.45; },
         "Layer height cannot exceed nozzle diameter.", "initial_layer_print_height", K::General},
        {"zero filament diameter", [](PlateSetup &s) { s.print.filament_diameter.values = {0.}; },
         "Filament 1: the filament diameter must be greater than zero.", "filament_diameter", K::General},
        {"negative filament diameter", [](PlateSetup &s) { s.print.filament_diameter.values = {-1.75}; },
         "the filament diameter must be greater than zero.", "filament_diameter", K::General},
        {"zero nozzle diameter", [](PlateSetup &s) { s.print.nozzle_diameter.values = {0.}; },
         "Filament 1: the nozzle diameter must be greater than zero.", "nozzle_diameter", K::General},
        {"zero layer height", [](PlateSetup &s) { s.object.layer_height.value = 0.; },
         "Layer height must be greater than zero.", "layer_height", K::General},
        {"zero first layer height", [](PlateSetup &s) { s.print.initial_layer_print_height.value = 0.; },
         "The first layer height must be greater than zero.", "initial_layer_print_height", K::General},
        {"zero first layer height refused before the skirt clearance uses it", [](PlateSetup &s) {
             s.print.initial_layer_print_height.value = 0.;
             s.print.print_sequence.value = psByObject;
             s.print.skirt_loops.value = 2;
             s.print.skirt_type.value = stPerObject;
         }, "The first layer height must be greater than zero.", "initial_layer_print_height", K::General},
        {"layer height not a number", [](PlateSetup &s) { s.object.layer_height.value = std::nan(""); },
         "Layer height must be greater than zero.", "layer_height", K::General},
        {"negative line width", [](PlateSetup &s) {
             s.region.outer_wall_line_width = ConfigOptionFloatOrPercent(-0.4, false);
         }, "Line width must not be negative.", "outer_wall_line_width", K::General},
        {"zero line width is the automatic width", [](PlateSetup &s) {
             s.object.line_width = ConfigOptionFloatOrPercent(0., false);
             s.region.inner_wall_line_width = ConfigOptionFloatOrPercent(0., false);
         }, "", "", K::General},
        {"line width below the layer height", [](PlateSetup &s) {
             s.region.sparse_infill_line_width = ConfigOptionFloatOrPercent(0.15, false);
         }, "Too small line width", "sparse_infill_line_width", K::General},
        {"line width far above the nozzle", [](PlateSetup &s) {
             s.region.top_surface_line_width = ConfigOptionFloatOrPercent(600, true);
         }, "Too large line width", "top_surface_line_width", K::General},
        {"first bad width in the listed order wins", [](PlateSetup &s) {
             s.region.skin_infill_line_width = ConfigOptionFloatOrPercent(0.1, false);
             s.region.inner_wall_line_width = ConfigOptionFloatOrPercent(0.1, false);
         }, "Too small line width", "inner_wall_line_width", K::General},
        {"needed prime tower is refused", [](PlateSetup &s) {
             s.print.enable_prime_tower.value = true;
             s.print.nozzle_diameter.values = {0.4, 0.4};
             s.print.filament_diameter.values = {1.75, 1.75};
             s.region.sparse_infill_filament.value = 2;
         }, "cannot build one yet", "enable_prime_tower", K::General},
        {"prime tower on with one used filament", [](PlateSetup &s) {
             s.print.enable_prime_tower.value = true;
             s.print.nozzle_diameter.values = {0.4, 0.4};
             s.print.filament_diameter.values = {1.75, 1.75};
         }, "", "", K::General},
        {"G92 E0 with absolute extrusion", [](PlateSetup &s) { s.print.use_relative_e_distances.value = false; },
         "\"G92 E0\" was found in layer_gcode", "layer_change_gcode", K::General},
        {"relative extrusion without G92 E0", [](PlateSetup &s) { s.print.layer_change_gcode.value = "G92 E1"; },
         "Relative extruder addressing requires resetting", "before_layer_change_gcode", K::General},
        {"spiral vase with two copies by layer", [](PlateSetup &s) {
             s.print.spiral_mode.value = true;
             s.boxes[0].more_copies = {Vector2d(150, 150)};
         }, "Please select \"By object\" print sequence", "spiral_mode", K::General},
        {"organic supports with variable layer height", [](PlateSetup &s) {
             s.object.enable_support.value = true;
             s.object.support_type.value = stTreeAuto;
             s.object.support_style.value = smsTreeOrganic;
             s.object.tree_support_branch_diameter_organic.value = 2;
             s.object.tree_support_tip_diameter.value = 0.8;
             s.boxes[0].layer_profile = {0, 0.2, 10, 0.1, 20, 0.3};
         }, "Variable layer height is not supported with Organic supports.", "", K::General},
        {"organic supports with the plain layering", [](PlateSetup &s) {
             s.object.enable_support.value = true;
             s.object.support_type.value = stTreeAuto;
             s.object.support_style.value = smsTreeOrganic;
             s.object.tree_support_branch_diameter_organic.value = 2;
             s.object.tree_support_tip_diameter.value = 0.8;
             s.boxes[0].layer_profile = {0, 0.2, 20, 0.2};
         }, "", "", K::General},
        {"organic branches thinner than two support lines", [](PlateSetup &s) {
             s.object.enable_support.value = true;
             s.object.support_type.value = stTree;
             s.object.support_style.value = smsTreeOrganic;
             s.object.tree_support_branch_diameter_organic.value = 0.5;
         }, "Organic support branch diameter must not be smaller than 2x support material extrusion width.",
         "tree_support_branch_diameter_organic", K::General},
        {"object too tall once shrinkage is compensated", [](PlateSetup &s) {
             s.print.filament_shrinkage_compensation_z.values = {90};
             s.boxes[0].height = 240;
         }, "While the object box0 itself fits the build volume, it exceeds the maximum build volume height because "
            "of material shrinkage compensation.", "", K::General},
        {"spiral vase over regions with different walls", [](PlateSetup &s) {
             s.print.spiral_mode.value = true;
             s.boxes[0].region_wall_loops = {1, 3};
         }, "The spiral vase mode does not work when an object contains more than one materials.", "spiral_mode",
         K::General},
        {"spiral vase over regions with the same walls", [](PlateSetup &s) {
             s.print.spiral_mode.value = true;
             s.boxes[0].region_wall_loops = {1, 1};
         }, "", "", K::General},
        {"prime tower with absolute extrusion", [](PlateSetup &s) {
             s.print.enable_prime_tower.value = true;
             s.print.nozzle_diameter.values = {0.4, 0.4};
             s.print.filament_diameter.values = {1.75, 1.75};
             s.region.sparse_infill_filament.value = 2;
             s.print.use_relative_e_distances.value = false;
         }, "The Wipe Tower is currently only supported with the relative extruder addressing", "", K::General},
        {"no extrusions", [](PlateSetup &s) {
             s.region.wall_loops.value = 0;
             s.region.sparse_infill_density.value = 0;
             s.region.top_shell_layers.value = 0;
             s.region.bottom_shell_layers.value = 0;
             s.boxes[0].modifier_only = true;
         }, "No extrusions under current settings.", "", K::General},
    };
    // clang-format on
}

} // namespace

TEST(PrintValidation, TableOfChecks)
{
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        PlateSetup setup;
        row.change(setup);
        BuiltPrint built(setup);
        ValidationIssue warning;
        const ValidationIssue result = validate_print(built.print, setup.context, &warning);
        if (row.message.empty()) {
            EXPECT_TRUE(result.empty()) << result.message;
            continue;
        }
        EXPECT_NE(result.message.find(row.message), std::string::npos) << result.message;
        EXPECT_EQ(result.opt_key, row.opt_key);
        EXPECT_EQ(int(result.kind), int(row.kind));
    }
}

TEST(PrintValidation, EmptyPrintIsValid)
{
    Print print;
    EXPECT_TRUE(validate_print(print).empty());
}

TEST(PrintValidation, IssueNamesTheObjectConcerned)
{
    PlateSetup setup;
    setup.boxes = {Box(), box_at(40, 40, 20, 20)};
    setup.boxes[1].x = 400;
    BuiltPrint outside(setup);
    EXPECT_EQ(validate_print(outside.print).object, outside.model_object(1));

    PlateSetup layer;
    layer.object.layer_height.value = 0.6;
    BuiltPrint too_thick(layer);
    EXPECT_EQ(validate_print(too_thick.print).object, too_thick.print.get_object(0));
}

TEST(PrintValidation, SequentialClearanceNamesEveryCollisionAndOrdersThePrint)
{
    PlateSetup setup;
    setup.print.print_sequence.value = psByObject;
    setup.boxes = {box_at(50, 50, 20, 20), box_at(72, 50, 20, 20), box_at(94, 50, 20, 20)};
    BuiltPrint built(setup);
    Polygons collisions;
    std::vector<HeightOutline> heights;
    const ValidationIssue result = check_sequential_clearance(built.print, setup.context, &collisions, &heights);
    EXPECT_EQ(result.message, "box1 is too close to others, and collisions may be caused.\n"
                              "box2 is too close to others, and collisions may be caused.");
    EXPECT_EQ(result.object, nullptr);
    EXPECT_EQ(collisions.size(), 3u);
    EXPECT_TRUE(heights.empty());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(built.model_object(i)->instances.front()->arrange_order, int(i + 1));
}

TEST(PrintValidation, SequentialClearanceDistanceFollowsTheClearanceRadius)
{
    // Objects lower than the nozzle only keep 2 mm apart, less the outline
    // slack on both sides; taller ones keep the clearance radius.
    for (const double gap : {3.7, 3.9}) {
        PlateSetup setup;
        setup.print.print_sequence.value = psByObject;
        setup.boxes = {box_at(50, 50, 20, 3), box_at(70 + gap, 50, 20, 3)};
        BuiltPrint built(setup);
        const ValidationIssue result = validate_print(built.print, setup.context);
        EXPECT_EQ(result.empty(), gap > 2 * (2 - clearance_outline_slack_mm)) << "gap " << gap;
    }
    PlateSetup tall;
    tall.print.print_sequence.value = psByObject;
    tall.boxes = {box_at(50, 50, 20, 20), box_at(100, 50, 20, 20)};
    BuiltPrint built(tall);
    EXPECT_FALSE(validate_print(built.print, tall.context).empty());
}

TEST(PrintValidation, SequentialRodHeightOnlyWhenALaterObjectSharesTheRow)
{
    // Taller than the rod, lower than the lid: fine unless a later object
    // lies in the same band of Y.
    for (const bool same_row : {false, true}) {
        PlateSetup setup;
        setup.print.print_sequence.value = psByObject;
        setup.boxes = {box_at(30, 30, 20, 60), box_at(150, same_row ? 30. : 150., 20, 20)};
        BuiltPrint built(setup);
        std::vector<HeightOutline> heights;
        const ValidationIssue result = check_sequential_clearance(built.print, setup.context, nullptr, &heights);
        EXPECT_EQ(result.empty(), !same_row) << result.message;
        if (same_row) {
            ASSERT_EQ(heights.size(), 1u);
            EXPECT_FLOAT_EQ(heights.front().height_mm, 40.f);
        }
    }
}

TEST(PrintValidation, ByLayerOverlapOnlyWarns)
{
    PlateSetup setup;
    setup.boxes = {box_at(50, 50, 20, 20), box_at(60, 50, 20, 20)};
    BuiltPrint built(setup);
    ValidationIssue warning;
    EXPECT_TRUE(validate_print(built.print, setup.context, &warning).empty());
    EXPECT_EQ(warning.message, "box1 is too close to others, there may be collisions when printing.\n");
    EXPECT_EQ(warning.object, built.model_object(1));
}

TEST(PrintValidation, WarningsDoNotStopValidation)
{
    PlateSetup setup;
    setup.print.nozzle_diameter.values = {0.4, 0.4};
    setup.print.filament_diameter.values = {1.75, 1.75};
    setup.print.filament_shrink.values = {100, 99.5};
    setup.region.sparse_infill_filament.value = 2;
    BuiltPrint built(setup);
    ValidationIssue warning;
    EXPECT_TRUE(validate_print(built.print, setup.context, &warning).empty());
    EXPECT_NE(warning.message.find("Filament shrinkage will not be used"), std::string::npos);
    EXPECT_EQ(shrinkage_scale(built.print), Vector3d(1, 1, 1));
}

TEST(PrintValidation, UsedFilaments)
{
    PlateSetup setup;
    setup.print.nozzle_diameter.values = {0.4, 0.4, 0.4, 0.4};
    setup.print.filament_diameter.values = {1.75, 1.75, 1.75, 1.75};
    setup.region.sparse_infill_filament.value = 3;
    // Beyond the four filaments: the first.
    setup.region.solid_infill_filament.value = 9;
    BuiltPrint built(setup);
    EXPECT_EQ(print_extruders(built.print), (std::vector<unsigned int>{0, 2}));
    EXPECT_TRUE(print_support_filaments(built.print).empty());

    // Support with the default filament prints with every object filament.
    setup.object.enable_support.value = true;
    setup.object.support_filament.value = 0;
    setup.object.support_interface_filament.value = 4;
    BuiltPrint supported(setup);
    EXPECT_EQ(print_support_filaments(supported.print), (std::vector<unsigned int>{0, 2, 3}));
}

TEST(PrintValidation, WipeTowerUse)
{
    PlateSetup setup;
    setup.print.enable_prime_tower.value = true;
    BuiltPrint one(setup);
    EXPECT_FALSE(print_uses_wipe_tower(one.print));
    setup.print.timelapse_type.value = tlSmooth;
    BuiltPrint smooth(setup);
    EXPECT_TRUE(print_uses_wipe_tower(smooth.print));
    EXPECT_TRUE(print_needs_wipe_tower(smooth.print));
}

TEST(PrintValidation, ResultCodesOfTheCommandLine)
{
    using K = ValidationIssueKind;
    EXPECT_EQ(validation_result_code(K::General), -51);
    EXPECT_EQ(validation_result_code(K::FilamentBedType), -61);
    EXPECT_EQ(validation_result_code(K::FilamentTemperature), -62);
    EXPECT_EQ(validation_result_code(K::SequentialCollision), -63);
    EXPECT_EQ(validation_result_code(K::LayeredCollision), -64);
    EXPECT_EQ(validation_result_code(K::NoCheckPass), -51);
}

TEST(PrintValidation, BedTypeRefusesAFilamentWithoutTemperature)
{
    PlateSetup setup;
    setup.context.dvk_printer = true;
    setup.print.curr_bed_type.value = btPC;
    setup.print.nozzle_diameter.values = {0.4, 0.4};
    setup.print.filament_diameter.values = {1.75, 1.75};
    setup.region.sparse_infill_filament.value = 2;
    setup.print.cool_plate_temp.values = {60, 0};
    BuiltPrint built(setup);
    const ValidationIssue result = validate_print(built.print, setup.context);
    EXPECT_EQ(result.kind, ValidationIssueKind::FilamentBedType);
    EXPECT_EQ(result.message, "Plate 1: Cool Plate does not support filament 2\n");
    EXPECT_EQ(result.params, (std::vector<std::string>{"1", "Cool Plate", "2"}));
}

TEST(PrintValidation, MotionLimitWarnings)
{
    struct Case
    {
        const char *name;
        std::function<void(PlateSetup &)> change;
        std::string message_start;
        std::string opt_key;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"jerk of 1 wins over a jerk above the limit", [](PlateSetup &s) {
             s.object.default_jerk.values = {2000};
             s.object.outer_wall_jerk.values = {1};
             s.object.default_acceleration.values = {500000};
         }, "Setting the jerk speed too low", "outer_wall_jerk"},
        {"first jerk above the machine's", [](PlateSetup &s) {
             s.object.default_jerk.values = {10};
             s.object.outer_wall_jerk.values = {10};
             s.object.inner_wall_jerk.values = {2000};
             s.object.infill_jerk.values = {2000};
         }, "The jerk setting exceeds the printer's maximum jerk", "inner_wall_jerk"},
        {"acceleration replaces the junction deviation", [](PlateSetup &s) {
             s.object.default_jerk.values = {0};
             s.object.default_junction_deviation.values = {5};
             s.object.default_acceleration.values = {1000};
             s.object.outer_wall_acceleration.values = {200000};
         }, "The acceleration setting exceeds", "outer_wall_acceleration"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlateSetup setup;
        c.change(setup);
        BuiltPrint built(setup);
        ValidationIssue warning;
        EXPECT_TRUE(validate_print(built.print, setup.context, &warning).empty());
        EXPECT_EQ(warning.message.rfind(c.message_start, 0), 0u) << warning.message;
        EXPECT_EQ(warning.opt_key, c.opt_key);
    }
}

TEST(PrintValidation, SkirtClearanceExtension)
{
    // Two loops of a 0.5 mm first-layer line 3 mm from objects lower than the
    // nozzle: one spacing plus one width, plus the distance.
    PlateSetup setup;
    setup.print.skirt_loops.value = 2;
    setup.print.skirt_type.value = stPerObject;
    setup.print.skirt_distance.value = 3;
    setup.boxes[0].height = 3;
    BuiltPrint built(setup);
    const float spacing = Flow::spacing_from_width(0.5f, 0.2f);
    const auto [width, extension] = skirt_clearance_extension(built.print, 0.f);
    EXPECT_FLOAT_EQ(width, spacing + 0.5f);
    EXPECT_FLOAT_EQ(extension, spacing + 0.5f + 3.f);
    EXPECT_TRUE(objects_below_nozzle_height(built.print));

    setup.print.skirt_type.value = stCombined;
    BuiltPrint combined(setup);
    EXPECT_EQ(skirt_clearance_extension(combined.print, 0.f), std::make_pair(0.f, 0.f));
}

TEST(PrintValidation, LastLayerAboveTheBuildHeight)
{
    // Only the last layer's top reaches over the printable height, by more
    // than the tolerance: the two-sentence message; within it: valid.
    for (const double top : {250.05, 250.00005}) {
        PlateSetup setup;
        BuiltPrint built(setup);
        built.print.get_object(0)->add_layer(0, 0.2, top, top - 0.1);
        const ValidationIssue result = validate_print(built.print, setup.context);
        if (top > 250.0001)
            EXPECT_EQ(result.message, "While the object box0 itself fits the build volume, its last layer exceeds the "
                                      "maximum build volume height. You might want to reduce the size of your model or "
                                      "change current print settings and retry.");
        else
            EXPECT_TRUE(result.empty()) << result.message;
    }
}

TEST(PrintValidation, SupportEnforcerWithoutSupportWarns)
{
    PlateSetup setup;
    setup.boxes[0].with_enforcer = true;
    BuiltPrint built(setup);
    ValidationIssue warning;
    EXPECT_TRUE(validate_print(built.print, setup.context, &warning).empty());
    EXPECT_EQ(warning.message, "Support enforcers are used but support is not enabled. Please enable support.");
    EXPECT_EQ(warning.object, built.print.get_object(0));
}

TEST(PrintValidation, PrimeTowerNeedsEqualLayerHeights)
{
    PlateSetup setup;
    setup.print.enable_prime_tower.value = true;
    setup.print.nozzle_diameter.values = {0.4, 0.4};
    setup.print.filament_diameter.values = {1.75, 1.75};
    setup.region.sparse_infill_filament.value = 2;
    setup.boxes = {box_at(50, 50, 20, 20), box_at(150, 150, 20, 20)};
    BuiltPrint built(setup);
    PrintObjectConfig thinner = setup.object;
    thinner.layer_height.value = 0.1;
    built.print.get_object(1)->set_config(thinner);
    const ValidationIssue result = validate_print(built.print, setup.context);
    EXPECT_EQ(result.message, "The prime tower requires that all objects have the same layer heights.");
    EXPECT_EQ(result.object, built.print.get_object(1));
}

TEST(PrintValidation, ToolChangesOfTheCustomGCodeCountOnlyForExistingFilaments)
{
    PlateSetup setup;
    setup.print.filament_colour.values = {"#FF0000", "#00FF00", "#0000FF", "#FFFFFF"};
    BuiltPrint built(setup);
    CustomGCodeInfo &info = built.print.model().plate_custom_gcodes[built.print.model().curr_plate_index];
    info.gcodes.push_back(CustomGCodeItem{5., int(CustomGCodeType::ToolChange), 3, "", ""});
    info.gcodes.push_back(CustomGCodeItem{6., int(CustomGCodeType::ToolChange), 5, "", ""});
    info.gcodes.push_back(CustomGCodeItem{7., int(CustomGCodeType::ColorChange), 2, "", ""});
    EXPECT_EQ(print_extruders(built.print, true), (std::vector<unsigned int>{0, 2}));
    EXPECT_EQ(print_extruders(built.print, false), (std::vector<unsigned int>{0}));
}

TEST(PrintValidation, LayerRangeFilamentIsUsed)
{
    PlateSetup setup;
    setup.print.nozzle_diameter.values = {0.4, 0.4, 0.4};
    setup.print.filament_diameter.values = {1.75, 1.75, 1.75};
    BuiltPrint built(setup);
    ModelObject *mo = built.print.model().objects.front();
    mo->layer_config_ranges[{5., 10.}].set("extruder", 3);
    EXPECT_EQ(print_object_filaments(built.print), (std::vector<unsigned int>{0, 2}));
}

TEST(PrintValidation, PlateLabelsAndPredicates)
{
    EXPECT_EQ(plate_number_label(0), "01");
    EXPECT_EQ(plate_number_label(9), "10");
    EXPECT_EQ(plate_number_label(99), "100");
    PrintValidationContext context;
    context.plate_origin = Vector2d(250, 10);
    EXPECT_EQ(to_plate_coordinates(context, Vector2d(300, 20)), Vector2d(50, 10));

    PlateSetup setup;
    setup.print.skirt_height.value = 0;
    setup.print.draft_shield.value = dsEnabled;
    setup.print.skirt_loops.value = 0;
    BuiltPrint built(setup);
    EXPECT_FALSE(print_uses_skirt(built.print));
    EXPECT_FALSE(print_uses_draft_shield(built.print));
    EXPECT_FALSE(print_uses_support_material(built.print));
    setup.object.raft_layers.value = 2;
    BuiltPrint raft(setup);
    EXPECT_TRUE(print_uses_support_material(raft.print));
}

namespace {

// The corners of a turned box in mm, for GEOS.
GEOSGeometry *geos_box(const Test::Geos &geos, const Box &b)
{
    const double c = std::cos(b.rotation);
    const double s = std::sin(b.rotation);
    const double half = b.size / 2;
    const double corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    return geos.polygon_of(4, [&](size_t i) {
        return std::pair(b.x + c * corners[i][0] - s * corners[i][1], b.y + s * corners[i][0] + c * corners[i][1]);
    });
}

} // namespace

// Whether two turned boxes are too close for a sequential print, and whether a
// box lies on the bed, checked against distances and containment from GEOS.
TEST(PrintValidation, PlacementChecksAgreeWithGeos)
{
    const Lamvex::Test::Geos geos;
    using Geom = Lamvex::Test::Geos::Geom;
    const double bed_corners[4][2] = {{0, 0}, {200, 0}, {200, 200}, {0, 200}};
    Geom bed(geos.h, geos.polygon_of(4, [&](size_t i) { return std::pair(bed_corners[i][0], bed_corners[i][1]); }));

    // Low boxes keep 2 mm each, less the outline slack; round corners are
    // drawn within the slack, so cases that near the limit are skipped.
    const double limit = 2 * (min_low_object_clearance_mm - clearance_outline_slack_mm);
    const double margin = 2 * clearance_outline_slack_mm + 0.05;
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> size(5, 20), angle(0, 1.5), gap(-2, 10), direction(0, 6.28), edge(-15, 15);
    int close = 0, apart = 0, on_bed = 0, off_bed = 0;
    for (int round = 0; round < 200; ++round) {
        PlateSetup setup;
        setup.print.print_sequence.value = psByObject;
        Box a = box_at(100, 100, size(rng), 3);
        a.rotation = angle(rng);
        Box b = box_at(0, 0, size(rng), 3);
        b.rotation = angle(rng);
        const double along = (a.size + b.size) * 0.75 + gap(rng);
        const double dir = direction(rng);
        b.x = a.x + along * std::cos(dir);
        b.y = a.y + along * std::sin(dir);
        // Every other round the first box goes to an edge of the bed.
        if (round % 2 == 1) {
            a.x = 200 - a.size / 2 + edge(rng);
            b.x = a.x - 60;
        }
        setup.boxes = {a, b};

        Geom ga(geos.h, geos_box(geos, a));
        Geom gb(geos.h, geos_box(geos, b));
        double distance = 0;
        GEOSDistance_r(geos.h, ga.g, gb.g, &distance);
        const bool inside = geos.covers_grown(bed.g, ga.g, bed_edge_tolerance_mm) &&
                            geos.covers_grown(bed.g, gb.g, bed_edge_tolerance_mm);

        BuiltPrint built(setup);
        const bool bed_ok = check_objects_on_bed(built.print, setup.context).empty();
        EXPECT_EQ(bed_ok, inside) << "round " << round;
        (inside ? on_bed : off_bed)++;
        if (std::abs(distance - limit) < margin)
            continue;
        const bool collides = !check_sequential_clearance(built.print, setup.context).empty();
        EXPECT_EQ(collides, distance < limit) << "round " << round << " distance " << distance;
        (distance < limit ? close : apart)++;
    }
    // Both answers of both checks were exercised.
    EXPECT_GT(close, 10);
    EXPECT_GT(apart, 10);
    EXPECT_GT(on_bed, 10);
    EXPECT_GT(off_bed, 10);
}
