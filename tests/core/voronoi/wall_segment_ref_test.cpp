#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>

#include "core/utils/Exception.hpp"
#include "core/voronoi/Voronoi.hpp"
#include "core/geometry/WallSegmentRef.hpp"

using namespace Lamvex;
using namespace Lamvex::Geometry;
using Arachne::WallSegmentRef;
using Arachne::WallSegmentRefs;

namespace {
WallSegmentRefs refs_of(const Polygons &polys)
{
    WallSegmentRefs out;
    for (uint32_t i = 0; i < polys.size(); ++i)
        for (uint32_t j = 0; j < polys[i].points.size(); ++j)
            out.push_back({&polys, i, j});
    return out;
}
} // namespace

TEST(WallSegmentRef, EndPointsWrapAndAbsentList)
{
    const Polygons polys{Polygon(Points{{0, 0}, {10, 0}, {10, 10}}), Polygon(Points{{5, 5}, {6, 5}, {6, 6}, {5, 6}})};
    const WallSegmentRef last{&polys, 0, 2};
    EXPECT_EQ(last.start(), Point(10, 10));
    EXPECT_EQ(last.end(), Point(0, 0));
    EXPECT_EQ((VoronoiSegmentTraits<WallSegmentRef>::low(last)), Point(10, 10));
    EXPECT_EQ((VoronoiSegmentTraits<WallSegmentRef>::high(last)), Point(0, 0));
    EXPECT_EQ((WallSegmentRef{&polys, 1, 1}.end()), Point(6, 6));
    // The index sum is taken in 32-bit unsigned arithmetic before the modulo.
    EXPECT_EQ((WallSegmentRef{&polys, 0, UINT32_MAX}.next().point_idx), 0u);
    // No list: both ends at the origin.
    const WallSegmentRef none{nullptr, 3, 7};
    EXPECT_EQ(none.start(), Point(0, 0));
    EXPECT_EQ(none.end(), Point(0, 0));
    // A record outside its list is refused, never read.
    EXPECT_THROW((WallSegmentRef{&polys, 2, 0}.start()), OutOfRange);
    EXPECT_THROW((WallSegmentRef{&polys, 0, 3}.start()), OutOfRange);
    const Polygons with_empty{Polygon()};
    EXPECT_THROW((WallSegmentRef{&with_empty, 0, 0}.end()), OutOfRange);
}

TEST(WallSegmentRef, PointCellsMapToPolygonPoints)
{
    // A square with a square hole, one record per edge in polygon and point order.
    const Polygons polys{Polygon(Points{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}),
                         Polygon(Points{{300, 300}, {300, 700}, {700, 700}, {700, 300}})};
    const WallSegmentRefs refs = refs_of(polys);
    VoronoiDiagram vd;
    vd.construct_from_segments(refs.begin(), refs.end(), true);
    ASSERT_EQ(vd.state(), VoronoiDiagram::RepairState::Valid);
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const auto &cell : vd.cells()) {
        if (!cell.contains_point()) {
            EXPECT_THROW(get_source_point_index(cell, refs.begin(), refs.end()), InvalidArgument);
            continue;
        }
        const WallSegmentRef r = get_source_point_index(cell, refs.begin(), refs.end());
        EXPECT_EQ(r.polygons, &polys);
        EXPECT_EQ(r.point(), get_source_point(cell, refs.begin(), refs.end()));
        if (cell.source_category() == boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT) {
            EXPECT_EQ(r.point_idx, refs[cell.source_index()].point_idx);
        }
        seen.emplace(r.poly_idx, r.point_idx);
    }
    EXPECT_EQ(seen.size(), 8u);

    // Categories set by hand: the end point of the last edge wraps to point 0.
    using boost::polygon::SourceCategory;
    const VD::cell_type end_of_last(3, boost::polygon::SOURCE_CATEGORY_SEGMENT_END_POINT);
    const WallSegmentRef w = get_source_point_index(end_of_last, refs.begin(), refs.end());
    EXPECT_EQ(w.poly_idx, 0u);
    EXPECT_EQ(w.point_idx, 0u);
    const VD::cell_type end_of_hole(7, boost::polygon::SOURCE_CATEGORY_SEGMENT_END_POINT);
    EXPECT_EQ(get_source_point_index(end_of_hole, refs.begin(), refs.end()).point(), Point(300, 300));
    const VD::cell_type start_of_hole(5, boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT);
    EXPECT_EQ(get_source_point_index(start_of_hole, refs.begin(), refs.end()).point(), Point(300, 700));
}

TEST(WallSegmentRef, SourcePointIndexFailures)
{
    const Polygons polys{Polygon(Points{{0, 0}, {10, 0}, {10, 10}})};
    const WallSegmentRefs refs = refs_of(polys);
    const auto message = [&](std::size_t idx, boost::polygon::SourceCategory cat) -> std::string {
        try {
            get_source_point_index(VD::cell_type(idx, cat), refs.begin(), refs.end());
        } catch (const std::exception &e) {
            return e.what();
        }
        return "no throw";
    };
    EXPECT_THROW(get_source_point_index(VD::cell_type(0, boost::polygon::SOURCE_CATEGORY_SINGLE_POINT), refs.begin(),
                                        refs.end()),
                 RuntimeError);
    EXPECT_EQ(message(0, boost::polygon::SourceCategory(5)),
              "Function get_source_point_index() should only be called on point cells!");
    EXPECT_EQ(message(0, boost::polygon::SOURCE_CATEGORY_INITIAL_SEGMENT),
              "Voronoi cell doesn't contain a source point!");
    EXPECT_EQ(message(0, boost::polygon::SOURCE_CATEGORY_REVERSE_SEGMENT),
              "Voronoi cell doesn't contain a source point!");
    EXPECT_THROW(get_source_point_index(VD::cell_type(3, boost::polygon::SOURCE_CATEGORY_SEGMENT_END_POINT),
                                        refs.begin(), refs.end()),
                 OutOfRange);
    // Without a list the reference stays at the origin.
    const WallSegmentRefs loose{{nullptr, 0, 4}};
    const WallSegmentRef r = get_source_point_index(VD::cell_type(0, boost::polygon::SOURCE_CATEGORY_SEGMENT_END_POINT),
                                                    loose.begin(), loose.end());
    EXPECT_EQ(r.polygons, nullptr);
    EXPECT_EQ(r.point(), Point(0, 0));
}

TEST(WallSegmentRef, PointCellEdgesOnTheInnerSide)
{
    // An L shape (counter-clockwise): only the reflex corner (500, 500) has
    // its point cell on the region's inner side.
    const Polygons polys{Polygon(Points{{0, 0}, {1000, 0}, {1000, 500}, {500, 500}, {500, 1000}, {0, 1000}})};
    const WallSegmentRefs refs = refs_of(polys);
    VoronoiDiagram vd;
    vd.construct_from_segments(refs.begin(), refs.end(), true);
    int found = 0;
    for (const auto &cell : vd.cells()) {
        if (!cell.contains_point())
            continue;
        const PointCellEdges pe = find_point_cell_edges(cell, refs.begin(), refs.end());
        EXPECT_EQ(pe.source_point, get_source_point_index(cell, refs.begin(), refs.end()).point());
        if (pe.edge_begin) {
            ++found;
            EXPECT_EQ(pe.source_point, Point(500, 500));
            ASSERT_NE(pe.edge_end, nullptr);
            EXPECT_EQ(vertex_to_point(*pe.edge_end->vertex1()), Point(500, 500));
            EXPECT_EQ(pe.edge_begin, pe.edge_end->next());
        }
    }
    EXPECT_EQ(found, 1);
}
