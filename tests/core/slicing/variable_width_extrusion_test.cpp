#include <gtest/gtest.h>

#include "core/slicing/VariableWidthExtrusion.hpp"

using namespace Lamvex;

namespace {

ThickPolyline thick(const Points &pts, const std::vector<double> &widths)
{
    ThickPolyline t;
    t.points = pts;
    t.widths = widths;
    return t;
}

const Flow flow(0.45f, 0.2f, 0.4f);

} // namespace

TEST(VariableWidthExtrusion, WidthRampIsCutIntoRuns)
{
    // One segment from 0.2 to 0.4 mm: four sub-segments, four runs.
    const ThickPolyline t = thick({Point(0, 0), Point(scaled(4.), 0)}, {double(scaled(0.2)), double(scaled(0.4))});
    const ExtrusionPaths paths = split_thick_polyline_by_width(t, ExtrusionKind::OuterWall, flow, float(scaled(0.05)));
    ASSERT_EQ(paths.size(), 4u);
    const double loss = 0.2 * flow_round_end_loss;
    EXPECT_NEAR(paths[0].width, 0.225 + loss, 1e-4);
    EXPECT_NEAR(paths[1].width, 0.275 + loss, 1e-4);
    EXPECT_NEAR(paths[2].width, 0.325 + loss, 1e-4);
    EXPECT_NEAR(paths[3].width, 0.35 + loss, 1e-4); // the last run weighs start widths only
    // Runs share their joining points.
    for (size_t i = 1; i < paths.size(); ++i)
        EXPECT_EQ(paths[i - 1].polyline.points.back(), paths[i].polyline.points.front());
}

TEST(VariableWidthExtrusion, DuplicateGapLoopsBecomeOneLoop)
{
    const Points ring{Point(0, 0), Point(scaled(5.), 0), Point(scaled(5.), scaled(5.)), Point(0, scaled(5.)),
                      Point(0, 0)};
    Points reversed(ring.rbegin(), ring.rend());
    const std::vector<double> w(8, double(scaled(0.3)));
    ExtrusionEntitiesPtr out;
    build_variable_width_entities({thick(ring, w), thick(reversed, w)}, ExtrusionKind::GapInfill, flow, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0]->is_loop());
    for (ExtrusionEntity *e : out)
        delete e;
    // Open duplicates stay.
    ExtrusionEntitiesPtr open;
    const Points line{Point(0, 0), Point(scaled(5.), 0)};
    build_variable_width_entities({thick(line, {3e5, 3e5}), thick(line, {3e5, 3e5})}, ExtrusionKind::GapInfill, flow,
                                  open);
    EXPECT_EQ(open.size(), 2u);
    for (ExtrusionEntity *e : open)
        delete e;
}

TEST(VariableWidthExtrusion, TinyPolylinesMakeNothing)
{
    ExtrusionEntitiesPtr out;
    build_variable_width_entities({thick({Point(0, 0), Point(50, 0)}, {3e5, 3e5}), thick({Point(0, 0)}, {})},
                                  ExtrusionKind::SparseInfill, flow, out);
    EXPECT_TRUE(out.empty());
}

TEST(VariableWidthExtrusion, MultipathMergesEqualWidths)
{
    const ThickPolyline t = thick({Point(0, 0), Point(scaled(1.), 0), Point(scaled(2.), 0), Point(scaled(3.), 0)},
                                  {3e5, 3e5, 3e5, 3e5, 4e5, 4e5});
    const ExtrusionMultiPath m =
        multipath_from_thick_polyline(t, ExtrusionKind::InnerWall, flow, float(scaled(0.05)), 100.f);
    ASSERT_EQ(m.paths.size(), 2u);
    EXPECT_EQ(m.paths[0].polyline.points.size(), 3u);
    EXPECT_EQ(m.paths[1].polyline.points.size(), 2u);
}
