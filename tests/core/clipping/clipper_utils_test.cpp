#include <gtest/gtest.h>

#include <cmath>

#include "core/clipping/ClipperUtils.hpp"
#include "core/utils/Exception.hpp"
#include "support/Shapes.hpp"

using namespace Lamvex;
using test_shapes::cw;
using test_shapes::rectangle;
using namespace Lamvex::ClipperUtils;

TEST(ClipperConversion, BulkAddAndSources)
{
    // Closed square with its first point repeated gives the single add's result.
    const Polygons one { Polygon { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 }, { 0, 0 } } };
    ClipperLib::Clipper c;
    EXPECT_TRUE(c.AddPaths(PolygonsSource(one), ClipperLib::ptSubject, true));
    EXPECT_FALSE(c.AddPaths(EmptyPathSource(), ClipperLib::ptClip, true));
    EXPECT_FALSE(c.AddPaths(ClipperLib::Paths {}, ClipperLib::ptClip, true));
    // Refused paths in the middle change nothing for the others.
    const ClipperLib::Paths mixed{{{0, 0}, {5, 5}, {0, 0}}, rectangle(20, 0, 30, 10).points, {{1, 1}}};
    ClipperLib::Clipper c2;
    EXPECT_TRUE(c2.AddPaths(mixed, ClipperLib::ptSubject, true));
    ClipperLib::Paths out;
    c2.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(ClipperLib::Area(out[0]), 100.);
    // All refused: false.
    ClipperLib::Clipper c3;
    EXPECT_FALSE(c3.AddPaths(ClipperLib::Paths { { { 0, 0 } }, { { 1, 1 }, { 1, 1 } } }, ClipperLib::ptSubject, false));

    // Region sources yield contour, then holes.
    ExPolygon r(rectangle(0, 0, 100, 100));
    r.holes.push_back(cw(rectangle(10, 10, 20, 20)));
    r.holes.push_back(cw(rectangle(30, 30, 40, 40)));
    const ExPolygons rs{r, ExPolygon(rectangle(200, 0, 300, 100))};
    ExPolygonsSource src(rs);
    EXPECT_EQ(src.size(), 4u);
    std::vector<const Points *> seen;
    for (const Points &p : src)
        seen.push_back(&p);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], &rs[0].contour.points);
    EXPECT_EQ(seen[2], &rs[0].holes[1].points);
    EXPECT_EQ(seen[3], &rs[1].contour.points);
    EXPECT_EQ(ExPolygonSource(r).size(), 3u);
}

TEST(ClipperConversion, ReduceToBBoxAndRejoin)
{
    BoundingBox box(Point(0, 0), Point(100, 100));
    struct Case { const char *name; Points in; bool whole; size_t expected; };
    const Case cases[] = {
        { "inside", { { 10, 10 }, { 50, 10 }, { 30, 40 } }, false, 3 },
        { "left of the box", { { -50, 10 }, { -10, 10 }, { -30, 40 } }, false, 0 },
        { "two points", { { 10, 10 }, { 50, 10 } }, false, 0 },
        { "around the box", { { -50, -50 }, { 150, -50 }, { 150, 150 }, { -50, 150 } }, false, 4 },
        { "one vertex inside, whole", { { 50, 50 }, { 500, 40 }, { 600, 60 }, { 500, 80 } }, true, 4 },
    };
    for (const Case &cs : cases) {
        Points out;
        ClipperUtils::reduce_to_bbox(cs.in, box, out, cs.whole);
        EXPECT_EQ(out.size(), cs.expected) << cs.name;
    }
    const Polygons list{Polygon{{-50, 10}, {-10, 10}, {-30, 40}}, rectangle(10, 10, 20, 20)};
    const Polygons reduced = polygons_reduced_to_bbox(list, box);
    ASSERT_EQ(reduced.size(), 1u);
    EXPECT_EQ(reduced[0], list[1]);

    const Point A(0, 0), B(10, 0), C(20, 0);
    struct Join { Polylines in; Points expected; };
    const Join joins[] = {
        { { Polyline { A, B }, Polyline { B, C } }, { A, B, C } },
        { { Polyline { A, B }, Polyline { C, B } }, { A, B, C } },
        { { Polyline { B, A }, Polyline { B, C } }, { C, B, A } },
    };
    for (const Join &j : joins) {
        Polylines p = j.in;
        polylines_rejoin(p);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].points, j.expected);
    }
    Polylines apart { Polyline { A, B }, Polyline { Point(50, 50), Point(60, 60) } };
    polylines_rejoin(apart);
    EXPECT_EQ(apart.size(), 2u);
    EXPECT_EQ(round_half_away(2.5), 3);
    EXPECT_EQ(round_half_away(-2.5), -3);
}

