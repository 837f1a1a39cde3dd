#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "PrintTestSupport.hpp"
#include "core/print/FilamentCompatibility.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"
#include "support/TempDir.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {
using FTC = FilamentTemperatureClass;
} // namespace

TEST(FilamentTemperatureTable, BuiltInClasses)
{
    const FilamentTemperatureTable table = FilamentTemperatureTable::builtin();
    struct Case
    {
        const char *type;
        FTC expected;
    };
    // clang-format off
    const Case cases[] = {
        {"PETG", FTC::HighLowCompatible}, {"PLA", FTC::LowTemp}, {"ABS", FTC::HighTemp},
        {"PVB", FTC::Unclassified},
        {"pla", FTC::Unclassified}, // types are compared case-sensitively
        {"", FTC::Unclassified},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(table.classify(c.type), c.expected) << c.type;
    // A type in two lists takes the compatible class.
    FilamentTemperatureTable twice = table;
    twice.lists["high_temp_filament"].insert("PETG");
    EXPECT_EQ(twice.classify("PETG"), FTC::HighLowCompatible);
}

TEST(FilamentTemperatureTable, LoadingFiles)
{
    TempDir dir;
    const auto load = [&dir](const std::string &text) {
        const std::string path = dir.file("filament_info.json");
        write_file_atomically(path, text);
        return FilamentTemperatureTable::load(path);
    };
    // No JSON, or no file: the built-in lists.
    EXPECT_EQ(load("{ not json").lists, FilamentTemperatureTable::builtin().lists);
    EXPECT_EQ(load("").lists, FilamentTemperatureTable::builtin().lists);
    EXPECT_EQ(FilamentTemperatureTable::load(dir.file("missing.json")).lists,
              FilamentTemperatureTable::builtin().lists);
    // Comments are not JSON either.
    EXPECT_EQ(load("// c\n{}").lists, FilamentTemperatureTable::builtin().lists);

    const FilamentTemperatureTable own = load(
        R"({"high_temp_filament": ["X"], "low_temp_filament": [], "high_low_compatible_filament": ["Y"], "z": 1})");
    EXPECT_EQ(own.classify("X"), FTC::HighTemp);
    EXPECT_EQ(own.classify("Y"), FTC::HighLowCompatible);
    EXPECT_EQ(own.classify("PLA"), FTC::Unclassified);

    // A list that is missing or not a list of texts is an error of the file.
    EXPECT_THROW(load(R"({"high_temp_filament": [], "low_temp_filament": []})"), RuntimeError);
    EXPECT_THROW(load(R"({"high_temp_filament": "ABS", "low_temp_filament": [],
                         "high_low_compatible_filament": []})"),
                 RuntimeError);
    EXPECT_THROW(load(R"({"high_temp_filament": [1], "low_temp_filament": [], "high_low_compatible_filament": []})"),
                 RuntimeError);
    EXPECT_THROW(load("[]"), RuntimeError);
}

TEST(FilamentTemperatureTable, ShippedFilesHoldTheBuiltInTables)
{
    const std::string info = std::string(std::getenv("LAMVEX_SOURCE_DIR")) + "/resources/info/";
    EXPECT_EQ(FilamentTemperatureTable::load(info + "filament_info.json").lists,
              FilamentTemperatureTable::builtin().lists);
    EXPECT_EQ(NozzleHardnessTable::load(info + "nozzle_info.json").hrc, NozzleHardnessTable::builtin().hrc);
}

TEST(NozzleHardnessTable, BuiltInAndLoaded)
{
    const NozzleHardnessTable table = NozzleHardnessTable::builtin();
    EXPECT_EQ(table.hardness(ntHardenedSteel), 55);
    EXPECT_EQ(table.hardness(ntStainlessSteel), 20);
    EXPECT_EQ(table.hardness(ntBrass), 2);
    EXPECT_EQ(table.hardness(ntUndefine), 0);
    EXPECT_EQ(table.hardness(NozzleType(17)), 0); // no name for it

    TempDir dir;
    const auto load = [&dir](const std::string &text) {
        const std::string path = dir.file("nozzle_info.json");
        write_file_atomically(path, text);
        return NozzleHardnessTable::load(path);
    };
    EXPECT_EQ(load("{").hrc, table.hrc);
    EXPECT_EQ(load(R"({"nozzle_hrc": {"brass": 3}})").hardness(ntBrass), 3);
    EXPECT_EQ(load(R"({"nozzle_hrc": {"brass": 3}})").hardness(ntHardenedSteel), 0);
    EXPECT_TRUE(load(R"({"other": 1})").hrc.empty());
    EXPECT_THROW(load(R"({"nozzle_hrc": {"brass": "hard"}})"), RuntimeError);
}

TEST(FilamentTemperatureClasses, CombinedClassOfOneObject)
{
    struct Case
    {
        std::set<FTC> classes;
        FTC expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{FTC::HighTemp, FTC::HighLowCompatible}, FTC::HighTemp},
        {{FTC::LowTemp, FTC::Unclassified},       FTC::LowTemp},
        {{FTC::HighTemp, FTC::LowTemp},           FTC::HighLowCompatible},
        {{FTC::Unclassified},                     FTC::HighLowCompatible},
        {{},                                      FTC::HighLowCompatible},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(combined_temperature_class(c.classes), c.expected);
}

TEST(FilamentTemperatureClasses, HighAndLowDoNotPrintTogether)
{
    // The process table: the resources' file, or the built-in lists.
    EXPECT_EQ(filament_temperature_class("ABS"), FTC::HighTemp);
    EXPECT_FALSE(filament_temperatures_compatible({"PLA", "ABS"}));
    EXPECT_TRUE(filament_temperatures_compatible({"PLA", "PETG", "PVB"}));
    EXPECT_TRUE(filament_temperatures_compatible({"ABS", "HIPS"}));
    EXPECT_TRUE(filament_temperatures_compatible({}));
    EXPECT_EQ(nozzle_hardness_hrc(ntHardenedSteel), 55);
}

TEST(FilamentTemperatureClasses, TypesOfThePrintsFilaments)
{
    StackPrint p({box_stack(1, rectangle_mm(0, 0, 5, 5))});
    PrintConfig config = p.print.config();
    config.filament_type.values = {"PETG", "ABS"};
    p.print.set_config(config);
    EXPECT_EQ(print_filament_types(p.print), std::vector<std::string>{"PETG"});
    config.filament_type.values.clear();
    p.print.set_config(config);
    EXPECT_TRUE(print_filament_types(p.print).empty());
}

// Walls with filament 2 (ABS) and infill with filament 1 (PLA) cannot print together.
TEST(FilamentTemperatureClasses, PrintWithHighAndLowFilamentsIsIncompatible)
{
    PrintRegionConfig region;
    region.wall_filament.value = 2;
    StackPrint p({box_stack(1, rectangle_mm(0, 0, 5, 5))}, {region});
    PrintConfig config = p.print.config();
    config.filament_diameter.values = {1.75, 1.75};
    config.filament_type.values = {"PLA", "ABS"};
    p.print.set_config(config);
    const std::vector<std::string> types = print_filament_types(p.print);
    EXPECT_EQ(types, (std::vector<std::string>{"PLA", "ABS"}));
    EXPECT_FALSE(filament_temperatures_compatible(types));
    config.filament_type.values = {"PLA", "PETG"};
    p.print.set_config(config);
    EXPECT_TRUE(filament_temperatures_compatible(print_filament_types(p.print)));
}
