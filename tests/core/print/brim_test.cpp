// Brims of the first layer: outer and inner rings, their widths, ears at
// corners, the automatic width, the separation of different objects' brims
// (checked against GEOS) and the faults the loop builder and the automatic
// width had with degenerate input.

#include <gtest/gtest.h>

#include <cmath>

#include "PrintTestSupport.hpp"
#include "core/model/BrimInputs.hpp"
#include "core/print/Brim.hpp"
#include "core/utils/Exception.hpp"
#include "support/GeosOracle.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {

constexpr float flow_width_mm = 0.5f;
constexpr float flow_height_mm = 0.2f;
constexpr float nozzle_mm = 0.4f;
// Round joins and simplification shift areas by a little (mm^2).
constexpr double area_tolerance_mm2 = 0.5;
// Regions that only share edges meet in slivers of rounding size in GEOS (mm^2).
constexpr double geos_touch_tolerance_mm2 = 1e-6;

Flow brim_flow() { return Flow(flow_width_mm, flow_height_mm, nozzle_mm); }

double spacing_mm(const Flow &flow) { return double(brim_scaled_spacing(flow)) * SCALE_UNIT_MM(); }

// Area of the intersection of two region lists by GEOS (mm^2).
double geos_overlap_area(const ExPolygons &a, const ExPolygons &b)
{
    Geos g(SCALE_UNIT_MM());
    Geos::Geom ra(g.h, g.multipolygon(a));
    Geos::Geom rb(g.h, g.multipolygon(b));
    Geos::Geom ga(g.h, GEOSUnaryUnion_r(g.h, ra.g));
    Geos::Geom gb(g.h, GEOSUnaryUnion_r(g.h, rb.g));
    Geos::Geom gi(g.h, GEOSIntersection_r(g.h, ga.g, gb.g));
    return g.area(gi.g);
}

// A print of one-layer objects; each object gets the given configuration.
struct BrimPrint
{
    BrimPrint(const std::vector<ExPolygons> &first_layers, const PrintObjectConfig &config)
        : stack_print(make_stacks(first_layers))
    {
        for (size_t i = 0; i < stack_print.print.num_objects(); ++i) {
            PrintObject &o = *stack_print.print.get_object(i);
            o.set_config(config);
            o.set_layers(layers_from_stack(o, Stack{std::vector<ExPolygons>{first_layers[i]}}));
        }
    }
    static std::vector<Stack> make_stacks(const std::vector<ExPolygons> &first_layers)
    {
        std::vector<Stack> stacks;
        for (const ExPolygons &l : first_layers)
            stacks.push_back(Stack{std::vector<ExPolygons>{l}});
        return stacks;
    }
    Print &print() { return stack_print.print; }
    // Object coordinates moved to the plate by the (one) instance's shift.
    ExPolygons placed(ExPolygons regions)
    {
        for (ExPolygon &e : regions)
            e.translate(print().get_object(0)->instances().front().shift);
        return regions;
    }
    double shift_x_mm() { return unscale(print().get_object(0)->instances().front().shift.x); }
    ObjectID id(size_t i) { return print().get_object(i)->id(); }
    StackPrint stack_print;
};

PrintObjectConfig brim_config(BrimType type, double width_mm, double gap_mm = 0.)
{
    PrintObjectConfig c;
    c.brim_type.value = type;
    c.brim_width.value = width_mm;
    c.brim_object_gap.value = gap_mm;
    return c;
}

ExPolygon square_with_hole(double size, double hole_from, double hole_to)
{
    ExPolygon e = rectangle_mm(0, 0, size, size);
    Polygon hole = rectangle_mm(hole_from, hole_from, hole_to, hole_to).contour;
    hole.reverse();
    e.holes.push_back(hole);
    return e;
}

size_t loop_count(const BrimResult &r, ObjectID id)
{
    auto it = r.object_brims.find(id);
    return it == r.object_brims.end() ? 0 : it->second.size();
}

