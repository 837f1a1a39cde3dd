#include "mesh_test_utils.hpp"

#include "core/mesh/MeshTopology.hpp"

#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace Lamvex;
using namespace mesh_test;

TEST(Primitives, CountsClosedOutward)
{
    const double two_pi = 2. * M_PI;
    struct Case
    {
        const char          *what;
        indexed_triangle_set its;
        size_t               vertices, faces;
        double               volume; // 0: not checked
    } cases[] = {
        {"cube", its_make_cube(1, 2, 3), 8, 12, 6},
        {"wedge", its_make_wedge(2, 2, 2), 6, 8, 4},
        {"pyramid", its_make_pyramid(2, 3), 5, 6, 4},
        {"cylinder", its_make_cylinder(1, 2, two_pi / 8), 18, 32, 0},
        {"frustum", its_make_frustum(1, 2, two_pi / 8), 18, 32, 0},
        {"sphere", its_make_sphere(1, two_pi / 16), 114, 224, 0},
        {"torus", its_make_torus(3, 1, two_pi / 16), 256, 512, 0},
        {"snap", its_make_snap(1, 2), 130, 252, 0},
        {"bipyramid", its_make_bipyramid(1, 1, 6), 8, 12, 0},
        {"cone", its_make_cone(1, 2, two_pi / 16), 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.vertices) {
            EXPECT_EQ(c.its.vertices.size(), c.vertices);
            EXPECT_EQ(c.its.indices.size(), c.faces);
        }
        EXPECT_GT(its_volume(c.its), 0.f);
        if (c.volume > 0) {
            EXPECT_NEAR(its_volume(c.its), c.volume, 1e-5);
        }
        EXPECT_TRUE(closed_and_consistent(c.its));
    }
}

TEST(Primitives, RejectBadSteps)
{
    for (double fa : {0., -1., std::nan(""), std::numeric_limits<double>::infinity(), 1e-12}) {
        EXPECT_THROW(its_make_cylinder(1, 1, fa), InvalidArgument) << fa;
        EXPECT_THROW(its_make_sphere(1, fa), InvalidArgument) << fa;
        EXPECT_THROW(its_make_cone(1, 1, fa), InvalidArgument) << fa;
        EXPECT_THROW(its_make_torus(2, 1, fa), InvalidArgument) << fa;
    }
    EXPECT_THROW(its_make_snap(1, 1, 0.7f), InvalidArgument);
    EXPECT_THROW(its_make_bipyramid(1, 1, 2), InvalidArgument);
    EXPECT_THROW(its_make_cube(NAN, 1, 1), InvalidArgument);
}
