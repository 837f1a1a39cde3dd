// The stored painting of a volume read and written through triangle selectors.

#include "core/model/Model.hpp"
#include "core/model/TriangleSelector.hpp"
#include "model_test_utils.hpp"
#include "selector_test_utils.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;
using namespace selector_test;

namespace {

struct PaintedBox
{
    Model model;
    ModelVolume *volume = nullptr;

    PaintedBox()
    {
        ModelObject *o = model_test::add_box_object(model, 10., 10., 10.);
        volume = o->volumes.front();
    }

    // Paints the box's facets with the given states (facet f gets states[f]) and stores it as colour painting.
    void paint_colors(const std::vector<int> &states)
    {
        TriangleSelector sel(volume->mesh());
        for (size_t f = 0; f < states.size(); ++f)
            sel.set_facet_state(int(f), state(states[f]));
        volume->paint_color.set(sel);
    }

    std::vector<int> facet_states(const FacetsAnnotation &a) const
    {
        TriangleSelector sel(volume->mesh());
        sel.deserialize(a.data());
        std::vector<int> out;
        for (int f = 0; f < sel.mesh_facet_count(); ++f)
            out.push_back(int(sel.triangles()[size_t(f)].state));
        return out;
    }
};

} // namespace

TEST(FacetsAnnotationSelector, SetTouchesOnlyOnChange)
{
    PaintedBox box;
    FacetsAnnotation &a = box.volume->paint_supports;
    TriangleSelector sel(box.volume->mesh());
    sel.paint_with_cursor(0,
                          std::make_unique<TriangleSelector::Sphere>(Vector3f(3.f, 3.f, 0.f), Vector3f(3.f, 3.f, -10.f),
                                                                     2.f, identity(), ClippingPlane{}),
                          EnforcerBlockerType::Enforcer, identity(), true);
    EXPECT_TRUE(a.set(sel));
    const auto stamp = a.timestamp();
    EXPECT_FALSE(a.set(sel));
    EXPECT_EQ(a.timestamp(), stamp);
    sel.set_facet_state(5, EnforcerBlockerType::Blocker);
    EXPECT_TRUE(a.set(sel));
    EXPECT_NE(a.timestamp(), stamp);
    EXPECT_TRUE(a.has_facets(1));
    EXPECT_TRUE(a.has_facets(2));
}

TEST(FacetsAnnotationSelector, ReadsBackAsGeometry)
{
    PaintedBox box;
    TriangleSelector sel(box.volume->mesh());
    sel.paint_with_cursor(0,
                          std::make_unique<TriangleSelector::Sphere>(Vector3f(3.f, 3.f, 0.f), Vector3f(3.f, 3.f, -10.f),
                                                                     2.f, identity(), ClippingPlane{}),
                          EnforcerBlockerType::Enforcer, identity(), true);
    sel.set_facet_state(2, EnforcerBlockerType::Blocker);
    box.volume->paint_supports.set(sel);
    const FacetsAnnotation &a = box.volume->paint_supports;
    const indexed_triangle_set enforcers = a.get_facets(*box.volume, EnforcerBlockerType::Enforcer);
    EXPECT_NEAR(area(enforcers), area(sel.facets_of_state(EnforcerBlockerType::Enforcer)), 1e-6);
    EXPECT_GT(area(enforcers), 10.);
    const auto sets = a.get_facets_by_state(*box.volume);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_NEAR(area(sets[0]) + area(sets[1]) + area(sets[2]), 600., 1e-2);
    EXPECT_NEAR(area(sets[2]), 50., 1e-4);
    const indexed_triangle_set strict = a.get_facets_strict(*box.volume, EnforcerBlockerType::None);
    EXPECT_NEAR(area(strict), area(sets[0]), 1e-2);
    EXPECT_GT(strict.indices.size(), sets[0].indices.size()); // the bottom's unpainted part meets finer leaves
}

