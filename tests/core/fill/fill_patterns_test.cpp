#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <cmath>
#include <set>

#include "FillTestShapes.hpp"
#include "core/fill/Fill.hpp"
#include "core/fill/FillPatterns.hpp"

using namespace Lamvex;
using namespace Lamvex::FillTest;

namespace bg = boost::geometry;

namespace {

using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint>;
using BgLine = bg::model::linestring<BgPoint>;
using BgLines = bg::model::multi_linestring<BgLine>;

BgPolygon to_bg(const ExPolygon &e)
{
    BgPolygon out;
    for (const Point &p : e.contour.points)
        bg::append(out.outer(), BgPoint(double(p.x), double(p.y)));
    for (const Polygon &h : e.holes) {
        out.inners().emplace_back();
        for (const Point &p : h.points)
            bg::append(out.inners().back(), BgPoint(double(p.x), double(p.y)));
    }
    bg::correct(out);
    return out;
}

// Length (scaled) of the paths farther than eps (scaled) outside the region, by Boost.Geometry.
double length_outside(const Polylines &paths, const ExPolygon &region, double eps)
{
    const BgPolygon poly = to_bg(region);
    double outside = 0.;
    for (const Polyline &pl : paths) {
        BgLine line;
        for (const Point &p : pl.points)
            bg::append(line, BgPoint(double(p.x), double(p.y)));
        BgLines diff;
        bg::difference(line, poly, diff);
        for (const BgLine &piece : diff) {
            bool far = false;
            for (size_t i = 0; i < piece.size() && !far; ++i) {
                far = bg::distance(piece[i], poly) > eps;
                if (i > 0) {
                    const BgPoint mid((piece[i].x() + piece[i - 1].x()) / 2, (piece[i].y() + piece[i - 1].y()) / 2);
                    far = far || bg::distance(mid, poly) > eps;
                }
            }
            if (far)
                outside += bg::length(piece);
        }
    }
    return outside;
}

std::vector<Points> points_of(const Polylines &paths)
{
    std::vector<Points> out;
    for (const Polyline &p : paths)
        out.push_back(p.points);
    return out;
}

double total_length(const Polylines &paths)
{
    double l = 0.;
    for (const Polyline &p : paths)
        l += p.length();
    return l;
}

struct PatternCase
{
    int pattern;
    bool density_holds; // extruded area tracks the density
};

// clang-format off
const std::vector<PatternCase> built_patterns = {
    {ipMonotonic, true}, {ipMonotonicLine, true}, {ipRectilinear, true}, {ipAlignedRectilinear, true},
    {ipZigZag, true}, {ipCrossZag, true}, {ipLockedZag, true}, {ipLine, true}, {ipGrid, true},
    {ipTriangles, true}, {ipStars, true}, {ipCubic, true}, {ipQuarterCubic, true}, {ipHoneycomb, false},
    {ipLateralHoneycomb, false}, {ipLateralLattice, true}, {ipCrossHatch, false}, {ipGyroid, false},
    {ipTpmsD, false}, {ipTpmsFK, false}, {ip3DHoneycomb, false}, {ipConcentric, true},
    {ipHilbertCurve, false}, {ipArchimedeanChords, false}, {ipOctagramSpiral, false},
    {ipAdaptiveCubic, false}, {ipSupportCubic, false},
    {fill_pattern_support_base, false}, {fill_pattern_concentric_internal, true}};
// clang-format on
// The support base also traces the boundary its lines leave free, so at low
// densities on holed shapes it prints more than its share (the invariant test
// with GEOS bounds it at the densities support bases use).

// The scaled height at which sin z = cos z in the diamond's pattern units.
double pi_quarter_scaled(double scale) { return 0.7853981633974483 * scale; }

// The shape grown four times about the origin: sparse patterns lay few lines
// on the small shapes, so their length is measured on large ones.
ExPolygon enlarged(ExPolygon region)
{
    region.scale(4.);
    return region;
}

Polylines run(int pattern, const ExPolygon &region, float density, float angle, uint64_t layer, double z)
{
    const std::unique_ptr<Fill> f = Fill::create_by_pattern(pattern);
    f->spacing = 0.4;
    f->angle = angle;
    f->layer_index = layer;
    f->z = z;
    // The object's box, as the planner sets it, holds the region.
    f->bounding_box = region.contour.bounding_box();
    f->bounding_box.inflate(double(scaled(10.)));
    FillParams p;
    p.density = density;
    p.pattern = pattern;
    p.anchor_length = 1.f;
    p.anchor_length_max = 2.f;
    p.lattice_angle_1 = -45.;
    p.lattice_angle_2 = 45.;
    const Surface s(region);
    return f->fill_surface(&s, p);
}

} // namespace

