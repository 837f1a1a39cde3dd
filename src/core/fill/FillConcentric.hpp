#ifndef LAMVEX_CORE_FILL_FILLCONCENTRIC_HPP
#define LAMVEX_CORE_FILL_FILLCONCENTRIC_HPP

// Concentric infill: closed loops that follow the region's outline inwards,
// each opened near the end of the previous one.

#include "core/fill/Fill.hpp"

namespace Lamvex {

// The loops of one region, outermost first, each opened at its point nearest to
// where the previous one ended and shortened by clip_length (scaled).
// @pre min_spacing > 0 and loop_distance > 0 (else no loops)
Polylines concentric_loops(const ExPolygon &region, coord_t min_spacing, coord_t loop_distance, coord_t clip_length);

class FillConcentric : public Fill
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillConcentric>(*this); }
    bool keeps_order() const override { return true; }
    bool crosses_itself() const override { return false; }
    void fill_region(const FillParams &params, unsigned thickness_layers, const FillDirection &direction,
                     ExPolygon region, Polylines &out) override;
    // Constant-width loops; the variable-width solid form comes with the wall generator.
    void fill_region_variable_width(const FillParams &params, unsigned thickness_layers, const FillDirection &direction,
                                    ExPolygon region, ThickPolylines &out) override;
};

// Concentric fill of the areas where walls may not overlap; for now the classic loops.
class FillConcentricInternal : public Fill
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillConcentricInternal>(*this); }
    bool keeps_order() const override { return true; }
    bool crosses_itself() const override { return false; }
    void fill_region(const FillParams &params, unsigned thickness_layers, const FillDirection &direction,
                     ExPolygon region, Polylines &out) override;
};

} // namespace Lamvex

#endif