const ExPolygons &areas_of(const BrimResult &r, ObjectID id)
{
    static const ExPolygons none;
    auto it = r.object_brim_areas.find(id);
    return it == r.object_brim_areas.end() ? none : it->second;
}

} // namespace

TEST(Brim, OuterBrimSurroundsSquareWithEvenLineCountAndBrimLoops)
{
    const Flow flow = brim_flow();
    BrimPrint p({ExPolygons{rectangle_mm(0, 0, 20, 20)}}, brim_config(btOuterOnly, 3.));
    const BrimResult r = make_brims(p.print(), flow);
    const double w = round_to_even_lines(3., spacing_mm(flow));
    EXPECT_EQ(loop_count(r, p.id(0)), size_t(std::lround(w / spacing_mm(flow))));
    // The ring around the square: its four sides and round corners.
    const double expected = 4. * 20. * w + PI * w * w;
    EXPECT_NEAR(area_mm2(areas_of(r, p.id(0))), expected, area_tolerance_mm2);
    EXPECT_DOUBLE_EQ(geos_overlap_area(areas_of(r, p.id(0)), p.placed({rectangle_mm(0, 0, 20, 20)})), 0.);
    for (const ExtrusionEntity *e : r.object_brims.at(p.id(0)).entities) {
        const auto *loop = dynamic_cast<const ExtrusionLoop *>(e);
        ASSERT_NE(loop, nullptr);
        ASSERT_EQ(loop->paths.size(), 1u);
        const ExtrusionPath &path = loop->paths.front();
        EXPECT_EQ(path.role(), ExtrusionKind::Brim);
        EXPECT_FLOAT_EQ(path.width, flow.width());
        EXPECT_DOUBLE_EQ(path.mm3_per_mm, flow.mm3_per_mm());
        EXPECT_EQ(path.polyline.points.front(), path.polyline.points.back());
    }
    EXPECT_FALSE(r.islands.empty());
}

TEST(Brim, InnerOuterAndBothSidesOfAHole)
{
    const Flow flow = brim_flow();
    const ExPolygon shape = square_with_hole(30, 10, 20);
    struct Case
    {
        BrimType type;
        bool inside;
        bool outer;
    };
    for (const Case &c : {Case{btOuterOnly, false, true}, Case{btInnerOnly, true, false},
                          Case{btOuterAndInner, true, true}, Case{btNoBrim, false, false}}) {
        SCOPED_TRACE(int(c.type));
        BrimPrint p({ExPolygons{shape}}, brim_config(c.type, 2.));
        const BrimResult r = make_brims(p.print(), flow);
        const ExPolygons &a = areas_of(r, p.id(0));
        const ExPolygons hole = p.placed({rectangle_mm(10, 10, 20, 20)});
        const ExPolygons outside = p.placed(
            expolygons_difference(ExPolygons{rectangle_mm(-20, -20, 50, 50)}, ExPolygons{rectangle_mm(0, 0, 30, 30)}));
        EXPECT_EQ(geos_overlap_area(a, hole) > 1., c.inside);
        EXPECT_EQ(geos_overlap_area(a, outside) > 1., c.outer);
        EXPECT_NEAR(geos_overlap_area(a, p.placed({shape})), 0., geos_touch_tolerance_mm2);
    }
}

TEST(Brim, WidthFollowsTheOptionRoundedToAnEvenLineCount)
{
    const Flow flow = brim_flow();
    const double v = spacing_mm(flow);
    // A width below two spacings gives no ring at all.
    for (double width : {0.5 * v, 1.9 * v, 2. * v + 0.01, 3., 5., 8.}) {
        SCOPED_TRACE(width);
        BrimPrint p({ExPolygons{rectangle_mm(0, 0, 20, 20)}}, brim_config(btOuterOnly, width));
        const BrimResult r = make_brims(p.print(), flow);
        const size_t lines = size_t(2 * std::floor(width / v * 0.5));
        EXPECT_EQ(loop_count(r, p.id(0)), lines);
        const BoundingBox box = r.first_layer_boxes.at(p.id(0));
        EXPECT_NEAR(unscale(box.max.x) - p.shift_x_mm(), 20. + double(lines) * v, 0.02);
    }
}

