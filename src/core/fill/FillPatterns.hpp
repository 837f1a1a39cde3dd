#ifndef LAMVEX_CORE_FILL_FILLPATTERNS_HPP
#define LAMVEX_CORE_FILL_FILLPATTERNS_HPP

// The patterns outside the rectilinear family: honeycomb, gyroid and the other
// periodic surfaces, line, cross-hatch, the plane-filling curves, and the
// cross-layer fillers (adaptive cubic, lightning).

#include <map>
#include <utility>

#include "core/fill/Fill.hpp"

namespace Lamvex {

class FillHoneycomb : public Fill
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillHoneycomb>(*this); }
    bool crosses_itself() const override { return false; }
    float layer_rotation(size_t layer) const override { return float(layer % 3) * 1.0471976f; }
    void fill_region(const FillParams &params, unsigned thickness_layers, const FillDirection &direction,
                     ExPolygon region, Polylines &out) override;

    struct Measures
    {
        coord_t distance = 0, hex_side = 0, hex_width = 0, pattern_height = 0, y_short = 0, x_offset = 0, y_offset = 0;
        Point hex_center;
    };

private:
    std::map<std::pair<float, double>, Measures> m_cache;
};

// The cell lattice of the 3D honeycomb at one density: the grid step
// (scaled units) and the factor from scaled heights to lattice heights.
struct Honeycomb3DScales
{
    double grid = 0.;
    double z_scale = 0.;
};
// @pre spacing_mm > 0, density > 0, multiline >= 1, thickness_layers >= 1
Honeycomb3DScales honeycomb_3d_scales(double spacing_mm, float density, int multiline, unsigned thickness_layers);
// A triangle wave of period 2 g between -g/2 and g/2, 0 at p = 0.
double honeycomb_3d_triangle_wave(double p, double g);
// The slice at lattice height z of the truncated octahedra: columns (or rows)
// of wave lines over the box [0, width] x [0, height], in serpentine order.
Polylines honeycomb_3d_wave_curves(double z, double g, coord_t width, coord_t height);

class Fill3DHoneycomb : public Fill
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<Fill3DHoneycomb>(*this); }
    bool prints_as_bridge() const override { return false; }
    bool crosses_itself() const override { return false; }
    void fill_region(const FillParams &params, unsigned thickness_layers, const FillDirection &direction,
                     ExPolygon region, Polylines &out) override;
};

class FillGyroid : public Fill
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillGyroid>(*this); }
    bool prints_as_bridge() const override { return false; }
    bool crosses_itself() const override { return false; }
    void fill_region(const FillParams &params, unsigned thickness_layers, const FillDirection &direction,
                     ExPolygon region, Polylines &out) override;
};

// The layer curves of the Schwarz diamond surface cut at scaled height z, in
// closed form along diagonal coordinates, over [0, width] x [0, height]
// pattern units (scaled by spacing / density_adjusted).
// @pre density_adjusted > 0, spacing_mm > 0
Polylines tpms_d_curves(double z, double density_adjusted, double spacing_mm, coord_t width, coord_t height);
// A sample point of a contouring grid, in mm.
using GridPoint = std::pair<double, double>;
// Appends the polylines along which the sampled field crosses `level`, in
// scaled units: marching squares (saddles cut off corners 3 and 1) with the
// cell segments chained by equality of their scaled ends. Closed curves come
// out open, their last point one segment from the first. Mismatched or empty
// grids give nothing. Points of one call must span less than 2^32 units per axis.
void marching_squares(const std::vector<std::vector<double>> &values, const std::vector<std::vector<GridPoint>> &points,
                      double level, Polylines &out);

// The Fischer-Koch S field at a point (mm) for angular frequency w and phase z, in single precision.
double tpms_fk_value(double x, double y, float w, float z);

class FillTpmsD : public Fill
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillTpmsD>(*this); }
    bool prints_as_bridge() const override { return false; }
    bool crosses_itself() const override { return false; }
    void fill_region(const FillParams &params, unsigned thickness_layers, const FillDirection &direction,
                     ExPolygon region, Polylines &out) override;
};

