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

// Concentric fill of the filler's limit regions (the areas the layer fill
// hands it, where walls may not overlap) with variable-width loops from the
// wall generator, so that narrow areas fill without gaps. Each closed loop
// starts at its point nearest to the origin.
class FillConcentricInternal : public Fill
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillConcentricInternal>(*this); }
    bool keeps_order() const override { return true; }
    bool crosses_itself() const override { return false; }
    // Classic loops of one region, for callers that ask for lines only.
    void fill_region(const FillParams &params, unsigned thickness_layers, const FillDirection &direction,
                     ExPolygon region, Polylines &out) override;
    // Appends one collection with the loops of every limit region (the surface is not read).
    // @pre params.flow is set (else InvalidArgument)
    void make_extrusions(const Surface *surface, const FillParams &params, ExtrusionEntitiesPtr &out) override;
    // The loops of every limit region, in region order, each trimmed by the loop clip length.
    // @pre params.flow is set (else InvalidArgument)
    ThickPolylines internal_loops(const FillParams &params) const;
};

} // namespace Lamvex

#endif
