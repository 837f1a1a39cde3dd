#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeinfo>

#include "FillTestShapes.hpp"
#include "core/fill/Fill.hpp"
#include "core/fill/FillConcentric.hpp"
#include "core/fill/FillPatterns.hpp"
#include "core/fill/FillRectilinear.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"

using namespace Lamvex;
using namespace Lamvex::FillTest;

namespace {

FillParams sparse_params(float density)
{
    FillParams p;
    p.density = density;
    p.flow = Flow(0.45f, 0.2f, 0.4f);
    p.extrusion_role = ExtrusionKind::SparseInfill;
    return p;
}

} // namespace

TEST(FillFactory, EveryPatternValueMakesItsClass)
{
    // clang-format off
    const std::vector<std::pair<int, const std::type_info *>> table = {
        {0, &typeid(FillMonotonic)}, {1, &typeid(FillMonotonicLines)}, {2, &typeid(FillRectilinear)},
        {3, &typeid(FillAlignedRectilinear)}, {4, &typeid(FillZigZag)}, {5, &typeid(FillCrossZag)},
        {6, &typeid(FillLockedZag)}, {7, &typeid(FillLine)}, {8, &typeid(FillGrid)}, {9, &typeid(FillTriangles)},
        {10, &typeid(FillStars)}, {11, &typeid(FillCubic)}, {12, &typeid(FillAdaptive::Filler)},
        {13, &typeid(FillQuarterCubic)}, {14, &typeid(FillAdaptive::Filler)}, {15, &typeid(FillLightning::Filler)},
        {16, &typeid(FillHoneycomb)}, {17, &typeid(Fill3DHoneycomb)}, {18, &typeid(FillLateralHoneycomb)},
        {19, &typeid(FillLateralLattice)}, {20, &typeid(FillCrossHatch)}, {21, &typeid(FillTpmsD)},
        {22, &typeid(FillTpmsFK)}, {23, &typeid(FillGyroid)}, {24, &typeid(FillConcentric)},
        {25, &typeid(FillHilbertCurve)}, {26, &typeid(FillArchimedeanChords)}, {27, &typeid(FillOctagramSpiral)},
        {28, &typeid(FillSupportBase)}, {29, &typeid(FillConcentricInternal)}};
    // clang-format on
    for (const auto &[value, type] : table) {
        const std::unique_ptr<Fill> f = Fill::create_by_pattern(value);
        ASSERT_NE(f, nullptr);
        const Fill &made = *f;
        EXPECT_EQ(typeid(made), *type) << value;
        const std::unique_ptr<Fill> c = f->clone();
        const Fill &copy = *c;
        EXPECT_EQ(typeid(copy), *type) << value;
        EXPECT_FALSE(Fill::pattern_prints_as_bridge(value)) << value;
    }
}

TEST(FillFactory, RejectsNegativePatternValues)
{
    EXPECT_THROW(Fill::create_by_pattern(-1), InvalidArgument);
    EXPECT_THROW(Fill::create_by_pattern(std::numeric_limits<int>::min()), InvalidArgument);
    EXPECT_THROW(Fill::create_by_pattern(30), InvalidArgument);
    EXPECT_THROW(Fill::pattern_prints_as_bridge(-1), InvalidArgument);
    EXPECT_THROW(Fill::pattern_prints_as_bridge(30), InvalidArgument);
}

TEST(FillFactory, ByName)
{
    const std::unique_ptr<Fill> r = Fill::create_by_name("rectilinear"), c = Fill::create_by_name("crosshatch");
    const Fill &rr = *r, &cc = *c;
    EXPECT_EQ(typeid(rr), typeid(FillRectilinear));
    EXPECT_EQ(typeid(cc), typeid(FillCrossHatch));
    EXPECT_EQ(Fill::create_by_name("no such pattern"), nullptr);
}

TEST(FillBase, FreshFillerDefaults)
{
    const std::unique_ptr<Fill> f = Fill::create_by_pattern(ipRectilinear);
    EXPECT_EQ(f->layer_index, fill_layer_unset);
    EXPECT_EQ(f->angle, FLT_MAX);
    EXPECT_FALSE(f->bounding_box.defined);
    EXPECT_EQ(f->bounding_box.min, Point(0, 0));
    EXPECT_TRUE(f->fill_limit_regions.empty());
}

