#include "core/config/CustomGCodeVariables.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

// What the custom G-code editor lists as specific to a template: listed keys
// with a definition whose type is not coNone.
static size_t shown_specific(const std::string &template_key)
{
    const auto &map = custom_gcode_specific_keys();
    auto it = map.find(template_key);
    if (it == map.end())
        return 0;
    size_t n = 0;
    for (const std::string &k : it->second) {
        const ConfigOptionDef *d = custom_gcode_specific_variables().get(k);
        if (d != nullptr && d->type != coNone)
            ++n;
    }
    return n;
}

TEST(CustomGCodeVariables, TablesAndTemplates)
{
    EXPECT_EQ(custom_gcode_specific_variables().options.size(), 36u);
    EXPECT_EQ(custom_gcode_specific_keys().size(), 12u);
    EXPECT_EQ(cli_gcode_template_keys().size(), 11u);
    EXPECT_EQ(custom_gcode_specific_keys().at("filament_start_gcode"), (std::vector<std::string>{"filament_extruder_id"}));
    EXPECT_TRUE(custom_gcode_specific_keys().at("machine_start_gcode").empty());
    EXPECT_EQ(shown_specific("change_filament_gcode"), 32u);
    EXPECT_EQ(shown_specific("time_lapse_gcode"), 0u);
    EXPECT_TRUE(cli_gcode_template_keys().count("time_lapse_gcode"));
    EXPECT_FALSE(cli_gcode_template_keys().count("change_extrusion_role_gcode"));

    size_t groups = ReadOnlyStateVariables().options.size() + ReadWriteStateVariables().options.size() +
                    SlicingStateVariables().options.size() + PrintStatisticsVariables().options.size() +
                    ObjectsInfoVariables().options.size() + DimensionsVariables().options.size() +
                    TemperatureVariables().options.size() + TimestampVariables().options.size() + PresetVariables().options.size();
    EXPECT_EQ(groups, 54u);
    EXPECT_EQ(PresetVariables().get("filament_preset")->type, coStrings);
    EXPECT_EQ(ObjectsInfoVariables().get("scale")->type, coStrings);
    EXPECT_NE(custom_gcode_specific_variables().get("extrusion_role")->tooltip.find("\nPossible Values:\n[\"Perimeter\", "), std::string::npos);
}
