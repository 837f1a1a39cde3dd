#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/ExtrusionOrder.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;

namespace {

coord_t mm(double v) { return scaled<coord_t>(v); }
Point pt(double x, double y) { return Point(mm(x), mm(y)); }

ExtrusionPath path(ExtrusionKind role, std::initializer_list<Point> pts, double mm3 = 0.05)
{
    ExtrusionPath p(role, mm3, 0.45f, 0.2f);
    p.polyline = Polyline(pts);
    return p;
}

ExtrusionLoop square_loop(double x, double s, ExtrusionKind role = ExtrusionKind::OuterWall)
{
    return ExtrusionLoop(path(role, {pt(x, 0), pt(x + s, 0), pt(x + s, s), pt(x, s), pt(x, 0)}));
}

ExtrusionEntityCollection collection_of(std::initializer_list<ExtrusionKind> roles)
{
    ExtrusionEntityCollection c;
    double x = 0;
    for (ExtrusionKind r : roles) {
        c.append(path(r, {pt(x, 0), pt(x + 1, 0)}));
        x += 2;
    }
    return c;
}

Points points_of(const ExtrusionEntity &e)
{
    Points out;
    e.append_points(out);
    return out;
}

} // namespace

TEST(ExtrusionEntityCollection, CommonRole)
{
    using K = ExtrusionKind;
    // clang-format off
    const struct { std::vector<K> roles; K want; } cases[] = {
        {{},                          K::Undefined},
        {{K::InnerWall, K::OuterWall}, K::Multiple},
        {{K::InnerWall, K::InnerWall}, K::InnerWall},
        {{K::Undefined, K::Bridge},    K::Bridge},
        {{K::Bridge, K::Undefined},    K::Multiple},
        {{K::Undefined, K::Undefined}, K::Undefined},
    };
    // clang-format on
    for (const auto &c : cases) {
        ExtrusionEntityCollection coll;
        double x = 0;
        for (K r : c.roles) {
            coll.append(path(r, {pt(x, 0), pt(x + 1, 0)}));
            x += 2;
        }
        EXPECT_EQ(coll.role(), c.want) << c.roles.size();
    }
}

TEST(ExtrusionEntityCollection, LeafCountReverseAndFlags)
{
    ExtrusionEntityCollection inner =
        collection_of({ExtrusionKind::SparseInfill, ExtrusionKind::SparseInfill, ExtrusionKind::SparseInfill});
    ExtrusionEntityCollection c;
    c.append(path(ExtrusionKind::InnerWall, {pt(0, 5), pt(3, 5)}));
    c.append(square_loop(10, 2));
    c.append(inner);
    EXPECT_EQ(c.leaf_count(), 5u);
    EXPECT_EQ(c.size(), 3u);

    // A loop and a path: the path is reversed, the loop keeps its direction, the order swaps.
    ExtrusionEntityCollection lp;
    lp.append(square_loop(0, 2));
    lp.append(path(ExtrusionKind::InnerWall, {pt(5, 0), pt(6, 0)}));
    const Points loopPoints = points_of(*lp.entities[0]);
    lp.reverse();
    EXPECT_FALSE(lp.entities[0]->is_loop());
    EXPECT_EQ(lp.entities[0]->first_point(), pt(6, 0));
    EXPECT_EQ(points_of(*lp.entities[1]), loopPoints);
    EXPECT_EQ(lp.first_point(), pt(6, 0));
    EXPECT_EQ(lp.last_point(), pt(0, 0));

    ExtrusionEntityCollection flags;
    EXPECT_TRUE(flags.can_reverse());
    flags.no_sort = true;
    EXPECT_FALSE(flags.can_reverse()); // reversible is still set
    EXPECT_TRUE(flags.reversible);
    EXPECT_FALSE(flags.can_sort());
    flags.no_sort = false;
    flags.disable_reverse();
    EXPECT_FALSE(flags.can_reverse());
    EXPECT_TRUE(flags.is_collection());
    EXPECT_FALSE(flags.is_loop());

    EXPECT_THROW(c.to_polyline(), RuntimeError);
    EXPECT_THROW(c.length(), RuntimeError);
    EXPECT_NEAR(c.volume(), 0.05 * (3 + 8 + 3), 1e-9);
    EXPECT_EQ(c.to_polylines().size(), 5u);
    EXPECT_EQ(ExtrusionEntityCollection().min_mm3_per_mm(), std::numeric_limits<double>::max());
}

