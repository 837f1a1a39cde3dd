// Internal bridges over sparse infill, their direction and anchored area, and
// the removal of bridgeable overhangs. Areas are checked against GEOS.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tbb/global_control.h>
#include <tuple>

#include "PrintTestSupport.hpp"
#include "core/print/PrintObjectBridges.hpp"
#include "core/utils/Numeric.hpp"
#include "support/GeosOracle.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {

constexpr double area_tolerance_mm2 = 0.05;
constexpr double length_tolerance_mm = 0.01;
constexpr size_t box_layers = 12;
// The first solid layer under the four top shells of a 12-layer box.
constexpr size_t first_top_shell = box_layers - 4;

ExPolygons regions_of_kind(const Surfaces &surfaces, SurfaceKind kind)
{
    ExPolygons out;
    for (const Surface &s : surfaces)
        if (s.surface_type == kind)
            out.push_back(s.expolygon);
    return out;
}

// The surfaces of every layer region are disjoint and together cover exactly
// the area inside the walls, which no pass of the infill preparation changes.
void expect_surfaces_partition_fill_area(const PrintObject &object)
{
    const Geos geos(SCALE_UNIT_MM());
    for (size_t i = 0; i < object.layer_count(); ++i)
        for (const auto &lr : object.get_layer(i)->regions()) {
            ExPolygons all;
            double sum = 0;
            for (const Surface &s : lr->fill_surfaces) {
                all.push_back(s.expolygon);
                sum += s.expolygon.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM();
            }
            Geos::Geom g(geos.h, geos.multipolygon(all));
            Geos::Geom united(geos.h, GEOSUnaryUnion_r(geos.h, g.g));
            Geos::Geom fill(geos.h, geos.multipolygon(lr->fill_expolygons));
            EXPECT_NEAR(sum, geos.area(united.g), area_tolerance_mm2) << "layer " << i << ": surfaces overlap";
            EXPECT_NEAR(geos.sym_difference_area(united.g, fill.g), 0., area_tolerance_mm2)
                << "layer " << i << ": fill area changed";
        }
}

PrintRegionConfig box_region()
{
    PrintRegionConfig region;
    region.bottom_shell_layers.value = 3;
    region.top_shell_layers.value = 4;
    region.top_shell_thickness.value = 0;
    return region;
}

void prepare(StackPrint &sp)
{
    PrintObject &object = *sp.print.get_object(0);
    object.generate_walls();
    object.prepare_fill_surfaces();
}

std::vector<size_t> bridged_layers(const PrintObject &object)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < object.layer_count(); ++i)
        if (area_mm2(object.get_layer(i)->get_region(0)->fill_surfaces, SurfaceKind::InternalBridge) > 0)
            out.push_back(i);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// The pass over an object

TEST(BridgeOverInfill, FirstSolidLayerOverSparseInfillBecomesABridge)
{
    // Without filtering, the solid layers over solid ones become candidates
    // too, with nothing to bridge, and are dropped: the result is the same.
    for (InternalBridgeFilter filter : {ibfDisabled, ibfLimited, ibfNofilter}) {
        PrintObjectConfig object_config;
        object_config.dont_filter_internal_bridges.value = filter;
        StackPrint sp({box_stack(box_layers, rectangle_mm(0, 0, 10, 10))}, {box_region()}, object_config);
        prepare(sp);
        EXPECT_EQ(bridged_layers(*sp.print.get_object(0)), std::vector<size_t>{first_top_shell})
            << "filter " << int(filter);
    }
    StackPrint sp({box_stack(box_layers, rectangle_mm(0, 0, 10, 10))}, {box_region()});
    prepare(sp);
    const PrintObject &object = *sp.print.get_object(0);
    // The bottom shells rest on solid infill and the upper top shells on the
    // bridge: only the first solid layer over the sparse infill is bridged.
    EXPECT_EQ(bridged_layers(object), std::vector<size_t>{first_top_shell});
    const LayerRegion &lr = *object.get_layer(first_top_shell)->get_region(0);
    EXPECT_NEAR(area_mm2(lr.fill_surfaces, SurfaceKind::InternalBridge), area_mm2(lr.fill_expolygons),
                area_tolerance_mm2);
    for (const Surface &s : lr.fill_surfaces) {
        if (s.surface_type == SurfaceKind::InternalBridge) {
            EXPECT_NE(s.bridge_angle, surface_bridge_angle_unset);
        }
    }
    // Under the bridge's edges the sparse layer turns solid, along the walls only.
    const LayerRegion &below = *object.get_layer(first_top_shell - 1)->get_region(0);
    const double band = area_mm2(below.fill_surfaces, SurfaceKind::InternalSolid);
    EXPECT_GT(band, 0.);
    EXPECT_LT(band, 4 * 9.2 * 1.);
    expect_surfaces_partition_fill_area(object);
}

TEST(BridgeOverInfill, LayerFullySupportedBySolidInfillGetsNoBridge)
{
    // Sparse infill of 100 % is solid: nothing above it needs a bridge,
    // whatever the filter setting.
    for (InternalBridgeFilter filter : {ibfDisabled, ibfLimited}) {
        PrintRegionConfig region = box_region();
        region.sparse_infill_density.value = 100;
        PrintObjectConfig object_config;
        object_config.dont_filter_internal_bridges.value = filter;
        StackPrint sp({box_stack(box_layers, rectangle_mm(0, 0, 10, 10))}, {region}, object_config);
        prepare(sp);
        const PrintObject &object = *sp.print.get_object(0);
        EXPECT_TRUE(bridged_layers(object).empty()) << "filter " << int(filter);
        expect_surfaces_partition_fill_area(object);
    }
}

TEST(BridgeOverInfill, BridgeGrowsAlongItsDirectionToTheSparseLinesAndStaysInside)
{
    // A 20 x 20 mm box whose right half ends at layer 11 while the left half
    // goes on: the top shells of the right half stand on sparse infill, and
    // the bridge under them is carried left across the sparse area below to
    // the next sparse line.
    PrintRegionConfig region = box_region();
    region.sparse_infill_pattern.value = ipRectilinear;
    region.internal_bridge_angle.value = 180; // lines along x: across the edge of the patch
    Stack stack;
    for (size_t i = 0; i < 16; ++i)
        stack.push_back({ExPolygons{i < box_layers ? rectangle_mm(0, 0, 20, 20) : rectangle_mm(0, 0, 10, 20)}});
    StackPrint sp({stack}, {region});
    prepare(sp);
    const PrintObject &object = *sp.print.get_object(0);
    const LayerRegion &lr = *object.get_layer(first_top_shell)->get_region(0);
    const ExPolygons bridges = regions_of_kind(lr.fill_surfaces, SurfaceKind::InternalBridge);
    ASSERT_FALSE(bridges.empty());
    for (const Surface &s : lr.fill_surfaces) {
        if (s.surface_type == SurfaceKind::InternalBridge) {
            EXPECT_DOUBLE_EQ(s.bridge_angle, PI);
        }
    }
    // The solid patch it came from is the area under the top of the right
    // half, as the layer above still shows it.
    const ExPolygons patch = regions_of_kind(object.get_layer(first_top_shell + 1)->get_region(0)->fill_surfaces,
                                             SurfaceKind::InternalSolid);
    const Geos geos(SCALE_UNIT_MM());
    Geos::Geom g_bridge(geos.h, geos.multipolygon(bridges));
    Geos::Geom g_patch(geos.h, geos.multipolygon(patch));
    Geos::Geom g_fill(geos.h, geos.multipolygon(lr.fill_expolygons));
    Geos::Geom uncovered(geos.h, GEOSDifference_r(geos.h, g_patch.g, g_bridge.g));
    Geos::Geom grown(geos.h, GEOSDifference_r(geos.h, g_bridge.g, g_patch.g));
    Geos::Geom outside(geos.h, GEOSDifference_r(geos.h, g_bridge.g, g_fill.g));
    EXPECT_NEAR(geos.area(uncovered.g), 0., area_tolerance_mm2) << "the bridge covers its patch";
    EXPECT_NEAR(geos.area(outside.g), 0., area_tolerance_mm2) << "the bridge stays in the fill area";
    // Carried on by more than a line, but no further than one sparse line
    // distance (0.45 mm / 20 % at 45 degrees) plus a width and the growth.
    const BoundingBox patch_box = bounding_box_of(to_polygons(patch));
    const BoundingBox bridge_box = bounding_box_of(to_polygons(bridges));
    const double reach = unscale(patch_box.min.x - bridge_box.min.x);
    EXPECT_GT(reach, 0.5);
    EXPECT_LT(reach, 0.45 / 0.2 * std::sqrt(2.) + 1.5);
    EXPECT_GT(geos.area(grown.g), 0.5 * 19.2);
    expect_surfaces_partition_fill_area(object);
}

