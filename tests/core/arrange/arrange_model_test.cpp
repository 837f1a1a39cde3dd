#include <gtest/gtest.h>

#include <cmath>

#include "ArrangeCheck.hpp"
#include "core/arrange/Arrange.hpp"
#include "core/arrange/ArrangeModel.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;
using namespace Lamvex::arrangement;
using namespace ArrangeTest;

namespace {

ModelObject *add_cube(Model &m, double x, double y, double z, const Vector3d &offset)
{
    ModelObject *o = m.add_object("cube", "", TriangleMesh(its_make_cube(x, y, z)));
    if (o->instances.empty())
        o->add_instance();
    o->instances.front()->set_offset(offset);
    o->invalidate_bounding_box();
    return o;
}

ArrangeParams quiet_params()
{
    ArrangeParams p;
    p.progress_callback = nullptr;
    return p;
}

// The XY boxes of every instance: inside the bed box, apart from each other.
void expect_instances_apart_on_bed(const Model &m, double bed_w, double bed_h, double gap_mm = 0.)
{
    std::vector<BoundingBox3d> boxes;
    for (const ModelObject *o : m.objects)
        for (const ModelInstance *i : o->instances)
            boxes.push_back(o->instance_bounding_box(*i));
    const double eps = 1e-4;
    for (size_t a = 0; a < boxes.size(); ++a) {
        EXPECT_GE(boxes[a].min.x(), -eps);
        EXPECT_GE(boxes[a].min.y(), -eps);
        EXPECT_LE(boxes[a].max.x(), bed_w + eps);
        EXPECT_LE(boxes[a].max.y(), bed_h + eps);
        for (size_t b = a + 1; b < boxes.size(); ++b) {
            const bool apart = boxes[a].max.x() + gap_mm <= boxes[b].min.x() + eps ||
                               boxes[b].max.x() + gap_mm <= boxes[a].min.x() + eps ||
                               boxes[a].max.y() + gap_mm <= boxes[b].min.y() + eps ||
                               boxes[b].max.y() + gap_mm <= boxes[a].min.y() + eps;
            EXPECT_TRUE(apart) << a << " " << b;
        }
    }
}

} // namespace

TEST(ArrangeModel, InstancesOffTheBedAreBroughtOnIt)
{
    Model m;
    for (int i = 0; i < 12; ++i)
        add_cube(m, 30, 20, 10, Vector3d(-500. + 7 * i, 1000., 0.));
    bool off_called = false;
    EXPECT_TRUE(arrange_model(m, rect_bed_mm(220, 220), quiet_params(), [&](ArrangePolygon &) { off_called = true; }));
    EXPECT_FALSE(off_called);
    expect_instances_apart_on_bed(m, 220, 220);
}

TEST(ArrangeModel, OffBedCallbackMayKeepAnInstanceInPlace)
{
    Model m;
    for (int i = 0; i < 3; ++i)
        add_cube(m, 80, 80, 10, Vector3d(-300., 0., 0.));
    std::vector<int> plates;
    const bool all = arrange_model(m, rect_bed_mm(100, 100), quiet_params(), [&](ArrangePolygon &r) {
        plates.push_back(r.bed_idx);
        r.bed_idx = -1;
    });
    EXPECT_FALSE(all);
    EXPECT_EQ(plates.size(), 2u);
    int kept = 0;
    for (const ModelObject *o : m.objects)
        kept += o->instances.front()->get_offset().x() == -300.;
    EXPECT_EQ(kept, 2);
}

TEST(ArrangeModel, RecordSetterWritesPlacedResultsOnly)
{
    Model m;
    ModelObject *o = add_cube(m, 10, 10, 10, Vector3d(5., 6., 7.));
    ArrangePolygon rec = instance_arrange_polygon(*o->instances.front());
    EXPECT_EQ(rec.bed_idx, 0);
    EXPECT_EQ(rec.extruder_ids, std::vector<int>{1});
    EXPECT_NEAR(rec.height, 10., 1e-6);
    EXPECT_EQ(rec.translation, Point(scaled(5.), scaled(6.)));
    rec.translation = Point(scaled(50.), scaled(60.));
    rec.rotation = PI / 2;
    rec.arrange_order = 3;
    rec.apply();
    const ModelInstance &inst = *o->instances.front();
    EXPECT_NEAR(inst.get_offset().x(), 50., 1e-9);
    EXPECT_NEAR(inst.get_offset().y(), 60., 1e-9);
    EXPECT_NEAR(inst.get_offset().z(), 7., 1e-9);
    EXPECT_NEAR(inst.get_rotation(2), PI / 2, 1e-9);
    EXPECT_EQ(inst.arrange_order, 3);
    rec.bed_idx = -1;
    rec.translation = Point(0, 0);
    rec.apply();
    EXPECT_NEAR(inst.get_offset().x(), 50., 1e-9);
}

