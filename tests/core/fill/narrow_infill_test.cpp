#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "FillTestShapes.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/fill/LayerFill.hpp"
#include "core/fill/NarrowInfill.hpp"

using namespace Lamvex;
using namespace Lamvex::FillTest;

namespace {

const coord_t spacing = scaled(0.45);

double area_mm2(const ExPolygons &e)
{
    double a = 0.;
    for (const ExPolygon &x : e)
        a += x.area();
    return a * SCALE_UNIT_MM() * SCALE_UNIT_MM();
}

// A strip of the given width along the diagonal, from (x0, y0) over `length` mm.
Polygon diagonal_strip(double x0, double y0, double length, double width)
{
    const double c = std::sqrt(0.5), d = length * c, w = width * c;
    return Polygon({Point(scaled(x0), scaled(y0)), Point(scaled(x0 + d), scaled(y0 + d)),
                    Point(scaled(x0 + d - w), scaled(y0 + d + w)), Point(scaled(x0 - w), scaled(y0 + w))});
}

Lines column(coord_t x, std::initializer_list<std::pair<double, double>> spans)
{
    Lines out;
    for (const auto &[y0, y1] : spans)
        out.emplace_back(Point(x, scaled(y0)), Point(x, scaled(y1)));
    return out;
}

} // namespace

TEST(NarrowInfill, OnlyStraightLinePatternsAreSplit)
{
    const ExPolygons strip{ExPolygon(diagonal_strip(0, 0, 30, 1.5))};
    for (int pattern : {int(ipConcentric), int(ipZigZag), int(ipGrid), int(ipGyroid)}) {
        const NarrowInfillSplit s = split_narrow_solid_infill(strip, pattern, spacing, 0., 0);
        EXPECT_TRUE(s.normal.empty() && s.narrow.empty()) << pattern;
    }
    for (int pattern : {int(ipMonotonic), int(ipMonotonicLine), int(ipRectilinear), int(ipAlignedRectilinear)})
        EXPECT_FALSE(split_narrow_solid_infill(strip, pattern, spacing, 0., 0).narrow.empty()) << pattern;
}

TEST(NarrowInfill, WideAreasAreNotNarrow)
{
    const ExPolygons square{ExPolygon(rect_mm(0, 0, 20, 20))};
    const NarrowInfillSplit s = split_narrow_solid_infill(square, ipMonotonic, spacing, 0., 0);
    EXPECT_TRUE(s.normal.empty());
    EXPECT_TRUE(s.narrow.empty());
    // A long rectangle wider than 4 mm along the lines, whichever way they run.
    const ExPolygons bar{ExPolygon(rect_mm(0, 0, 60, 5))};
    EXPECT_TRUE(split_narrow_solid_infill(bar, ipRectilinear, spacing, 0., 0).narrow.empty());
}

TEST(NarrowInfill, ThinDiagonalStripIsNarrowThroughout)
{
    const ExPolygons strip{ExPolygon(diagonal_strip(0, 0, 30, 1.5))};
    const NarrowInfillSplit s = split_narrow_solid_infill(strip, ipMonotonic, spacing, 0., 0);
    EXPECT_TRUE(s.normal.empty());
    EXPECT_NEAR(area_mm2(s.narrow), area_mm2(strip), 0.01 * area_mm2(strip));
}

TEST(NarrowInfill, SquareWithADiagonalTailSplitsIntoBoth)
{
    // A 20 mm square with a thin tail leaving its corner.
    const ExPolygons area =
        expolygons_union(ExPolygons{ExPolygon(rect_mm(0, 0, 20, 20)), ExPolygon(diagonal_strip(19.5, 19.5, 30, 1.5))});
    const NarrowInfillSplit s = split_narrow_solid_infill(area, ipRectilinear, spacing, 0., 0);
    ASSERT_FALSE(s.normal.empty());
    ASSERT_FALSE(s.narrow.empty());
    // The square stays with the lines, most of the tail goes concentric.
    EXPECT_GT(area_mm2(expolygons_intersection(s.normal, ExPolygons{ExPolygon(rect_mm(0, 0, 20, 20))})), 390.);
    // The tail, with at most the sliver along the square's edge next to it
    // that the last lines of the square leave.
    EXPECT_GT(area_mm2(s.narrow), 0.7 * 30. * 1.5);
    EXPECT_LT(area_mm2(expolygons_intersection(s.narrow, ExPolygons{ExPolygon(rect_mm(0, 0, 20, 20))})),
              20. * 2. * 0.45);
    // The two parts stay within the group's area.
    EXPECT_LT(area_mm2(expolygons_difference(s.normal, area)), 1e-6);
    EXPECT_LT(area_mm2(expolygons_difference(s.narrow, area)), 1e-6);
    // Turned lines see the tail across as well: the same split after turning
    // area and lines by a quarter turn.
    ExPolygons turned = area;
    for (ExPolygon &e : turned)
        e.rotate(0.5 * 3.141592653589793);
    const NarrowInfillSplit t = split_narrow_solid_infill(turned, ipRectilinear, spacing, 0.5 * 3.141592653589793, 0);
    EXPECT_NEAR(area_mm2(t.narrow), area_mm2(s.narrow), 0.05 * area_mm2(s.narrow));
}

