// Narrow internal solid infill detection over a 200 mm plate with a grid of
// holes (long and short scan segments mixed) and over thin diagonal strips.

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/clipping/ClipperUtils.hpp"
#include "core/fill/NarrowInfill.hpp"
#include "core/printconfig/PrintConfigEnums.hpp"

namespace {

using namespace Lamvex;

Polygon rect(double x0, double y0, double x1, double y1)
{
    return Polygon({Point(scaled(x0), scaled(y0)), Point(scaled(x1), scaled(y0)), Point(scaled(x1), scaled(y1)),
                    Point(scaled(x0), scaled(y1))});
}

void BM_narrow_plate_with_holes(benchmark::State &state)
{
    ExPolygon plate(rect(0, 0, 200, 200));
    const int n = int(state.range(0));
    const double pitch = 200. / n;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            Polygon hole = rect(i * pitch + 1., j * pitch + 1., (i + 1) * pitch - 1., (j + 1) * pitch - 1.);
            hole.reverse();
            plate.holes.push_back(hole);
        }
    const ExPolygons areas{plate};
    size_t narrow = 0;
    for (auto _ : state) {
        const NarrowInfillSplit s = split_narrow_solid_infill(areas, ipMonotonic, scaled(0.45), 0.7853981633974483, 0);
        narrow = s.narrow.size();
        benchmark::DoNotOptimize(narrow);
    }
    state.counters["narrow"] = double(narrow);
}
BENCHMARK(BM_narrow_plate_with_holes)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace
