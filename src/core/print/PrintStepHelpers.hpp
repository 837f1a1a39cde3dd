#ifndef LAMVEX_CORE_PRINT_PRINTSTEPHELPERS_HPP
#define LAMVEX_CORE_PRINT_PRINTSTEPHELPERS_HPP

// Small pieces the print object's steps share.

#include <cmath>
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/print/PrintBase.hpp"

namespace Lamvex {

// A sparse infill density (percent) this close to 100 fills solid.
constexpr double solid_density_tolerance_percent = 0.0001;
constexpr double full_density_percent = 100.;

inline bool is_solid_density(double percent)
{
    return std::abs(percent - full_density_percent) < solid_density_tolerance_percent;
}

// Runs fn(i) for i in [0, count) on the worker pool, one index per task;
// each task checks the print's cancel first.
template<typename Fn> void parallel_indices(const PrintBase &print, size_t count, Fn &&fn)
{
    if (count == 0)
        return;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t i = range.begin(); i < range.end(); ++i) {
            print.throw_if_canceled();
            fn(i);
        }
    });
}

} // namespace Lamvex

#endif
