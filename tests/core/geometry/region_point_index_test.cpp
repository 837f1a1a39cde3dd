#include <gtest/gtest.h>

#include "core/geometry/RegionPointIndex.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;

namespace {

Polygon ring_of(size_t n)
{
    Polygon p;
    for (size_t i = 0; i < n; ++i)
        p.points.emplace_back(coord_t(i), coord_t(i * i));
    return p;
}

} // namespace

// A contour of 4 points with holes of 3 and 5, then a contour of 6: first ids
// (0, 4, 7) and (12), 18 points.
TEST(RegionPointIndex, LocateIdOfAndLastPoints)
{
    ExPolygon a(ring_of(4));
    a.holes = {ring_of(3), ring_of(5)};
    const ExPolygons regions{a, ExPolygon(ring_of(6))};
    const RegionPointIndex index(regions);
    EXPECT_EQ(index.point_count(), 18u);
    struct Row
    {
        uint32_t id;
        RegionPointRef ref;
        bool last;
    };
    for (const Row &r : {Row{0, {0, 0, 0}, false}, Row{3, {0, 0, 3}, true}, Row{2, {0, 0, 2}, false},
                         Row{4, {0, 1, 0}, false}, Row{6, {0, 1, 2}, true}, Row{11, {0, 2, 4}, true},
                         Row{12, {1, 0, 0}, false}, Row{16, {1, 0, 4}, false}, Row{17, {1, 0, 5}, true}}) {
        const RegionPointRef got = index.locate(r.id);
        EXPECT_EQ(got, r.ref) << r.id;
        EXPECT_EQ(index.id_of(got), r.id);
        EXPECT_EQ(index.is_last_in_polygon(got), r.last) << r.id;
    }
    EXPECT_EQ(index.locate(18), (RegionPointRef{1, 0, 6})); // one past the last point
}

TEST(RegionPointIndex, EmptyPolygonsAndEmptyIndex)
{
    ExPolygon a(ring_of(3));
    a.holes = {Polygon(), ring_of(2)};
    const RegionPointIndex index(ExPolygons{a});
    // The hole without points shares its first id with the next hole and wins it.
    EXPECT_EQ(index.locate(3), (RegionPointRef{0, 1, 0}));
    const RegionPointIndex empty{ExPolygons{}};
    EXPECT_EQ(empty.point_count(), 0u);
    EXPECT_THROW(empty.locate(0), OutOfRange);
}
