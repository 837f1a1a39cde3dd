#include "core/config/CustomGCodeVariables.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace Lamvex;

namespace {

// What the custom G-code editor lists as specific to a template: listed keys
// with a definition whose type is not coNone.
std::vector<std::string> shown_specific(const std::string &template_key)
{
    std::vector<std::string> shown;
    const auto &map = custom_gcode_specific_keys();
    auto it = map.find(template_key);
    if (it == map.end())
        return shown;
    for (const std::string &k : it->second) {
        const ConfigOptionDef *d = custom_gcode_specific_variables().get(k);
        if (d != nullptr && d->type != coNone)
            shown.push_back(k);
    }
    return shown;
}

} // namespace

TEST(CustomGCodeVariables, TablesAndTemplates)
{
    const ConfigDefinitions &specific = custom_gcode_specific_variables();
    const auto &templates = custom_gcode_specific_keys();

    // Every key a template lists is defined, except "toolchange_z", which the
    // G-code generator provides without a description; every definition is
    // listed by some template.
    std::set<std::string> listed;
    for (const auto &kvp : templates)
        for (const std::string &key : kvp.second) {
            listed.insert(key);
            EXPECT_EQ(specific.get(key) != nullptr, key != "toolchange_z") << kvp.first << ": " << key;
        }
    for (const auto &kvp : specific.options)
        EXPECT_TRUE(listed.count(kvp.first)) << kvp.first << " is listed by no template";

    // Every definition has a type, a label and a description, except
    // "fan_speed", a placeholder the editor does not show.
    for (const auto &kvp : specific.options) {
        const bool placeholder = kvp.first == "fan_speed";
        EXPECT_EQ(kvp.second.type == coNone, placeholder) << kvp.first;
        EXPECT_EQ(kvp.second.label.empty(), placeholder) << kvp.first;
        EXPECT_EQ(kvp.second.tooltip.empty(), placeholder) << kvp.first;
    }

    // The editor shows a template's list without the two exceptions above.
    for (const auto &kvp : templates) {
        std::vector<std::string> expected;
        for (const std::string &key : kvp.second)
            if (key != "fan_speed" && key != "toolchange_z")
                expected.push_back(key);
        EXPECT_EQ(shown_specific(kvp.first), expected) << kvp.first;
    }
    EXPECT_EQ(templates.at("filament_start_gcode"), (std::vector<std::string>{"filament_extruder_id"}));
    EXPECT_TRUE(templates.at("machine_start_gcode").empty());
    EXPECT_TRUE(shown_specific("time_lapse_gcode").empty());

    // The command line treats the templates with specific variables as
    // templates, except the extrusion-role change, and spells the timelapse
    // template "time_lapse_gcode".
    std::set<std::string> cli_expected;
    for (const auto &kvp : templates)
        if (kvp.first != "change_extrusion_role_gcode")
            cli_expected.insert(kvp.first == "timelapse_gcode" ? "time_lapse_gcode" : kvp.first);
    EXPECT_EQ(cli_gcode_template_keys(), cli_expected);

    // The nine groups share no key, and every variable has a label; the parts
    // of a timestamp alone go without a description.
    const std::set<std::string> undescribed{"year", "month", "day", "hour", "minute", "second"};
    std::set<std::string> group_keys;
    const ConfigDefinitions groups[] = {ReadOnlyStateVariables(),   ReadWriteStateVariables(), SlicingStateVariables(),
                                        PrintStatisticsVariables(), ObjectsInfoVariables(),    DimensionsVariables(),
                                        TemperatureVariables(),     TimestampVariables(),      PresetVariables()};
    for (const ConfigDefinitions &group : groups) {
        EXPECT_FALSE(group.options.empty());
        for (const auto &kvp : group.options) {
            EXPECT_TRUE(group_keys.insert(kvp.first).second) << kvp.first << " is in two groups";
            EXPECT_NE(kvp.second.type, coNone) << kvp.first;
            EXPECT_FALSE(kvp.second.label.empty()) << kvp.first;
            EXPECT_EQ(kvp.second.tooltip.empty(), undescribed.count(kvp.first) > 0) << kvp.first;
        }
    }
    EXPECT_EQ(PresetVariables().get("filament_preset")->type, coStrings);
    EXPECT_EQ(ObjectsInfoVariables().get("scale")->type, coStrings);
    EXPECT_NE(specific.get("extrusion_role")->tooltip.find("\nPossible Values:\n[\"Perimeter\", "), std::string::npos);
}