// Every built pattern over densities, angles and odd/even layers on three shapes:
// paths stay inside, coordinates are finite, repeated runs agree, and where the
// pattern is area-true the extruded area follows the density.
TEST(FillPatterns, TableOfPatternsDensitiesAnglesAndLayers)
{
    const double eps = double(scaled(0.01));
    for (const PatternCase &pc : built_patterns)
        for (const Shape &shape : shapes())
            for (const float density : {0.05f, 0.2f, 1.f})
                for (const float angle : {0.f, 0.7853982f})
                    for (const uint64_t layer : {uint64_t(4), uint64_t(5)}) {
                        const double z = 0.2 * double(layer + 1);
                        SCOPED_TRACE("pattern " + std::to_string(pc.pattern) + " " + shape.name + " density " +
                                     std::to_string(density) + " angle " + std::to_string(angle) + " layer " +
                                     std::to_string(layer));
                        const Polylines out = run(pc.pattern, shape.region, density, angle, layer, z);
                        ASSERT_FALSE(out.empty());
                        for (const Polyline &pl : out) {
                            EXPECT_GE(pl.points.size(), 2u);
                            for (const Point &pt : pl.points)
                                ASSERT_TRUE(std::abs(pt.x) < scaled(1000.) && std::abs(pt.y) < scaled(1000.));
                        }
                        EXPECT_LT(length_outside(out, shape.region, eps), double(scaled(0.001)));
                        EXPECT_EQ(points_of(run(pc.pattern, shape.region, density, angle, layer, z)), points_of(out));
                        if (pc.density_holds) {
                            const ExPolygon big = density < 0.1f ? enlarged(shape.region) : shape.region;
                            const Polylines lines =
                                density < 0.1f ? run(pc.pattern, big, density, angle, layer, z) : out;
                            const double ratio =
                                total_length(lines) * 0.4 / scaled(1.) / (big.area() / scaled(1.) / scaled(1.));
                            EXPECT_NEAR(ratio / double(density), 1., 0.15) << "ratio " << ratio;
                        }
                    }
}

TEST(FillPatterns, ArchimedeanResolutionZeroTerminates)
{
    FillArchimedeanChords f;
    std::vector<std::pair<double, double>> pts;
    f.generate_curve(-10, -10, 10, 10, 0., pts);
    EXPECT_GT(pts.size(), 10u);
    for (const auto &[x, y] : pts)
        EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
}

TEST(FillPatterns, HilbertCurveVisitsEveryCellOnce)
{
    FillHilbertCurve f;
    std::vector<std::pair<double, double>> pts;
    f.generate_curve(0, 0, 6, 3, 0., pts);
    ASSERT_EQ(pts.size(), 64u);
    for (size_t i = 1; i < pts.size(); ++i)
        EXPECT_DOUBLE_EQ(std::abs(pts[i].first - pts[i - 1].first) + std::abs(pts[i].second - pts[i - 1].second), 1.);
}

TEST(FillPatterns, CrossHatchAlternatesDirectionWithHeight)
{
    const double grid = 2e6;
    // In the first straight block the lines run one way, one period higher the other way.
    const Polylines a = cross_hatch_layer_lines(0., 1., grid, 1e7, 1e7);
    const Polylines b = cross_hatch_layer_lines(1.4 * grid, 1., grid, 1e7, 1e7);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const auto vertical = [](const Polyline &p) { return p.points.front().x == p.points.back().x; };
    EXPECT_NE(vertical(a.front()), vertical(b.front()));
}

TEST(Fill3DHoneycomb, LatticeScalesAtSparseAndDenseDensities)
{
    const Honeycomb3DScales sparse = honeycomb_3d_scales(0.45, 0.15f, 1, 1);
    EXPECT_NEAR(sparse.grid, 3672792.0, 1.);
    EXPECT_NEAR(sparse.z_scale, 1.46912, 1e-5);
    EXPECT_EQ(std::llround(4. * sparse.grid), 14691168);
    // Dense: a module spans two layer units, so z_scale = grid / L.
    const Honeycomb3DScales dense = honeycomb_3d_scales(0.45, 0.6f, 2, 3);
    EXPECT_NEAR(dense.grid, 450000. * 1.1 * 2. / double(0.6f), 1e-6);
    EXPECT_NEAR(dense.z_scale, dense.grid / 3e6, 1e-12);
}