TEST(Brim, BrimsOfDifferentObjectsNeverOverlap)
{
    const Flow flow = brim_flow();
    // Two squares 2 mm apart with 5 mm brims: their rings would share a band.
    BrimPrint p({ExPolygons{rectangle_mm(0, 0, 20, 20)}, ExPolygons{rectangle_mm(22, 0, 42, 20)}},
                brim_config(btOuterOnly, 5.));
    const BrimResult r = make_brims(p.print(), flow);
    const ExPolygons &first = areas_of(r, p.id(0));
    const ExPolygons &second = areas_of(r, p.id(1));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NEAR(geos_overlap_area(first, second), 0., geos_touch_tolerance_mm2);
    EXPECT_NEAR(area_mm2(expolygons_intersection(first, second)), 0., geos_touch_tolerance_mm2);
    // Neither brim runs over the other object.
    EXPECT_NEAR(geos_overlap_area(first, p.placed({rectangle_mm(22, 0, 42, 20)})), 0., geos_touch_tolerance_mm2);
    EXPECT_NEAR(geos_overlap_area(second, p.placed({rectangle_mm(0, 0, 20, 20)})), 0., geos_touch_tolerance_mm2);
    // The object handled first keeps the shared band.
    EXPECT_GT(area_mm2(first), area_mm2(second));
    // The loops lie inside their own object's area.
    Polygons loops_of_second;
    for (const ExtrusionEntity *e : r.object_brims.at(p.id(1)).entities)
        loops_of_second.push_back(Polygon(dynamic_cast<const ExtrusionLoop *>(e)->paths.front().polyline.points));
    EXPECT_TRUE(polylines_intersection(closed_polylines_of(loops_of_second), first).empty());
}

TEST(Brim, EarsSitOnSharpCornersOnly)
{
    const Flow flow = brim_flow();
    PrintObjectConfig c = brim_config(btEar, 4.);
    c.brim_ears_max_angle.value = 125.;
    c.brim_ears_detection_length.value = 0.;
    {
        BrimPrint p({ExPolygons{rectangle_mm(0, 0, 20, 20)}}, c);
        const BrimResult r = make_brims(p.print(), flow);
        // Four three-quarter discs, one at each corner.
        EXPECT_EQ(areas_of(r, p.id(0)).size(), 4u);
    }
    c.brim_ears_max_angle.value = 0.;
    {
        BrimPrint p({ExPolygons{rectangle_mm(0, 0, 20, 20)}}, c);
        EXPECT_TRUE(make_brims(p.print(), flow).object_brims.empty());
    }
    // A regular 16-gon turns by 22.5 degrees per corner: corners sharper than
    // 125 degrees only exist on the square.
    const ExPolygons round{ExPolygon(Polygon::make_regular(scale_(10.), 16))};
    EXPECT_TRUE(detected_brim_ears(round, scaled(2.), 0, 125., true).empty());
    EXPECT_EQ(detected_brim_ears(round, scaled(2.), 0, 180., true).size(), 16u);
    EXPECT_TRUE(detected_brim_ears(round, 0, 0, 180., true).empty());
}

TEST(Brim, AutomaticWidthStaysWithinItsBounds)
{
    ModelObject *tall = nullptr;
    Model model;
    tall = model.add_object("tall", "", TriangleMesh(its_make_cube(2, 2, 100)));
    tall->add_instance();
    for (double side : {1., 2., 5., 20., 80.}) {
        SCOPED_TRACE(side);
        double h = 0;
        const ExPolygons slices{rectangle_mm(0, 0, side, side)};
        const double w = auto_brim_width(1., 250., tall->volumes, slices, h);
        const double diagonal = side * std::sqrt(2.);
        EXPECT_NEAR(h, 100., 1e-6);
        EXPECT_GE(w, 0.);
        EXPECT_LE(w, 18.);
        EXPECT_LE(w, 1.5 * diagonal + 1e-9);
        EXPECT_TRUE(w == 0. || w >= 5. || w >= 1.5 * diagonal - 1e-9);
    }
    double h = 0;
    EXPECT_EQ(auto_brim_width(1., 250., tall->volumes, ExPolygons(), h), 0.);
}