TEST(FacetsAnnotationSelector, TextOfOneFacet)
{
    FacetsAnnotation a;
    a.set_triangle_from_string(5, "409");
    ASSERT_EQ(a.data().split_roots.size(), 1u);
    EXPECT_EQ(a.data().split_roots[0], std::make_pair(int32_t(5), int32_t(0)));
    EXPECT_EQ(bit_text(a.data().bits), "100100000010");
    EXPECT_EQ(a.get_triangle_as_string(5), "409");
    EXPECT_EQ(a.get_triangle_as_string(4), "");
    FacetsAnnotation lower;
    lower.set_triangle_from_string(0, "a");
    EXPECT_EQ(bit_text(lower.data().bits), "0000");
    // The selector reads the text's record like its own.
    PaintedBox box;
    TriangleSelector sel(box.volume->mesh());
    sel.deserialize(a.data());
    EXPECT_EQ(sel.triangles()[5].split_count, 1);
    EXPECT_EQ(sel.triangles()[5].pivot_side, 2);
    EXPECT_EQ(sel.count_state(state(1)), 1);
}

TEST(FacetsAnnotationSelector, ResetKeepsStateFlags)
{
    PaintedBox box;
    box.paint_colors({1, 2});
    FacetsAnnotation &a = box.volume->paint_color;
    a.reset();
    EXPECT_TRUE(a.empty());
    EXPECT_NE(a.data(), FacetsAnnotation().data());
}

TEST(FacetsAnnotationSelector, DeletePaintedFilament)
{
    PaintedBox box;
    box.paint_colors({1, 2, 3, 4, 2});
    box.volume->delete_painted_filament(4, 2, 0);
    EXPECT_EQ(box.facet_states(box.volume->paint_color), (std::vector<int>{1, 0, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Nothing at or above the filament: the record and its stamp stay.
    const auto stamp = box.volume->paint_color.timestamp();
    box.volume->delete_painted_filament(4, 9, 0);
    EXPECT_EQ(box.volume->paint_color.timestamp(), stamp);
}

TEST(FacetsAnnotationSelector, UpdateExtruderCountUnpaintsAboveTheLimit)
{
    PaintedBox box;
    box.volume->config.set("extruder", 2);
    box.paint_colors({3, 1, 3});
    box.volume->update_extruder_count(2);
    EXPECT_EQ(box.facet_states(box.volume->paint_color), (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(box.volume->get_painted_extruders(), (std::vector<int>{1, 2}));
}

TEST(FacetsAnnotationSelector, RemapPaintedExtruders)
{
    PaintedBox box;
    box.paint_colors({1, 2, 3});
    const auto stamp = box.volume->paint_color.timestamp();
    const std::vector<EnforcerBlockerType> same{state(0), state(1), state(2), state(3)};
    box.volume->remap_painted_extruders(3, same);
    EXPECT_EQ(box.volume->paint_color.timestamp(), stamp);
    const std::vector<EnforcerBlockerType> swap{state(0), state(3), state(2), state(1)};
    box.volume->remap_painted_extruders(3, swap);
    EXPECT_EQ(box.facet_states(box.volume->paint_color), (std::vector<int>{3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The painted extruders read from the record alone agree with the selector's facets per state.
TEST(FacetsAnnotationSelector, PaintedExtrudersMatchTheSelector)
{
    const std::vector<std::vector<int>> paintings = {{}, {2}, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 5, 0, 7}};
    for (const auto &p : paintings) {
        PaintedBox box;
        box.volume->config.set("extruder", 4);
        box.paint_colors(p);
        const auto sets = box.volume->paint_color.get_facets_by_state(*box.volume);
        std::vector<int> expected;
        for (size_t s = 1; s < sets.size(); ++s)
            if (!sets[s].indices.empty())
                expected.push_back(int(s));
        if (expected.empty() || !sets[0].indices.empty())
            expected.push_back(4);
        EXPECT_EQ(box.volume->get_painted_extruders(), expected) << p.size();
    }
}