TEST(Fill3DHoneycomb, WaveCurvesFlatWhereTheWaveVanishesAndTurnWithThePhase)
{
    const double g = 1e6;
    EXPECT_DOUBLE_EQ(honeycomb_3d_triangle_wave(0., g), 0.);
    EXPECT_NEAR(honeycomb_3d_triangle_wave(g / 2., g), g / 2., 1.);
    // Z = 0: straight columns at x = 0, g, 2g, ...
    const Polylines flat = honeycomb_3d_wave_curves(0., g, coord_t(4 * g), coord_t(6 * g));
    ASSERT_EQ(flat.size(), 5u);
    for (size_t i = 0; i < flat.size(); ++i)
        for (const Point &q : flat[i].points)
            EXPECT_EQ(q.x, coord_t(double(i) * g));
    // Neighbouring columns run in opposite directions (serpentine order).
    EXPECT_LT(flat[0].points.front().y, flat[0].points.back().y);
    EXPECT_GT(flat[1].points.front().y, flat[1].points.back().y);
    // A quarter period up the columns bend; one grid step up, rows instead.
    const Polylines bent = honeycomb_3d_wave_curves(g / 4., g, coord_t(4 * g), coord_t(6 * g));
    ASSERT_FALSE(bent.empty());
    std::set<coord_t> xs;
    for (const Point &q : bent[1].points)
        xs.insert(q.x);
    EXPECT_GT(xs.size(), 1u);
    const Polylines rows = honeycomb_3d_wave_curves(g, g, coord_t(4 * g), coord_t(6 * g));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].points.front().x == 0 || rows[0].points.back().x == 0, true);
}

TEST(FillTpmsD, CurvePointsLieOnTheDiamondSurface)
{
    const double spacing = 0.45, density_adjusted = 0.315;
    const double scale = spacing / SCALE_UNIT_MM() / density_adjusted;
    for (const double z_mm : {0.2, 0.75, 1.9, 3.3}) {
        SCOPED_TRACE(z_mm);
        const double zs = z_mm / SCALE_UNIT_MM();
        const Polylines curves = tpms_d_curves(zs, density_adjusted, spacing, 20, 20);
        ASSERT_FALSE(curves.empty());
        // Both families for every step of A.
        EXPECT_EQ(curves.size() % 2, 0u);
        const double z = zs / scale;
        for (const Polyline &pl : curves)
            for (const Point &q : pl.points) {
                const double x = double(q.x) / scale, y = double(q.y) / scale;
                EXPECT_NEAR(std::cos(x) * std::cos(y) * std::cos(z), std::sin(x) * std::sin(y) * std::sin(z), 1e-4);
            }
    }
    // Where sin z = cos z the curves are straight diagonals.
    const Polylines straight = tpms_d_curves(pi_quarter_scaled(scale), density_adjusted, spacing, 20, 20);
    ASSERT_FALSE(straight.empty());
    for (const Polyline &pl : straight)
        for (const Point &q : pl.points)
            EXPECT_NEAR(double(q.x + q.y), double(pl.points.front().x + pl.points.front().y), 2.);
}