TEST(ClipperConversion, TreeToRegionsDepthFirst)
{
    // Outer with a hole holding an island, and a second outer.
    const Polygons polys{rectangle(0, 0, 100, 100), cw(rectangle(10, 10, 90, 90)), rectangle(20, 20, 80, 80),
                         rectangle(200, 0, 300, 100)};
    ClipperLib::PolyTree tree = polytree_union(polys);
    ExPolygons regions = polytree_to_expolygons(std::move(tree));
    ASSERT_EQ(regions.size(), 3u);
    // The region with the hole is followed at once by the island in its hole.
    size_t holed = 0;
    while (holed < regions.size() && regions[holed].holes.empty())
        ++holed;
    ASSERT_LT(holed + 1, regions.size());
    EXPECT_EQ(regions[holed].holes.size(), 1u);
    EXPECT_DOUBLE_EQ(regions[holed + 1].contour.area(), 3600.);
    EXPECT_TRUE(regions[holed + 1].holes.empty());
    EXPECT_TRUE(polytree_to_expolygons(ClipperLib::PolyTree()).empty());
}

TEST(ClipperKernels, OffsetsAndSafety)
{
    const Polygon big = rectangle(0, 0, 1000, 1000);
    const Polygon mid = rectangle(450, 450, 550, 550);
    // The safety offset grows the clip by 10 units with mitred corners.
    EXPECT_DOUBLE_EQ(total_area(polygons_difference(Polygons { big }, Polygons { mid })), 1e6 - 1e4);
    EXPECT_DOUBLE_EQ(total_area(polygons_difference(Polygons{big}, Polygons{mid}, ApplySafetyOffset::Yes)),
                     1e6 - 120. * 120.);
    // A touching clip removes nothing without the flag and a strip with it.
    const ExPolygons a{ExPolygon(rectangle(0, 0, 100, 100))}, b{ExPolygon(rectangle(100, 0, 200, 100))};
    EXPECT_DOUBLE_EQ(total_area(expolygons_difference(a, b)), 10000.);
    EXPECT_DOUBLE_EQ(total_area(expolygons_difference(a, b, ApplySafetyOffset::Yes)), 9000.);

    // offset_each_path keeps orientation: a clockwise square shrinks when delta grows.
    ClipperLib::Paths each = offset_each_path(SinglePathSource(cw(rectangle(0, 0, 100, 100)).points), 10.f,
                                              ClipperLib::jtMiter, 3., ClipperLib::etClosedPolygon);
    ASSERT_EQ(each.size(), 1u);
    EXPECT_DOUBLE_EQ(ClipperLib::Area(each[0]), -80. * 80.);

    // Shrinking and uniting.
    ClipperLib::Paths shrunk =
        shrink_and_unite(PolygonsSource(Polygons{rectangle(0, 0, 100, 100)}), 10.f, ClipperLib::jtMiter, 3.);
    ASSERT_EQ(shrunk.size(), 1u);
    EXPECT_DOUBLE_EQ(ClipperLib::Area(shrunk[0]), 6400.);
    shrunk = shrink_and_unite(PolygonsSource(Polygons{rectangle(0, 0, 100, 100), rectangle(50, 0, 150, 100)}), 10.f,
                              ClipperLib::jtMiter, 3.);
    ASSERT_EQ(shrunk.size(), 1u);
    EXPECT_DOUBLE_EQ(ClipperLib::Area(shrunk[0]), 130. * 80.);
    EXPECT_TRUE(
        shrink_and_unite(PolygonsSource(Polygons{rectangle(0, 0, 10, 10)}), 20.f, ClipperLib::jtMiter, 3.).empty());

    // Region offsets: contour grown, hole shrunk.
    ExPolygon region(rectangle(0, 0, 100, 100));
    region.holes.push_back(cw(rectangle(40, 40, 60, 60)));
    ClipperLib::Paths paths;
    EXPECT_TRUE(region_offset_to_paths(region, 2.f, ClipperLib::jtMiter, 3., paths));
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_GT(ClipperLib::Area(paths[0]), 0);
    EXPECT_LT(ClipperLib::Area(paths[1]), 0);
    paths.clear();
    EXPECT_TRUE(region_offset_to_paths(region, 15.f, ClipperLib::jtMiter, 3., paths));
    EXPECT_EQ(paths.size(), 1u);
    paths.clear();
    ExPolygon holed(rectangle(0, 0, 100, 100));
    holed.holes.push_back(cw(rectangle(10, 10, 90, 90)));
    EXPECT_FALSE(region_offset_to_paths(holed, -6.f, ClipperLib::jtMiter, 3., paths));
    EXPECT_TRUE(paths.empty());
    EXPECT_FALSE(region_offset_to_paths(ExPolygon(rectangle(0, 0, 10, 10)), -6.f, ClipperLib::jtMiter, 3., paths));
}