TEST(FillBase, LayerRotation)
{
    const std::unique_ptr<Fill> f = Fill::create_by_pattern(ipRectilinear);
    EXPECT_EQ(f->layer_rotation(0), 0.f);
    EXPECT_EQ(f->layer_rotation(1), fill_quarter_turn);
    EXPECT_EQ(f->layer_rotation(4), 0.f);
    f->angle_is_final = true;
    EXPECT_EQ(f->layer_rotation(3), 0.f);
    const std::unique_ptr<Fill> h = Fill::create_by_pattern(ipHoneycomb);
    EXPECT_EQ(h->layer_rotation(1), 1.0471976f);
    EXPECT_EQ(h->layer_rotation(2), 2.f * 1.0471976f);
    EXPECT_EQ(h->layer_rotation(3), 0.f);
    EXPECT_EQ(Fill::create_by_pattern(ipGrid)->layer_rotation(1), 0.f);
    EXPECT_EQ(Fill::create_by_pattern(ipHilbertCurve)->layer_rotation(1), 0.f);
}

TEST(FillBase, FitSpacingToWidth)
{
    struct Case
    {
        coord_t width, distance, expected;
    };
    for (const Case &c : {Case{10000000, 450000, 454545}, Case{500000, 450000, 499999}, Case{1000000, 800000, 960000},
                          Case{300000, 450000, 450000}, Case{1000, 0, 0}, Case{1000, -5, -5}})
        EXPECT_EQ(Fill::fit_spacing_to_width(c.width, c.distance), c.expected) << c.width << " " << c.distance;
}

TEST(FillBase, LayoutDirection)
{
    const std::unique_ptr<Fill> f = Fill::create_by_pattern(ipRectilinear);
    Surface s(ExPolygon(rect_mm(0, 0, 10, 20)));
    f->angle = 0.5f;
    // No layer: base angle plus the quarter turn, centred on the surface.
    FillDirection d = f->layout_direction(&s);
    EXPECT_FLOAT_EQ(d.angle, 0.5f + fill_quarter_turn);
    EXPECT_EQ(d.center, Point(scaled(5.), scaled(10.)));
    // Layer 3 of a two-layer surface: rotation index 1.
    f->layer_index = 3;
    s.thickness_layers = 2;
    EXPECT_FLOAT_EQ(f->layout_direction(&s).angle, 0.5f + 2.f * fill_quarter_turn);
    // A bridge keeps its own angle on every layer.
    s.bridge_angle = 0.;
    EXPECT_FLOAT_EQ(f->layout_direction(&s).angle, fill_quarter_turn);
    // A defined object box centres every region alike.
    f->bounding_box = BoundingBox(Point(-100, -100), Point(100, 100));
    EXPECT_EQ(f->layout_direction(&s).center, Point(0, 0));
}

// The notice about an undefined angle goes through the logger, so its level filters it.
TEST(FillBase, UndefinedAngleNoticeGoesThroughTheLogger)
{
    const std::unique_ptr<Fill> f = Fill::create_by_pattern(ipRectilinear);
    Surface s(ExPolygon(rect_mm(0, 0, 10, 10)));
    const int level = get_log_level();
    set_log_level(1);
    testing::internal::CaptureStdout();
    const FillDirection d = f->layout_direction(&s);
    const std::string printed = testing::internal::GetCapturedStdout();
    set_log_level(level);
    EXPECT_EQ(printed, "");
    EXPECT_FLOAT_EQ(d.angle, fill_quarter_turn);
}

TEST(FillBase, ParallelCopies)
{
    Polylines lines{Polyline(Point(0, 0), Point(scaled(10.), 0)), Polyline({Point(5, 5)})};
    FillParams p;
    p.multiline = 2;
    make_parallel_copies(lines, p, 0.4f);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NEAR(double(lines[0].points[0].y), -scaled(0.2), 1.);
    EXPECT_NEAR(double(lines[2].points[1].y), scaled(0.2), 1.);
    EXPECT_EQ(lines[1].points.size(), 1u);
    Polylines three{Polyline(Point(0, 0), Point(0, scaled(10.)))};
    p.multiline = 3;
    make_parallel_copies(three, p, 0.4f);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_NEAR(double(three[0].points[0].x), scaled(0.4), 1.);
    EXPECT_EQ(three[1].points[0].x, 0);
    EXPECT_NEAR(double(three[2].points[0].x), -scaled(0.4), 1.);
}

TEST(FillBase, PathsFromPolylines)
{
    ExtrusionEntitiesPtr dst;
    Polylines lines{Polyline(Point(0, 0), Point(100, 0)), Polyline({Point(1, 1)})};
    append_paths_from_polylines(dst, std::move(lines), ExtrusionKind::SparseInfill, 0.1, 0.45f, 0.2f, false);
    ASSERT_EQ(dst.size(), 1u);
    EXPECT_NE(dynamic_cast<ExtrusionPathOriented *>(dst[0]), nullptr);
    EXPECT_FALSE(dst[0]->can_reverse());
    for (ExtrusionEntity *e : dst)
        delete e;
}