TEST(ArrangeModel, ApplyRefusesMismatchedLists)
{
    ModelInstancePtrs none;
    EXPECT_THROW(apply_arrange_results(ArrangePolygonList(2), none), InvalidArgument);
}

TEST(ArrangeModel, DuplicationPlacesEveryCopy)
{
    Model m;
    add_cube(m, 20, 30, 5, Vector3d(100., 50., 0.));
    duplicate_model(m, 6, rect_bed_mm(200, 200), quiet_params(), [](ArrangePolygon &) {});
    ASSERT_EQ(m.objects.front()->instances.size(), 6u);
    expect_instances_apart_on_bed(m, 200, 200);

    Model stacked;
    add_cube(stacked, 10, 10, 10, Vector3d(1., 2., 0.));
    duplicate_instances(stacked, 3);
    ASSERT_EQ(stacked.objects.front()->instances.size(), 3u);
    for (const ModelInstance *i : stacked.objects.front()->instances)
        EXPECT_EQ(i->get_offset(), Vector3d(1., 2., 0.));
    duplicate_instances(stacked, 1);
    EXPECT_EQ(stacked.objects.front()->instances.size(), 3u);
}

TEST(ArrangeModel, DuplicationOffThePlateNeedsACallback)
{
    Model m;
    add_cube(m, 10, 10, 10, Vector3d(0., 0., 0.));
    ArrangePolygonList copies(2);
    copies[0].bed_idx = 0;
    copies[1].bed_idx = 1;
    EXPECT_THROW(duplicate_by_copies(m, copies, nullptr), InvalidArgument);
}

// A huge repetition count used to be tried as given.
TEST(ArrangeModel, CopiesAreBoundedByTheBedArea)
{
    ArrangePolygon sq;
    sq.outline = rect_mm(10, 10);
    EXPECT_EQ(max_copies_by_area(sq, rect_bed_mm(100, 100)), 100u);
    sq.inflate_by = scaled(1.);
    EXPECT_LT(max_copies_by_area(sq, rect_bed_mm(100, 100)), 100u);
    ArrangePolygon big;
    big.outline = rect_mm(500, 500);
    EXPECT_EQ(max_copies_by_area(big, rect_bed_mm(100, 100)), 1u);
    EXPECT_GE(max_copies_by_area(sq, Points{}), 1000u);
}

TEST(ArrangeMargins, SkirtAndSequentialPrinting)
{
    ArrangeParams p;
    prepare_arrange_params(p, 3.f);
    EXPECT_FLOAT_EQ(p.bed_shrink_x, 4.f);
    EXPECT_FLOAT_EQ(p.bed_shrink_y, 4.f);
    EXPECT_FLOAT_EQ(p.brim_skirt_distance, 3.f);
    ArrangeParams seq;
    seq.is_seq_print = true;
    seq.clearance_radius = 40.f;
    prepare_arrange_params(seq, 3.f);
    EXPECT_FLOAT_EQ(seq.bed_shrink_x, -16.f);

    const Points shrunk = shrunk_bed_outline(rect_bed_mm(200, 200), p);
    EXPECT_EQ(shrunk.front(), Point(scaled(4.), scaled(4.)));
    EXPECT_EQ(shrunk[2], Point(scaled(196.), scaled(196.)));
    EXPECT_EQ(shrunk_bed_outline(Points{}, p), Points{});
}

