#ifndef LAMVEX_CORE_FILL_FILL_HPP
#define LAMVEX_CORE_FILL_FILL_HPP

// The infill generator base: one filler turns the regions of one layer into
// lines of one pattern. Every pattern is a subclass; `Fill::create_by_pattern`
// maps an InfillPattern value to its class.

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Polyline.hpp"
#include "core/printconfig/ExtrusionRole.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/printconfig/PrintConfigEnums.hpp"
#include "core/slicing/ExtrusionEntity.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/Flow.hpp"
#include "core/slicing/Surface.hpp"

namespace Lamvex {

namespace FillAdaptive {
struct Octree;
} // namespace FillAdaptive

// Number of InfillPattern values a filler exists for (the option's 28 and two
// internal ones: the support base and the concentric internal fill).
constexpr int fill_pattern_count = 30;
constexpr int fill_pattern_support_base = 28;
constexpr int fill_pattern_concentric_internal = 29;

// An angle no caller has set.
constexpr float fill_angle_undefined = FLT_MAX;
// A quarter turn in single precision, the rotation between crossing layers.
constexpr float fill_quarter_turn = 1.5707964f;
// Layer index meaning "no layer".
constexpr uint64_t fill_layer_unset = ~uint64_t(0);
// Density above which a fill counts as solid.
constexpr float fill_solid_density = 0.9999f;
// Anchor lengths (mm) below this only chain the lines instead of connecting them.
constexpr float fill_min_connect_anchor_mm = 0.05f;
// Lengths (mm) up to which a distance counts as zero when lines are linked.
constexpr double fill_epsilon_mm = 0.0001;

// The parameters of one fill call; the caller owns it, fillers only read it.
struct FillParams
{
    float density = 0.f;              // 0..1
    int multiline = 1;                // parallel copies of each line
    float anchor_length = 1000.f;     // mm
    float anchor_length_max = 1000.f; // mm; below fill_min_connect_anchor_mm lines are only chained
    double resolution = 0.0125;       // mm
    bool keep_spacing = true;         // dense fills keep the given spacing (no fit_spacing_to_width)
    bool even_lines = false;
    float even_lines_max_spacing = 0.f; // mm; must be positive when even_lines is set
    bool monotonic = false;
    bool variable_width = false; // make_extrusions uses fill_surface_variable_width
    double layer_height = 0.;    // mm
    double lattice_angle_1 = 0.; // degrees
    double lattice_angle_2 = 0.; // degrees
    int pattern = ipRectilinear; // InfillPattern value of the surface
    float overhang_angle = 60.f; // degrees
    std::optional<Flow> flow;    // flow of the extrusions; required by make_extrusions
    ExtrusionKind extrusion_role = ExtrusionKind::Undefined;
    bool keep_flow_spacing = false; // use the flow unchanged instead of re-spacing it to Fill::spacing
    float flow_spacing = 0.f;       // mm
    float wall_overlap = 0.f;       // mm
    const PrintRegionConfig *region_config = nullptr;
    bool connection_variant = false; // boundary connection skips its shortest-first phase
    bool keep_order = false;
    bool can_reverse = true;
    float zag_shift = 0.f;     // scaled; shift of the first line of the zag patterns
    bool mirror_lines = false; // mirror every produced line about x = mirror_axis_x
    coord_t mirror_axis_x = 0; // scaled
    bool quarter_turn = false;
    float lock_depth = 0.f; // scaled
    float skin_depth = 0.f; // scaled
};

struct FillDirection
{
    float angle = 0.f; // radians
    Point center;
};

// Areas of the locked zag pattern for one layer, copied by the filler that
// uses them; in unrotated object coordinates. The density maps go from the
// density (0 to 1) of the skin (the band within the skin depth of a surface's
// outline) or of the skeleton (the rest) to the areas taking it; the flow
// lists hold the flows of the skin and skeleton lines with their areas, one
// entry per extruded volume per mm, in ascending order of it.
struct ZagLockParams
{
    using FlowAreas = std::vector<std::pair<Flow, ExPolygons>>;
    std::map<float, ExPolygons> skin_density_areas;
    std::map<float, ExPolygons> skeleton_density_areas;
    FlowAreas skin_flow_areas;
    FlowAreas skeleton_flow_areas;

    static void add_by_density(std::map<float, ExPolygons> &map, float density, const ExPolygon &area)
    {
        map[density].push_back(area);
    }
    // Flows of equal cross-section share one entry (the first one's flow).
    static void add_by_flow(FlowAreas &list, const Flow &flow, const ExPolygon &area)
    {
        const double key = flow.mm3_per_mm();
        auto it = std::lower_bound(list.begin(), list.end(), key,
                                   [](const auto &entry, double k) { return entry.first.mm3_per_mm() < k; });
        if (it == list.end() || it->first.mm3_per_mm() != key)
            it = list.insert(it, {flow, {}});
        it->second.push_back(area);
    }
    bool empty() const { return skin_density_areas.empty() && skeleton_density_areas.empty(); }
    bool operator==(const ZagLockParams &o) const
    {
        return skin_density_areas == o.skin_density_areas && skeleton_density_areas == o.skeleton_density_areas &&
               skin_flow_areas == o.skin_flow_areas && skeleton_flow_areas == o.skeleton_flow_areas;
    }
};

class Fill
{
public:
    uint64_t layer_index = fill_layer_unset;
    double z = 0.;                      // mm, top of the layer
    double spacing = 0.;                // mm; some patterns write back an adjusted value
    double overlap = 0.;                // mm, outward growth of each surface before filling
    float angle = fill_angle_undefined; // radians
    bool angle_is_final = false;        // the caller already applied the per-layer rotation
    coord_t link_length_limit = 0;      // scaled; 0 or less: no limit
    coord_t loop_clip_length = 0;       // scaled
    BoundingBox bounding_box;           // box of the whole object layer, aligns patterns across regions
    const FillAdaptive::Octree *octree = nullptr;
    const PrintConfig *print_config = nullptr;
    const PrintObjectConfig *object_config = nullptr;
    ExPolygons fill_limit_regions;

