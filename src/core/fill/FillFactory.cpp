#include <array>
#include <mutex>

#include "core/config/ConfigOptionEnums.hpp"
#include "core/fill/Fill.hpp"
#include "core/fill/FillConcentric.hpp"
#include "core/fill/FillPatterns.hpp"
#include "core/fill/FillRectilinear.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

std::unique_ptr<Fill> Fill::create_by_pattern(int pattern)
{
    switch (pattern) {
    case ipMonotonic: return std::make_unique<FillMonotonic>();
    case ipMonotonicLine: return std::make_unique<FillMonotonicLines>();
    case ipRectilinear: return std::make_unique<FillRectilinear>();
    case ipAlignedRectilinear: return std::make_unique<FillAlignedRectilinear>();
    case ipZigZag: return std::make_unique<FillZigZag>();
    case ipCrossZag: return std::make_unique<FillCrossZag>();
    case ipLockedZag: return std::make_unique<FillLockedZag>();
    case ipLine: return std::make_unique<FillLine>();
    case ipGrid: return std::make_unique<FillGrid>();
    case ipTriangles: return std::make_unique<FillTriangles>();
    case ipStars: return std::make_unique<FillStars>();
    case ipCubic: return std::make_unique<FillCubic>();
    case ipAdaptiveCubic: return std::make_unique<FillAdaptive::Filler>();
    case ipQuarterCubic: return std::make_unique<FillQuarterCubic>();
    case ipSupportCubic: return std::make_unique<FillAdaptive::Filler>();
    case ipLightning: return std::make_unique<FillLightning::Filler>();
    case ipHoneycomb: return std::make_unique<FillHoneycomb>();
    case ip3DHoneycomb: return std::make_unique<Fill3DHoneycomb>();
    case ipLateralHoneycomb: return std::make_unique<FillLateralHoneycomb>();
    case ipLateralLattice: return std::make_unique<FillLateralLattice>();
    case ipCrossHatch: return std::make_unique<FillCrossHatch>();
    case ipTpmsD: return std::make_unique<FillTpmsD>();
    case ipTpmsFK: return std::make_unique<FillTpmsFK>();
    case ipGyroid: return std::make_unique<FillGyroid>();
    case ipConcentric: return std::make_unique<FillConcentric>();
    case ipHilbertCurve: return std::make_unique<FillHilbertCurve>();
    case ipArchimedeanChords: return std::make_unique<FillArchimedeanChords>();
    case ipOctagramSpiral: return std::make_unique<FillOctagramSpiral>();
    case fill_pattern_support_base: return std::make_unique<FillSupportBase>();
    case fill_pattern_concentric_internal: return std::make_unique<FillConcentricInternal>();
    default: break;
    }
    throw InvalidArgument("Creating an infill filler failed: unknown type (" + std::to_string(pattern) + ")");
}

std::unique_ptr<Fill> Fill::create_by_name(const std::string &name)
{
    const auto &names = ConfigOptionEnum<InfillPattern>::name_map();
    const auto it = names.find(name);
    if (it == names.end())
        return nullptr;
    return create_by_pattern(int(it->second));
}

bool Fill::pattern_prints_as_bridge(int pattern)
{
    if (pattern < 0 || pattern >= fill_pattern_count)
        throw InvalidArgument("Asking whether a pattern prints as a bridge failed: unknown type (" +
                              std::to_string(pattern) + ")");
    static std::array<bool, fill_pattern_count> table;
    static std::once_flag once;
    std::call_once(once, [] {
        for (int v = 0; v < fill_pattern_count; ++v)
            table[size_t(v)] = create_by_pattern(v)->prints_as_bridge();
    });
    return table[size_t(pattern)];
}

} // namespace Lamvex
