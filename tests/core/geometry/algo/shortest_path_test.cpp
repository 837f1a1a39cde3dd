#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "core/geometry/ShortestPath.hpp"

using namespace Lamvex;

namespace {

bool is_permutation_order(const ChainOrder &order, size_t n)
{
    std::vector<int> seen(n, 0);
    for (const auto &e : order) {
        if (e.first >= n)
            return false;
        ++seen[e.first];
    }
    return order.size() == n && std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; });
}

double travel(const Polylines &pls)
{
    double t = 0;
    for (size_t i = 1; i < pls.size(); ++i)
        t += pls[i].first_point().distance_to(pls[i - 1].last_point());
    return t;
}

// Best travel over every order and orientation.
double brute_force_travel(const Polylines &pls)
{
    const size_t n = pls.size();
    std::vector<size_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    double best = 1e300;
    do {
        for (unsigned mask = 0; mask < (1u << n); ++mask) {
            double t = 0;
            for (size_t i = 1; i < n; ++i) {
                const Polyline &p = pls[perm[i - 1]], &q = pls[perm[i]];
                const Point &exit = (mask >> (i - 1)) & 1 ? p.first_point() : p.last_point();
                const Point &entry = (mask >> i) & 1 ? q.last_point() : q.first_point();
                t += entry.distance_to(exit);
            }
            best = std::min(best, t);
        }
    } while (std::next_permutation(perm.begin(), perm.end()));
    return best;
}

Polylines random_polylines(size_t n, std::mt19937 &rng, coord_t range)
{
    std::uniform_int_distribution<coord_t> d(0, range);
    Polylines out;
    for (size_t i = 0; i < n; ++i)
        out.emplace_back(Point(d(rng), d(rng)), Point(d(rng), d(rng)));
    return out;
}

} // namespace

TEST(ChainPoints, Basics)
{
    EXPECT_TRUE(chain_points_order({}).empty());
    EXPECT_EQ(chain_points_order({Point(5, 5)}), std::vector<size_t>{0});
    const Point start(100, 0);
    const std::vector<size_t> order = chain_points_order({{0, 0}, {10, 0}, {30, 0}, {31, 0}}, &start);
    EXPECT_EQ(order, (std::vector<size_t>{3, 2, 1, 0}));
}

TEST(ChainPoints, AlwaysAPermutation)
{
    std::mt19937 rng(42);
    for (size_t n : {2u, 3u, 7u, 50u, 300u}) {
        for (int rep = 0; rep < 5; ++rep) {
            std::uniform_int_distribution<coord_t> d(0, rep == 0 ? 3 : 1000000); // rep 0: many duplicates
            Points pts;
            for (size_t i = 0; i < n; ++i)
                pts.emplace_back(d(rng), d(rng));
            const Point start(d(rng), d(rng));
            for (const Point *sp : {static_cast<const Point *>(nullptr), &start}) {
                const std::vector<size_t> order = chain_points_order(pts, sp);
                ChainOrder co;
                for (size_t i : order)
                    co.emplace_back(i, false);
                EXPECT_TRUE(is_permutation_order(co, n)) << n;
            }
        }
    }
}

TEST(ChainSegments, ReversalAndConstraints)
{
    const Point start(0, 0);
    // A single reversible piece whose last point is nearer the start is reversed.
    ChainOrder o = greedy_segment_chain({Vector2d(10, 0), Vector2d(1, 0)}, {}, &start);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_TRUE(o[0].second);
    o = greedy_segment_chain({Vector2d(5, 0), Vector2d(-5, 0)}, {}, &start);
    EXPECT_FALSE(o[0].second); // equal distances: not reversed
    // Touching pieces are joined at the touching ends.
    o = greedy_segment_chain({Vector2d(0, 0), Vector2d(10, 0), Vector2d(20, 0), Vector2d(10, 0)}, {}, nullptr);
    ASSERT_EQ(o.size(), 2u);
    // Non-reversible pieces are never entered at their last point.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> d(0, 1000);
    for (int rep = 0; rep < 20; ++rep) {
        const size_t n = 2 + size_t(rep) * 3;
        std::vector<Vector2d> ends;
        std::vector<bool> rev;
        for (size_t i = 0; i < n; ++i) {
            ends.emplace_back(d(rng), d(rng));
            ends.emplace_back(d(rng), d(rng));
            rev.push_back(i % 3 != 0);
        }
        for (const Point *sp : {static_cast<const Point *>(nullptr), &start}) {
            const ChainOrder order = greedy_segment_chain(ends, rev, sp);
            EXPECT_TRUE(is_permutation_order(order, n));
            for (const auto &e : order)
                EXPECT_FALSE(e.second && !rev[e.first]);
        }
    }
}