TEST(Brim, AutomaticWidthOfAFootprintWithoutMomentIsFinite)
{
    // A flat sliver: zero area, so no second moment to divide by.
    Model model;
    ModelObject *o = model.add_object("o", "", TriangleMesh(its_make_cube(10, 10, 40)));
    o->add_instance();
    const ExPolygons sliver{ExPolygon(Polygon{Point(0, 0), Point(scaled(10.), 0), Point(scaled(20.), 0)})};
    double h = 0;
    const double w = auto_brim_width(1., 250., o->volumes, sliver, h);
    EXPECT_TRUE(std::isfinite(w));
    EXPECT_LE(w, 18.);
}

TEST(Brim, AutomaticBrimOfATallThinObjectIsBounded)
{
    const Flow flow = brim_flow();
    BrimPrint p({ExPolygons{rectangle_mm(0, 0, 10, 10)}}, brim_config(btAutoBrim, 0.));
    const BrimResult r = make_brims(p.print(), flow);
    const BoundingBox box = r.first_layer_boxes.at(p.id(0));
    EXPECT_LE(unscale(box.max.x) - p.shift_x_mm(), 10. + 18. + 0.01);
}

TEST(Brim, LoopsFromAreaWithStepBelowOneUnitNeverLoop)
{
    const ExPolygons area{rectangle_mm(0, 0, 10, 10)};
    EXPECT_THROW(brim_loops_from_area(area, 0.f), InvalidArgument);
    EXPECT_THROW(brim_loops_from_area(area, 0.5f), InvalidArgument);
    EXPECT_THROW(brim_loops_from_area(area, -3.f), InvalidArgument);
    // One spacing of 1 mm insets a 10 mm square level by level.
    EXPECT_EQ(brim_loops_from_area(area, float(scale_(1.))).size(), 5u);
}

TEST(Brim, NozzleDiameterZeroIsRejected)
{
    BrimPrint p({ExPolygons{rectangle_mm(0, 0, 20, 20)}}, brim_config(btOuterOnly, 3.));
    const Flow no_nozzle(flow_width_mm, flow_height_mm, 0.45f, 0.f, false);
    EXPECT_THROW(make_brims(p.print(), no_nozzle), ConfigurationError);
}

TEST(Brim, SecondMomentsOfASquareInEitherOrientation)
{
    const double a = 1000.;
    Polygon sq{Point(-500, -500), Point(500, -500), Point(500, 500), Point(-500, 500)};
    double ix = 0, iy = 0;
    ASSERT_TRUE(polygon_second_moments(sq, ix, iy));
    EXPECT_NEAR(ix, a * a * a * a / 12., 1e-3);
    EXPECT_NEAR(iy, a * a * a * a / 12., 1e-3);
    sq.reverse();
    ASSERT_TRUE(polygon_second_moments(sq, ix, iy));
    EXPECT_NEAR(ix, a * a * a * a / 12., 1e-3);
    EXPECT_FALSE(polygon_second_moments(Polygon{Point(0, 0), Point(1, 1)}, ix, iy));
    EXPECT_EQ(ix, 0.);
}

TEST(Brim, OutputIsDeterministic)
{
    const Flow flow = brim_flow();
    auto run = [&]() {
        BrimPrint p({ExPolygons{square_with_hole(30, 10, 20)}, ExPolygons{rectangle_mm(33, 0, 50, 20)}},
                    brim_config(btOuterAndInner, 4.));
        const BrimResult r = make_brims(p.print(), flow);
        std::vector<Points> out;
        for (const auto &[id, c] : r.object_brims)
            for (const ExtrusionEntity *e : c.entities)
                out.push_back(dynamic_cast<const ExtrusionLoop *>(e)->paths.front().polyline.points);
        return out;
    };
    EXPECT_EQ(run(), run());
}

