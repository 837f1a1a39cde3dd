#include <gtest/gtest.h>

#include <cmath>

#include "core/slicing/ObjectSlicing.hpp"
#include "core/slicing/Polyholes.hpp"

using namespace Lamvex;

namespace {

constexpr double pi = 3.141592653589793;

coord_t s(double mm) { return coord_t(std::llround(mm / SCALE_UNIT_MM())); }

Polygon circle_hole(double cx, double cy, double r, int points)
{
    Polygon p;
    for (int i = 0; i < points; ++i) {
        const double a = 2 * pi * i / points;
        p.points.emplace_back(s(cx + r * std::cos(a)), s(cy + r * std::sin(a)));
    }
    p.make_clockwise();
    return p;
}

ExPolygon plate_with_hole(const Polygon &hole)
{
    ExPolygon e(Polygon({Point(0, 0), Point(s(10), 0), Point(s(10), s(10)), Point(0, s(10))}));
    e.holes.push_back(hole);
    return e;
}

struct Stack
{
    PrintConfig print;
    PrintObjectConfig object;
    PrintRegionConfig config;
    std::unique_ptr<PrintRegion> region;
    std::vector<std::unique_ptr<Layer>> layers;

    Stack(size_t count, bool enabled)
    {
        print.nozzle_diameter.values = {0.4};
        config.hole_to_polyhole.value = enabled;
        config.hole_to_polyhole_twisted.value = false;
        config.hole_to_polyhole_threshold = ConfigOptionFloatOrPercent(0.01, false);
        region = std::make_unique<PrintRegion>(config, 0);
        LayerContext c;
        c.object_config = &object;
        c.print_config = &print;
        ObjectSlicingParams p;
        p.initialized = true;
        ObjectLayerList heights;
        for (size_t i = 0; i < count; ++i) {
            heights.push_back(0.2 * double(i));
            heights.push_back(0.2 * double(i + 1));
        }
        layers = build_layers_from_heights(p, heights, c);
        for (auto &l : layers)
            l->add_region(region.get());
    }
    void set(size_t i, const ExPolygon &e)
    {
        layers[i]->get_region(0)->slices.emplace_back(SurfaceKind::Internal, e);
        layers[i]->make_slices();
    }
    size_t hole_points(size_t i) const
    {
        return layers[i]->get_region(0)->slices.front().expolygon.holes.front().points.size();
    }
};

} // namespace

TEST(Polyholes, SidesGrowWithTheRadius)
{
    const Polygons square = make_polyholes(Point(0, 0), s(1.), s(0.4), false);
    ASSERT_EQ(square.size(), 1u);
    ASSERT_EQ(square.front().points.size(), 4u);
    EXPECT_NEAR(std::abs(square.front().area()) * SCALE_UNIT_MM() * SCALE_UNIT_MM(), 4., 1e-3); // side 2 mm
    EXPECT_LT(square.front().area(), 0.);                                                       // a hole
    EXPECT_EQ(make_polyholes(Point(0, 0), s(5.), s(0.4), false).front().points.size(), 20u);
    EXPECT_EQ(make_polyholes(Point(0, 0), s(0.05), s(0.4), false).front().points.size(), 3u);
    const Polygons twisted = make_polyholes(Point(0, 0), s(1.), s(0.4), true);
    ASSERT_EQ(twisted.size(), 5u);
    EXPECT_NE(twisted[0].points, twisted[1].points);
}

TEST(Polyholes, ColumnsOfRoundHolesBecomePolyholes)
{
    Stack st(3, true);
    for (size_t i = 0; i < 3; ++i)
        st.set(i, plate_with_hole(circle_hole(5, 5, 1, 32)));
    convert_holes_to_polyholes(st.layers, st.print, {});
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(st.hole_points(i), 4u) << i;
        EXPECT_EQ(st.layers[i]->sliced_polygons.front().holes.front().points.size(), 4u) << i;
    }
}

TEST(Polyholes, HolesThatStayHoles)
{
    struct Case
    {
        const char *what;
        bool enabled;
        int points;
        size_t first_layer;
    };
    // clang-format off
    const Case cases[] = {
        {"region off", false, 32, 0},
        {"eight points are a polygon already", true, 8, 0},
        {"one layer above the first", true, 32, 1},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Stack st(3, c.enabled);
        st.set(c.first_layer, plate_with_hole(circle_hole(5, 5, 1, c.points)));
        for (size_t i = 0; i < 3; ++i)
            if (i != c.first_layer)
                st.set(i, ExPolygon(Polygon({Point(0, 0), Point(s(1), 0), Point(s(1), s(1)), Point(0, s(1))})));
        convert_holes_to_polyholes(st.layers, st.print, {});
        EXPECT_EQ(st.hole_points(c.first_layer), size_t(c.points));
    }
    // A single round hole on the first layer is converted.
    Stack st(1, true);
    st.set(0, plate_with_hole(circle_hole(5, 5, 1, 32)));
    convert_holes_to_polyholes(st.layers, st.print, {});
    EXPECT_EQ(st.hole_points(0), 4u);
}
