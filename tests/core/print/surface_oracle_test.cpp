// The surface classification checked against GEOS: on every layer the top
// area is the layer less the layer above, the bottom area the layer less the
// layer below, and the typed slices cover the layer without overlapping.

#include <gtest/gtest.h>

#include "PrintTestSupport.hpp"
#include "support/GeosOracle.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {

constexpr double oracle_tolerance_mm2 = 0.01;

// Area of a minus b (b may be null: all of a), in mm^2.
double difference_area(const Geos &geos, const ExPolygons &a, const ExPolygons *b)
{
    Geos::Geom ga(geos.h, geos.multipolygon(a));
    if (b == nullptr)
        return geos.area(ga.g);
    Geos::Geom gb(geos.h, geos.multipolygon(*b));
    Geos::Geom d(geos.h, GEOSDifference_r(geos.h, ga.g, gb.g));
    return geos.area(d.g);
}

// Stacks without thin features, where the openings take nothing away.
Stack holes_and_overhangs()
{
    Stack stack;
    for (size_t i = 0; i < 14; ++i) {
        ExPolygon shape = i < 6 ? rectangle_mm(0, 0, 12, 12) : rectangle_mm(0, 0, 20, 12);
        if (i >= 3 && i < 9)
            shape.holes.push_back(Polygon{Point(scaled(4.), scaled(4.)), Point(scaled(4.), scaled(8.)),
                                          Point(scaled(8.), scaled(8.)), Point(scaled(8.), scaled(4.))});
        stack.push_back({ExPolygons{shape}});
    }
    return stack;
}

} // namespace

TEST(SurfaceTypesOracle, TopAndBottomAreasMatchGeos)
{
    Geos geos(SCALE_UNIT_MM());
    StackPrint sp({holes_and_overhangs()});
    PrintObject &object = *sp.print.get_object(0);
    object.generate_walls();
    object.prepare_fill_surfaces();
    for (size_t i = 0; i < object.layer_count(); ++i) {
        const Layer &layer = *object.get_layer(i);
        const Surfaces &slices = layer.get_region(0)->slices;
        const ExPolygons &here = layer.sliced_polygons;
        const double top = i + 1 < object.layer_count()
                               ? difference_area(geos, here, &object.get_layer(i + 1)->sliced_polygons)
                               : difference_area(geos, here, nullptr);
        const double bottom = i > 0 ? difference_area(geos, here, &object.get_layer(i - 1)->sliced_polygons)
                                    : difference_area(geos, here, nullptr);
        const double whole = difference_area(geos, here, nullptr);
        const double our_top = area_mm2(slices, SurfaceKind::Top);
        const double our_bottom = area_mm2(slices, SurfaceKind::Bottom) + area_mm2(slices, SurfaceKind::BottomBridge);
        // The bottom wins where a layer is both.
        EXPECT_NEAR(our_bottom, bottom, oracle_tolerance_mm2) << "layer " << i;
        EXPECT_NEAR(our_top, std::max(0., top - (top > 0 && bottom > 0 ? bottom : 0.)), oracle_tolerance_mm2)
            << "layer " << i;
        // Typed slices cover the layer once.
        ExPolygons typed;
        double sum = 0;
        for (const Surface &s : slices) {
            typed.push_back(s.expolygon);
            sum += s.expolygon.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM();
        }
        Geos::Geom g(geos.h, geos.multipolygon(typed));
        Geos::Geom united(geos.h, GEOSUnaryUnion_r(geos.h, g.g));
        EXPECT_NEAR(geos.area(united.g), whole, oracle_tolerance_mm2) << "layer " << i;
        EXPECT_NEAR(sum, whole, oracle_tolerance_mm2) << "layer " << i << ": typed slices overlap";
    }
}
