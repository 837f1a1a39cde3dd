#include <gtest/gtest.h>

#include "core/arrange/ArrangePrintData.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/printconfig/PrintConfigEnums.hpp"

using namespace Lamvex;
using namespace Lamvex::arrangement;

namespace {

ModelObject *cube_object(Model &m)
{
    ModelObject *o = m.add_object("cube", "", TriangleMesh(its_make_cube(10, 10, 12)));
    if (o->instances.empty())
        o->add_instance();
    return o;
}

int temp_class_of(const std::string &type)
{
    if (type == "ABS")
        return 0;
    if (type == "PLA")
        return 1;
    return 2;
}

} // namespace

TEST(ArrangePrintData, PlateKeys)
{
    EXPECT_EQ(bed_temp_key(btAdhera), "adhera_plate_temp");
    EXPECT_EQ(bed_temp_first_layer_key(btAdhera), "adhera_plate_temp_initial_layer");
    EXPECT_EQ(bed_temp_key(btPC), "cool_plate_temp");
    EXPECT_EQ(bed_temp_key(btDefault), "");
    EXPECT_EQ(bed_temp_key(8), "");
    EXPECT_EQ(bed_temp_key(-1), "");
}

TEST(ArrangePrintData, TemperaturesClassesAndSupportMargins)
{
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    config.set_key_value("curr_bed_type", new ConfigOptionEnum<BedType>(btPEI));
    config.set_key_value("hot_plate_temp", new ConfigOptionInts({90, 100}));
    config.set_key_value("hot_plate_temp_initial_layer", new ConfigOptionInts({95, 105}));
    config.set_key_value("nozzle_temperature", new ConfigOptionInts({250, 210}));
    config.set_key_value("filament_type", new ConfigOptionStrings({"ABS", "PLA"}));
    config.set_key_value("enable_support", new ConfigOptionBool(false));

    Model m;
    ModelObject *o = cube_object(m);
    ArrangePolygon rec = instance_arrange_polygon_with_print_data(*o->instances.front(), config, temp_class_of);
    EXPECT_EQ(rec.bed_temp, 90);
    EXPECT_EQ(rec.initial_bed_temp, 95);
    EXPECT_EQ(rec.print_temp, 250);
    EXPECT_EQ(rec.temp_class, 0);
    EXPECT_EQ(rec.brim_width, 1.);
    EXPECT_NEAR(rec.height, 12., 1e-6);
    EXPECT_EQ(rec.name, "cube");

    // High and low temperature filaments on one object: class 2.
    o->config.set_key_value("extruder", new ConfigOptionInt(1));
    ModelVolume *second = o->add_volume(TriangleMesh(its_make_cube(5, 5, 5)));
    second->config.set_key_value("extruder", new ConfigOptionInt(2));
    rec = instance_arrange_polygon_with_print_data(*o->instances.front(), config, temp_class_of);
    EXPECT_EQ(rec.extruder_ids, (std::vector<int>{1, 2}));
    EXPECT_EQ(rec.temp_class, 2);

    // Supports from the object's own settings first.
    config.set_key_value("enable_support", new ConfigOptionBool(true));
    config.set_key_value("support_type", new ConfigOptionEnum<SupportType>(stNormalAuto));
    rec = instance_arrange_polygon_with_print_data(*o->instances.front(), config);
    EXPECT_EQ(rec.brim_width, 6.);
    EXPECT_FALSE(rec.uses_tree_supports);
    EXPECT_EQ(rec.temp_class, -1); // no classification given
    o->config.set_key_value("support_type", new ConfigOptionEnum<SupportType>(stTreeAuto));
    rec = instance_arrange_polygon_with_print_data(*o->instances.front(), config);
    EXPECT_EQ(rec.brim_width, 24.);
    EXPECT_TRUE(rec.uses_tree_supports);

    // A plate type without keys leaves the bed temperatures at 0.
    config.set_key_value("curr_bed_type", new ConfigOptionEnum<BedType>(btDefault));
    rec = instance_arrange_polygon_with_print_data(*o->instances.front(), config);
    EXPECT_EQ(rec.bed_temp, 0);
    EXPECT_EQ(rec.initial_bed_temp, 0);
}

TEST(ArrangePrintData, BedOutlineAndSkirtFromTheConfiguration)
{
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    ArrangeParams p;
    prepare_arrange_params(p, config);
    const Points bed = bed_shape_from_config(config);
    const Points shrunk = shrunk_bed_outline(config, p);
    ASSERT_EQ(bed.size(), shrunk.size());
    ASSERT_GE(bed.size(), 3u);
    const coord_t d = coord_t(p.bed_shrink_x / float(SCALE_UNIT_MM()));
    EXPECT_EQ(shrunk.front().x - bed.front().x, d);
}

TEST(ArrangePrintData, ModelArrangedForPrintKeepsMarginsAndBed)
{
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    const BoundingBox bed(bed_shape_from_config(config));
    Model m;
    for (int i = 0; i < 10; ++i) {
        ModelObject *o = cube_object(m);
        o->instances.front()->set_offset(Vector3d(-400. - i, 900., 6.));
        o->invalidate_bounding_box();
    }
    ArrangeParams p;
    p.progress_callback = nullptr;
    ASSERT_TRUE(arrange_model_for_print(m, config, p));
    std::vector<BoundingBox3d> boxes;
    for (const ModelObject *o : m.objects)
        boxes.push_back(o->instance_bounding_box(0));
    const double eps = 1e-4;
    for (size_t a = 0; a < boxes.size(); ++a) {
        // Inside the bed with its 1 mm margin and the object's own 1 mm.
        EXPECT_GE(boxes[a].min.x(), unscale(bed.min.x) + 2. - eps);
        EXPECT_GE(boxes[a].min.y(), unscale(bed.min.y) + 2. - eps);
        EXPECT_LE(boxes[a].max.x(), unscale(bed.max.x) - 2. + eps);
        EXPECT_LE(boxes[a].max.y(), unscale(bed.max.y) - 2. + eps);
        for (size_t b = a + 1; b < boxes.size(); ++b) {
            const double gap = std::max({boxes[b].min.x() - boxes[a].max.x(), boxes[a].min.x() - boxes[b].max.x(),
                                         boxes[b].min.y() - boxes[a].max.y(), boxes[a].min.y() - boxes[b].max.y()});
            EXPECT_GE(gap, 2. - eps) << a << " " << b;
        }
    }
}