class FillTpmsFK : public Fill
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillTpmsFK>(*this); }
    bool prints_as_bridge() const override { return false; }
    bool crosses_itself() const override { return false; }
    void fill_region(const FillParams &params, unsigned thickness_layers, const FillDirection &direction,
                     ExPolygon region, Polylines &out) override;
};

class FillLine : public Fill
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillLine>(*this); }
    bool crosses_itself() const override { return false; }
    void fill_region(const FillParams &params, unsigned thickness_layers, const FillDirection &direction,
                     ExPolygon region, Polylines &out) override;

    // Recomputed on every call (scaled).
    coord_t min_spacing = 0;
    coord_t line_spacing = 0;
    coord_t diagonal_distance = 0;
    coord_t line_oscillation = 0;
};

class FillCrossHatch : public Fill
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillCrossHatch>(*this); }
    bool crosses_itself() const override { return false; }
    void fill_region(const FillParams &params, unsigned thickness_layers, const FillDirection &direction,
                     ExPolygon region, Polylines &out) override;
};

// The pattern of one cross-hatch layer over [0, width] x [0, height] (scaled).
Polylines cross_hatch_layer_lines(double z, double repeat_ratio, double grid, double width, double height);

class FillPlanePath : public Fill
{
public:
    bool crosses_itself() const override { return false; }
    float layer_rotation(size_t) const override { return 0.f; }
    void fill_region(const FillParams &params, unsigned thickness_layers, const FillDirection &direction,
                     ExPolygon region, Polylines &out) override;
    virtual bool centred_on_region() const = 0;
    // The curve's points for the box [min, max] in line-distance units.
    virtual void generate_curve(coord_t min_x, coord_t min_y, coord_t max_x, coord_t max_y, double resolution,
                                std::vector<std::pair<double, double>> &out) const = 0;
};

class FillArchimedeanChords : public FillPlanePath
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillArchimedeanChords>(*this); }
    bool centred_on_region() const override { return true; }
    // @pre resolution > 0 (smaller values are raised to a floor so the spiral always advances)
    void generate_curve(coord_t min_x, coord_t min_y, coord_t max_x, coord_t max_y, double resolution,
                        std::vector<std::pair<double, double>> &out) const override;
};

class FillHilbertCurve : public FillPlanePath
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillHilbertCurve>(*this); }
    bool centred_on_region() const override { return false; }
    void generate_curve(coord_t min_x, coord_t min_y, coord_t max_x, coord_t max_y, double resolution,
                        std::vector<std::pair<double, double>> &out) const override;
};

class FillOctagramSpiral : public FillPlanePath
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillOctagramSpiral>(*this); }
    bool centred_on_region() const override { return true; }
    void generate_curve(coord_t min_x, coord_t min_y, coord_t max_x, coord_t max_y, double resolution,
                        std::vector<std::pair<double, double>> &out) const override;
};

namespace FillAdaptive {

// The adaptive and support cubic fillers: lines from the object's octree
// (`Fill::octree`); without one, the three crossing line sets of the cubic
// pattern.
class Filler : public Fill
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<Filler>(*this); }
    bool keeps_order() const override { return false; }
    bool crosses_itself() const override { return true; }
    void fill_region(const FillParams &params, unsigned thickness_layers, const FillDirection &direction,
                     ExPolygon region, Polylines &out) override;
};

} // namespace FillAdaptive

namespace FillLightning {

class Generator;

// Lightning infill: the branches of the object's lightning trees on this layer.
// Without a generator (or beyond its layers) it lays nothing.
class Filler : public Fill
{
public:
    const Generator *generator = nullptr; // not owned; the print object's

    std::unique_ptr<Fill> clone() const override { return std::make_unique<Filler>(*this); }
    bool keeps_order() const override { return false; }
    bool crosses_itself() const override { return false; }
    void fill_region(const FillParams &params, unsigned thickness_layers, const FillDirection &direction,
                     ExPolygon region, Polylines &out) override;
};

} // namespace FillLightning

} // namespace Lamvex

#endif
