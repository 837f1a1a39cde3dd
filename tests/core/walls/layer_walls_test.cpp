// The wall step of a layer: which regions share walls, and how the shared
// infill areas return to each region.

#include <gtest/gtest.h>

#include "WallsTestSupport.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/walls/LayerWalls.hpp"

using namespace Lamvex;
using namespace Lamvex::WallsTest;

namespace {

void plain_walls(PrintRegionConfig &cfg)
{
    cfg.wall_loops.value = 2;
    cfg.gap_infill_speed.values = {0.};
    cfg.detect_overhang_wall.value = false;
    cfg.only_one_wall_top.value = false;
    cfg.fuzzy_skin.value = fstNone;
    cfg.sparse_infill_density.value = 15.;
}

double area_of(const ExPolygons &regions)
{
    double a = 0;
    for (const ExPolygon &ex : regions)
        a += ex.area();
    return a;
}

// Whether every point of the collection lies inside the box of the given x range (mm).
bool within_x(const ExtrusionEntityCollection &c, double x0, double x1)
{
    Points pts;
    c.append_points(pts);
    for (const Point &p : pts)
        if (p.x < mm(x0) || p.x > mm(x1))
            return false;
    return !pts.empty();
}

} // namespace

// Regions 0 and 2 differ only in infill density, region 1 in its wall count:
// walls are made twice, once for {0, 2} (led by the denser region 2) and once for 1.
TEST(LayerWalls, RegionsWithEqualWallSettingsShareWalls)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtClassic;
    stack.add_region([](PrintRegionConfig &cfg) { plain_walls(cfg); });
    stack.add_region([](PrintRegionConfig &cfg) {
        plain_walls(cfg);
        cfg.wall_loops.value = 3;
    });
    stack.add_region([](PrintRegionConfig &cfg) {
        plain_walls(cfg);
        cfg.sparse_infill_density.value = 40.;
    });
    // Regions 0 and 2 touch along x = 10 and form one island; region 1 stands apart.
    const std::vector<ExPolygons> slices{
        {rectangle(0, 0, 10, 10)}, {rectangle(30, 0, 40, 10)}, {rectangle(10, 0, 20, 10)}};
    stack.add_layer(slices);
    Layer &layer = stack.add_layer(slices);
    make_perimeters(layer);

    LayerRegion &r0 = *layer.get_region(0), &r1 = *layer.get_region(1), &r2 = *layer.get_region(2);
    // The shared walls run around the united island and belong to the lead region.
    EXPECT_TRUE(r0.perimeters.empty());
    ASSERT_EQ(loops_of(r2.perimeters).size(), 2u);
    for (const ExtrusionLoop *l : loops_of(r2.perimeters)) {
        const BoundingBox box = l->to_polygon().bounding_box();
        EXPECT_LT(box.min.x, mm(1));
        EXPECT_GT(box.max.x, mm(19));
    }
    EXPECT_EQ(loops_of(r1.perimeters).size(), 3u);
    EXPECT_TRUE(within_x(r1.perimeters, 30, 40));

    // Each region of the group gets the part of the shared infill area inside its own slices (up to the
    // safety offset of 10 units along the border).
    const double slack = 10. * double(mm(40));
    for (LayerRegion *r : {&r0, &r2}) {
        ASSERT_FALSE(r->fill_surfaces.empty());
        const ExPolygons own = Layer::surfaces_to_expolygons(r->slices);
        EXPECT_NEAR(area_of(expolygons_difference(r->fill_expolygons, own)), 0., slack);
        EXPECT_NEAR(area_of(r->fill_expolygons), area_of(Layer::surfaces_to_expolygons(r->fill_surfaces)), 1.);
        EXPECT_FALSE(r->fill_no_overlap_expolygons.empty());
        EXPECT_NEAR(area_of(expolygons_difference(r->fill_no_overlap_expolygons, own)), 0., slack);
    }
    // No seam of infill at the border between regions 0 and 2: together they fill the united inside.
    EXPECT_GT(area_of(r0.fill_expolygons) + area_of(r2.fill_expolygons), 0.9 * double(mm(18)) * double(mm(8)));
}

