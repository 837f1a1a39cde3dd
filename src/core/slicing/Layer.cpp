#include "core/slicing/Layer.hpp"

#include <array>
#include <cmath>
#include <string>

#include <boost/log/trivial.hpp>

#include "core/clipping/ClipperUtils.hpp"
#include "core/geometry/ShortestPath.hpp"
#include "core/slicing/SurfaceClipping.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

// Densities within this of 100 % count as solid.
constexpr double solid_density_tolerance_percent = 1e-4;
// Growth that closes the seams between touching slices of several regions (scaled units).
constexpr float merge_slices_growth = 10.f;
constexpr double merge_miter_limit = 3.;
// Stand-in for a zero offset of `merged`, taken back at the end (scaled units).
constexpr float merged_zero_offset = 0.0001f;
// Arc-fitting tolerance of sparse infill paths (mm).
constexpr double sparse_infill_arc_tolerance_mm = 0.04;

bool is_solid_density(double percent) { return std::abs(percent - 100.) < solid_density_tolerance_percent; }

template<typename Fn> void for_each_path(ExtrusionEntityCollection &collection, const Fn &fn, const char *what)
{
    for (ExtrusionEntity *entity : collection.entities) {
        if (auto *sub = dynamic_cast<ExtrusionEntityCollection *>(entity))
            for_each_path(*sub, fn, what);
        else if (auto *path = dynamic_cast<ExtrusionPath *>(entity))
            fn(*path);
        else if (auto *multi = dynamic_cast<ExtrusionMultiPath *>(entity))
            for (ExtrusionPath &p : multi->paths)
                fn(p);
        else if (auto *loop = dynamic_cast<ExtrusionLoop *>(entity))
            for (ExtrusionPath &p : loop->paths)
                fn(p);
        else
            throw InvalidArgument(what);
    }
}

} // namespace

unsigned int PrintRegion::extruder(FlowKind role) const
{
    switch (role) {
    case FlowKind::OuterWall:
    case FlowKind::InnerWall: return unsigned(m_config.wall_filament.value);
    case FlowKind::SparseInfill: return unsigned(m_config.sparse_infill_filament.value);
    case FlowKind::SolidInfill:
        return unsigned(is_solid_density(m_config.sparse_infill_density.value) ? m_config.sparse_infill_filament.value
                                                                               : m_config.solid_infill_filament.value);
    case FlowKind::TopSolidInfill: return unsigned(m_config.solid_infill_filament.value);
    default: throw InvalidArgument("Unknown role");
    }
}

unsigned int LayerRegion::filament_for_role(FlowKind role) const
{
    // Mixed filaments resolve per layer once their manager exists; a physical
    // filament is the same on every layer.
    const PrintRegionConfig &cfg = m_region->config();
    int filament = 0;
    switch (role) {
    case FlowKind::OuterWall:
    case FlowKind::InnerWall: filament = cfg.wall_filament.value; break;
    case FlowKind::SparseInfill: filament = cfg.sparse_infill_filament.value; break;
    case FlowKind::SolidInfill:
        filament = is_solid_density(cfg.sparse_infill_density.value) ? cfg.sparse_infill_filament.value
                                                                     : cfg.solid_infill_filament.value;
        break;
    case FlowKind::TopSolidInfill: filament = cfg.solid_infill_filament.value; break;
    default: return m_region->extruder(role); // throws for the other roles
    }
    // A configured value below 1 means the default filament, never a wrapped-around index.
    return unsigned(std::max(0, filament));
}

Flow LayerRegion::flow(FlowKind role) const { return this->flow(role, m_layer->height); }

Flow LayerRegion::flow(FlowKind role, double height) const
{
    const PrintRegionConfig &cfg = m_region->config();
    const PrintConfig &print = m_layer->print_config();
    const bool first_layer = m_layer->id() == 0;
    ConfigOptionFloatOrPercent width;
    if (first_layer && print.initial_layer_line_width.value > 0) {
        width = print.initial_layer_line_width;
    } else {
        switch (role) {
        case FlowKind::OuterWall: width = cfg.outer_wall_line_width; break;
        case FlowKind::InnerWall: width = cfg.inner_wall_line_width; break;
        case FlowKind::SparseInfill: width = cfg.sparse_infill_line_width; break;
        case FlowKind::SolidInfill: width = cfg.internal_solid_infill_line_width; break;
        case FlowKind::TopSolidInfill: width = cfg.top_surface_line_width; break;
        default:
            // A flow is never zero-sized, so an unknown role cannot be answered
            // with an empty one.
            BOOST_LOG_TRIVIAL(error) << "Unknown role in LayerRegion::flow: " << int(role);
            throw InvalidArgument("Unknown role in LayerRegion::flow: " + std::to_string(int(role)));
        }
    }
    if (width.value == 0)
        width = m_layer->object_config().line_width;
    const unsigned int filament = this->filament_for_role(role);
    const std::vector<double> &nozzles = print.nozzle_diameter.values;
    double nozzle = 0;
    if (filament >= 1 && filament <= nozzles.size())
        nozzle = nozzles[filament - 1];
    else if (!nozzles.empty())
        nozzle = nozzles.front();
    return Flow::new_from_config_width(role, width, float(nozzle), float(height));
}

