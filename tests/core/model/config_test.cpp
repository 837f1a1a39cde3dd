// Time stamps of option overrides and painted facets.

#include "core/model/Model.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

TEST(ModelConfigStamps, ReadingNeverTouchesAndEveryChangeDoes)
{
    ModelConfig c;
    EXPECT_EQ(c.timestamp(), k_untouched_timestamp);
    c.set("extruder", 2);
    const uint64_t after_set = c.timestamp();
    EXPECT_GT(after_set, k_untouched_timestamp);
    EXPECT_EQ(c.int_value("extruder"), 2);
    EXPECT_TRUE(c.has("extruder"));
    EXPECT_EQ(c.timestamp(), after_set);

    EXPECT_FALSE(c.erase("wall_loops"));
    EXPECT_EQ(c.timestamp(), after_set);
    EXPECT_TRUE(c.erase("extruder"));
    EXPECT_GT(c.timestamp(), after_set);

    // Applying an empty configuration still counts as a change.
    const uint64_t before_apply = c.timestamp();
    c.apply(DynamicPrintConfig());
    EXPECT_GT(c.timestamp(), before_apply);
}

TEST(ModelConfigStamps, AssignCopiesOnlyWhenStampsOrOptionsDiffer)
{
    ModelConfig a, b;
    a.set("extruder", 3);
    b.assign_config(a);
    EXPECT_EQ(b.timestamp(), a.timestamp());
    EXPECT_EQ(b.int_value("extruder"), 3);

    // Equal stamps: nothing is copied, no stamp drawn.
    const uint64_t last = next_config_timestamp();
    b.assign_config(a);
    EXPECT_EQ(next_config_timestamp(), last + 1);

    // Plain options: equal ones keep the stamp, different ones renew it.
    DynamicPrintConfig same = a.get();
    const uint64_t stamp = b.timestamp();
    b.assign_config(same);
    EXPECT_EQ(b.timestamp(), stamp);
    DynamicPrintConfig other;
    other.set("extruder", 4, true);
    b.assign_config(std::move(other));
    EXPECT_GT(b.timestamp(), stamp);
    EXPECT_EQ(b.int_value("extruder"), 4);
}

TEST(ModelConfigStamps, ApplyOfAnUnknownKeyThrowsWithoutTouching)
{
    DynamicConfig unknown;
    unknown.set_key_value("no_such_option", new ConfigOptionInt(1));
    ModelConfig c;
    const uint64_t stamp = c.timestamp();
    EXPECT_THROW(c.apply(unknown), ConfigurationError);
    EXPECT_EQ(c.timestamp(), stamp);
    c.apply(unknown, true);
    EXPECT_FALSE(c.has("no_such_option"));
}

TEST(ModelConfigStamps, RenewingAnIdentityKeepsTheStamp)
{
    ModelConfigObject c;
    c.set("extruder", 1);
    const uint64_t stamp = c.timestamp();
    const ObjectID id = c.id();
    c.set_new_unique_id();
    EXPECT_NE(c.id(), id);
    EXPECT_EQ(c.timestamp(), stamp);
    // Seen as an ObjectBase it reports the option stamp.
    const ObjectBase &base = c;
    EXPECT_EQ(base.timestamp(), stamp);
}

TEST(FacetsAnnotationStamps, EqualDataDoesNotTouchAndResetDoes)
{
    FacetsAnnotation a;
    EXPECT_EQ(a.timestamp(), k_untouched_timestamp);
    PaintingData d;
    d.split_roots.push_back({3, 4});
    EXPECT_TRUE(a.set(d));
    const uint64_t stamp = a.timestamp();
    EXPECT_FALSE(a.set(d));
    EXPECT_EQ(a.timestamp(), stamp);
    a.reset();
    EXPECT_TRUE(a.empty());
    EXPECT_GT(a.timestamp(), stamp);
}