TEST(ArrangeMargins, InflationFromBrimsSupportsAndDistance)
{
    const Points bed = rect_bed_mm(200, 200);
    ArrangeParams p;
    ArrangePolygonList items(2);
    items[0].outline = rect_mm(10, 10);
    items[0].brim_width = 6.;
    items[1].outline = rect_mm(10, 10);
    items[1].brim_width = 1.;
    inflate_selected_items(items, bed, p);
    EXPECT_EQ(items[0].inflate_by, scaled(6.));
    EXPECT_EQ(items[1].inflate_by, scaled(1.));

    items[1].uses_tree_supports = true;
    items[1].brim_width = 24.;
    inflate_selected_items(items, bed, p);
    EXPECT_EQ(items[0].inflate_by, scaled(12.));
    EXPECT_EQ(items[1].inflate_by, scaled(12.));

    // Capped when the bed leaves too little room beside the record.
    items[0].outline = rect_mm(190, 190);
    inflate_selected_items(items, bed, p);
    EXPECT_EQ(items[0].inflate_by, (scaled(10.) - 5) / 2);

    p.min_obj_distance = scaled(4.);
    inflate_selected_items(items, bed, p);
    EXPECT_EQ(items[1].inflate_by, scaled(2.));

    ArrangeParams seq;
    seq.is_seq_print = true;
    seq.nozzle_height = 50.f;
    seq.clearance_radius = 40.f;
    ArrangePolygonList low(1);
    low[0].outline = rect_mm(10, 10);
    low[0].height = 10.;
    inflate_selected_items(low, bed, seq);
    EXPECT_EQ(seq.min_obj_distance, coord_t((2.f + 0.001f) / float(SCALE_UNIT_MM())));
    low[0].height = 60.;
    inflate_selected_items(low, bed, seq);
    EXPECT_EQ(seq.min_obj_distance, coord_t((40.f + 0.001f) / float(SCALE_UNIT_MM())));

    ArrangePolygonList fixed(3);
    fixed[0].brim_width = 5.;
    fixed[1].is_virtual_object = true;
    fixed[2].is_virtual_object = true;
    fixed[2].is_flow_calibration_item = true;
    inflate_fixed_items(fixed, ArrangeParams{});
    EXPECT_EQ(fixed[0].inflate_by, scaled(5.));
    EXPECT_EQ(fixed[1].inflate_by, scaled(1.));
    EXPECT_EQ(fixed[2].inflate_by, 0);
}

TEST(ArrangeMargins, ElongatedOutlinesTurnTowardY)
{
    ArrangeParams p;
    p.align_to_y_axis = true;
    struct Case
    {
        const char *name;
        ExPolygon outline;
        double start;
        double turn;
    };
    const std::vector<Case> cases = {
        {"square", rect_mm(50, 50), 0., 0.},
        {"along X", rect_mm(100, 20), 0., PI / 2},
        {"along Y", rect_mm(20, 100), 0., 0.},
        {"at 45 degrees", rect_mm(100, 20), PI / 4, 0.},
        {"flat", points_mm({{0, 0}, {10, 0}, {20, 0}}), 0., 0.},
    };
    for (const Case &c : cases) {
        ArrangePolygonList items(1);
        items[0].outline = c.outline;
        items[0].rotation = c.start;
        align_items_to_y_axis(items, p);
        EXPECT_NEAR(items[0].rotation - c.start, c.turn, 1e-6) << c.name;
    }
    ArrangeParams off;
    ArrangePolygonList items(1);
    items[0].outline = rect_mm(100, 20);
    align_items_to_y_axis(items, off);
    EXPECT_EQ(items[0].rotation, 0.);
}

TEST(ArrangeModel, CopyCountSearch)
{
    struct Case
    {
        size_t requested;
        size_t fitting; // counts up to this fit
        size_t found;
        std::vector<size_t> tried;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {7, 4, 4, {7, 3, 5, 4}},
        {7, 7, 7, {7}},
        {7, 0, 0, {7, 3, 1}},
        {1, 0, 0, {1}},
        {1, 1, 1, {1}},
        {10, 9, 9, {10, 5, 7, 8, 9}},
        {0, 5, 0, {}},
    };
    // clang-format on
    for (const Case &c : cases) {
        std::vector<size_t> tried;
        const size_t found = search_copy_count(
            c.requested, [&c](size_t n) { return n <= c.fitting; }, &tried);
        EXPECT_EQ(found, c.found) << c.requested << "/" << c.fitting;
        EXPECT_EQ(tried, c.tried) << c.requested << "/" << c.fitting;
    }
    // A count that fitted once and fails later: both bounds drop by one.
    std::vector<size_t> tried;
    int calls = 0;
    const size_t found = search_copy_count(
        8, [&calls](size_t n) { return n <= 4 && !(n == 4 && ++calls > 1); }, &tried);
    EXPECT_EQ(tried, (std::vector<size_t>{8, 4, 6, 5, 4, 3}));
    EXPECT_EQ(found, 3u);
}
