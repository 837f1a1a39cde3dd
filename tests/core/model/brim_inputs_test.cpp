// Inputs of the automatic brim width.

#include "model_test_utils.hpp"

#include "core/model/BrimInputs.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;
using namespace model_test;

namespace {
// Restores the process-wide tables after a test.
class BrimParamsScope
{
public:
    BrimParamsScope() : m_saved(brim_auto_params()) {}
    ~BrimParamsScope() { brim_auto_params() = m_saved; }
    BrimParamsScope(const BrimParamsScope &) = delete;
    BrimParamsScope &operator=(const BrimParamsScope &) = delete;

private:
    BrimAutoParams m_saved;
};
} // namespace

TEST(BrimInputs, FilamentTableAndMaterialFactors)
{
    BrimParamsScope scope;
    DynamicPrintConfig config;
    config.set_key_value("filament_type", new ConfigOptionStrings({"PLA", "TPU"}));
    set_brim_filament_params(config, 2);
    const auto &table = brim_auto_params().filaments;
    EXPECT_EQ(table.at(0).type, "PLA");
    EXPECT_EQ(table.at(1).type, "PLA");
    EXPECT_EQ(table.at(2).type, "TPU");
    EXPECT_EQ(table.at(2).fixed_value, 35);

    Model m;
    ModelObject *o = add_box_object(m, 1, 1, 1);
    ModelVolume *v = o->volumes[0];
    v->config.set("extruder", 2);
    EXPECT_EQ(volume_brim_material_factor(*v), 1000.);
    EXPECT_EQ(volumes_adhesion_factor(o->volumes), 0.5);
    EXPECT_EQ(volumes_filament_fixed_value(o->volumes), 35.);
    v->config.set("extruder", 3);
    EXPECT_EQ(volume_brim_material_factor(*v), 200.);
    EXPECT_EQ(volumes_min_brim_material_factor({}), 1250.);
    EXPECT_EQ(volumes_min_brim_material_factor(o->volumes), 200.);
}

TEST(BrimInputs, ObjectSpeedsOverTheTable)
{
    BrimParamsScope scope;
    DynamicPrintConfig config;
    config.set_key_value("inner_wall_speed", new ConfigOptionFloats({100.}));
    config.set_key_value("outer_wall_speed", new ConfigOptionFloats({50.}));
    config.set_key_value("sparse_infill_speed", new ConfigOptionFloats({150.}));
    set_brim_speed_params(config, PrintConfig());
    EXPECT_EQ(brim_auto_params().speeds.default_max, 150.);

    Model m;
    ModelObject *o = add_box_object(m, 1, 1, 1);
    EXPECT_EQ(object_max_print_speed(*o), 150.);
    // The outer wall follows the inner wall by the table's own ratio.
    o->config.set_key_value("inner_wall_speed", new ConfigOptionFloats({400.}));
    EXPECT_EQ(object_max_print_speed(*o), 400.);
    o->config.reset();
    o->config.set_key_value("sparse_infill_speed", new ConfigOptionFloats({0.}));
    brim_auto_params().speeds = BrimSpeedParams();
    EXPECT_EQ(object_max_print_speed(*o), 250.);
}

TEST(BrimInputs, ExclusionQuadrilateralsOfFourPoints)
{
    BrimParamsScope scope;
    DynamicPrintConfig config;
    config.set_key_value("printable_area", new ConfigOptionPoints({Vector2d(0, 0), Vector2d(100, 0), Vector2d(100, 100),
                                                                   Vector2d(0, 100)}));
    PrintConfig print;
    print.bed_exclude_area.values = {Vector2d(0, 0),  Vector2d(20, 0),  Vector2d(20, 20),
                                     Vector2d(0, 20), Vector2d(50, 50), Vector2d(60, 60)};
    set_brim_speed_params(config, print);
    const Polygon area(brim_auto_params().printable_area);
    // 100 x 100 less the 20 x 20 corner; the trailing two points are dropped.
    EXPECT_NEAR(area.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM(), 10000. - 400., 1e-3);
}

TEST(BrimInputs, AutoBrimWidthOfATallThinInstance)
{
    BrimParamsScope scope;
    brim_auto_params().speeds = BrimSpeedParams();
    brim_auto_params().speeds.default_max = 200.;
    Model m;
    ModelObject *o = add_box_object(m, 10, 10, 100);
    EXPECT_NEAR(o->instances[0]->get_auto_brim_width(0.f, 1.), 20., 1e-9);
    EXPECT_NEAR(o->instances[0]->get_auto_brim_width(0.f, 0.5), 10., 1e-9);
    EXPECT_EQ(o->instances[0]->get_auto_brim_width(), 0.);
    // A low wide object needs none.
    ModelObject *flat = add_box_object(m, 100, 100, 1);
    EXPECT_EQ(flat->instances[0]->get_auto_brim_width(0.f, 1.), 0.);
}
