#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/slicing/SurfaceClipping.hpp"
#include "support/Shapes.hpp"

using namespace Lamvex;
using test_shapes::cw;
using test_shapes::rectangle;
using namespace Lamvex::ClipperUtils;

namespace {

// Two overlapping regions, the first with two holes, so that region-wise
// offsets have to unite and the views have to walk holes.
ExPolygons fixture_regions()
{
    ExPolygon holed(rectangle(0, 0, 1000, 1000));
    holed.holes.push_back(cw(rectangle(100, 100, 300, 300)));
    holed.holes.push_back(cw(rectangle(600, 600, 800, 800)));
    return {holed, ExPolygon(rectangle(900, 200, 1600, 700))};
}

Surfaces surfaces_of(const ExPolygons &regions)
{
    Surfaces out;
    for (const ExPolygon &r : regions)
        out.emplace_back(r);
    return out;
}

SurfacePtrs pointers_to(Surfaces &surfaces)
{
    SurfacePtrs out;
    for (Surface &s : surfaces)
        out.push_back(&s);
    return out;
}

} // namespace

TEST(SurfaceClipping, ViewsWalkContoursThenHoles)
{
    ExPolygon r(rectangle(0, 0, 100, 100));
    r.holes.push_back(cw(rectangle(10, 10, 20, 20)));
    r.holes.push_back(cw(rectangle(30, 30, 40, 40)));
    Surfaces surfaces{Surface(r)};
    SurfacePtrs ptrs{&surfaces[0]};
    EXPECT_EQ(SurfacesSource(surfaces).size(), 3u);
    EXPECT_EQ(SurfacePtrsSource(ptrs).size(), 3u);
    std::vector<const Points *> seen;
    for (const Points &p : path_source_of(ptrs))
        seen.push_back(&p);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], &surfaces[0].expolygon.contour.points);
    EXPECT_EQ(seen[2], &surfaces[0].expolygon.holes[1].points);
}

// Every surface form must give exactly what its region-list form gives: the
// views feed the clipper the same paths in the same order, so any difference
// is a wrapper calling the wrong operation or reading the wrong operand.
TEST(SurfaceClipping, SurfaceFormsMatchRegionForms)
{
    const ExPolygons regions = fixture_regions();
    Surfaces surfaces = surfaces_of(regions);
    const SurfacePtrs ptrs = pointers_to(surfaces);
    const ExPolygons clipRegions{ExPolygon(rectangle(500, -100, 1200, 1100))};
    const Surfaces clipSurfaces = surfaces_of(clipRegions);
    const Polygons clipPolygons{rectangle(500, -100, 1200, 1100), rectangle(-200, 400, 200, 500)};

    struct Case
    {
        std::string name;
        std::function<ExPolygons()> surfaceForm, regionForm;
    };
    const ApplySafetyOffset yes = ApplySafetyOffset::Yes;
    const std::vector<Case> regionCases = {
        {"difference S-E", [&] { return expolygons_difference(surfaces, clipRegions); },
         [&] { return expolygons_difference(regions, clipRegions); }},
        {"difference S-E safety", [&] { return expolygons_difference(surfaces, clipRegions, yes); },
         [&] { return expolygons_difference(regions, clipRegions, yes); }},
        {"difference S-P", [&] { return expolygons_difference(surfaces, clipPolygons); },
         [&] { return expolygons_difference(regions, clipPolygons); }},
        {"difference S-S", [&] { return expolygons_difference(surfaces, clipSurfaces); },
         [&] { return expolygons_difference(regions, clipRegions); }},
        {"difference E-S", [&] { return expolygons_difference(regions, clipSurfaces, yes); },
         [&] { return expolygons_difference(regions, clipRegions, yes); }},
        {"difference P-S", [&] { return expolygons_difference(clipPolygons, surfaces); },
         [&] { return expolygons_difference(clipPolygons, regions); }},
        {"difference SP-E", [&] { return expolygons_difference(ptrs, clipRegions); },
         [&] { return expolygons_difference(regions, clipRegions); }},
        {"difference SP-P", [&] { return expolygons_difference(ptrs, clipPolygons, yes); },
         [&] { return expolygons_difference(regions, clipPolygons, yes); }},
        {"intersection S-S", [&] { return expolygons_intersection(surfaces, clipSurfaces); },
         [&] { return expolygons_intersection(regions, clipRegions); }},
        {"intersection S-E", [&] { return expolygons_intersection(surfaces, clipRegions, yes); },
         [&] { return expolygons_intersection(regions, clipRegions, yes); }},
        {"intersection S-P", [&] { return expolygons_intersection(surfaces, clipPolygons); },
         [&] { return expolygons_intersection(regions, clipPolygons); }},
        {"intersection SP-E", [&] { return expolygons_intersection(ptrs, clipRegions); },
         [&] { return expolygons_intersection(regions, clipRegions); }},
        {"union", [&] { return expolygons_union(surfaces); }, [&] { return expolygons_union(regions); }},
        {"offset grow", [&] { return expolygons_offset(surfaces, 150.f); },
         [&] { return expolygons_offset(regions, 150.f); }},
        {"offset shrink pointers", [&] { return expolygons_offset(ptrs, -60.f, ClipperLib::jtRound, 5.); },
         [&] { return expolygons_offset(regions, -60.f, ClipperLib::jtRound, 5.); }},
        {"offset2", [&] { return expolygons_offset2(surfaces, -60.f, 40.f); },
         [&] { return expolygons_offset2(regions, -60.f, 40.f); }},
        {"grow then shrink", [&] { return expolygons_grow_then_shrink(surfaces, 120.f, 120.f); },
         [&] {
             return grow_then_shrink_to_expolygons(regions, 120.f, 120.f, DefaultJoinType, DefaultMiterLimitDeltas);
         }},
    };
    for (const Case &c : regionCases) {
        const ExPolygons got = c.surfaceForm(), want = c.regionForm();
        EXPECT_FALSE(want.empty()) << c.name;
        EXPECT_EQ(got, want) << c.name;
    }

    struct PathCase
    {
        std::string name;
        std::function<Polygons()> surfaceForm, regionForm;
    };
    const std::vector<PathCase> pathCases = {
        {"difference", [&] { return polygons_difference(surfaces, clipPolygons, yes); },
         [&] { return polygons_difference(regions, clipPolygons, yes); }},
        {"intersection P", [&] { return polygons_intersection(surfaces, clipPolygons); },
         [&] { return polygons_intersection(regions, clipPolygons); }},
        {"intersection E", [&] { return polygons_intersection(surfaces, clipRegions); },
         [&] { return polygons_intersection(regions, clipRegions); }},
        {"offset grow", [&] { return polygons_offset(surfaces, 150.f); },
         [&] { return polygons_offset(regions, 150.f); }},
        {"offset shrink pointers", [&] { return polygons_offset(ptrs, -60.f); },
         [&] { return polygons_offset(regions, -60.f); }},
        {"shrink then grow", [&] { return polygons_shrink_then_grow(surfaces, 60.f, 60.f); },
         [&] { return polygons_shrink_then_grow(regions, 60.f, 60.f); }},
    };
    for (const PathCase &c : pathCases) {
        const Polygons got = c.surfaceForm(), want = c.regionForm();
        EXPECT_FALSE(want.empty()) << c.name;
        EXPECT_EQ(got, want) << c.name;
    }
}
