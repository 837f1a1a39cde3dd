#include "GeneratorFixture.hpp"
#include "support/TinyGCodeReader.hpp"

#include "core/gcodegen/OverhangSpeedEstimator.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Lamvex;
using namespace Lamvex::Testing;

namespace {

// The previous layer: a 20 mm square at the origin.
ExPolygons square_layer()
{
    ExPolygon island;
    island.contour.points = {mm_point(0, 0), mm_point(20, 0), mm_point(20, 20), mm_point(0, 20)};
    return {island};
}

const std::vector<double> levels = {90., 75., 50., 25., 13., 0.};
// 100 % down to 20 % of a 50 mm/s base; the sixth speed is 10 mm/s.
const std::vector<FloatOrPercent> speeds = {FloatOrPercent(100., true), FloatOrPercent(80., true),
                                            FloatOrPercent(60., true),  FloatOrPercent(40., true),
                                            FloatOrPercent(20., true),  FloatOrPercent(10., false)};

} // namespace

TEST(OverhangSpeed, SignedDistanceToTheEdge)
{
    const BoundaryLineIndex index(square_layer());
    EXPECT_NEAR(index.signed_distance(Vector2d(10., 5.)), -5., 1e-9);
    EXPECT_NEAR(index.signed_distance(Vector2d(23., 10.)), 3., 1e-9);
    const std::vector<Vector2d> hits = index.intersections(Vector2d(-5., 10.5), Vector2d(25., 10.5));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NEAR(hits[0].x(), 0., 1e-9);
    EXPECT_NEAR(hits[1].x(), 20., 1e-9);
}

TEST(OverhangSpeed, CrossingOfTheEdgeIsSampled)
{
    const BoundaryLineIndex index(square_layer());
    const auto points =
        OverhangSpeedEstimator::sample_boundary_distances({Vector2d(10., 10.), Vector2d(25., 10.)}, index, 0.4f, 0.04f);
    bool crossing = false;
    for (const auto &p : points)
        if (std::fabs(p.position.x() - 20.) < 1e-9) {
            crossing = true;
            EXPECT_FLOAT_EQ(p.distance, 0.2f);
        }
    EXPECT_TRUE(crossing);
    EXPECT_FLOAT_EQ(points.front().distance, -10.f + 0.2f);
    EXPECT_FLOAT_EQ(points.back().distance, 5.f + 0.2f);
}

TEST(OverhangSpeed, SupportedPathKeepsItsSpeedAndOverhangSlowsDown)
{
    OverhangSpeedEstimator estimator;
    estimator.set_previous_layer(7, square_layer(), {});
    estimator.set_current_object(7);
    ASSERT_TRUE(estimator.has_previous_layer());
    const ExtrusionPath inside = mm_path(ExtrusionKind::OuterWall, {{5, 5}, {15, 5}});
    const std::vector<SpeedPoint> in = estimator.estimate_speeds(inside, levels, speeds, 50.f, 50.f, false);
    ASSERT_EQ(in.size(), 2u);
    for (const SpeedPoint &p : in)
        EXPECT_FLOAT_EQ(p.speed, 50.f);

    const ExtrusionPath out = mm_path(ExtrusionKind::OuterWall, {{15, 10}, {25, 10}});
    const std::vector<SpeedPoint> over = estimator.estimate_speeds(out, levels, speeds, 50.f, 50.f, false);
    ASSERT_GE(over.size(), 3u);
    EXPECT_FLOAT_EQ(over.front().speed, 50.f);
    EXPECT_FLOAT_EQ(over.back().speed, 10.f);
    EXPECT_LT(over.back().overlap, 0.f);
    // Another object has no previous layer.
    estimator.set_current_object(8);
    EXPECT_FALSE(estimator.has_previous_layer());
}

