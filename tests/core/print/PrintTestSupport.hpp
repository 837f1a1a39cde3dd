#ifndef LAMVEX_TESTS_CORE_PRINT_PRINTTESTSUPPORT_HPP
#define LAMVEX_TESTS_CORE_PRINT_PRINTTESTSUPPORT_HPP

// Prints whose objects are cut into layers by a test slicer: each layer's
// region slices are given as ExPolygons, so a test states its stack directly.

#include <memory>
#include <vector>

#include "core/clipping/ClipperUtils.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/print/Print.hpp"
#include "core/slicing/SurfaceClipping.hpp"

namespace Lamvex::Test {

constexpr double test_layer_height_mm = 0.2;
// Wall band the test wall step leaves around the infill area (mm).
constexpr double test_wall_band_mm = 0.4;

inline ExPolygon rectangle_mm(double x0, double y0, double x1, double y1)
{
    return ExPolygon(Polygon{Point(scaled(x0), scaled(y0)), Point(scaled(x1), scaled(y0)),
                             Point(scaled(x1), scaled(y1)), Point(scaled(x0), scaled(y1))});
}

inline double area_mm2(const ExPolygons &ex)
{
    double a = 0;
    for (const ExPolygon &e : ex)
        a += e.area();
    return a * SCALE_UNIT_MM() * SCALE_UNIT_MM();
}

inline double area_mm2(const Surfaces &surfaces, SurfaceKind kind)
{
    double a = 0;
    for (const Surface &s : surfaces)
        if (s.surface_type == kind)
            a += s.expolygon.area();
    return a * SCALE_UNIT_MM() * SCALE_UNIT_MM();
}

// [layer][region] slices of one object.
using Stack = std::vector<std::vector<ExPolygons>>;

inline std::vector<std::unique_ptr<Layer>> layers_from_stack(PrintObject &object, const Stack &stack)
{
    std::vector<std::unique_ptr<Layer>> layers;
    for (size_t i = 0; i < stack.size(); ++i) {
        const double top = test_layer_height_mm * double(i + 1);
        auto layer = std::make_unique<Layer>(i, object.layer_context(), test_layer_height_mm, top,
                                             top - test_layer_height_mm / 2);
        for (size_t r = 0; r < object.num_regions(); ++r) {
            LayerRegion *lr = layer->add_region(&object.region(r));
            if (r < stack[i].size())
                for (const ExPolygon &e : stack[i][r])
                    lr->slices.emplace_back(SurfaceKind::Internal, e);
        }
        layer->make_slices();
        layers.push_back(std::move(layer));
    }
    return layers;
}

// The wall step of the tests: the infill area is the slices less a band.
inline void test_walls(Layer &layer)
{
    for (const auto &lr : layer.regions()) {
        lr->fill_expolygons = expolygons_offset(lr->slices, -float(scaled(test_wall_band_mm)));
        lr->fill_surfaces.clear();
        for (const ExPolygon &e : lr->fill_expolygons)
            lr->fill_surfaces.emplace_back(SurfaceKind::Internal, e);
    }
}

// A print with one object per stack, cut by the test slicer.
class StackPrint
{
public:
    explicit StackPrint(const std::vector<Stack> &stacks, const std::vector<PrintRegionConfig> &regions = {},
                        const PrintObjectConfig &object_config = PrintObjectConfig())
        : m_stacks(stacks)
    {
        print.set_default_object_config(object_config);
        ObjectStepFunctions f;
        f.slice = [this](PrintObject &object) {
            for (size_t i = 0; i < print.num_objects(); ++i)
                if (print.get_object(i) == &object)
                    return layers_from_stack(object, m_stacks[i]);
            return std::vector<std::unique_ptr<Layer>>();
        };
        f.make_perimeters = test_walls;
        f.make_fills = [](Layer &) {};
        print.set_object_step_functions(std::move(f));
        for (size_t i = 0; i < stacks.size(); ++i) {
            ModelObject *mo =
                print.model().add_object("object" + std::to_string(i), "", TriangleMesh(its_make_cube(10, 10, 10)));
            if (mo->instances.empty())
                mo->add_instance();
            print.add_object(mo, regions);
        }
    }
    Print print;

private:
    std::vector<Stack> m_stacks;
};

inline Stack box_stack(size_t layers, const ExPolygon &shape)
{
    return Stack(layers, std::vector<ExPolygons>{ExPolygons{shape}});
}

} // namespace Lamvex::Test

#endif