TEST(ClipperHelpers, EmptyOperandsAndBasics)
{
    const Polygons sq{rectangle(0, 0, 100, 100)};
    EXPECT_TRUE(polygons_difference(Polygons {}, sq).empty());
    EXPECT_TRUE(polygons_intersection(Polygons {}, sq).empty());
    EXPECT_TRUE(polygons_union(Polygons {}).empty());
    EXPECT_TRUE(expolygons_union(ExPolygons {}).empty());
    EXPECT_TRUE(polygons_offset(Polygons {}, 10.f).empty());
    EXPECT_TRUE(expolygons_offset(ExPolygons {}, 10.f).empty());
    EXPECT_DOUBLE_EQ(total_area(polygons_difference(sq, Polygons {})), 10000.);
    EXPECT_TRUE(polygons_intersection(sq, Polygons {}).empty());

    // Two overlapping squares grown: one polygon; a single polygon: no union.
    EXPECT_EQ(polygons_offset(Polygons{rectangle(0, 0, 100, 100), rectangle(50, 50, 150, 150)}, 5.f).size(), 1u);
    EXPECT_EQ(polygons_offset(rectangle(0, 0, 100, 100), 5.f).size(), 1u);
    // A region with a hole grown slightly stays one region with one hole.
    ExPolygon region(rectangle(0, 0, 100, 100));
    region.holes.push_back(cw(rectangle(40, 40, 60, 60)));
    ExPolygons grown = expolygons_offset(ExPolygons { region }, 2.f);
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_EQ(grown[0].holes.size(), 1u);
    ExPolygons grownOne = expolygons_offset(region, 2.f);
    ASSERT_EQ(grownOne.size(), 1u);
    EXPECT_EQ(grownOne[0].holes.size(), 1u);

    // Closing and opening of gaps.
    const Polygons apart{rectangle(0, 0, 1000, 1000), rectangle(1200, 0, 2200, 1000)};
    EXPECT_EQ(polygons_grow_then_shrink(apart, 200.f, 200.f).size(), 1u);
    EXPECT_EQ(polygons_grow_then_shrink(apart, 50.f, 50.f).size(), 2u);
    const Polygons strip{rectangle(0, 0, 1000, 1000), rectangle(1000, 400, 3000, 450)};
    const Polygons opened = polygons_shrink_then_grow(strip, 50.f, 50.f);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NEAR(opened[0].area(), 1e6, 1.);

    // Outlines into bands.
    const Polygons bands = polygons_from_outlines(rectangle(0, 0, 100, 100), 10.f);
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_DOUBLE_EQ(total_area(bands), 110. * 110. - 90. * 90.);

    // Two-list unions and xor.
    EXPECT_EQ(polygons_union(Polygons{rectangle(0, 0, 10, 10)}, Polygons{rectangle(5, 0, 20, 10)}).size(), 1u);
    EXPECT_DOUBLE_EQ(total_area(expolygons_xor(ExPolygons{ExPolygon(rectangle(0, 0, 10, 10))},
                                               ExPolygons{ExPolygon(rectangle(5, 0, 20, 10))})),
                     150.);
    EXPECT_DOUBLE_EQ(total_area(expolygons_union(Polygons{rectangle(0, 0, 10, 10), cw(rectangle(0, 0, 10, 10))},
                                                 ClipperLib::pftEvenOdd)),
                     0.);
}

