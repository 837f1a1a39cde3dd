#ifndef LAMVEX_BENCH_WALLS_WALLSBENCHSUPPORT_HPP
#define LAMVEX_BENCH_WALLS_WALLSBENCHSUPPORT_HPP

// The configurations of one object with one region of three walls, as the
// wall benchmarks lay them out.

#include <vector>

#include "core/slicing/Layer.hpp"

namespace Lamvex::Bench {

struct WallsBenchContext
{
    PrintConfig print;
    PrintObjectConfig object;
    PrintRegionConfig region_config;
    PrintRegion region;
    std::vector<const PrintRegion *> regions;
    LayerContext context;

    // gap_fill: classic walls fill the gaps between them (a gap infill speed above 0).
    WallsBenchContext(PerimeterGeneratorType generator, bool gap_fill)
        : region(make_region_config(gap_fill), 0), regions{&region}
    {
        print.nozzle_diameter.values = {0.4};
        object.wall_generator.value = generator;
        context.object_config = &object;
        context.print_config = &print;
        context.regions = &regions;
    }
    WallsBenchContext(const WallsBenchContext &) = delete;
    WallsBenchContext &operator=(const WallsBenchContext &) = delete;

private:
    static PrintRegionConfig make_region_config(bool gap_fill)
    {
        PrintRegionConfig cfg;
        cfg.wall_filament.value = 1;
        cfg.sparse_infill_filament.value = 1;
        cfg.solid_infill_filament.value = 1;
        cfg.wall_loops.value = 3;
        cfg.gap_infill_speed.values = {gap_fill ? 30. : 0.};
        return cfg;
    }
};

} // namespace Lamvex::Bench

#endif
