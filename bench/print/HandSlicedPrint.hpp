#ifndef LAMVEX_BENCH_PRINT_HANDSLICEDPRINT_HPP
#define LAMVEX_BENCH_PRINT_HANDSLICEDPRINT_HPP

// A print of one object whose layers the benchmark draws itself: layer i is
// `shape(i)`, the walls are a plain band, and the fills are left out, so a
// benchmark times the steps between.

#include <functional>
#include <memory>
#include <vector>

#include "core/clipping/ClipperUtils.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/print/Print.hpp"
#include "core/slicing/SurfaceClipping.hpp"

namespace Lamvex::Bench {

constexpr double hand_layer_height_mm = 0.2;
constexpr double hand_wall_band_mm = 0.4;

// `box_mm`: the size of the model object's cube (its slicing is replaced).
inline std::unique_ptr<Print> hand_sliced_print(size_t layers, std::function<ExPolygon(size_t)> shape,
                                                const Vector3d &box_mm)
{
    auto print = std::make_unique<Print>();
    ObjectStepFunctions f;
    f.slice = [layers, shape](PrintObject &object) {
        std::vector<std::unique_ptr<Layer>> out;
        for (size_t i = 0; i < layers; ++i) {
            const double top = hand_layer_height_mm * double(i + 1);
            auto layer = std::make_unique<Layer>(i, object.layer_context(), hand_layer_height_mm, top,
                                                 top - hand_layer_height_mm / 2);
            layer->add_region(&object.region(0))->slices.emplace_back(SurfaceKind::Internal, shape(i));
            layer->make_slices();
            out.push_back(std::move(layer));
        }
        return out;
    };
    f.make_perimeters = [](Layer &layer) {
        for (const auto &lr : layer.regions()) {
            lr->fill_expolygons = expolygons_offset(lr->slices, -float(scaled(hand_wall_band_mm)));
            lr->fill_surfaces.clear();
            for (const ExPolygon &e : lr->fill_expolygons)
                lr->fill_surfaces.emplace_back(SurfaceKind::Internal, e);
        }
    };
    f.make_fills = [](Layer &) {};
    print->set_object_step_functions(std::move(f));
    ModelObject *mo =
        print->model().add_object("bench", "", TriangleMesh(its_make_cube(box_mm.x(), box_mm.y(), box_mm.z())));
    if (mo->instances.empty())
        mo->add_instance();
    print->add_object(mo);
    return print;
}

} // namespace Lamvex::Bench

#endif