TEST(ClipperHelpers, OpenPathsAndLines)
{
    const Polygons sq{rectangle(0, 0, 10, 10)};
    const Polygons band{rectangle(4, -5, 6, 15)};
    // The square opened at (0,0) minus a vertical band: the left part joined through (0,0).
    Polylines parts = polylines_difference(sq, band);
    ASSERT_EQ(parts.size(), 2u);
    bool joined = false;
    for (const Polyline &p : parts)
        joined |= std::find(p.points.begin(), p.points.end(), Point(0, 0)) != p.points.end() &&
                  p.points.front() != Point(0, 0) && p.points.back() != Point(0, 0);
    EXPECT_TRUE(joined);

    const Lines crossing = lines_clip(ClipperLib::ctIntersection, Lines { Line(Point(-5, 5), Point(15, 5)) }, sq);
    ASSERT_EQ(crossing.size(), 1u);
    EXPECT_EQ(std::min(crossing[0].a.x, crossing[0].b.x), 0);
    EXPECT_EQ(std::max(crossing[0].a.x, crossing[0].b.x), 10);
    EXPECT_TRUE(lines_clip(ClipperLib::ctIntersection, Lines { Line(Point(20, 5), Point(30, 5)) }, sq).empty());
    const Polygons u{Polygon{{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}}};
    EXPECT_EQ(lines_clip(ClipperLib::ctIntersection, Lines { Line(Point(-5, 20), Point(35, 20)) }, u).size(), 2u);
    EXPECT_EQ(polylines_intersection(Polylines{Polyline(Point(-5, 5), Point(15, 5))}, rectangle(0, 0, 10, 10)).size(),
              1u);
}

TEST(ClipperHelpers, TrimmedMembersMatchThePlainOnes)
{
    const ExPolygons subject{ExPolygon(rectangle(0, 0, 1000, 1000))};
    Polygons clip;
    for (int i = 0; i < 20; ++i)
        clip.push_back(rectangle(i * 300 - 100, -200, i * 300 + 50, 1500));
    for (ApplySafetyOffset s : { ApplySafetyOffset::No, ApplySafetyOffset::Yes }) {
        EXPECT_NEAR(total_area(expolygons_difference_trimmed(subject, clip, s)),
                    total_area(expolygons_difference(subject, clip, s)), 1.);
        const Polygons ps { subject[0].contour };
        EXPECT_NEAR(total_area(polygons_difference_trimmed(ps, clip, s)), total_area(polygons_difference(ps, clip, s)),
                    1.);
        EXPECT_NEAR(total_area(polygons_intersection_trimmed(ps, clip, s)),
                    total_area(polygons_intersection(ps, clip, s)), 1.);
    }
}

TEST(ClipperHelpers, RangeErrorsPassThrough)
{
    const Polygons huge { Polygon { { 0, 0 }, { INT64_MAX, 0 }, { 0, 10 } } };
    EXPECT_THROW(polygons_union(huge), ClipperLib::clipperException);
    EXPECT_THROW(expolygons_offset(ExPolygons{ExPolygon(rectangle(0, 0, ClipperLib::hiRange - 10, 10))}, 100.f),
                 ClipperLib::clipperException);
}