TEST(LayerWalls, RegionsDifferingInWallCountDoNotShareWalls)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtClassic;
    stack.add_region([](PrintRegionConfig &cfg) { plain_walls(cfg); });
    stack.add_region([](PrintRegionConfig &cfg) {
        plain_walls(cfg);
        cfg.wall_loops.value = 3;
    });
    const std::vector<ExPolygons> slices{{rectangle(0, 0, 10, 10)}, {rectangle(10, 0, 20, 10)}};
    stack.add_layer(slices);
    Layer &layer = stack.add_layer(slices);
    make_perimeters(layer);
    EXPECT_EQ(loops_of(layer.get_region(0)->perimeters).size(), 2u);
    EXPECT_EQ(loops_of(layer.get_region(1)->perimeters).size(), 3u);
    EXPECT_TRUE(within_x(layer.get_region(0)->perimeters, 0, 10));
    EXPECT_TRUE(within_x(layer.get_region(1)->perimeters, 10, 20));
}

TEST(LayerWalls, RegionWithoutSlicesIsClearedAndNeverJoinsAGroup)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtClassic;
    stack.add_region([](PrintRegionConfig &cfg) { plain_walls(cfg); });
    stack.add_region([](PrintRegionConfig &cfg) { plain_walls(cfg); });
    stack.add_layer({{rectangle(0, 0, 10, 10)}, {}});
    Layer &layer = stack.add_layer({{rectangle(0, 0, 10, 10)}, {}});
    LayerRegion &empty = *layer.get_region(1);
    empty.perimeters.append(ExtrusionPath(ExtrusionKind::InnerWall, 0.1, 0.4f, 0.2f));
    empty.fills.append(ExtrusionPath(ExtrusionKind::SparseInfill, 0.1, 0.4f, 0.2f));
    empty.thin_fills.append(ExtrusionPath(ExtrusionKind::GapInfill, 0.1, 0.4f, 0.2f));
    make_perimeters(layer);
    EXPECT_TRUE(empty.perimeters.empty());
    EXPECT_TRUE(empty.fills.empty());
    EXPECT_TRUE(empty.thin_fills.empty());
    EXPECT_EQ(loops_of(layer.get_region(0)->perimeters).size(), 2u);
    // A group of one: the region's own infill area.
    EXPECT_FALSE(layer.get_region(0)->fill_expolygons.empty());
}

TEST(LayerWalls, DistributeFillSurfacesKeepsKindsAndClipsToTheRegion)
{
    LayerStack stack;
    stack.add_region();
    Layer &layer = stack.add_layer({{rectangle(0, 0, 10, 10)}});
    const Surfaces fill{Surface(SurfaceKind::Top, rectangle(5, 0, 15, 10)),
                        Surface(SurfaceKind::InternalSolid, rectangle(-5, 0, 5, 10))};
    const Surfaces out = distribute_fill_surfaces(fill, *layer.get_region(0));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].surface_type, SurfaceKind::Top);
    EXPECT_EQ(out[1].surface_type, SurfaceKind::InternalSolid);
    for (const Surface &s : out) {
        EXPECT_NEAR(s.expolygon.area(), double(mm(5)) * double(mm(10)), 1e9);
        EXPECT_EQ(s.thickness, surface_thickness_unset);
    }
    EXPECT_TRUE(distribute_fill_surfaces({}, *layer.get_region(0)).empty());
}

TEST(LayerWalls, RunningTheStepTwiceGivesTheSameResult)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtClassic;
    stack.add_region([](PrintRegionConfig &cfg) { plain_walls(cfg); });
    stack.add_layer({{square_with_hole(12, 4)}});
    Layer &layer = stack.add_layer({{square_with_hole(12, 4)}});
    make_perimeters(layer);
    const LayerRegion &region = *layer.get_region(0);
    const size_t walls = region.perimeters.leaf_count();
    const ExPolygons fill = region.fill_expolygons;
    const ExPolygons no_overlap = region.fill_no_overlap_expolygons;
    make_perimeters(layer);
    EXPECT_EQ(region.perimeters.leaf_count(), walls);
    EXPECT_EQ(region.fill_expolygons, fill);
    EXPECT_EQ(region.fill_no_overlap_expolygons, no_overlap);
}