TEST(BridgeOverInfill, ExtraBridgeLayerCrossesTheFirstOnlyWhenAskedForInternalBridges)
{
    struct Row
    {
        EnableExtraBridgeLayer extra;
        bool second_layer;
    };
    // clang-format off
    const Row rows[] = {
        {eblDisabled,           false},
        {eblExternalBridgeOnly, false},
        {eblInternalBridgeOnly, true},
        {eblApplyToAll,         true},
    };
    // clang-format on
    for (const Row &row : rows) {
        PrintObjectConfig object_config;
        object_config.enable_extra_bridge_layer.value = row.extra;
        StackPrint sp({box_stack(box_layers, rectangle_mm(0, 0, 10, 10))}, {box_region()}, object_config);
        prepare(sp);
        const PrintObject &object = *sp.print.get_object(0);
        const std::string where = "extra " + std::to_string(int(row.extra));
        const Surfaces &first = object.get_layer(first_top_shell)->get_region(0)->fill_surfaces;
        const Surfaces &second = object.get_layer(first_top_shell + 1)->get_region(0)->fill_surfaces;
        ASSERT_GT(area_mm2(first, SurfaceKind::InternalBridge), 0.) << where;
        if (!row.second_layer) {
            EXPECT_EQ(area_mm2(second, SurfaceKind::InternalBridge), 0.) << where;
        } else {
            double angle = 0;
            for (const Surface &s : first)
                if (s.surface_type == SurfaceKind::InternalBridge)
                    angle = s.bridge_angle;
            EXPECT_GT(area_mm2(second, SurfaceKind::InternalBridge), 0.) << where;
            for (const Surface &s : second) {
                if (s.surface_type == SurfaceKind::InternalBridge) {
                    EXPECT_DOUBLE_EQ(s.bridge_angle, angle + PI / 2.) << where;
                }
            }
        }
        for (const auto &layer : object.layers())
            for (const Surface &s : layer->get_region(0)->fill_surfaces)
                EXPECT_NE(s.surface_type, SurfaceKind::ExtraInternalBridge) << where;
        expect_surfaces_partition_fill_area(object);
    }
}

TEST(BridgeOverInfill, DeepSparseAreaIsTheSparseInfillBelow)
{
    StackPrint sp({box_stack(box_layers, rectangle_mm(0, 0, 10, 10))}, {box_region()});
    prepare(sp);
    const PrintObject &object = *sp.print.get_object(0);
    // The layer below is sparse but for the solid band under the bridge's
    // edges; deeper sparse layers do not add to what that band takes away.
    const double sparse_below =
        area_mm2(object.get_layer(first_top_shell - 1)->get_region(0)->fill_surfaces, SurfaceKind::Internal);
    ASSERT_LT(sparse_below, 9.2 * 9.2 - 1.);
    for (float depth : {0.4f, 1.f}) {
        const Polygons deep = gather_deep_sparse_area(object, first_top_shell, depth);
        EXPECT_NEAR(total_area(deep) * SCALE_UNIT_MM() * SCALE_UNIT_MM(), sparse_below, area_tolerance_mm2) << depth;
    }
    // Above solid bottom shells there is nothing sparse.
    EXPECT_TRUE(gather_deep_sparse_area(object, 2, 0.4f).empty());
    EXPECT_THROW(gather_deep_sparse_area(object, 0, 0.4f), InvalidArgument);
}

// ---------------------------------------------------------------------------
// Direction

namespace {

Polygon square_mm(double x0, double y0, double side) { return rectangle_mm(x0, y0, x0 + side, y0 + side).contour; }

Line line_mm(double x0, double y0, double x1, double y1)
{
    return Line(Point(scaled(x0), scaled(y0)), Point(scaled(x1), scaled(y1)));
}

} // namespace

TEST(BridgingDirection, CrossesTheAnchorLinesOrFollowsThePattern)
{
    const Polygons square{square_mm(0, 0, 10)};
    const Polygons tiny{square_mm(0, 0, 0.4)}; // 1.2 mm of sampled outline: no sample
    const Lines along_x{line_mm(-5, -1, 15, -1), line_mm(-5, 11, 15, 11)};
    const Lines along_y{line_mm(-1, -5, -1, 15), line_mm(11, -5, 11, 15)};
    struct Row
    {
        const char *name;
        const Polygons *area;
        const Lines *anchors;
        InfillPattern pattern;
        double infill_direction;
        double expected;
    };
    // clang-format off
    const Row rows[] = {
        {"lines along x",          &square, &along_x, ipRectilinear,   45., PI / 2.},
        {"lines along y",          &square, &along_y, ipRectilinear,   45., PI},
        {"crosshatch",             &square, &along_y, ipCrossHatch,    45., PI / 2.},
        {"3d honeycomb",           &square, &along_y, ip3DHoneycomb,   0.,  PI / 4.},
        {"hilbert shifts",         &square, &along_x, ipHilbertCurve,  0.,  PI / 2. + PI / 4.},
        {"octagram shifts",        &square, &along_x, ipOctagramSpiral, 0., PI / 2. + PI / 16.},
        {"no samples",             &tiny,   &along_x, ipRectilinear,   0.,  0.001},
        {"no samples, hilbert",    &tiny,   &along_x, ipHilbertCurve,  0.,  0.001 + PI / 4.},
    };
    // clang-format on
    for (const Row &row : rows)
        EXPECT_NEAR(choose_bridging_direction(*row.area, *row.anchors, row.pattern, row.infill_direction), row.expected,
                    1e-9)
            << row.name;
}