TEST(FillBase, RotationCoverBox)
{
    Fill *f = nullptr;
    const std::unique_ptr<Fill> owner = Fill::create_by_pattern(ipRectilinear);
    f = owner.get();
    f->bounding_box = BoundingBox(Point(-10, -4), Point(10, 4));
    const BoundingBox b = rotation_cover_box(*f);
    EXPECT_EQ(b.min, Point(-14, -14));
    EXPECT_EQ(b.max, Point(14, 14));
}

TEST(FillBase, LockedZagCloneKeepsItsOwnLockParams)
{
    FillLockedZag f;
    ZagLockParams p;
    p.skin_density_areas[0.1f] = {ExPolygon(rect_mm(0, 0, 1, 1))};
    f.set_lock_params(p);
    const std::unique_ptr<Fill> c = f.clone();
    p.skin_density_areas[0.2f] = {};
    f.set_lock_params(p);
    EXPECT_EQ(static_cast<const FillLockedZag &>(*c).lock_params().skin_density_areas.size(), 1u);
}

// Every entry guards against a spacing or density that would divide by zero.
TEST(FillBase, ZeroSpacingOrDensityGivesNoLines)
{
    const Surface s(ExPolygon(rect_mm(0, 0, 20, 20)));
    struct Case
    {
        double spacing;
        float density;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case &c :
         {Case{0., 0.2f}, Case{-0.4, 0.2f}, Case{nan, 0.2f}, Case{0.4, 0.f}, Case{0.4, -1.f}, Case{0.4, float(nan)}}) {
        for (int v = 0; v < fill_pattern_count; ++v) {
            const std::unique_ptr<Fill> f = Fill::create_by_pattern(v);
            f->spacing = c.spacing;
            f->angle = 0.f;
            FillParams p = sparse_params(c.density);
            p.pattern = v;
            EXPECT_TRUE(f->fill_surface(&s, p).empty()) << v << " " << c.spacing << " " << c.density;
            ExtrusionEntitiesPtr out;
            f->make_extrusions(&s, p, out);
            EXPECT_TRUE(out.empty()) << v;
            p.variable_width = true;
            EXPECT_TRUE(f->fill_surface_variable_width(&s, p).empty()) << v;
        }
    }
}

TEST(FillBase, MakeExtrusionsWithoutFlowIsAProgrammerError)
{
    const Surface s(ExPolygon(rect_mm(0, 0, 20, 20)));
    const std::unique_ptr<Fill> f = Fill::create_by_pattern(ipRectilinear);
    f->spacing = 0.4;
    FillParams p;
    p.density = 0.2f;
    ExtrusionEntitiesPtr out;
    EXPECT_THROW(f->make_extrusions(&s, p, out), InvalidArgument);
}

TEST(FillBase, MakeExtrusionsCollection)
{
    const Surface s(ExPolygon(rect_mm(0, 0, 20, 20)));
    for (const bool can_reverse : {true, false}) {
        const std::unique_ptr<Fill> f = Fill::create_by_pattern(ipMonotonic);
        f->spacing = 0.4;
        f->angle = 0.f;
        FillParams p = sparse_params(0.2f);
        p.keep_flow_spacing = true;
        p.can_reverse = can_reverse;
        ExtrusionEntitiesPtr out;
        f->make_extrusions(&s, p, out);
        ASSERT_EQ(out.size(), 1u);
        auto *c = dynamic_cast<ExtrusionEntityCollection *>(out[0]);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->no_sort);
        EXPECT_FALSE(c->entities.empty());
        for (const ExtrusionEntity *e : c->entities) {
            EXPECT_EQ(e->role(), ExtrusionKind::SparseInfill);
            EXPECT_EQ(e->can_reverse(), can_reverse);
        }
        delete out[0];
    }
}

TEST(FillBase, VanishingSurfaceAppendsNothing)
{
    // Narrower than one spacing: nothing is left after the inward offset.
    const Surface s(ExPolygon(rect_mm(0, 0, 0.3, 20)));
    for (int v : {int(ipRectilinear), int(ipGyroid), int(ipConcentric), int(ipCrossHatch)}) {
        const std::unique_ptr<Fill> f = Fill::create_by_pattern(v);
        f->spacing = 0.4;
        f->angle = 0.f;
        ExtrusionEntitiesPtr out;
        f->make_extrusions(&s, sparse_params(0.2f), out);
        EXPECT_TRUE(out.empty()) << v;
    }
}