TEST(ExtrusionEntityCollection, CopyMoveSwapReplace)
{
    ExtrusionEntityCollection a = collection_of({ExtrusionKind::InnerWall, ExtrusionKind::OuterWall});
    a.no_sort = true;
    a.reversible = false;
    const ExtrusionEntityCollection copy(a);
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_NE(copy.entities[0], a.entities[0]); // cloned
    EXPECT_TRUE(copy.no_sort);
    EXPECT_FALSE(copy.reversible);

    std::unique_ptr<ExtrusionEntityCollection> moved(a.clone_by_move());
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(moved->size(), 2u);
    EXPECT_TRUE(moved->no_sort);

    ExtrusionEntityCollection b = collection_of({ExtrusionKind::Skirt});
    b.swap(*moved);
    EXPECT_EQ(b.size(), 2u);
    EXPECT_TRUE(b.no_sort);
    EXPECT_TRUE(b.reversible); // stays
    EXPECT_FALSE(moved->reversible);

    b.replace(1, *b.entities[0]); // the replacement may be a member
    EXPECT_EQ(b.entities[1]->role(), ExtrusionKind::InnerWall);
    EXPECT_THROW(b.replace(2, *b.entities[0]), OutOfRange);
    EXPECT_THROW(ExtrusionEntityCollection().replace(0, path(ExtrusionKind::Brim, {pt(0, 0), pt(1, 1)})), OutOfRange);

    ExtrusionEntityCollection assigned;
    assigned = copy;
    const ExtrusionEntityCollection &same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.size(), 2u);
    assigned.clear();
    EXPECT_TRUE(assigned.empty());
    EXPECT_TRUE(assigned.no_sort); // flags stay
}

TEST(ExtrusionEntityCollection, Flatten)
{
    ExtrusionEntityCollection kept = collection_of({ExtrusionKind::TopSurface, ExtrusionKind::TopSurface});
    kept.no_sort = true;
    ExtrusionEntityCollection c;
    c.append(path(ExtrusionKind::InnerWall, {pt(0, 0), pt(1, 0)}));
    c.append(kept);
    c.append(square_loop(5, 1));

    const ExtrusionEntityCollection preserved = c.flatten(true);
    ASSERT_EQ(preserved.size(), 3u);
    EXPECT_TRUE(preserved.entities[1]->is_collection());
    const ExtrusionEntityCollection expanded = c.flatten(false);
    ASSERT_EQ(expanded.size(), 4u);
    for (const ExtrusionEntity *e : expanded.entities)
        EXPECT_FALSE(e->is_collection());
    EXPECT_FALSE(expanded.no_sort);
    EXPECT_NEAR(expanded.volume(), c.volume(), 1e-12);
    EXPECT_EQ(points_of(expanded), points_of(c));

    // A no_sort collection flattened with preserve_ordering holds one clone of itself.
    const ExtrusionEntityCollection self = kept.flatten(true);
    ASSERT_EQ(self.size(), 1u);
    EXPECT_EQ(static_cast<const ExtrusionEntityCollection *>(self.entities[0])->size(), 2u);
}

TEST(ExtrusionEntityCollection, ChainedFrom)
{
    ExtrusionPath farPath = path(ExtrusionKind::InnerWall, {pt(20, 0), pt(10, 0)});
    ExtrusionPath nearPath = path(ExtrusionKind::InnerWall, {pt(3, 0), pt(1, 0)});
    ExtrusionPath empty(ExtrusionKind::InnerWall);
    ExtrusionLoop loop = square_loop(30, 2, ExtrusionKind::OuterWall);
    const ExtrusionEntitiesPtr list = {&farPath, &empty, &loop, &nearPath};
    const Point start(0, 0);

    const ExtrusionEntityCollection none = ExtrusionEntityCollection::chained_from(list, &start, ExtrusionKind::Bridge);
    EXPECT_TRUE(none.empty());

    const ExtrusionEntityCollection walls =
        ExtrusionEntityCollection::chained_from(list, &start, ExtrusionKind::InnerWall);
    ASSERT_EQ(walls.size(), 2u); // the empty path is dropped
    EXPECT_EQ(walls.first_point(), pt(1, 0));
    EXPECT_EQ(walls.entities[1]->first_point(), pt(10, 0));
    EXPECT_EQ(farPath.first_point(), pt(20, 0)); // the caller's entities are untouched

    const ExtrusionEntityCollection all = ExtrusionEntityCollection::chained_from(list, &start);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all.entities[2]->is_loop());
    EXPECT_EQ(points_of(*all.entities[2]), points_of(loop));
    EXPECT_FALSE(all.no_sort);
    EXPECT_TRUE(all.reversible);
}