TEST(NarrowInfill, FilterKeepsLongRunsAndDropsLongShortRuns)
{
    const coord_t g = scaled(0.5);
    struct Row
    {
        const char *name;
        std::vector<Lines> lines;
        std::vector<size_t> kept; // per line
    };
    std::vector<Row> rows;
    {
        Row r{"all long", {}, {}};
        for (int i = 0; i < 8; ++i) {
            r.lines.push_back(column(i * g, {{0., 10.}}));
            r.kept.push_back(1);
        }
        rows.push_back(r);
    }
    {
        Row r{"eight short in a row", {}, {}};
        for (int i = 0; i < 8; ++i) {
            r.lines.push_back(column(i * g, {{0., 2.}}));
            r.kept.push_back(0);
        }
        rows.push_back(r);
    }
    {
        // Three short strokes that lead back into long lines stay.
        Row r{"short bridge between long", {}, {}};
        for (int i = 0; i < 9; ++i) {
            const bool is_short = i >= 3 && i < 6;
            r.lines.push_back(column(i * g, {{0., is_short ? 2. : 10.}}));
            r.kept.push_back(1);
        }
        rows.push_back(r);
    }
    {
        // Two short strokes left over after long lines lead nowhere but
        // hang on an anchored run: kept.
        Row r{"short tail after long", {}, {}};
        for (int i = 0; i < 6; ++i) {
            r.lines.push_back(column(i * g, {{0., i < 4 ? 10. : 2.}}));
            r.kept.push_back(1);
        }
        rows.push_back(r);
    }
    for (const Row &row : rows) {
        const std::vector<Lines> out = filter_scan_segments(row.lines);
        ASSERT_EQ(out.size(), row.lines.size()) << row.name;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].size(), row.kept[i]) << row.name << " line " << i;
    }
}

TEST(NarrowInfill, LayerFillGivesTheNarrowStripTheConcentricPattern)
{
    PrintObjectConfig object_config;
    PrintConfig print_config;
    PrintRegion region;
    region.config().internal_solid_infill_pattern.value = ipMonotonic;
    // Lines across the diagonal strip.
    region.config().solid_infill_direction.value = 135.;
    LayerContext context;
    context.object = reinterpret_cast<const PrintObject *>(&region);
    context.object_config = &object_config;
    context.print_config = &print_config;
    const auto fill_with = [&](bool detect) {
        object_config.detect_narrow_internal_solid_infill.value = detect;
        Layer layer(2, context, 0.2, 0.6, 0.5);
        LayerRegion *lr = layer.add_region(&region);
        lr->fill_surfaces.emplace_back(SurfaceKind::InternalSolid, ExPolygon(diagonal_strip(0, 0, 30, 1.5)));
        lr->fill_no_overlap_expolygons = {ExPolygon(diagonal_strip(0, 0, 30, 1.5))};
        make_fills(layer);
        // Straight lines cross the strip in short strokes; the concentric
        // fill runs along it.
        double longest = 0.;
        for (const ExtrusionEntity *e : lr->fills.flatten().entities)
            for (const Polyline &pl : e->to_polylines())
                for (size_t k = 1; k < pl.points.size(); ++k)
                    longest = std::max(longest, unscale(pl.points[k - 1].distance_to(pl.points[k])));
        return longest;
    };
    EXPECT_LT(fill_with(false), 3.);
    EXPECT_GT(fill_with(true), 20.);
}
