// The downward compatibility check on its own: candidate lists, printer
// sizes from presets, and which printers every plate fits.
#include "cli/DownwardCheck.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace Lamvex;

namespace {

DynamicPrintConfig machine(const std::string &area, const std::string &height, const std::string &exclude)
{
    DynamicPrintConfig c;
    c.set_deserialize_strict("printable_area", area);
    c.set_deserialize_strict("printable_height", height);
    c.set_deserialize_strict("bed_exclude_area", exclude);
    return c;
}

} // namespace

TEST(DownwardCheck, PrinterSizesComeFromTheFirstAndThirdPoints)
{
    const DownwardPrinter p = downward_printer_from_config(
        "P", machine("10x20,210.7x20,210.7x250.9,10x250.9", "180.6", "0x0,30x0,30x40,0x40"));
    EXPECT_EQ(p.printable_width, 200); // truncated
    EXPECT_EQ(p.printable_depth, 230);
    EXPECT_EQ(p.printable_height, 180);
    EXPECT_EQ(p.exclude_width, 30);
    EXPECT_EQ(p.exclude_depth, 40);
    EXPECT_EQ(p.exclude_x, 0);
    EXPECT_EQ(p.exclude_y, 0);
    // Fewer than four points give no volume at all, the height included.
    const DownwardPrinter none = downward_printer_from_config("N", machine("0x0,200x0,200x200", "200", ""));
    EXPECT_EQ(none.printable_width, 0);
    EXPECT_EQ(none.printable_height, 0);
    EXPECT_EQ(none.exclude_width, 0);
}

TEST(DownwardCheck, EveryPlateMustFitAndCandidatesKeepTheirOrder)
{
    const std::vector<DownwardPrinter> printers{
        {"Wide", 300, 100, 100, 0, 0, 0, 0},
        {"Square", 200, 200, 200, 0, 0, 0, 0},
        {"Cut", 200, 200, 200, 50, 50, 0, 0},
    };
    // Equal sizes fit.
    EXPECT_EQ(downward_compatible_printers(printers, {{100., 100., 100.}}),
              (std::vector<std::string>{"Wide", "Square", "Cut"}));
    // The cut corner refuses only a plate both wider and deeper than the rest.
    EXPECT_EQ(downward_compatible_printers(printers, {{160., 100., 50.}}),
              (std::vector<std::string>{"Wide", "Square", "Cut"}));
    EXPECT_EQ(downward_compatible_printers(printers, {{160., 160., 50.}}), (std::vector<std::string>{"Square"}));
    // A later plate can rule out a printer the first one passed.
    EXPECT_EQ(downward_compatible_printers(printers, {{100., 100., 10.}, {250., 50., 10.}}),
              (std::vector<std::string>{"Wide"}));
    // Once all have failed, the rest is not examined and nothing passes.
    EXPECT_TRUE(downward_compatible_printers(printers, {{400., 400., 400.}, {1., 1., 1.}}).empty());
    EXPECT_TRUE(downward_compatible_printers({}, {{1., 1., 1.}}).empty());
}

TEST(DownwardCheck, CandidateListNamesPresetsPerPrinterModelAndName)
{
    TempDir dir;
    const std::string list = dir.file("cli_config.json");
    std::ofstream(list) << R"({"printer":{"Model X":{"downward_check":{"X 0.4":["A 0.4","B 0.4",3]}}}})";
    EXPECT_EQ(downward_candidates_from_list(list, "X 0.4", "Model X"), (std::vector<std::string>{"A 0.4", "B 0.4"}));
    EXPECT_TRUE(downward_candidates_from_list(list, "Y 0.4", "Model X").empty());
    EXPECT_TRUE(downward_candidates_from_list(list, "X 0.4", "Model Y").empty());
    EXPECT_TRUE(downward_candidates_from_list(dir.file("missing.json"), "X 0.4", "Model X").empty());
    const std::string broken = dir.file("broken.json");
    std::ofstream(broken) << R"({"printer":)";
    EXPECT_TRUE(downward_candidates_from_list(broken, "X 0.4", "Model X").empty());
    const std::string wrong_shape = dir.file("wrong.json");
    std::ofstream(wrong_shape) << R"({"printer":{"Model X":{"downward_check":{"X 0.4":"A 0.4"}}}})";
    EXPECT_TRUE(downward_candidates_from_list(wrong_shape, "X 0.4", "Model X").empty());
}