TEST(BridgingDirection, MajorityWithinTheWindowWins)
{
    // Most of the outline lies near lines along y, a short part near a line
    // along x: the bridge crosses the y lines.
    const Polygons area{rectangle_mm(0, 0, 4, 30).contour};
    const Lines anchors{line_mm(-1, -5, -1, 35), line_mm(5, -5, 5, 35), line_mm(-5, -0.5, 9, -0.5)};
    const double d = choose_bridging_direction(area, anchors, ipRectilinear, 0.);
    EXPECT_NEAR(d, PI, 0.1 * PI);
}

// ---------------------------------------------------------------------------
// Anchored area

namespace {

const Flow &bridge_flow()
{
    static const Flow flow = Flow::bridging_flow(0.4f, 0.4f);
    return flow;
}

double flow_width_mm() { return double(scaled<coord_t>(double(bridge_flow().width()))) * SCALE_UNIT_MM(); }

} // namespace

TEST(AnchoredBridgeArea, LinesAreCarriedToTheAnchorsAndAWidthBeyond)
{
    const Polygons area{rectangle_mm(0, 0, 10, 4).contour};
    const double w = flow_width_mm();
    struct Row
    {
        const char *name;
        Lines anchors;
        double direction;
        double min_x, min_y, max_x, max_y; // expected box, mm (NaN: not checked)
    };
    const double any = std::nan("");
    const Row rows[] = {
        {"both ends anchored", {line_mm(-1, -2, 11, -2), line_mm(-1, 6, 11, 6)}, PI / 2., any, -2 - w, any, 6 + w},
        {"nothing above", {line_mm(-1, -2, 11, -2)}, PI / 2., any, -2 - w, any, 4},
        {"nothing at all", {}, PI / 2., any, 0, any, 4},
        {"lines along x", {line_mm(-3, -1, -3, 5), line_mm(12, -1, 12, 5)}, 0., -3 - w, any, 12 + w, any},
    };
    for (const Row &row : rows) {
        const Polygons out = build_anchored_bridge_area(area, row.anchors, bridge_flow(), row.direction);
        ASSERT_FALSE(out.empty()) << row.name;
        const BoundingBox box = bounding_box_of(out);
        const auto check = [&](double expected, coord_t got, const char *what) {
            if (!std::isnan(expected)) {
                EXPECT_NEAR(unscale(got), expected, length_tolerance_mm) << row.name << ": " << what;
            }
        };
        check(row.min_x, box.min.x, "min x");
        check(row.min_y, box.min.y, "min y");
        check(row.max_x, box.max.x, "max x");
        check(row.max_y, box.max.y, "max y");
        // Across the lines the area starts half a spacing before the first
        // line and ends on the last one: at most a strip of less than a
        // spacing along the far side stays uncovered.
        const double uncovered = total_area(polygons_difference(area, out)) * SCALE_UNIT_MM() * SCALE_UNIT_MM();
        EXPECT_LT(uncovered, double(bridge_flow().spacing()) * 10.) << row.name;
    }
}

TEST(AnchoredBridgeArea, EmptyOrNarrowAreaGivesNothing)
{
    const Lines anchors{line_mm(-1, -2, 11, -2)};
    EXPECT_TRUE(build_anchored_bridge_area({}, anchors, bridge_flow(), PI / 2.).empty());
}

TEST(AnchoredBridgeArea, SectionsReachingOneAnchorMerge)
{
    // Two prongs of a U over one anchor line below and one above: the lines of
    // each scan cross both prongs and merge, so the result is one piece.
    ExPolygon u = rectangle_mm(0, 0, 6, 4);
    u.holes.push_back(Polygon{Point(scaled(2.), scaled(1.)), Point(scaled(2.), scaled(3.)),
                              Point(scaled(4.), scaled(3.)), Point(scaled(4.), scaled(1.))});
    const Lines anchors{line_mm(-1, -1, 7, -1), line_mm(-1, 5, 7, 5)};
    const Polygons out = build_anchored_bridge_area(to_polygons(u), anchors, bridge_flow(), PI / 2.);
    const ExPolygons pieces = expolygons_union(out);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(pieces.front().holes.empty());
}

// ---------------------------------------------------------------------------
// Bridgeable overhangs

namespace {

constexpr float overhang_line_width = float(0.4 / 0.000001);

struct OverhangFixture
{
    // Two 10 x 10 mm pillars 10 mm apart, and a layer over both and the gap.
    explicit OverhangFixture(bool both_pillars = true)
        : sp({Stack{{both_pillars ? ExPolygons{rectangle_mm(0, 0, 10, 10), rectangle_mm(20, 0, 30, 10)}
                                  : ExPolygons{rectangle_mm(0, 0, 10, 10)}},
                    {ExPolygons{rectangle_mm(0, 0, 30, 10)}}}})
    {
        sp.print.get_object(0)->generate_walls();
        lower = sp.print.get_object(0)->get_layer(0);
        layer = sp.print.get_object(0)->get_layer(1);
        overhangs = expolygons_difference(layer->sliced_polygons, lower->sliced_polygons);
    }
    void add_wall(const Points &points_mm10) // tenths of a millimetre
    {
        ExtrusionPath path(ExtrusionKind::OuterWall, 0.05, 0.45f, 0.2f);
        for (const Point &p : points_mm10)
            path.polyline.points.emplace_back(scaled(double(p.x) / 10.), scaled(double(p.y) / 10.));
        layer->get_region(0)->perimeters.append(path);
    }
    double overhang_mm2() const { return area_mm2(overhangs); }