    Fill() = default;
    Fill(const Fill &) = default;
    Fill &operator=(const Fill &) = default;
    virtual ~Fill() = default;

    // @pre 0 <= pattern < fill_pattern_count (else InvalidArgument "unknown type")
    static std::unique_ptr<Fill> create_by_pattern(int pattern);
    // Null for a name that is not an infill pattern name.
    static std::unique_ptr<Fill> create_by_name(const std::string &name);
    // @pre 0 <= pattern < fill_pattern_count (else InvalidArgument)
    static bool pattern_prints_as_bridge(int pattern);

    virtual std::unique_ptr<Fill> clone() const = 0;
    virtual bool prints_as_bridge() const { return false; }
    virtual bool keeps_order() const { return false; }
    virtual bool crosses_itself() const = 0;
    virtual bool is_zig_zag() const { return false; }

    // Lines of one surface (scaled). A spacing or density of zero or less, or a
    // non-finite one, gives no lines.
    virtual Polylines fill_surface(const Surface *surface, const FillParams &params);
    virtual ThickPolylines fill_surface_variable_width(const Surface *surface, const FillParams &params);
    virtual void set_lock_params(const ZagLockParams &) {}
    // Appends at most one collection with the surface's extrusions to `out`
    // (which owns it). Degenerate parameters append nothing.
    // @pre params.flow is set (else InvalidArgument)
    virtual void make_extrusions(const Surface *surface, const FillParams &params, ExtrusionEntitiesPtr &out);
    // Makes every path of the collection keep its direction.
    static void forbid_reverse(ExtrusionEntityCollection &collection);

    // The pattern body for one region; appends to `out`, never clears it.
    virtual void fill_region_variable_width(const FillParams &, unsigned /*thickness_layers*/, const FillDirection &,
                                            ExPolygon, ThickPolylines &)
    {}
    virtual void fill_region(const FillParams &, unsigned /*thickness_layers*/, const FillDirection &, ExPolygon,
                             Polylines &)
    {}

    virtual float layer_rotation(size_t layer) const
    {
        return (!this->angle_is_final && (layer & 1) != 0) ? fill_quarter_turn : 0.f;
    }
    FillDirection layout_direction(const Surface *surface) const;

    // A dense fill's line distance stretched so that whole lines fit `width`,
    // by at most 20 %. Scaled in, scaled out. A distance <= 0 is returned as is.
    static coord_t fit_spacing_to_width(coord_t width, coord_t distance);

protected:
    // Shared guard of the entry points: true when spacing and density can make lines.
    bool params_usable(const FillParams &params) const;
    // Adds gap fill of the solid surface's uncovered slivers to `collection`.
    void gap_fill_after_solid_infill(const Surface *surface, const FillParams &params,
                                     ExtrusionEntityCollection &collection) const;
};

// Chains the lines of one region, or connects them along the boundary when the
// anchor length allows it, and appends them to out.
void join_region_lines(Polylines &&lines, const ExPolygon &boundary, Polylines &out, double spacing,
                       const FillParams &params);
// Nearest-end chaining of lines (lines may be reversed); linear-logarithmic, so
// large fills stay fast.
Polylines chain_lines(Polylines &&lines);
// Replaces every line by params.multiline copies, each moved sideways along the
// local left normal; copies ordered by copy index, then by line.
void make_parallel_copies(Polylines &lines, const FillParams &params, float spacing_mm);

// An extrusion path whose direction is fixed.
class ExtrusionPathOriented : public ExtrusionPath
{
public:
    using ExtrusionPath::ExtrusionPath;
    explicit ExtrusionPathOriented(const ExtrusionPath &p) : ExtrusionPath(p) { this->reversible = false; }
    explicit ExtrusionPathOriented(ExtrusionPath &&p) : ExtrusionPath(std::move(p)) { this->reversible = false; }
    bool can_reverse() const override { return false; }
    ExtrusionPathOriented *clone() const override { return new ExtrusionPathOriented(*this); }
    ExtrusionPathOriented *clone_by_move() override { return new ExtrusionPathOriented(std::move(*this)); }
};

// One path per line of at least two points; the lines are consumed.
void append_paths_from_polylines(ExtrusionEntitiesPtr &dst, Polylines &&lines, ExtrusionKind role, double mm3_per_mm,
                                 float width, float height, bool can_reverse);
// The box that covers the filler's bounding box under any rotation about the origin.
BoundingBox rotation_cover_box(const Fill &filler);

} // namespace Lamvex

#endif