TEST(ExtrusionEntityCollection, Intersects)
{
    ExtrusionEntityCollection c;
    EXPECT_FALSE(c.intersects({ExPolygon(Polygon{pt(0, 0), pt(1, 0), pt(1, 1), pt(0, 1)})}));
    ExtrusionEntityCollection nested;
    nested.append(ExtrusionMultiPath(ExtrusionPaths{path(ExtrusionKind::InnerWall, {pt(10, 10), pt(12, 10)}),
                                                    path(ExtrusionKind::InnerWall, {pt(12, 10), pt(12, 12)})}));
    c.append(path(ExtrusionKind::InnerWall, {pt(0, 0), pt(2, 0)}));
    c.append(nested);
    const ExPolygons farAway{ExPolygon(Polygon{pt(50, 50), pt(60, 50), pt(60, 60), pt(50, 60)})};
    const ExPolygons overNested{ExPolygon(Polygon{pt(11.5, 11), pt(13, 11), pt(13, 13), pt(11.5, 13)})};
    EXPECT_FALSE(c.intersects(farAway));
    EXPECT_TRUE(c.intersects(overNested));
    EXPECT_FALSE(c.intersects({}));

    // The slope pieces of a scarf-seam loop count, even when they took the whole loop.
    const ExtrusionLoop loop = square_loop(50, 4);
    ExtrusionEntityCollection sloped;
    sloped.append(ExtrusionLoopSloped(loop.paths, 0., 100., double(mm(1)), 0.5));
    EXPECT_TRUE(sloped.intersects({ExPolygon(Polygon{pt(49, -1), pt(55, -1), pt(55, 5), pt(49, 5)})}));
}

TEST(ExtrusionOrder, PathsAndEntities)
{
    // A single reversible path whose last point is nearer the start is reversed; at equal distance not.
    ExtrusionPaths one{path(ExtrusionKind::InnerWall, {pt(10, 0), pt(1, 0)})};
    const Point start(0, 0);
    reorder_extrusion_paths(one, &start);
    EXPECT_EQ(one[0].first_point(), pt(1, 0));
    ExtrusionPaths tie{path(ExtrusionKind::InnerWall, {pt(0, 1), pt(1, 0)})};
    reorder_extrusion_paths(tie, &start);
    EXPECT_EQ(tie[0].first_point(), pt(0, 1));
    ExtrusionPaths noPaths;
    reorder_extrusion_paths(noPaths, &start);
    EXPECT_TRUE(noPaths.empty());

    // A non-reversible entity is never entered at its last point.
    std::mt19937 rng(31);
    std::uniform_int_distribution<coord_t> coord(-mm(40), mm(40));
    for (int round = 0; round < 30; ++round) {
        std::vector<std::unique_ptr<ExtrusionEntity>> owned;
        ExtrusionEntitiesPtr list;
        std::vector<Point> firsts;
        for (int i = 0; i < 12; ++i) {
            ExtrusionPath p(ExtrusionKind::SparseInfill, 0.05, 0.45f, 0.2f);
            p.polyline = Polyline{Point(coord(rng), coord(rng)), Point(coord(rng), coord(rng))};
            if (i % 3 == 0)
                p.disable_reverse();
            firsts.push_back(p.first_point());
            owned.emplace_back(p.clone());
            list.push_back(owned.back().get());
        }
        const Point s(coord(rng), coord(rng));
        const ChainOrder order = order_extrusion_entities(list, round % 2 ? &s : nullptr);
        ASSERT_EQ(order.size(), list.size());
        std::vector<bool> seen(list.size(), false);
        for (const auto &[idx, reversed] : order) {
            EXPECT_FALSE(seen[idx]);
            seen[idx] = true;
            if (!list[idx]->can_reverse()) {
                EXPECT_FALSE(reversed) << round;
            }
        }
        reorder_extrusion_entities(list, &s);
        for (const ExtrusionEntity *e : list)
            if (!e->can_reverse()) {
                EXPECT_TRUE(std::find(firsts.begin(), firsts.end(), e->first_point()) != firsts.end());
            }
    }

    // Entities without extrusions, and null pointers, leave the list (they are not deleted).
    ExtrusionPath a = path(ExtrusionKind::InnerWall, {pt(0, 0), pt(1, 0)});
    ExtrusionPath empty(ExtrusionKind::InnerWall);
    ExtrusionLoop emptyLoop;
    ExtrusionEntityCollection emptyColl;
    ExtrusionLoop loop = square_loop(5, 1);
    ExtrusionEntitiesPtr list = {&empty, &a, nullptr, &emptyLoop, &loop, &emptyColl};
    reorder_extrusion_entities(list, nullptr);
    ASSERT_EQ(list.size(), 2u);
    const ChainOrder loopOrder = order_extrusion_entities(ExtrusionEntitiesPtr{&loop}, &start);
    EXPECT_FALSE(loopOrder[0].second);
}
