#ifndef LAMVEX_TESTS_CORE_WALLS_WALLSTESTSUPPORT_HPP
#define LAMVEX_TESTS_CORE_WALLS_WALLSTESTSUPPORT_HPP

// A small layer stack for wall tests: one object's configurations, its
// regions and one or more layers whose regions hold given slices.

#include <functional>
#include <memory>
#include <vector>

#include "core/geometry/ExPolygon.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/Layer.hpp"
#include "support/GeosOracle.hpp"

namespace Lamvex {
namespace WallsTest {

inline coord_t mm(double v) { return scaled(v); }

inline ExPolygon rectangle(double x0, double y0, double x1, double y1)
{
    ExPolygon ex;
    ex.contour.points = {{mm(x0), mm(y0)}, {mm(x1), mm(y0)}, {mm(x1), mm(y1)}, {mm(x0), mm(y1)}};
    return ex;
}

// A square of side `outer` with a centred square hole of side `hole` (mm), at the origin.
inline ExPolygon square_with_hole(double outer, double hole)
{
    ExPolygon ex = rectangle(0, 0, outer, outer);
    const double a = (outer - hole) / 2, b = a + hole;
    Polygon h({{mm(a), mm(a)}, {mm(a), mm(b)}, {mm(b), mm(b)}, {mm(b), mm(a)}});
    ex.holes.push_back(h);
    return ex;
}

// Configurations, regions and layers of one object.
struct LayerStack
{
    PrintConfig print;
    PrintObjectConfig object;
    std::vector<std::unique_ptr<PrintRegion>> regions;
    std::vector<const PrintRegion *> region_ptrs;
    LayerContext context;
    std::vector<std::unique_ptr<Layer>> layers;

    LayerStack()
    {
        print.nozzle_diameter.values = {0.4};
        context.object_config = &object;
        context.print_config = &print;
        context.regions = &region_ptrs;
    }

    PrintRegion &add_region(const std::function<void(PrintRegionConfig &)> &edit = {})
    {
        PrintRegionConfig cfg;
        cfg.wall_filament.value = 1;
        cfg.sparse_infill_filament.value = 1;
        cfg.solid_infill_filament.value = 1;
        if (edit)
            edit(cfg);
        regions.push_back(std::make_unique<PrintRegion>(cfg, int(regions.size())));
        region_ptrs.push_back(regions.back().get());
        return *regions.back();
    }

    // A new layer on top with one layer region per region; region k gets slices[k].
    Layer &add_layer(const std::vector<ExPolygons> &slices, double height = 0.2)
    {
        const size_t id = layers.size();
        const double z = height * double(id + 1);
        layers.push_back(std::make_unique<Layer>(id, context, height, z, z - height / 2));
        Layer &layer = *layers.back();
        for (size_t k = 0; k < regions.size(); ++k) {
            LayerRegion *r = layer.add_region(regions[k].get());
            if (k < slices.size())
                for (const ExPolygon &ex : slices[k])
                    r->slices.emplace_back(SurfaceKind::Internal, ex);
        }
        layer.make_slices();
        if (id > 0) {
            layer.lower_layer = layers[id - 1].get();
            layers[id - 1]->upper_layer = &layer;
        }
        return layer;
    }
};

// Every loop of a collection tree, in order.
inline void collect_loops(const ExtrusionEntityCollection &c, std::vector<const ExtrusionLoop *> &out)
{
    for (const ExtrusionEntity *e : c.entities) {
        if (const auto *sub = dynamic_cast<const ExtrusionEntityCollection *>(e))
            collect_loops(*sub, out);
        else if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(e))
            out.push_back(loop);
    }
}

inline std::vector<const ExtrusionLoop *> loops_of(const ExtrusionEntityCollection &c)
{
    std::vector<const ExtrusionLoop *> out;
    collect_loops(c, out);
    return out;
}

using Test::Geos;

} // namespace WallsTest
} // namespace Lamvex

#endif
