#include <gtest/gtest.h>

#include "core/mesh/TriangleMesh.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/Skirt.hpp"
#include "support/Shapes.hpp"

using namespace Lamvex;

namespace {

// One 20 mm square object of three layers at (100, 100).
struct SquareObject
{
    Print print;
    PrintObject *object = nullptr;

    explicit SquareObject(const PrintConfig &config)
    {
        print.set_config(config);
        ModelObject *mo = print.model().add_object("square", "", TriangleMesh(its_make_cube(20., 20., 0.6)));
        mo->add_instance()->set_offset(Vector3d(100., 100., 0.));
        object = print.add_object(mo);
        const coord_t half = scaled(10.);
        for (int i = 0; i < 3; ++i) {
            Layer *layer = object->add_layer(i, 0.2, 0.2 * (i + 1), 0.2 * i + 0.1);
            layer->get_region(0)->slices.emplace_back(SurfaceKind::Internal,
                                                      ExPolygon(test_shapes::square(-half, -half, 2 * half)));
            layer->make_slices();
        }
    }
};

} // namespace

TEST(Skirt, CombinedLoopsSurroundTheObjectOutermostFirst)
{
    PrintConfig config;
    config.skirt_loops.value = 3;
    config.skirt_distance.value = 3.;
    config.skirt_height.value = 1;
    SquareObject p(config);
    const Flow flow(0.5f, 0.2f, 0.4f);
    const SkirtResult skirt = build_skirt(p.print, flow, {});
    ASSERT_EQ(skirt.loops.entities.size(), 3u);
    const Point shift = p.object->instances().front().shift;
    double previous = 1e30;
    for (const ExtrusionEntity *e : skirt.loops.entities) {
        const BoundingBox box(static_cast<const ExtrusionLoop *>(e)->to_polygon().points);
        EXPECT_LT(box.min.x, shift.x - scaled(10.) - scaled(2.5));
        EXPECT_GT(box.max.x, shift.x + scaled(10.) + scaled(2.5));
        const double size = double(box.size().x);
        EXPECT_LT(size, previous); // each loop lies inside the one before
        previous = size;
        EXPECT_EQ(e->role(), ExtrusionKind::Skirt);
    }
    EXPECT_TRUE(skirt.object_skirts.empty());
}

TEST(Skirt, NoLoopsLeaveTheHullAtTheSkirtDistance)
{
    PrintConfig config;
    config.skirt_loops.value = 0;
    config.skirt_distance.value = 2.;
    SquareObject p(config);
    const SkirtResult skirt = build_skirt(p.print, Flow(0.5f, 0.2f, 0.4f), {});
    EXPECT_TRUE(skirt.loops.empty());
    const BoundingBox box(skirt.hull);
    EXPECT_NEAR(double(box.size().x) * SCALE_UNIT_MM(), 24., 0.05);
}

TEST(Skirt, HugeMinimumLengthIsBounded)
{
    PrintConfig config;
    config.skirt_loops.value = 1;
    config.min_skirt_length.value = 1e12;
    SquareObject p(config);
    const SkirtResult skirt = build_skirt(p.print, Flow(0.5f, 0.2f, 0.4f), {});
    EXPECT_GT(skirt.loops.entities.size(), 1u);
    EXPECT_LE(skirt.loops.entities.size(), 1000u);
}
