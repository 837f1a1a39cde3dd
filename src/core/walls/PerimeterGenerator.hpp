#ifndef LAMVEX_CORE_WALLS_PERIMETERGENERATOR_HPP
#define LAMVEX_CORE_WALLS_PERIMETERGENERATOR_HPP

// The wall generator of one layer region: built on the stack for one call,
// completed by the caller (neighbouring layers, flows), one entry run. It
// only appends to its four output targets.

#include <cstdint>
#include <vector>

#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/geometry/Polyline.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/Flow.hpp"
#include "core/slicing/Layer.hpp"
#include "core/slicing/Surface.hpp"
#include "core/walls/FuzzySkin.hpp"

namespace Lamvex {

struct WallOutline;
using WallOutlines = std::vector<WallOutline>;

// One closed wall centre line of the classic generator, with the loops that
// lie inside it: for a contour the next walls inward and the hole walls it
// encloses, for a hole wall the hole walls nearer to the hole's edge.
struct WallOutline
{
    Polygon polygon;
    bool is_island = false;    // follows an island's outline (false: a hole's)
    bool narrow_outer = false; // outer wall printed with the narrower flow
    uint16_t wall_index = 0;   // 0 = outer wall
    WallOutlines children;

    WallOutline() = default;
    WallOutline(Polygon polygon_, bool is_island_, bool narrow_outer_, uint16_t wall_index_)
        : polygon(std::move(polygon_)), is_island(is_island_), narrow_outer(narrow_outer_), wall_index(wall_index_)
    {}
    bool encloses_no_island() const;
};

class PerimeterGenerator
{
public:
    // Inputs.
    const Surfaces *slices;
    const LayerRegionPtrs *layer_regions;
    const ExPolygons *upper_layer_slices = nullptr;
    const LayerRegion *upper_layer_region = nullptr;
    const ExPolygons *lower_layer_slices = nullptr;
    double layer_height; // mm
    int layer_id = -1;
    double slice_z; // mm
    Flow inner_wall_flow;
    Flow outer_wall_flow;
    Flow overhang_wall_flow;
    Flow solid_fill_flow;
    const PrintRegionConfig *config;
    const PrintObjectConfig *object_config;
    const PrintConfig *print_config;

    // Outputs, appended to.
    ExtrusionEntityCollection *wall_output;
    ExtrusionEntityCollection *gap_fill;
    Surfaces *fill_surfaces;
    ExPolygons *no_overlap_output;

    // Derived during a run.
    Flow narrow_outer_wall_flow;
    std::vector<Polygons> lower_layer_bands;
    std::vector<Polygons> outer_lower_layer_bands;
    std::vector<Polygons> narrow_outer_lower_layer_bands;
    bool fuzzy_skin_present = false;
    bool fuzzy_skin_beyond_contours = false;
    Feature::FuzzySkin::FuzzySkinAreas fuzzy_skin_areas;
    bool spiral_vase;
    double scaled_resolution;
    double outer_wall_mm3_per_mm = -1.;
    double inner_wall_mm3_per_mm = -1.;
    double overhang_mm3_per_mm = -1.;
    double narrow_outer_mm3_per_mm = -1.;
    Polygons lower_layer_polygons;
    // Every random draw of this call (fuzzy skin); seed it with seed_random().
    Feature::FuzzySkin::FuzzyRandomEngine random_engine;

    // @pre every pointer but the neighbouring-layer ones is non-null and outlives the generator
    PerimeterGenerator(const Surfaces *slices_, const LayerRegionPtrs *layer_regions_, double layer_height_,
                       double slice_z_, const Flow &flow, const PrintRegionConfig *config_,
                       const PrintObjectConfig *object_config_, const PrintConfig *print_config_,
                       ExtrusionEntityCollection *wall_output_, ExtrusionEntityCollection *gap_fill_,
                       Surfaces *fill_surfaces_, ExPolygons *no_overlap_output_, bool spiral_vase_);

    // Seeds the random engine from stable identities.
    void seed_random(uint64_t object_id, uint64_t layer_id_, uint64_t region_id);

    // Classic walls: fixed-width loops, thin walls, gap fill and infill areas.
    void process_fixed_width();
    // Variable-width walls whose width follows the local thickness, with the
    // infill areas inside them; no gap fill.
    void process_variable_width();

    // The layer below offset by two distances for a wall of this width (mm):
    // empty without a layer below.
    std::vector<Polygons> build_lower_layer_bands(float width_mm) const;
    // Rebuilds fuzzy_skin_areas and both flags from layer_regions; groups
    // whose settings cannot sample are switched off with a warning.
    void collect_fuzzy_skin_areas();
    // The wall polygon after fuzzy skin.
    Polygon fuzzify_wall_polygon(const Polygon &polygon, size_t perimeter_idx, bool is_contour);
    // Splits the area inside the outer wall into the part that keeps inner
    // walls and the top-surface part. `inner` may alias `orig`.
    void separate_top_areas(const ExPolygons &orig, ExPolygons &top_fills, ExPolygons &inner,
                            ExPolygons &top_fill_clip) const;
    // Extra wall paths over the unsupported part of `infill`, printed before
    // the surface's walls in `surface_walls`; the covered area leaves the
    // fill surfaces.
    void add_extra_perimeters_on_overhangs(const ExPolygons &infill, ExtrusionEntityCollection &surface_walls);
    // Counterbore holes: bridges or sacrificial layers in the surfaces.
    void bridge_counterbore_holes(Surfaces &surfaces, coord_t perimeter_spacing, coord_t ext_perimeter_width) const;

private:
    float wall_nozzle_diameter() const;
};

} // namespace Lamvex

#endif
