#include <gtest/gtest.h>

#include "PrintTestSupport.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/print/ObjectConfig.hpp"
#include "core/slicing/PrintObjectRegions.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {

struct VolumeFixture
{
    Model model;
    ModelObject *object = nullptr;
    ModelVolume *volume = nullptr;
    VolumeFixture()
    {
        object = model.add_object("o", "", TriangleMesh(its_make_cube(1, 1, 1)));
        if (object->instances.empty())
            object->add_instance();
        volume = object->volumes.front();
    }
};

void set_int(DynamicPrintConfig &config, const char *key, int value)
{
    config.set_key_value(key, new ConfigOptionInt(value));
}

} // namespace

TEST(RegionConfig, ExtruderAndFilamentOverrides)
{
    struct Row
    {
        int sparse_override;
        int expected_sparse;
    };
    for (const Row &row : {Row{2, 2}, Row{0, 3}}) {
        VolumeFixture f;
        DynamicPrintConfig override_config;
        set_int(override_config, "extruder", 3);
        set_int(override_config, "sparse_infill_filament", row.sparse_override);
        f.object->config.assign_config(override_config);
        const PrintRegionConfig c = region_config_for_volume(PrintRegionConfig(), nullptr, *f.volume, 4);
        EXPECT_EQ(c.wall_filament.value, 3);
        EXPECT_EQ(c.solid_infill_filament.value, 3);
        EXPECT_EQ(c.sparse_infill_filament.value, row.expected_sparse);
    }
}

TEST(RegionConfig, ClampsFilamentsDensityAndFuzzySkin)
{
    struct Row
    {
        double density;
        double expected;
    };
    for (const Row &row : {Row{0.0001, 0}, Row{0.00012, 0.00012}, Row{150, 100}}) {
        VolumeFixture f;
        DynamicPrintConfig override_config;
        set_int(override_config, "wall_filament", 5);
        override_config.set_deserialize_strict("sparse_infill_density", std::to_string(row.density) + "%");
        f.volume->config.assign_config(override_config);
        const PrintRegionConfig c = region_config_for_volume(PrintRegionConfig(), nullptr, *f.volume, 2);
        EXPECT_EQ(c.wall_filament.value, 1);
        EXPECT_NEAR(c.sparse_infill_density.value, row.expected, 1e-9) << row.density;
    }
    VolumeFixture f;
    PrintRegionConfig defaults;
    defaults.fuzzy_skin.value = fstExternal;
    defaults.fuzzy_skin_point_distance.value = 0.005;
    EXPECT_EQ(region_config_for_volume(defaults, nullptr, *f.volume, 1).fuzzy_skin.value, fstNone);
    defaults.fuzzy_skin_point_distance.value = 0.01;
    defaults.fuzzy_skin_thickness.value = 0.001;
    EXPECT_EQ(region_config_for_volume(defaults, nullptr, *f.volume, 1).fuzzy_skin.value, fstExternal);
}

TEST(ObjectConfigFolding, SupportFilamentBeyondTheAvailableOnes)
{
    VolumeFixture f;
    DynamicPrintConfig override_config;
    set_int(override_config, "support_filament", 4);
    f.object->config.assign_config(override_config);
    EXPECT_EQ(make_object_config(PrintObjectConfig(), *f.object, 2).support_filament.value, 1);
    EXPECT_EQ(make_object_config(PrintObjectConfig(), *f.object, 4).support_filament.value, 4);
}

TEST(ObjectConfigFolding, WallFilamentCountsOnlyWithWallsOrBrim)
{
    PrintRegionConfig c;
    c.wall_loops.value = 0;
    c.wall_filament.value = 2;
    c.sparse_infill_density.value = 0;
    c.top_shell_layers.value = 0;
    c.bottom_shell_layers.value = 0;
    std::vector<unsigned int> out;
    collect_region_filaments(c, 3, false, out);
    EXPECT_TRUE(out.empty());
    collect_region_filaments(c, 3, true, out);
    EXPECT_EQ(out, std::vector<unsigned int>{1});
}