TEST(OverhangSpeed, EmissionWritesTheSlowerSpeeds)
{
    DynamicPrintConfig c = generator_config(gcfMarlinFirmware);
    c.set_key_value("enable_overhang_speed", new ConfigOptionBools({true}));
    c.set_key_value("slowdown_for_curled_perimeters", new ConfigOptionBools({false}));
    c.set_key_value("overhang_1_4_speed", new ConfigOptionFloatsOrPercents({FloatOrPercent(0., false)}));
    c.set_key_value("overhang_2_4_speed", new ConfigOptionFloatsOrPercents({FloatOrPercent(20., false)}));
    c.set_key_value("overhang_3_4_speed", new ConfigOptionFloatsOrPercents({FloatOrPercent(15., false)}));
    c.set_key_value("overhang_4_4_speed", new ConfigOptionFloatsOrPercents({FloatOrPercent(10., false)}));
    c.set_key_value("bridge_speed", new ConfigOptionFloats({5.}));
    GeneratorSetup s(c);
    s.gen.overhang_estimator().set_previous_layer(1, square_layer(), {});
    s.gen.overhang_estimator().set_current_object(1);
    s.gen.set_last_pos(mm_point(15, 10));
    TinyGCodeReader r;
    r.read(s.gen.emit_extrusion(mm_path(ExtrusionKind::OuterWall, {{15, 10}, {25, 10}}), "perimeter"));
    std::set<double> feeds;
    for (const TinyMove &m : r.moves)
        if (m.has_f && !m.has_xy && !m.has_e)
            feeds.insert(m.f);
    // The outer wall's 30 mm/s over the square, down to the bridge speed of 5 mm/s beyond it.
    EXPECT_TRUE(feeds.count(1800.)) << feeds.size();
    EXPECT_TRUE(feeds.count(300.));
    EXPECT_NEAR(r.extruded, 10. * 0.05, 1e-4);
    EXPECT_DOUBLE_EQ(r.x, 25.);
    // The first layer is never slowed.
    GeneratorSetup first(c);
    first.gen.set_layer(GCodeLayerInfo{0, 0.2, 0.2, 0});
    first.gen.overhang_estimator().set_previous_layer(1, square_layer(), {});
    first.gen.overhang_estimator().set_current_object(1);
    first.gen.set_last_pos(mm_point(15, 10));
    const std::string text = first.gen.emit_extrusion(mm_path(ExtrusionKind::OuterWall, {{15, 10}, {25, 10}}), "x");
    EXPECT_EQ(text.find("F300"), std::string::npos) << text;
}

// The grid of boundary lines answers like a scan of every line: distances against a direct computation, the
// inside test against the exact point-in-polygon test of the geometry area.
TEST(OverhangSpeed, GridAnswersLikeAScanOfAllLines)
{
    ExPolygon island;
    // A star with 40 points and a square hole.
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 40; ++i) {
        const double r = i % 2 == 0 ? 30. : 12.;
        const double a = 2. * pi * i / 40.;
        island.contour.points.push_back(mm_point(50. + r * std::cos(a), 50. + r * std::sin(a)));
    }
    island.holes.emplace_back();
    island.holes.back().points = {mm_point(47, 47), mm_point(47, 53), mm_point(53, 53), mm_point(53, 47)};
    const BoundaryLineIndex index({island});
    std::vector<std::pair<Vector2d, Vector2d>> lines;
    const auto add = [&](const Polygon &poly) {
        for (size_t i = 0; i < poly.points.size(); ++i) {
            const Point &a = poly.points[i];
            const Point &b = poly.points[(i + 1) % poly.points.size()];
            lines.emplace_back(Vector2d(unscale(a.x), unscale(a.y)), Vector2d(unscale(b.x), unscale(b.y)));
        }
    };
    add(island.contour);
    add(island.holes.back());
    uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    for (int k = 0; k < 500; ++k) {
        const Vector2d p(-10. + 120. * next(), -10. + 120. * next());
        double best = 1e300;
        for (const auto &[a, b] : lines) {
            const Vector2d ab = b - a;
            const double t = std::clamp((p - a).dot(ab) / ab.squaredNorm(), 0., 1.);
            best = std::min(best, (a + t * ab - p).norm());
        }
        const double d = index.signed_distance(p);
        EXPECT_NEAR(std::fabs(d), best, 1e-9) << p.transpose();
        const Point sp = Point::new_round(scale_(p.x()), scale_(p.y()));
        const int in_contour = point_in_polygon(sp, island.contour.points);
        const int in_hole = point_in_polygon(sp, island.holes.back().points);
        if (in_contour != 0 && in_hole != 0 && d != 0.) {
            EXPECT_EQ(d<0., in_contour> 0 && in_hole < 0) << p.transpose();
        }
    }
}