TEST(Brim, BrimBeyondThePrintableAreaIsRemoved)
{
    const Flow flow = brim_flow();
    BrimPrint p({ExPolygons{rectangle_mm(0, 0, 20, 20)}}, brim_config(btOuterOnly, 5.));
    // The bed ends 2 mm beyond the object's right side.
    const double bed_right = 22. + p.shift_x_mm();
    // The bed outline is process-wide: put it back whatever happens.
    struct Restore
    {
        BrimAutoParams saved = brim_auto_params();
        ~Restore() { brim_auto_params() = saved; }
    } restore;
    brim_auto_params().printable_area = {Point(scaled(-100.), scaled(-100.)), Point(scaled(bed_right), scaled(-100.)),
                                         Point(scaled(bed_right), scaled(100.)), Point(scaled(-100.), scaled(100.))};
    const BrimResult r = make_brims(p.print(), flow);
    const BoundingBox box = bounding_box_of(areas_of(r, p.id(0)));
    EXPECT_LE(unscale(box.max.x), bed_right + 1e-6);
    EXPECT_LT(unscale(box.min.x), p.shift_x_mm() - 4.);
}

TEST(Brim, ObjectWithoutBrimStillKeepsOtherBrimsAway)
{
    const Flow flow = brim_flow();
    BrimPrint p({ExPolygons{rectangle_mm(0, 0, 20, 20)}, ExPolygons{rectangle_mm(22, 0, 42, 20)}},
                brim_config(btOuterOnly, 8.));
    PrintObjectConfig none = brim_config(btNoBrim, 8.);
    p.print().get_object(0)->set_config(none);
    const BrimResult r = make_brims(p.print(), flow);
    EXPECT_TRUE(areas_of(r, p.id(0)).empty());
    const ExPolygons &second = areas_of(r, p.id(1));
    ASSERT_FALSE(second.empty());
    // Away from the first object by at least one spacing.
    const ExPolygons kept_away =
        p.placed(expolygons_offset(ExPolygons{rectangle_mm(0, 0, 20, 20)}, float(scale_(spacing_mm(flow))) - 10.f));
    EXPECT_NEAR(geos_overlap_area(second, kept_away), 0., geos_touch_tolerance_mm2);
}

TEST(Brim, InstancesOfOneObjectKeepTheirOverlappingBrims)
{
    const Flow flow = brim_flow();
    BrimPrint p({ExPolygons{rectangle_mm(0, 0, 20, 20)}}, brim_config(btOuterOnly, 3.));
    PrintObject &o = *p.print().get_object(0);
    PrintInstances two = o.instances();
    for (PrintInstance &pi : two)
        pi.shift = Point(pi.shift.x - o.center_offset().x, pi.shift.y - o.center_offset().y);
    two.push_back(two.front());
    two.back().shift.x += scaled(24.);
    two.back().index_in_object = 1;
    o.assign_instances(two);
    const BrimResult r = make_brims(p.print(), flow);
    const double w = round_to_even_lines(3., spacing_mm(flow));
    // Both rings whole, though they share a band between the copies: neither
    // copy's brim is cut back for the other's.
    const ExPolygons copies = p.placed({rectangle_mm(0, 0, 20, 20), rectangle_mm(24, 0, 44, 20)});
    const ExPolygons rings = expolygons_difference(
        expolygons_offset(copies, float(scale_(w)), ClipperLib::jtRound, scale_(brim_resolution_mm)), copies);
    EXPECT_NEAR(area_mm2(areas_of(r, p.id(0))), area_mm2(rings), 2. * area_tolerance_mm2);
    EXPECT_GT(geos_overlap_area(areas_of(r, p.id(0)), p.placed({rectangle_mm(20, 0, 24, 20)})), 4. * 20. - 1.);
}

