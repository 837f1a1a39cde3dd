#include <gtest/gtest.h>

#include <vector>

#include "core/slicing/Surface.hpp"

using namespace Lamvex;

namespace {

ExPolygon square(coord_t x, coord_t size)
{
    return ExPolygon(Polygon{{x, 0}, {x + size, 0}, {x + size, size}, {x, size}});
}

Surface surface(SurfaceKind kind, coord_t x, double thickness)
{
    Surface s(kind, square(x, 10));
    s.thickness = thickness;
    return s;
}

std::vector<coord_t> first_xs(const Surfaces &surfaces)
{
    std::vector<coord_t> out;
    for (const Surface &s : surfaces)
        out.push_back(s.expolygon.contour.points.empty() ? -1 : s.expolygon.contour.points.front().x);
    return out;
}

} // namespace

TEST(Surface, DefaultsAndKindValues)
{
    const Surface s(square(0, 10));
    EXPECT_EQ(s.surface_type, SurfaceKind::Internal);
    EXPECT_EQ(s.thickness, -1.);
    EXPECT_EQ(s.thickness_layers, 1u);
    EXPECT_EQ(s.bridge_angle, -1.);
    EXPECT_EQ(s.extra_perimeters, 0u);
    EXPECT_EQ(surface_kind_count, 10u);
    EXPECT_EQ(uint32_t(SurfaceKind::ExtraInternalBridge), 7u);
    EXPECT_EQ(sizeof(SurfaceKind), 4u);
}

TEST(Surface, AppendOfKindAndLike)
{
    Surfaces target{surface(SurfaceKind::Top, 0, 0.2)};
    ExPolygons regions{square(100, 5), square(200, 5)};
    append_surfaces_of_kind(target, std::move(regions), SurfaceKind::Bottom);
    // NOLINTNEXTLINE(bugprone-use-after-move): the source is promised to be left empty
    EXPECT_TRUE(regions.empty());
    ASSERT_EQ(target.size(), 3u);
    EXPECT_EQ(first_xs(target), (std::vector<coord_t>{0, 100, 200}));
    EXPECT_EQ(target[2].surface_type, SurfaceKind::Bottom);
    EXPECT_EQ(target[2].thickness, -1.);

    Surface like(SurfaceKind::InternalBridge, square(999, 3));
    like.thickness = 0.4;
    like.thickness_layers = 2;
    like.bridge_angle = 1.5;
    like.extra_perimeters = 3;
    ExPolygons more{square(300, 5)};
    append_surfaces_like(target, std::move(more), like);
    const Surface &got = target.back();
    EXPECT_EQ(got.surface_type, SurfaceKind::InternalBridge);
    EXPECT_EQ(got.thickness, 0.4);
    EXPECT_EQ(got.thickness_layers, 2u);
    EXPECT_EQ(got.bridge_angle, 1.5);
    EXPECT_EQ(got.extra_perimeters, 3u);
    EXPECT_EQ(got.expolygon, square(300, 5)); // the template's region is not used

    // The template may be an element of the list that grows.
    ExPolygons many(50, square(400, 5));
    append_surfaces_like(target, std::move(many), target.front());
    EXPECT_EQ(target.back().surface_type, SurfaceKind::Top);
    EXPECT_EQ(target.back().thickness, 0.2);
}

TEST(Surface, AppendSurfaces)
{
    Surfaces empty;
    Surfaces source{surface(SurfaceKind::Top, 1, 0), surface(SurfaceKind::Bottom, 2, 0)};
    append_surfaces(empty, std::move(source));
    // NOLINTNEXTLINE(bugprone-use-after-move): the source is promised to be left empty
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(first_xs(empty), (std::vector<coord_t>{1, 2}));

    Surfaces more{surface(SurfaceKind::Perimeter, 3, 0)};
    append_surfaces(empty, std::move(more));
    // NOLINTNEXTLINE(bugprone-use-after-move): the source is promised to be left empty
    EXPECT_TRUE(more.empty());
    EXPECT_EQ(first_xs(empty), (std::vector<coord_t>{1, 2, 3}));
}

TEST(Surface, TakeRegionsAndRemoveKinds)
{
    Surfaces list{surface(SurfaceKind::Top, 1, 0.1), surface(SurfaceKind::Internal, 2, 0.2),
                  surface(SurfaceKind::Top, 3, 0.3), surface(SurfaceKind::Bottom, 4, 0.4)};

    double t = 123.;
    EXPECT_TRUE(take_surface_regions(list, {SurfaceKind::Perimeter, SurfaceKind::InternalVoid}, t).empty());
    EXPECT_EQ(t, 123.); // untouched without a match
    EXPECT_EQ(list.size(), 4u);

    const ExPolygons taken = take_surface_regions(list, {SurfaceKind::Top, SurfaceKind::Internal}, t);
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0], square(1, 10));
    EXPECT_EQ(taken[2], square(3, 10));
    EXPECT_EQ(t, 0.3); // the last match's
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3].expolygon, square(4, 10));

    Surfaces copy = list;
    remove_surface_kinds(copy, {});
    EXPECT_EQ(copy.size(), 4u);
    remove_surface_kinds(list, {SurfaceKind::Top, SurfaceKind::Internal});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].surface_type, SurfaceKind::Bottom);

    const SurfaceKindSet none;
    EXPECT_FALSE(none.contains(SurfaceKind(12))); // outside the enumeration
}
