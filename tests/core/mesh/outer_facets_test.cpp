// Facets seen from outside a set of placed meshes.

#include "core/mesh/MeshOuterFacets.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

namespace {

size_t marked(const indexed_triangle_set &its)
{
    size_t n = 0;
    for (const FaceProperty &p : its.properties)
        n += p.type == outer_facet_property ? 1 : 0;
    return n;
}

Affine3d moved(double x, double y, double z)
{
    Affine3d t = Affine3d::Identity();
    t.translate(Vector3d(x, y, z));
    return t;
}

} // namespace

TEST(OuterFacets, HiddenMeshesAndFacesStayUnmarked)
{
    struct Row
    {
        const char *name;
        Affine3d second; // where the small cube goes; the 20 mm cube stays at the origin
        size_t marked_top, marked_bottom;
        int marked_total; // -1: the sides are sampled, not all seen
    } rows[] = {
        // Inside the big cube nothing of the small one shows.
        {"inside", moved(8, 8, 8), 0, 0, 0},
        // Off every axis of the big one, all its faces show.
        {"apart", moved(30, 30, 30), 2, 2, 12},
        // Sunk halfway into its top: the top shows, the bottom is buried.
        {"on top, half sunk", moved(8, 8, 18), 2, 0, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        indexed_triangle_set big = its_make_cube(20, 20, 20);
        indexed_triangle_set small = its_make_cube(4, 4, 4);
        big.properties.clear(); // the list is sized to the facets first
        mark_outer_facets({&big, &small}, {Affine3d::Identity(), r.second}, 1.0);
        ASSERT_EQ(big.properties.size(), big.indices.size());
        ASSERT_EQ(small.properties.size(), small.indices.size());
        size_t top = 0, bottom = 0;
        const std::vector<Vector3f> normals = its_face_normals(small);
        for (size_t f = 0; f < small.indices.size(); ++f) {
            const Vector3f &n = normals[f];
            if (small.properties[f].type != outer_facet_property)
                continue;
            top += n.z() > 0.5f ? 1 : 0;
            bottom += n.z() < -0.5f ? 1 : 0;
        }
        EXPECT_EQ(top, r.marked_top);
        EXPECT_EQ(bottom, r.marked_bottom);
        if (r.marked_total >= 0) {
            EXPECT_EQ(marked(small), size_t(r.marked_total));
        }
    }
}

TEST(OuterFacets, RefusesMismatchedListsAndBadSteps)
{
    indexed_triangle_set cube = its_make_cube(1, 1, 1);
    EXPECT_THROW(mark_outer_facets({&cube}, {}, 1.0), InvalidArgument);
    EXPECT_THROW(mark_outer_facets({&cube}, {Affine3d::Identity()}, 0.), InvalidArgument);
    EXPECT_THROW(mark_outer_facets({&cube}, {Affine3d::Identity()}, 1e-9), InvalidArgument);
    // Nothing to mark: fine.
    EXPECT_NO_THROW(mark_outer_facets({}, {}, 1.0));
}