TEST(FacetsAnnotationText, TrianglesAsHexadecimalText)
{
    struct Case
    {
        const char *text;
        int state; // the single leaf state, or -1 for a split root
    } cases[] = {{"4", 1}, {"8", 2}, {"0C", 3}, {"EC", 17}, {"0FC", 18}, {"409", -1}};
    for (const Case &c : cases) {
        FacetsAnnotation a;
        const uint64_t stamp = a.timestamp();
        a.set_triangle_from_string(5, c.text);
        EXPECT_EQ(a.timestamp(), stamp) << c.text;
        EXPECT_EQ(a.data().split_roots.front(), std::make_pair(5, 0)) << c.text;
        EXPECT_EQ(a.get_triangle_as_string(5), c.text) << c.text;
        EXPECT_EQ(a.get_triangle_as_string(4), "") << c.text;
        if (c.state >= 0) {
            EXPECT_TRUE(a.has_facets(c.state)) << c.text;
            EXPECT_TRUE(a.data().states_present.test(size_t(c.state))) << c.text;
            EXPECT_EQ(a.data().states_present.count(), 1u) << c.text;
        }
    }
    // "409": split once with pivot side 2, children in states 0 and 1.
    FacetsAnnotation split;
    split.set_triangle_from_string(5, "409");
    const std::vector<bool> expected{true, false, false, true, false, false, false, false, false, false, true, false};
    EXPECT_EQ(split.data().bits, expected);
    EXPECT_TRUE(split.has_facets(0));
    EXPECT_TRUE(split.has_facets(1));
    EXPECT_FALSE(split.has_facets(2));

    // Lower-case letters read as 0.
    FacetsAnnotation lower;
    lower.set_triangle_from_string(0, "a");
    EXPECT_EQ(lower.get_triangle_as_string(0), "0");

    // Several facets in a row: each run ends where the next begins; an empty
    // run reads as "".
    FacetsAnnotation rows;
    rows.set_triangle_from_string(1, "8");
    rows.set_triangle_from_string(2, "");
    rows.set_triangle_from_string(3, "409");
    EXPECT_EQ(rows.get_triangle_as_string(1), "8");
    EXPECT_EQ(rows.get_triangle_as_string(2), "");
    EXPECT_EQ(rows.get_triangle_as_string(3), "409");
    EXPECT_TRUE(rows.has_facets(2));

    // A reset keeps the state flags: it is not equal to a new annotation.
    rows.reset();
    EXPECT_TRUE(rows.empty());
    EXPECT_NE(rows.data(), FacetsAnnotation().data());
}

namespace {
// One object of one volume: three triangles over five vertices.
Model fan_model()
{
    Model m;
    m.add_object(
        "fan", "",
        TriangleMesh({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(-1, 0, 0), Vector3f(0, -1, 0)},
                     {Vector3i(0, 1, 2), Vector3i(0, 2, 3), Vector3i(0, 3, 4)}));
    return m;
}
} // namespace

TEST(ObjColors, FilamentStringsAndTriangleClasses)
{
    EXPECT_EQ(filament_painting_string(0), "");
    EXPECT_EQ(filament_painting_string(2), "8");
    EXPECT_EQ(filament_painting_string(16), "DC");
    EXPECT_EQ(filament_painting_string(17), "");
    struct Case
    {
        int c0, c1, c2, kind, odd;
    } cases[] = {{1, 1, 1, 0, -1}, {1, 2, 3, 1, -1}, {1, 1, 2, 2, 2}, {2, 1, 1, 2, 0}, {1, 2, 1, 2, 1}};
    for (const Case &c : cases) {
        const TriangleColorClass cls = classify_triangle_colors(c.c0, c.c1, c.c2);
        EXPECT_EQ(cls.kind, c.kind) << c.c0 << c.c1 << c.c2;
        EXPECT_EQ(cls.odd, c.odd) << c.c0 << c.c1 << c.c2;
    }
}

TEST(ObjColors, FaceAndVertexColoursBecomePainting)
{
    Model faces = fan_model();
    ASSERT_TRUE(apply_obj_face_colors({1, 3, 17}, 1, faces));
    const ModelVolume *v = faces.objects[0]->volumes[0];
    EXPECT_EQ(v->paint_color.get_triangle_as_string(0), "");
    EXPECT_EQ(v->paint_color.get_triangle_as_string(1), "0C");
    EXPECT_EQ(v->paint_color.get_triangle_as_string(2), "");
    EXPECT_EQ(v->config.int_value("extruder"), 1);
    EXPECT_FALSE(apply_obj_face_colors({1, 2}, 1, faces));

    Model verts = fan_model();
    // Triangles: (1, 1, 2), (1, 2, 1), (1, 1, 1). A blended facet is split
    // twice, the odd corner's filament first, then the others, then the head.
    ASSERT_TRUE(apply_obj_vertex_colors({1, 1, 2, 1, 1}, 1, verts));
    const FacetsAnnotation &p = verts.objects[0]->volumes[0]->paint_color;
    EXPECT_EQ(p.get_triangle_as_string(0), "844A");
    EXPECT_EQ(p.get_triangle_as_string(1), "8446");
    EXPECT_EQ(p.get_triangle_as_string(2), "");
    EXPECT_TRUE(p.has_facets(2));
    EXPECT_TRUE(p.has_facets(1));
    // All different: the widest corner (the right angle at vertex 0 of the
    // first triangle) picks the layout.
    Model three = fan_model();
    ASSERT_TRUE(apply_obj_vertex_colors({2, 3, 4, 1, 1}, 1, three));
    EXPECT_EQ(three.objects[0]->volumes[0]->paint_color.get_triangle_as_string(0), "80C1C0C1C53");
    EXPECT_FALSE(apply_obj_vertex_colors({1, 1}, 1, verts));

    Model two = fan_model();
    two.add_object("other", "", TriangleMesh(its_make_cube(1, 1, 1)));
    EXPECT_FALSE(apply_obj_face_colors({1, 1, 1}, 1, two));
}