Flow LayerRegion::bridge_extrusion_flow(FlowKind role, bool thick) const
{
    const double bridge_flow = m_region->config().bridge_flow.value;
    if (thick) {
        const unsigned int filament = this->filament_for_role(role);
        const std::vector<double> &nozzles = m_layer->print_config().nozzle_diameter.values;
        const float nozzle = float(filament >= 1 && filament <= nozzles.size() ? nozzles[filament - 1]
                                   : nozzles.empty()                           ? 0.
                                                                               : nozzles.front());
        return Flow::bridging_flow(float(std::sqrt(bridge_flow)) * nozzle, nozzle);
    }
    const Flow f = this->flow(role);
    return f.with_mm3_per_mm(f.mm3_per_mm() * bridge_flow);
}

double LayerRegion::min_fill_area() const
{
    const auto k = int64_t(double(this->flow(FlowKind::SolidInfill).spacing()) / SCALE_UNIT_MM());
    return double(k) * double(k);
}

void LayerRegion::clip_slices_into_fill_surfaces()
{
    std::array<Surfaces, surface_kind_count> by_kind;
    for (const Surface &s : slices)
        by_kind[size_t(s.surface_type)].push_back(s);
    fill_surfaces.clear();
    for (size_t kind = 0; kind < surface_kind_count; ++kind) {
        if (by_kind[kind].empty())
            continue;
        for (ExPolygon &ex : expolygons_intersection(by_kind[kind], fill_expolygons))
            fill_surfaces.emplace_back(SurfaceKind(kind), std::move(ex));
    }
}

void LayerRegion::normalize_fill_surface_kinds()
{
    const PrintRegionConfig &cfg = m_region->config();
    const bool spiral = m_layer->print_config().spiral_mode.value;
    for (Surface &s : fill_surfaces) {
        if (!spiral && cfg.top_shell_layers.value == 0 && s.surface_type == SurfaceKind::Top)
            s.surface_type = SurfaceKind::Internal;
        if (cfg.bottom_shell_layers.value == 0 &&
            (s.surface_type == SurfaceKind::Bottom || s.surface_type == SurfaceKind::BottomBridge))
            s.surface_type = SurfaceKind::Internal;
        if (!spiral && is_solid_density(cfg.sparse_infill_density.value) && s.surface_type == SurfaceKind::Internal)
            s.surface_type = SurfaceKind::InternalSolid;
    }
}

void LayerRegion::simplify_entity_collection(ExtrusionEntityCollection *collection) const
{
    const PrintConfig &print = m_layer->print_config();
    const double tolerance = print.resolution.value / SCALE_UNIT_MM();
    const bool arcs = print.enable_arc_fitting.value && !print.spiral_mode.value;
    for_each_path(
        *collection,
        [&](ExtrusionPath &path) {
            if (!arcs)
                path.simplify(tolerance);
            else if (path.role() == ExtrusionKind::SparseInfill)
                path.fit_arcs(sparse_infill_arc_tolerance_mm / SCALE_UNIT_MM());
            else
                path.fit_arcs(tolerance);
        },
        "Invalid extrusion entity supplied to simplify_entity_collection()");
}

BoundingBox bounding_box_of(const LayerRegion &region)
{
    BoundingBox box;
    for (const Surface &s : region.slices)
        box.merge(s.expolygon.contour.points);
    return box;
}

BoundingBox bounding_box_of(const LayerRegionPtrs &regions)
{
    BoundingBox box;
    for (const LayerRegion *r : regions)
        if (r != nullptr && !r->slices.empty())
            box.merge(bounding_box_of(*r));
    return box;
}

Layer::~Layer()
{
    upper_layer = nullptr;
    lower_layer = nullptr;
}