TEST(FillTpmsFK, ZeroLinesOfTheFieldRepeatableAndChangingWithHeight)
{
    const ExPolygon square(rect_mm(0, 0, 30, 30));
    const auto run_fk = [&](double z, float density, int multiline) {
        FillTpmsFK f;
        f.spacing = 0.45;
        f.z = z;
        f.angle = float(0.7853981633974483); // no rotation
        FillParams p;
        p.density = density;
        p.multiline = multiline;
        p.anchor_length = 1.f;
        p.anchor_length_max = 0.f;
        const Surface s(square);
        return points_of(f.fill_surface(&s, p));
    };
    const std::vector<Points> a = run_fk(1.0, 0.2f, 1);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(run_fk(1.0, 0.2f, 1), a);
    EXPECT_NE(run_fk(1.6, 0.2f, 1), a);
    // Above 0.9 the period stays that of 0.9.
    EXPECT_EQ(run_fk(1.0, 0.95f, 1), run_fk(1.0, 0.9f, 1));
    // The points of the lines lie near the zero set of the field.
    const float period = float(0.45 * double(4.18f) / double(0.2f));
    const float w = float(2. * 3.141592653589793 / double(period));
    const float phase = float(double(w) * 1.0);
    size_t near = 0, total = 0;
    for (const Points &pts : a)
        for (const Point &q : pts) {
            ++total;
            near +=
                std::abs(tpms_fk_value(double(q.x) * SCALE_UNIT_MM(), double(q.y) * SCALE_UNIT_MM(), w, phase)) < 0.05
                    ? 1
                    : 0;
        }
    EXPECT_GT(double(near), 0.9 * double(total));
}

namespace {

using Grid = std::vector<std::vector<GridPoint>>;
using Values = std::vector<std::vector<double>>;

// An n x m grid of points `step` mm apart (rows along y) and the field at them.
template<class F> std::pair<Grid, Values> sampled(size_t rows, size_t cols, double step, F f)
{
    Grid g(rows);
    Values v(rows);
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < cols; ++c) {
            g[r].emplace_back(double(c) * step, double(r) * step);
            v[r].push_back(f(double(c) * step, double(r) * step));
        }
    return {g, v};
}

} // namespace

TEST(MarchingSquares, PlaneCircleSaddleAndDegenerateGrids)
{
    {
        SCOPED_TRACE("a plane crossing gives one straight line");
        const auto [g, v] = sampled(5, 5, 1., [](double x, double) { return x - 0.55; });
        Polylines out;
        marching_squares(v, g, 0., out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].points.size(), 5u);
        for (const Point &q : out[0].points)
            EXPECT_EQ(q.x, 550000);
    }
    {
        SCOPED_TRACE("a closed curve comes out open, its ends one segment apart");
        const auto [g, v] = sampled(21, 21, 0.5, [](double x, double y) { return std::hypot(x - 5., y - 5.) - 3.; });
        Polylines out;
        marching_squares(v, g, 0., out);
        ASSERT_EQ(out.size(), 1u);
        const Points &p = out[0].points;
        ASSERT_GT(p.size(), 20u);
        EXPECT_NE(p.front(), p.back());
        EXPECT_LT(p.front().distance_to(p.back()), scaled(0.6));
        for (const Point &q : p)
            EXPECT_NEAR(std::hypot(double(q.x) * SCALE_UNIT_MM() - 5., double(q.y) * SCALE_UNIT_MM() - 5.), 3., 0.05);
    }
    {
        SCOPED_TRACE("a saddle cuts off the two corners above the level");
        const Grid g{{{0., 0.}, {1., 0.}}, {{0., 1.}, {1., 1.}}};
        const Values v{{1., -1.}, {-1., 1.}};
        Polylines out;
        marching_squares(v, g, 0., out);
        ASSERT_EQ(out.size(), 2u);
        for (const Polyline &pl : out)
            EXPECT_EQ(pl.points.size(), 2u);
    }
    {
        SCOPED_TRACE("corner values closer than 1e-12 cross at the edge's middle");
        const Grid g{{{0., 0.}, {1., 0.}}, {{0., 1.}, {1., 1.}}};
        const Values v{{-4e-13, -4e-13}, {1e-13, 1e-13}};
        Polylines out;
        marching_squares(v, g, 0., out);
        ASSERT_EQ(out.size(), 1u);
        for (const Point &q : out[0].points)
            EXPECT_EQ(q.y, 500000);
    }
    {
        SCOPED_TRACE("one row, one column or mismatched grids give nothing");
        Polylines out;
        const auto [g1, v1] = sampled(1, 5, 1., [](double x, double) { return x - 0.5; });
        marching_squares(v1, g1, 0., out);
        const auto [g2, v2] = sampled(5, 1, 1., [](double, double y) { return y - 0.5; });
        marching_squares(v2, g2, 0., out);
        const auto [g3, v3] = sampled(4, 4, 1., [](double x, double) { return x - 0.5; });
        marching_squares(v3, Grid(g3.begin(), g3.end() - 1), 0., out);
        marching_squares(Values(), Grid(), 0., out);
        EXPECT_TRUE(out.empty());
    }
}