    StackPrint sp;
    Layer *lower = nullptr;
    Layer *layer = nullptr;
    ExPolygons overhangs;
};

} // namespace

TEST(BridgeableOverhangs, StraightAnchoredShortWallRunsAreRemoved)
{
    struct Row
    {
        const char *name;
        bool both_pillars;
        Points wall; // tenths of a millimetre
        double max_length_mm;
        bool removed;
    };
    // clang-format off
    const Row rows[] = {
        {"straight and anchored",  true,  {Point(50, 50), Point(250, 50)},                15., true},
        {"too long",               true,  {Point(50, 50), Point(250, 50)},                5.,  false},
        {"one end in the air",     false, {Point(50, 50), Point(180, 50)},                15., false},
        {"bent",                   true,  {Point(50, 50), Point(150, 60), Point(250, 50)}, 15., false},
    };
    // clang-format on
    for (const Row &row : rows) {
        OverhangFixture f(row.both_pillars);
        f.add_wall(row.wall);
        const double before = f.overhang_mm2();
        subtract_bridges_from_overhangs(*f.lower, *f.layer, overhang_line_width, f.overhangs,
                                        float(scaled(row.max_length_mm)));
        const double removed = before - f.overhang_mm2();
        if (row.removed) {
            // A band of about one bridge line's width across the 10 mm gap.
            EXPECT_GT(removed, 10. * 0.3) << row.name;
            EXPECT_LT(removed, 10. * 0.6) << row.name;
        } else {
            EXPECT_NEAR(removed, 0., area_tolerance_mm2) << row.name;
        }
    }
}

TEST(BridgeableOverhangs, ShortDirectedBottomBridgesAreRemovedAwayFromUnsupportedEdges)
{
    struct Row
    {
        const char *name;
        double bridge_angle;
        bool unsupported_edge;
        double max_length_mm;
        double removed_mm2;
    };
    // clang-format off
    const Row rows[] = {
        {"short bridge",            0.,                         false, 15., 36.},
        {"no direction",            surface_bridge_angle_unset, false, 15., 0.},
        {"longer than allowed",     0.,                         false, 5.,  0.},
        {"near an unsupported edge", 0.,                        true,  15., 36. - 6. * 1.2},
    };
    // clang-format on
    for (const Row &row : rows) {
        OverhangFixture f;
        LayerRegion &lr = *f.layer->get_region(0);
        Surface bridge(SurfaceKind::BottomBridge, rectangle_mm(12, 2, 18, 8));
        bridge.bridge_angle = row.bridge_angle;
        lr.fill_surfaces.push_back(bridge);
        if (row.unsupported_edge)
            lr.unsupported_bridge_edges.push_back(
                Polyline(Points{Point(scaled(12.), scaled(2.)), Point(scaled(18.), scaled(2.))}));
        const double before = f.overhang_mm2();
        subtract_bridges_from_overhangs(*f.lower, *f.layer, overhang_line_width, f.overhangs,
                                        float(scaled(row.max_length_mm)));
        EXPECT_NEAR(before - f.overhang_mm2(), row.removed_mm2, 0.1) << row.name;
    }
}

TEST(BridgeableOverhangs, TypedOverhangsAreCutInOrderAndFarOnesKeptAsTheyWere)
{
    OverhangFixture f;
    Surface bridge(SurfaceKind::BottomBridge, rectangle_mm(12, 2, 18, 8));
    bridge.bridge_angle = 0.;
    f.layer->get_region(0)->fill_surfaces.push_back(bridge);
    const ExPolygon far = rectangle_mm(40, 0, 45, 5);
    std::vector<TypedOverhang> typed{{rectangle_mm(10, 0, 20, 10), 3}, {far, 7}};
    subtract_bridges_from_overhangs(*f.lower, *f.layer, overhang_line_width, f.overhangs, float(scaled(15.)), &typed);
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_EQ(typed[0].kind, 3);
    EXPECT_NEAR(area_mm2(ExPolygons{typed[0].region}), 100. - 36., 0.1);
    EXPECT_EQ(typed[1].kind, 7);
    EXPECT_EQ(typed[1].region.contour, far.contour);

    // Without bridges the typed list is left alone.
    OverhangFixture plain;
    std::vector<TypedOverhang> untouched{{rectangle_mm(10, 0, 20, 10), 3}};
    subtract_bridges_from_overhangs(*plain.lower, *plain.layer, overhang_line_width, plain.overhangs,
                                    float(scaled(15.)), &untouched);
    ASSERT_EQ(untouched.size(), 1u);
    EXPECT_EQ(untouched[0].region.contour, rectangle_mm(10, 0, 20, 10).contour);
}