TEST(Brim, PaintedEarsOnlyWherePaintedOnTheBed)
{
    const Flow flow = brim_flow();
    struct Case
    {
        float z;
        float radius;
        bool ear;
    };
    // clang-format off
    const Case cases[] = {
        {0.f, 3.f, true},   // on the bed
        {1.f, 3.f, false},  // above the bed
        {0.f, 0.5f, false}, // radius below two spacings and the gap
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.z);
        SCOPED_TRACE(c.radius);
        BrimPrint p({ExPolygons{rectangle_mm(0, 0, 20, 20)}}, brim_config(btPainted, 0.));
        ModelObject &mo = *p.print().model().objects.front();
        const PrintObject &o = *p.print().get_object(0);
        // Half way along the bottom side of the square, in model coordinates.
        const Vector2d at(10. + unscale(o.center_offset().x), unscale(o.center_offset().y));
        mo.brim_points.push_back(BrimPoint{Vector3f(float(at.x()), float(at.y()), c.z), c.radius});
        const BrimResult r = make_brims(p.print(), flow);
        const ExPolygons &a = areas_of(r, p.id(0));
        EXPECT_EQ(!a.empty(), c.ear);
        if (c.ear) {
            const BoundingBox box = bounding_box_of(a);
            EXPECT_NEAR(unscale(box.center().x) - p.shift_x_mm(), 10., 0.05);
            EXPECT_LE(unscale(box.max.y) - unscale(o.instances().front().shift.y), 1e-6);
        }
    }
}

TEST(Brim, PrintBrimFlowAndPlateOriginReachTheLoops)
{
    BrimPrint p({ExPolygons{rectangle_mm(0, 0, 20, 20)}}, brim_config(btOuterOnly, 3.));
    const Flow flow = p.print().brim_extrusion_flow();
    const BrimResult at_zero = make_brims(p.print(), flow);
    const Point origin(scaled(100.), scaled(-50.));
    const BrimResult moved = make_brims(p.print(), flow, origin);
    ASSERT_FALSE(at_zero.object_brims.empty());
    const auto *a = dynamic_cast<const ExtrusionLoop *>(at_zero.object_brims.at(p.id(0)).entities.front());
    const auto *b = dynamic_cast<const ExtrusionLoop *>(moved.object_brims.at(p.id(0)).entities.front());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->paths.front().polyline.points.front() + origin, b->paths.front().polyline.points.front());
    EXPECT_FLOAT_EQ(a->paths.front().width, flow.width());
    EXPECT_EQ(at_zero.islands.front().points.front() + origin, moved.islands.front().points.front());
    // The areas stay in plate coordinates without the origin.
    EXPECT_EQ(at_zero.object_brim_areas.at(p.id(0)), moved.object_brim_areas.at(p.id(0)));
}

TEST(Brim, AutomaticBrimGivesThinIslandsOfATallObjectExtraWidth)
{
    const Flow flow = brim_flow();
    const double v = spacing_mm(flow);
    // A wide island and a thin one on the first layer of a 110 mm tall object:
    // the group needs no brim, the thin island gets about 5 mm, capped by its size.
    BrimPrint p({ExPolygons{rectangle_mm(0, 0, 40, 40), rectangle_mm(50, 0, 53, 3)}}, brim_config(btAutoBrim, 0.));
    ModelVolume &volume = *p.print().model().objects.front()->volumes.front();
    volume.scale(Vector3d(1., 1., 11.));
    const BrimResult r = make_brims(p.print(), flow);
    const ExPolygons &a = areas_of(r, p.id(0));
    ASSERT_FALSE(a.empty());
    const double expected = round_to_even_lines(3., v);
    const BoundingBox box = bounding_box_of(a);
    EXPECT_NEAR(unscale(box.min.x) - p.shift_x_mm(), 50. - expected, 0.02);
    EXPECT_NEAR(unscale(box.max.x) - p.shift_x_mm(), 53. + expected, 0.02);
    EXPECT_EQ(loop_count(r, p.id(0)), size_t(std::lround(expected / v)));
}
