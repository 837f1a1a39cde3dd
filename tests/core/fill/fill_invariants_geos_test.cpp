// Invariants every pattern of the table keeps on the shared shapes, checked
// with GEOS: lines stay inside the region, they cover about the asked share of
// it, and the same input gives the same lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FillTestShapes.hpp"
#include "core/fill/Fill.hpp"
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