// ---------------------------------------------------------------------------
// Through the real steps

namespace {

bool has_role(const ExtrusionEntityCollection &collection, ExtrusionKind role)
{
    for (const ExtrusionEntity *e : collection.entities) {
        if (const auto *inner = dynamic_cast<const ExtrusionEntityCollection *>(e)) {
            if (has_role(*inner, role))
                return true;
        } else if (e->role() == role) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(BridgeOverInfill, RealStepsPrintTheBridgeAsInternalBridgeLines)
{
    Print print; // the default step functions: slicing, walls and infill
    ModelObject *mo = print.model().add_object("cube", "", TriangleMesh(its_make_cube(20, 20, 4)));
    if (mo->instances.empty())
        mo->add_instance();
    print.add_object(mo);
    print.process();
    const PrintObject &object = *print.get_object(0);
    const std::vector<size_t> bridged = bridged_layers(object);
    ASSERT_EQ(bridged.size(), 1u);
    const LayerRegion &lr = *object.get_layer(bridged.front())->get_region(0);
    EXPECT_TRUE(has_role(lr.fills, ExtrusionKind::InternalBridge));
    for (size_t i = 0; i < object.layer_count(); ++i) {
        if (i != bridged.front()) {
            EXPECT_FALSE(has_role(object.get_layer(i)->get_region(0)->fills, ExtrusionKind::InternalBridge))
                << "layer " << i;
        }
    }
    expect_surfaces_partition_fill_area(object);
}

// ---------------------------------------------------------------------------
// Candidate filtering, on hand-made surfaces

namespace {

// Layer 0: solid infill left of x = 10 mm, sparse right of it. Layer 1: a
// solid patch from x = 8 mm to 10 mm + `reach`, `height` tall, in sparse
// infill. Returns the bridged area of layer 1 (mm^2).
double bridged_over_partly_solid(InternalBridgeFilter filter, double reach, double height)
{
    PrintObjectConfig object_config;
    object_config.dont_filter_internal_bridges.value = filter;
    StackPrint sp({box_stack(2, rectangle_mm(0, 0, 20, 20))}, {}, object_config);
    PrintObject &object = *sp.print.get_object(0);
    object.generate_walls();
    const auto split = [](LayerRegion &lr, const ExPolygon &solid) {
        const ExPolygons solid_part = expolygons_intersection(lr.fill_expolygons, ExPolygons{solid});
        ExPolygons rest = expolygons_difference(lr.fill_expolygons, solid_part);
        lr.fill_surfaces.clear();
        for (const ExPolygon &e : solid_part)
            lr.fill_surfaces.emplace_back(SurfaceKind::InternalSolid, e);
        append_surfaces_of_kind(lr.fill_surfaces, std::move(rest), SurfaceKind::Internal);
    };
    split(*object.get_layer(0)->get_region(0), rectangle_mm(-1, -1, 10, 21));
    split(*object.get_layer(1)->get_region(0), rectangle_mm(8, 9, 10 + reach, 9 + height));
    object.bridge_over_infill();
    expect_surfaces_partition_fill_area(object);
    return area_mm2(object.get_layer(1)->get_region(0)->fill_surfaces, SurfaceKind::InternalBridge);
}

double solid_spacing_mm()
{
    StackPrint sp({box_stack(1, rectangle_mm(0, 0, 20, 20))});
    PrintObject &object = *sp.print.get_object(0);
    object.slice();
    const Flow flow = object.get_layer(0)->get_region(0)->flow(FlowKind::SolidInfill);
    return double(scaled<coord_t>(double(flow.spacing()))) * SCALE_UNIT_MM();
}

} // namespace

TEST(BridgeOverInfill, PatchPartlyOnSolidInfillIsBridgedOnlyWhenItsUnsupportedPartIsLargeEnough)
{
    // The solids below reach 3 spacings past their edge ("disabled") or one
    // ("limited"); a partly supported patch needs more than 9 spacings^2 of
    // unsupported area beyond that.
    const double s = solid_spacing_mm();
    const double reach = 3 * s + 0.8;
    const double short_height = 1.2;
    ASSERT_LT((reach - 3 * s) * short_height, 9 * s * s);
    ASSERT_GT((reach - s) * short_height, 9 * s * s);
    struct Row
    {
        const char *name;
        InternalBridgeFilter filter;
        double height;
        bool bridged;
    };
    // clang-format off
    const Row rows[] = {
        {"disabled, small",  ibfDisabled, short_height, false},
        {"disabled, large",  ibfDisabled, 4.,           true},
        {"limited, small",   ibfLimited,  short_height, true},
        {"nofilter, small",  ibfNofilter, short_height, true},
    };
    // clang-format on
    for (const Row &row : rows) {
        const double bridged = bridged_over_partly_solid(row.filter, reach, row.height);
        if (row.bridged) {
            EXPECT_GT(bridged, 0.5) << row.name;
        } else {
            EXPECT_EQ(bridged, 0.) << row.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Layer clusters

namespace {

struct StackedPatches
{
    double patch_overlap_mm2; // layer 4's bridge over the part of layer 2's that grew past its patch
    double grown_mm2;         // that part
};

// Sparse infill everywhere but for a solid patch on layer 2 and a wider one
// over it on layer 4; both are bridged with lines along x.
StackedPatches stacked_patches(double bridge_flow_ratio)
{
    PrintRegionConfig region;
    region.sparse_infill_pattern.value = ipRectilinear;
    region.internal_bridge_angle.value = 180;
    region.bridge_flow.value = bridge_flow_ratio;
    StackPrint sp({box_stack(6, rectangle_mm(0, 0, 20, 20))}, {region});
    PrintObject &object = *sp.print.get_object(0);
    object.generate_walls();
    const ExPolygon patch_a = rectangle_mm(4, 4, 8, 16);
    const auto put = [&](size_t layer, const ExPolygon &patch) {
        LayerRegion &lr = *object.get_layer(layer)->get_region(0);
        lr.fill_surfaces.clear();
        lr.fill_surfaces.emplace_back(SurfaceKind::InternalSolid, patch);
        append_surfaces_of_kind(lr.fill_surfaces, expolygons_difference(lr.fill_expolygons, ExPolygons{patch}),
                                SurfaceKind::Internal);
    };
    put(2, patch_a);
    put(4, rectangle_mm(4, 4, 12, 16));
    object.bridge_over_infill();
    expect_surfaces_partition_fill_area(object);
    const ExPolygons bridge2 =
        regions_of_kind(object.get_layer(2)->get_region(0)->fill_surfaces, SurfaceKind::InternalBridge);
    const ExPolygons bridge4 =
        regions_of_kind(object.get_layer(4)->get_region(0)->fill_surfaces, SurfaceKind::InternalBridge);
    const ExPolygons grown = expolygons_difference(bridge2, ExPolygons{patch_a});
    return {area_mm2(expolygons_intersection(bridge4, grown)), area_mm2(grown)};
}

} // namespace

TEST(BridgeOverInfill, BridgeCloseAboveAnotherDoesNotCoverItAgain)
{
    // Thick bridge lines of 0.8 mm reach two layers down: layers 2 and 4 form
    // one cluster and the upper bridge leaves the lower one's area alone.
    const StackedPatches close = stacked_patches(4.);
    ASSERT_GT(close.grown_mm2, 10.);
    EXPECT_LT(close.patch_overlap_mm2, area_tolerance_mm2);
    // Lines of 0.4 mm: separate clusters, the upper bridge spans the lower.
    const StackedPatches apart = stacked_patches(1.);
    ASSERT_GT(apart.grown_mm2, 10.);
    EXPECT_GT(apart.patch_overlap_mm2, 0.5 * apart.grown_mm2);
}

// ---------------------------------------------------------------------------
// Neighbouring bridges

namespace {

// Two regions side by side, sparse on layer 0; on layer 1 each has a solid
// patch, region 1's starting at `second_x` mm. Crosshatch infill fixes each
// region's own direction: 90 degrees for region 0, 45 for region 1.
std::pair<double, double> neighbour_angles(double second_x)
{
    PrintRegionConfig left;
    left.sparse_infill_pattern.value = ipCrossHatch;
    left.infill_direction.value = 45;
    PrintRegionConfig right = left;
    right.infill_direction.value = 0;
    const std::vector<ExPolygons> slices{ExPolygons{rectangle_mm(0, 0, 10, 20)},
                                         ExPolygons{rectangle_mm(10, 0, 30, 20)}};
    StackPrint sp({Stack{slices, slices}}, {left, right});
    PrintObject &object = *sp.print.get_object(0);
    object.generate_walls();
    const auto put = [](LayerRegion &lr, const ExPolygon &patch) {
        lr.fill_surfaces.clear();
        lr.fill_surfaces.emplace_back(SurfaceKind::InternalSolid, patch);
        append_surfaces_of_kind(lr.fill_surfaces, expolygons_difference(lr.fill_expolygons, ExPolygons{patch}),
                                SurfaceKind::Internal);
    };
    put(*object.get_layer(1)->get_region(0), rectangle_mm(4, 4, 9.6, 16));
    put(*object.get_layer(1)->get_region(1), rectangle_mm(second_x, 4, second_x + 5, 16));
    object.bridge_over_infill();
    expect_surfaces_partition_fill_area(object);
    std::pair<double, double> angles{-1., -1.};
    for (size_t r = 0; r < 2; ++r)
        for (const Surface &s : object.get_layer(1)->get_region(r)->fill_surfaces)
            if (s.surface_type == SurfaceKind::InternalBridge)
                (r == 0 ? angles.first : angles.second) = s.bridge_angle;
    return angles;
}

} // namespace

TEST(BridgeOverInfill, NeighbouringBridgesShareTheFirstOnesDirection)
{
    const std::pair<double, double> close = neighbour_angles(10.4);
    EXPECT_DOUBLE_EQ(close.first, PI / 2.);
    EXPECT_DOUBLE_EQ(close.second, PI / 2.);
    const std::pair<double, double> apart = neighbour_angles(22.);
    EXPECT_DOUBLE_EQ(apart.first, PI / 2.);
    EXPECT_DOUBLE_EQ(apart.second, PI / 4.);
}

TEST(BridgeOverInfill, PartOfABridgeCarriedIntoANeighbouringRegionIsThatRegionsBridge)
{
    // Region 1's patch touches region 0, and its lines along x are carried
    // over the border to region 0's sparse lines: region 0 prints that part,
    // in the same direction, and each region keeps its own area.
    PrintRegionConfig left;
    left.sparse_infill_pattern.value = ipRectilinear;
    PrintRegionConfig right = left;
    right.internal_bridge_angle.value = 180;
    const std::vector<ExPolygons> slices{ExPolygons{rectangle_mm(0, 0, 10, 20)},
                                         ExPolygons{rectangle_mm(10, 0, 30, 20)}};
    StackPrint sp({Stack{slices, slices}}, {left, right});
    PrintObject &object = *sp.print.get_object(0);
    object.generate_walls();
    LayerRegion &lr = *object.get_layer(1)->get_region(1);
    const ExPolygon patch = rectangle_mm(10.4, 4, 16, 16);
    lr.fill_surfaces.clear();
    lr.fill_surfaces.emplace_back(SurfaceKind::InternalSolid, patch);
    append_surfaces_of_kind(lr.fill_surfaces, expolygons_difference(lr.fill_expolygons, ExPolygons{patch}),
                            SurfaceKind::Internal);
    object.bridge_over_infill();
    const Surfaces &carried = object.get_layer(1)->get_region(0)->fill_surfaces;
    EXPECT_GT(area_mm2(carried, SurfaceKind::InternalBridge), 0.5);
    for (const Surface &s : carried) {
        if (s.surface_type == SurfaceKind::InternalBridge) {
            EXPECT_DOUBLE_EQ(s.bridge_angle, PI);
        }
    }
    expect_surfaces_partition_fill_area(object);
}

TEST(BridgeOverInfill, EverySparsePatternAnchorsTheBridgeOfABox)
{
    for (int pattern = ipMonotonic; pattern <= ipOctagramSpiral; ++pattern) {
        PrintRegionConfig region = box_region();
        region.sparse_infill_pattern.value = InfillPattern(pattern);
        StackPrint sp({box_stack(box_layers, rectangle_mm(0, 0, 10, 10))}, {region});
        prepare(sp);
        const PrintObject &object = *sp.print.get_object(0);
        EXPECT_EQ(bridged_layers(object), std::vector<size_t>{first_top_shell}) << "pattern " << pattern;
        expect_surfaces_partition_fill_area(object);
    }
}

TEST(BridgeOverInfill, SameBridgesOnOneAndManyThreads)
{
    // Several clusters of bridged layers: steps of a staircase, each bridged
    // over the sparse infill of the step below it.
    Stack stack;
    for (size_t i = 0; i < 30; ++i)
        stack.push_back({ExPolygons{rectangle_mm(0, 0, 30. - double(i / 6) * 5., 20)}});
    PrintObjectConfig object_config;
    object_config.enable_extra_bridge_layer.value = eblApplyToAll;
    const auto run = [&](size_t threads) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        auto sp = std::make_unique<StackPrint>(std::vector<Stack>{stack}, std::vector<PrintRegionConfig>{box_region()},
                                               object_config);
        prepare(*sp);
        std::vector<std::tuple<size_t, int, int64_t, double>> out;
        const PrintObject &object = *sp->print.get_object(0);
        for (size_t i = 0; i < object.layer_count(); ++i)
            for (const Surface &s : object.get_layer(i)->get_region(0)->fill_surfaces)
                out.emplace_back(i, int(s.surface_type), int64_t(s.expolygon.area()), s.bridge_angle);
        return out;
    };
    const auto one = run(1);
    size_t bridges = 0;
    for (const auto &entry : one)
        bridges += std::get<1>(entry) == int(SurfaceKind::InternalBridge) ? 1 : 0;
    EXPECT_GE(bridges, 4u);
    EXPECT_EQ(one, run(8));
}
