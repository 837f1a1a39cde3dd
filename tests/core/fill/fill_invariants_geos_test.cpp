// Invariants every pattern of the table keeps on the shared shapes, checked
// with GEOS: lines stay inside the region, they cover about the asked share of
// it, and the same input gives the same lines.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "FillTestShapes.hpp"
#include "core/fill/Fill.hpp"
#include "core/fill/FillConcentric.hpp"
#include "support/GeosOracle.hpp"

using namespace Lamvex;
using namespace Lamvex::FillTest;

namespace {

// Lines may reach this far past the region (scaled units): rounding of the
// offsets and of the scan-line crossings.
constexpr double inside_slack = 20.;

struct PatternCase
{
    const char *name;
    int pattern;
    float density;
    // Printed length x spacing against density x area may differ by this share
    // (contour links add length, a pattern's own geometry may take some).
    double coverage_tolerance;
};

// clang-format off
const std::vector<PatternCase> pattern_cases = {
    {"monotonic",       ipMonotonic,      0.3f, 0.25},
    {"monotonic_solid", ipMonotonic,      1.0f, 0.25},
    {"monotonic_lines", ipMonotonicLine,  0.3f, 0.25},
    {"support_base",    fill_pattern_support_base, 0.3f, 0.25},
    {"support_base_solid", fill_pattern_support_base, 1.0f, 0.25},
    {"honeycomb_3d",    ip3DHoneycomb,    0.2f, 0.3},
    {"tpms_d",          ipTpmsD,          0.2f, 0.3},
    {"tpms_fk",         ipTpmsFK,         0.2f, 0.4},
};
// clang-format on

double printed_length_mm(const Polylines &lines)
{
    double len = 0.;
    for (const Polyline &pl : lines)
        for (size_t i = 1; i < pl.points.size(); ++i)
            len += pl.points[i - 1].distance_to(pl.points[i]);
    return len * SCALE_UNIT_MM();
}

Polylines fill(const PatternCase &c, const ExPolygon &region, double spacing = 0.45)
{
    const std::unique_ptr<Fill> f = Fill::create_by_pattern(c.pattern);
    f->spacing = spacing;
    f->angle = 0.3f;
    f->z = 1.2;
    f->layer_index = 5;
    f->bounding_box = region.contour.bounding_box();
    FillParams p;
    p.density = c.density;
    p.pattern = c.pattern;
    p.anchor_length = 2.f;
    p.anchor_length_max = 6.f;
    const Surface s(region);
    return f->fill_surface(&s, p);
}

} // namespace

TEST(FillInvariants, LinesInsideRegionCoverageAndDeterminism)
{
    Lamvex::Test::Geos geos;
    for (const PatternCase &c : pattern_cases)
        for (const Shape &shape : shapes()) {
            SCOPED_TRACE(std::string(c.name) + " on " + shape.name);
            const Polylines out = fill(c, shape.region);
            ASSERT_FALSE(out.empty());
            for (const Polyline &pl : out) {
                ASSERT_GE(pl.points.size(), 2u);
                Lamvex::Test::Geos::Geom line(geos.h, geos.line(pl.points));
                EXPECT_TRUE(geos.inside(shape.region, line.g, inside_slack));
            }
            Lamvex::Test::Geos::Geom region(geos.h, geos.polygon(shape.region));
            const double area_mm2 = geos.area(region.g) * SCALE_UNIT_MM() * SCALE_UNIT_MM();
            const double covered = printed_length_mm(out) * 0.45;
            EXPECT_NEAR(covered / (double(c.density) * area_mm2), 1., c.coverage_tolerance)
                << "printed " << printed_length_mm(out) << " mm";
            const Polylines again = fill(c, shape.region);
            ASSERT_EQ(again.size(), out.size());
            for (size_t i = 0; i < out.size(); ++i)
                EXPECT_EQ(again[i].points, out[i].points);
        }
}

namespace {

ThickPolylines internal_loops(const ExPolygons &areas, coord_t clip = 0)
{
    FillConcentricInternal f;
    f.spacing = 0.4;
    f.fill_limit_regions = areas;
    f.loop_clip_length = clip;
    FillParams p;
    p.flow = Flow(0.45f, 0.2f, 0.4f);
    p.layer_height = 0.2;
    p.extrusion_role = ExtrusionKind::InternalSolidInfill;
    return f.internal_loops(p);
}

// Area (mm^2) the loops print: each segment's length times its mean width.
double printed_area_mm2(const ThickPolylines &loops)
{
    double a = 0.;
    for (const ThickPolyline &t : loops)
        for (size_t i = 1; i < t.points.size(); ++i)
            a += t.points[i].distance_to(t.points[i - 1]) * 0.5 * (t.widths[2 * i - 2] + t.widths[2 * i - 1]);
    return a * SCALE_UNIT_MM() * SCALE_UNIT_MM();
}

} // namespace

TEST(FillConcentricInternal, StripFilledByVariableWidthLoopsInside)
{
    Lamvex::Test::Geos geos;
    // 2.1 mm is no whole number of 0.4 mm beads: the widths vary to fill it.
    const ExPolygon strip(rect_mm(0, 0, 2.1, 30));
    const ThickPolylines loops = internal_loops({strip});
    ASSERT_FALSE(loops.empty());
    std::set<double> widths;
    for (const ThickPolyline &t : loops) {
        ASSERT_EQ(t.widths.size(), 2 * (t.points.size() - 1));
        widths.insert(t.widths.begin(), t.widths.end());
        Lamvex::Test::Geos::Geom line(geos.h, geos.line(t.points));
        EXPECT_TRUE(geos.inside(strip, line.g, inside_slack));
    }
    EXPECT_GT(widths.size(), 1u);
    EXPECT_NEAR(printed_area_mm2(loops) / (2.1 * 30.), 1., 0.1);
    const ThickPolylines again = internal_loops({strip});
    ASSERT_EQ(again.size(), loops.size());
    for (size_t i = 0; i < loops.size(); ++i)
        EXPECT_EQ(again[i].points, loops[i].points);
}

TEST(FillConcentricInternal, AreasInOrderLoopsStartNearOriginShortLoopsTrimmedAway)
{
    const ExPolygon far_area(rect_mm(40, 40, 46, 44)), near_area(rect_mm(5, 5, 9, 8));
    const ThickPolylines loops = internal_loops({far_area, near_area, ExPolygon()});
    ASSERT_FALSE(loops.empty());
    // The far area's loops come first, then the near one's; the empty area adds nothing.
    bool in_near = false;
    for (const ThickPolyline &t : loops) {
        const bool near = t.points.front().x < scaled(20.);
        EXPECT_TRUE(near || !in_near) << "a loop of the first area after the second's";
        in_near = in_near || near;
        if (t.points.front() == t.points.back()) {
            for (const Point &q : t.points)
                EXPECT_LE(t.points.front().squared_norm(), q.squared_norm());
        }
    }
    EXPECT_TRUE(in_near);
    // A 1 mm square's loops are shorter than a 5 mm trim.
    EXPECT_TRUE(internal_loops({ExPolygon(rect_mm(0, 0, 1, 1))}, scaled(5.)).empty());
    EXPECT_TRUE(internal_loops({}).empty());
}