LayerRegion *Layer::add_region(const PrintRegion *print_region)
{
    m_regions.push_back(std::make_unique<LayerRegion>(this, print_region));
    return m_regions.back().get();
}

bool Layer::has_extrusions() const
{
    for (const auto &r : m_regions)
        if (!r->perimeters.empty() || !r->fills.empty())
            return true;
    return false;
}

bool Layer::empty() const
{
    for (const auto &r : m_regions)
        if (r && !r->slices.empty())
            return false;
    return true;
}

void Layer::backup_raw_slices()
{
    for (const auto &r : m_regions)
        r->raw_slices = surfaces_to_expolygons(r->slices);
}

void Layer::restore_raw_slices()
{
    for (const auto &r : m_regions) {
        r->slices.clear();
        r->slices.reserve(r->raw_slices.size());
        for (const ExPolygon &ex : r->raw_slices)
            r->slices.emplace_back(SurfaceKind::Internal, ex);
    }
}

void Layer::make_slices()
{
    ExPolygons merged_slices;
    if (m_regions.size() == 1) {
        merged_slices = surfaces_to_expolygons(m_regions.front()->slices);
    } else if (m_regions.size() > 1) {
        Polygons all;
        for (const auto &r : m_regions)
            for (const Surface &s : r->slices)
                for (Polygon &p : to_polygons(s.expolygon))
                    all.push_back(std::move(p));
        merged_slices = expolygons_offset(all, merge_slices_growth, ClipperLib::jtMiter, merge_miter_limit);
    }
    Points starts;
    starts.reserve(merged_slices.size());
    for (const ExPolygon &ex : merged_slices)
        starts.push_back(ex.contour.points.empty() ? Point(0, 0) : ex.contour.points.front());
    sliced_polygons.clear();
    sliced_polygons.reserve(merged_slices.size());
    for (size_t idx : chain_points_order(starts))
        sliced_polygons.push_back(std::move(merged_slices[idx]));
}

ExPolygons Layer::merged(float offset) const
{
    const bool zero = offset == 0.f;
    const float grow = zero ? merged_zero_offset : offset;
    Polygons grown;
    for (const auto &r : m_regions) {
        const PrintRegionConfig &cfg = r->region().config();
        if (cfg.bottom_shell_layers.value <= 0 && cfg.top_shell_layers.value <= 0 &&
            !(cfg.sparse_infill_density.value > 0) && cfg.wall_loops.value <= 0)
            continue;
        for (Polygon &p : polygons_offset(r->slices, grow, ClipperLib::jtMiter, merge_miter_limit))
            grown.push_back(std::move(p));
    }
    ExPolygons out = expolygons_union(grown);
    if (zero)
        out = expolygons_offset(out, -merged_zero_offset, ClipperLib::jtMiter, merge_miter_limit);
    return out;
}

bool Layer::same_wall_settings(const PrintRegionConfig &a, const PrintRegionConfig &b)
{
    static const char *const keys[] = {"wall_filament",           "wall_loops",
                                       "wall_sequence",           "is_infill_first",
                                       "inner_wall_speed",        "outer_wall_speed",
                                       "small_perimeter_speed",   "gap_infill_speed",
                                       "filter_out_gap_fill",     "detect_overhang_wall",
                                       "overhang_reverse",        "overhang_reverse_threshold",
                                       "wall_direction",          "inner_wall_line_width",
                                       "outer_wall_line_width",   "detect_thin_wall",
                                       "infill_wall_overlap",     "top_bottom_infill_wall_overlap",
                                       "seam_slope_type",         "seam_slope_conditional",
                                       "scarf_angle_threshold",   "scarf_overhang_threshold",
                                       "scarf_joint_speed",       "scarf_joint_flow_ratio",
                                       "seam_slope_start_height", "seam_slope_entire_loop",
                                       "seam_slope_min_length",   "seam_slope_steps",
                                       "seam_slope_inner_walls"};
    for (const char *key : keys) {
        const ConfigOption *oa = a.option(key);
        const ConfigOption *ob = b.option(key);
        if (oa == nullptr || ob == nullptr) {
            if (oa != ob)
                return false;
            continue;
        }
        if (!(*oa == *ob))
            return false;
    }
    return true;
}

ExPolygons Layer::surfaces_to_expolygons(const Surfaces &surfaces)
{
    ExPolygons out;
    out.reserve(surfaces.size());
    for (const Surface &s : surfaces)
        out.push_back(s.expolygon);
    return out;
}

} // namespace Lamvex