TEST(ChainPolylines, SpecExamples)
{
    Polylines two{Polyline(Point(0, 0), Point(10, 0)), Polyline(Point(30, 0), Point(20, 0))};
    const Polylines r = chain_polylines(Polylines(two));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_DOUBLE_EQ(travel(r), 10.);

    Polylines hatch{Polyline(Point(0, 0), Point(100, 0)), Polyline(Point(0, 10), Point(100, 10)),
                    Polyline(Point(0, 20), Point(100, 20))};
    const Polylines z = chain_polylines(Polylines(hatch));
    EXPECT_DOUBLE_EQ(travel(z), 20.);

    const Point start(0, 0);
    Polylines one{Polyline(Point(50, 0), Point(1, 0))};
    const Polylines o = chain_polylines(Polylines(one), &start);
    EXPECT_EQ(o[0].first_point(), Point(1, 0));
}

TEST(ChainPolylines, NeverDropsAndNearOptimal)
{
    std::mt19937 rng(7);
    for (int rep = 0; rep < 40; ++rep) {
        const size_t n = 2 + size_t(rep % 5);
        Polylines in = random_polylines(n, rng, rep % 4 == 0 ? 5 : 1000);
        const double opt = brute_force_travel(in);
        Polylines out = chain_polylines(Polylines(in));
        ASSERT_EQ(out.size(), n);
        // Every input polyline is there once, possibly reversed.
        std::vector<int> used(n, 0);
        for (const Polyline &p : out)
            for (size_t i = 0; i < n; ++i)
                if (!used[i] && ((p.first_point() == in[i].first_point() && p.last_point() == in[i].last_point()) ||
                                 (p.first_point() == in[i].last_point() && p.last_point() == in[i].first_point()))) {
                    used[i] = 1;
                    break;
                }
        EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](int u) { return u == 1; }));
        EXPECT_GE(travel(out) + 1e-9, opt);
        EXPECT_LE(travel(out), 1.5 * opt + 1e-9) << "rep " << rep;
    }
    // Large inputs keep every polyline.
    Polylines big = random_polylines(2000, rng, 1000000);
    const Point start(0, 0);
    EXPECT_EQ(chain_polylines(Polylines(big), &start).size(), 2000u);
}

TEST(ThreeExchange, NeverLengthens)
{
    Polylines three{Polyline(Point(0, 0), Point(1, 0)), Polyline(Point(4, 0), Point(5, 0)),
                    Polyline(Point(2, 0), Point(3, 0))};
    improve_by_three_exchanges(three);
    EXPECT_DOUBLE_EQ(travel(three), 2.);

    std::mt19937 rng(99);
    for (int rep = 0; rep < 30; ++rep) {
        Polylines pls = random_polylines(3 + size_t(rep), rng, 10000);
        const double before = travel(pls);
        improve_by_three_exchanges(pls);
        EXPECT_LE(travel(pls), before + 1e-9);
        Polylines again = pls;
        improve_by_three_exchanges(again);
        EXPECT_LE(travel(again), travel(pls) + 1e-9);
    }
    // An optimal order is left unchanged.
    Polylines line{Polyline(Point(0, 0), Point(1, 0)), Polyline(Point(2, 0), Point(3, 0)), Polyline(Point(4, 0), Point(5, 0))};
    const Polylines before = line;
    improve_by_three_exchanges(line);
    for (size_t i = 0; i < line.size(); ++i)
        EXPECT_EQ(line[i].first_point(), before[i].first_point());
    Polylines single{Polyline(Point(0, 0), Point(1, 1))};
    improve_by_three_exchanges(single);
    EXPECT_EQ(single[0].first_point(), Point(0, 0));
}

TEST(FlippingChain, JoinsEverythingItself)
{
    // Hatch lines all pointing the same way: a zigzag needs fragments flipped.
    Polylines hatch;
    for (int i = 0; i < 20; ++i)
        hatch.emplace_back(Point(0, i * 10), Point(100, i * 10));
    const Point start(-5, 0);
    const ChainOrder order = flipping_segment_chain(hatch, &start);
    ASSERT_TRUE(is_permutation_order(order, hatch.size()));
    EXPECT_EQ(order.front(), std::make_pair(size_t(0), false));
    double t = 0;
    for (size_t i = 1; i < order.size(); ++i) {
        const Polyline &p = hatch[order[i - 1].first], &q = hatch[order[i].first];
        const Point &exit = order[i - 1].second ? p.first_point() : p.last_point();
        const Point &entry = order[i].second ? q.last_point() : q.first_point();
        t += exit.distance_to(entry);
    }
    EXPECT_DOUBLE_EQ(t, 190.);

    std::mt19937 rng(5);
    for (int rep = 0; rep < 30; ++rep) {
        const size_t n = 2 + size_t(rep % 5);
        Polylines in = random_polylines(n, rng, 1000);
        const double opt = brute_force_travel(in);
        const ChainOrder o = flipping_segment_chain(in, nullptr);
        ASSERT_TRUE(is_permutation_order(o, n));
        Polylines out;
        for (const auto &e : o) {
            out.push_back(in[e.first]);
            if (e.second)
                out.back().reverse();
        }
        EXPECT_LE(travel(out), 2. * opt + 1e-9) << rep;
    }
}