TEST(VariableWidthOffsets, Cases)
{
    const Polygon sq = rectangle(0, 0, 1000, 1000);
    // Every offset +10, miter limit 3: the square of side 1020.
    ClipperLib::Path p = path_offset_per_vertex(sq.points, std::vector<float>(4, 10.f), 3.);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_DOUBLE_EQ(ClipperLib::Area(p), 1020. * 1020.);
    // Inset by 10: the framed union removes the loops.
    const Polygons inset = polygons_inset_per_vertex(ExPolygon(sq), { std::vector<float>(4, -10.f) }, 3.);
    ASSERT_EQ(inset.size(), 1u);
    EXPECT_DOUBLE_EQ(inset[0].area(), 980. * 980.);
    // Collinear vertices give one point each.
    p = path_offset_per_vertex({{0, 0}, {500, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, std::vector<float>(5, 10.f), 3.);
    EXPECT_EQ(p.size(), 5u);
    // Two offsets or fewer: empty.
    EXPECT_TRUE(path_offset_per_vertex(sq.points, { 1.f, 2.f }, 3.).empty());
    // A list shorter than the outline is refused rather than read past its end.
    EXPECT_THROW(path_offset_per_vertex(sq.points, {1.f, 2.f, 3.f}, 3.), InvalidArgument);
    ExPolygon holed(sq);
    holed.holes.push_back(cw(rectangle(400, 400, 600, 600)));
    EXPECT_THROW(polygons_inset_per_vertex(holed, {std::vector<float>(4, -10.f)}, 3.), InvalidArgument);
    // The framed union never returns its rectangle.
    EXPECT_EQ(path_union_with_frame(sq.points, ClipperLib::pftNegative, true).size(), 1u);
    // An inward offset whose hole swallows the contour leaves no region.
    ExPolygon thin(rectangle(0, 0, 100, 100));
    thin.holes.push_back(cw(rectangle(10, 10, 90, 90)));
    EXPECT_TRUE(
        expolygons_inset_per_vertex(thin, {std::vector<float>(4, -20.f), std::vector<float>(4, -20.f)}, 3.).empty());
    const ExPolygons out =
        expolygons_outset_per_vertex(holed, {std::vector<float>(4, 10.f), std::vector<float>(4, 10.f)}, 3.);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0].area(), 1020. * 1020. - 180. * 180.);
}

TEST(UnionTrees, Cases)
{
    // Even-odd: overlapping squares leave their common part unfilled.
    ClipperLib::PolyTree t = polytree_union(Polygons{rectangle(0, 0, 10, 10), rectangle(5, 0, 15, 10)});
    EXPECT_EQ(t.ChildCount(), 2);
    for (const Polygon &inner : {rectangle(2, 2, 8, 8), cw(rectangle(2, 2, 8, 8))}) {
        ClipperLib::PolyTree h = polytree_union(Polygons{rectangle(0, 0, 10, 10), inner});
        ASSERT_EQ(h.ChildCount(), 1);
        EXPECT_EQ(h.Children[0]->ChildCount(), 1);
    }
    const Polygons nested{rectangle(0, 0, 100, 100), cw(rectangle(10, 10, 90, 90)), rectangle(20, 20, 80, 80)};
    const Polygons outsideIn = polygons_union_outside_in(nested);
    ASSERT_EQ(outsideIn.size(), 3u);
    for (const Polygon &p : outsideIn)
        EXPECT_GT(p.area(), 0);
    EXPECT_DOUBLE_EQ(outsideIn[0].area(), 10000.);
    EXPECT_DOUBLE_EQ(outsideIn[1].area(), 6400.);
    EXPECT_DOUBLE_EQ(outsideIn[2].area(), 3600.);
    EXPECT_EQ(polygons_outermost_contours(
                  Polygons{rectangle(0, 0, 100, 100), cw(rectangle(10, 10, 90, 90)), rectangle(200, 0, 300, 100)})
                  .size(),
              2u);
    EXPECT_EQ(
        polygons_simplify(Polygons{Polygon{{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {0, 10}}})
            .size(),
        2u);
    EXPECT_FALSE(polytree_has_duplicate_points(ClipperLib::PolyTree()));
    const std::vector<Vector2d> cwSquare { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } };
    const std::vector<Vector2d> ccw = pointfs_counter_clockwise(cwSquare);
    EXPECT_EQ(ccw.front(), cwSquare.back());
    EXPECT_EQ(pointfs_counter_clockwise(ccw), ccw);
}

TEST(PolygonCleanup, Cases)
{
    const Point A(0, 0), B(10, 0), C(10, 10);
    Polygons dup { Polygon { A, A, B, B, C, A }, Polygon { A } };
    EXPECT_TRUE(remove_duplicate_points(dup));
    ASSERT_EQ(dup.size(), 1u);
    EXPECT_EQ(dup[0].points, (Points { A, B, C }));

    Polygon spiky { { 0, 0 }, { 10, 0 }, { 20, 0 }, { 10, 0 }, { 10, 10 } };
    EXPECT_TRUE(remove_spikes(spiky));
    EXPECT_EQ(spiky.points, (Points { { 0, 0 }, { 10, 0 }, { 10, 10 } }));
    Polygons flat { Polygon { { 0, 0 }, { 10, 0 }, { 20, 0 }, { 10, 0 } } };
    remove_spikes(flat);
    EXPECT_TRUE(flat.empty());

    Polygon mids{{0, 0}, {5000, 0}, {10000, 0}, {10000, 5000}, {10000, 10000}, {5000, 10000}, {0, 10000}, {0, 5000}};
    drop_collinear_points(mids);
    EXPECT_EQ(mids.points, (Points { { 0, 0 }, { 10000, 0 }, { 10000, 10000 }, { 0, 10000 } }));
    Polygon tiny = rectangle(0, 0, 10, 10);
    drop_collinear_points(tiny);
    EXPECT_EQ(tiny.points.size(), 1u);

    Polygons small{rectangle(0, 0, 10, 10), cw(rectangle(0, 0, 10, 10)), rectangle(0, 0, 5, 5), Polygon{A, B}};
    EXPECT_TRUE(drop_small_polygons(small, 100.));
    EXPECT_EQ(small.size(), 2u);
    EXPECT_TRUE(drop_degenerate_polygons(small) == false);

    // Simplification keeps the orientation; a figure-eight splits into two clockwise pieces.
    const Polygons simplified =
        simplify_polygon_list(Polygons{rectangle(0, 0, 100, 100), cw(rectangle(0, 0, 100, 100))}, 1., false);
    ASSERT_EQ(simplified.size(), 2u);
    EXPECT_GT(simplified[0].area(), 0);
    EXPECT_LT(simplified[1].area(), 0);
    const Polygons eight = simplify_polygon_list(Polygons{Polygon{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, 0.1, true);
    ASSERT_EQ(eight.size(), 2u);
    for (const Polygon &p : eight)
        EXPECT_LT(p.area(), 0);

    // Corner rounding of a 100 mm square: 21 points per corner.
    const coord_t mm = coord_t(1. / SCALE_UNIT_MM());
    const Polygon rounded = round_polygon_corners(rectangle(0, 0, 100 * mm, 100 * mm), 2., M_PI / 6);
    EXPECT_EQ(rounded.points.size(), 84u);
    const Polygon two { A, B };
    EXPECT_EQ(round_polygon_corners(two, 2., M_PI / 6).points, two.points);
    // A corner turning by 10 degrees is copied unchanged.
    const double a = 10. * M_PI / 180.;
    const Polygon gentle{{0, 0}, {100 * mm, 0}, {200 * mm, coord_t(100 * mm * std::tan(a))}, {100 * mm, 100 * mm}};
    const Polygon r2 = round_polygon_corners(gentle, 2., M_PI / 6);
    EXPECT_NE(std::find(r2.points.begin(), r2.points.end(), gentle.points[1]), r2.points.end());
}
