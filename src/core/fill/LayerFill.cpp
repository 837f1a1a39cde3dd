#include "core/fill/LayerFill.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <tuple>

#include "core/clipping/ClipperUtils.hpp"
#include "core/fill/Fill.hpp"
#include "core/fill/FillPatterns.hpp"
#include "core/fill/NarrowInfill.hpp"
#include "core/fill/RotationTemplate.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

// Anchor length (mm) of solid and bridge fills: every line end may be joined.
constexpr float solid_anchor_mm = 1000.f;
// Seed of the rotation templates' random modes (mixed with the region id).
constexpr uint64_t rotation_seed = 0x9e3779b97f4a7c15ULL;

// Everything that makes two surfaces fill alike.
struct GroupKey
{
    size_t region = 0; // the owning region: its settings and its fills
    int pattern = ipRectilinear;
    float density = 0.f; // percent
    ExtrusionKind role = ExtrusionKind::Undefined;
    float angle = 0.f;
    bool angle_is_final = false;
    double bridge_angle = surface_bridge_angle_unset;
    bool bridge = false;
    SurfaceKind kind = SurfaceKind::Internal;
    float flow_width = 0.f, flow_height = 0.f;
    double spacing = 0.;
    float anchor = 0.f, anchor_max = 0.f;
    int multiline = 1;

    auto tie() const
    {
        return std::tie(region, pattern, density, role, angle, angle_is_final, bridge_angle, bridge, kind, flow_width,
                        flow_height, spacing, anchor, anchor_max, multiline);
    }
    bool operator<(const GroupKey &o) const { return this->tie() < o.tie(); }
};

struct Group
{
    GroupKey key;
    Flow flow;
    Surface like; // kind, thickness, bridge angle of the group's surfaces
    ExPolygons areas;
};

bool is_bridge_kind(SurfaceKind k, bool first_layer)
{
    return k == SurfaceKind::InternalBridge || k == SurfaceKind::ExtraInternalBridge ||
           k == SurfaceKind::ExtraBottomBridge || (k == SurfaceKind::BottomBridge && !first_layer);
}

double resolve(const ConfigOptionFloatOrPercent &o, double base) { return o.percent ? base * o.value * 0.01 : o.value; }

// The layers of the object below and above this one, for the rotation templates.
RotationTemplateObject template_object(const Layer &layer, const PrintRegionConfig &cfg, size_t &index)
{
    RotationTemplateObject o;
    const Layer *bottom = &layer;
    while (bottom->lower_layer != nullptr)
        bottom = bottom->lower_layer;
    index = 0;
    for (const Layer *l = bottom; l != nullptr; l = l->upper_layer) {
        if (l == &layer)
            index = o.layers.size();
        o.layers.push_back({l->print_z, l->height});
    }
    o.height_mm = o.layers.back().print_z - (o.layers.front().print_z - o.layers.front().height);
    o.layer_height = layer.object_config().layer_height.value;
    o.bottom_shell_layers = cfg.bottom_shell_layers.value;
    o.top_shell_layers = cfg.top_shell_layers.value;
    return o;
}

BoundingBox centred_box_of(const Layer &layer)
{
    coord_t m = 0;
    for (const auto &region : layer.regions())
        for (const Surface &s : region->fill_surfaces)
            for (const Point &p : s.expolygon.contour.points)
                m = std::max({m, std::abs(p.x), std::abs(p.y)});
    return BoundingBox(Point(-m, -m), Point(m, m));
}

// Narrow strips of straight-line internal solid infill go to the concentric
// internal pattern: a group wholly narrow changes its pattern, a group partly
// narrow hands its narrow areas to a new group appended after the others.
void split_narrow_groups(const Layer &layer, const BoundingBox &object_box, std::vector<Group *> &order,
                         std::deque<Group> &narrow_groups)
{
    const size_t count = order.size();
    for (size_t i = 0; i < count; ++i) {
        Group &g = *order[i];
        if (g.key.kind != SurfaceKind::InternalSolid || g.key.pattern < ipMonotonic ||
            g.key.pattern > ipAlignedRectilinear || g.areas.empty())
            continue;
        // The direction the filler will lay its lines in on this layer.
        const std::unique_ptr<Fill> f = Fill::create_by_pattern(g.key.pattern);
        f->bounding_box = object_box;
        f->layer_index = layer.id();
        f->angle = g.key.angle;
        f->angle_is_final = g.key.angle_is_final;
        const Surface like(g.like, g.areas.front());
        const double angle = double(f->layout_direction(&like).angle);
        const coord_t spacing = coord_t(g.key.spacing / SCALE_UNIT_MM());
        const NarrowInfillSplit split = split_narrow_solid_infill(g.areas, g.key.pattern, spacing, angle, 0);
        if (split.narrow.empty())
            continue;
        if (split.normal.empty()) {
            g.key.pattern = fill_pattern_concentric_internal;
            continue;
        }
        g.areas = split.normal;
        narrow_groups.push_back(g);
        narrow_groups.back().key.pattern = fill_pattern_concentric_internal;
        narrow_groups.back().areas = split.narrow;
        order.push_back(&narrow_groups.back());
    }
}

} // namespace

void make_fills(Layer &layer) { make_fills(layer, centred_box_of(layer)); }

void make_fills(Layer &layer, const BoundingBox &object_box, const FillAdaptive::OctreePair *octrees,
                const FillLightning::Generator *lightning)
{
    for (const auto &region : layer.regions())
        region->fills.clear();
    const bool first_layer = layer.id() == 0;
    const PrintConfig &print = layer.print_config();
    const PrintObjectConfig &object = layer.object_config();

    std::map<GroupKey, Group> groups;
    ZagLockParams lock; // the locked zag areas of the whole layer
    for (size_t r = 0; r < layer.region_count(); ++r) {
        const LayerRegion &lr = *layer.get_region(r);
        const PrintRegionConfig &cfg = lr.region().config();
        for (const Surface &s : lr.fill_surfaces) {
            if (s.surface_type == SurfaceKind::InternalVoid)
                continue;
            const SurfaceKind k = s.surface_type;
            const bool bridge = is_bridge_kind(k, first_layer);
            const FlowKind fk = k == SurfaceKind::Top          ? FlowKind::TopSolidInfill
                                : (k == SurfaceKind::Internal) ? FlowKind::SparseInfill
                                                               : FlowKind::SolidInfill;
            GroupKey key;
            key.region = r;
            key.kind = k;
            key.bridge = bridge;
            key.pattern = cfg.sparse_infill_pattern.value;
            key.density = float(cfg.sparse_infill_density.value);
            const int top = cfg.top_surface_pattern.value;
            if (bridge) {
                key.pattern = (top == ipMonotonic || top == ipMonotonicLine) ? ipMonotonic : ipRectilinear;
                key.density = 100.f;
            } else if (k == SurfaceKind::Top) {
                key.pattern = top;
                key.density = float(cfg.top_surface_density.value);
            } else if (k == SurfaceKind::Bottom || k == SurfaceKind::BottomBridge) {
                key.pattern = cfg.bottom_surface_pattern.value;
                key.density = float(cfg.bottom_surface_density.value);
            } else if (k == SurfaceKind::InternalSolid) {
                key.pattern = cfg.internal_solid_infill_pattern.value;
                key.density = 100.f;
            } else if (!(key.density > 0.f)) {
                continue;
            }
            const bool sparse = fk == FlowKind::SparseInfill && !bridge;
            key.role = bridge                  ? (k == SurfaceKind::BottomBridge || k == SurfaceKind::ExtraBottomBridge
                                                      ? ExtrusionKind::Bridge
                                                      : ExtrusionKind::InternalBridge)
                       : k == SurfaceKind::Top ? ExtrusionKind::TopSurface
                       : (k == SurfaceKind::Bottom || k == SurfaceKind::BottomBridge) ? ExtrusionKind::BottomSurface
                       : k == SurfaceKind::InternalSolid ? ExtrusionKind::InternalSolidInfill
                                                         : ExtrusionKind::SparseInfill;
            key.multiline = sparse ? std::max(cfg.fill_multiline.value, 1) : 1;
            size_t index = 0;
            RotationTemplateObject tobj = template_object(layer, cfg, index);
            tobj.seed = rotation_seed ^ uint64_t(lr.region().print_region_id() + 1);
            const std::string &tmpl =
                sparse ? cfg.sparse_infill_rotate_template.value : cfg.solid_infill_rotate_template.value;
            const double direction = sparse ? cfg.infill_direction.value : cfg.solid_infill_direction.value;
            key.angle = float(infill_rotation_angle(tobj, index, direction, tmpl));
            key.angle_is_final = !tmpl.empty();
            key.bridge_angle = s.bridge_angle;
            const double height = s.thickness > 0. ? s.thickness : layer.height;
            const bool thick = (k == SurfaceKind::BottomBridge && object.thick_bridges.value) ||
                               (k == SurfaceKind::InternalBridge && object.thick_internal_bridges.value);
            const Flow flow = bridge ? lr.bridge_extrusion_flow(fk, thick) : lr.flow(fk, height);
            key.flow_width = flow.width();
            key.flow_height = flow.height();
            if (sparse) {
                key.spacing = lr.flow(fk, object.layer_height.value).spacing();
                const float a_max = float(resolve(cfg.infill_anchor_max, key.spacing));
                key.anchor_max = a_max;
                key.anchor = std::min(a_max, float(resolve(cfg.infill_anchor, key.spacing)));
            } else {
                key.spacing = flow.spacing();
                key.anchor = key.anchor_max = solid_anchor_mm;
            }
            if (sparse && key.pattern == ipLockedZag) {
                const float nozzle = flow.nozzle_diameter();
                ZagLockParams::add_by_flow(
                    lock.skin_flow_areas,
                    Flow::new_from_config_width(fk, cfg.skin_infill_line_width, nozzle, float(height)), s.expolygon);
                ZagLockParams::add_by_flow(
                    lock.skeleton_flow_areas,
                    Flow::new_from_config_width(fk, cfg.skeleton_infill_line_width, nozzle, float(height)),
                    s.expolygon);
                ZagLockParams::add_by_density(lock.skin_density_areas, float(cfg.skin_infill_density.value * 0.01),
                                              s.expolygon);
                ZagLockParams::add_by_density(lock.skeleton_density_areas,
                                              float(cfg.skeleton_infill_density.value * 0.01), s.expolygon);
            }
            auto it = groups.find(key);
            if (it == groups.end())
                it = groups.emplace(key, Group{key, flow, Surface(s, ExPolygon()), {}}).first;
            it->second.areas.push_back(s.expolygon);
        }
    }

    // Bridges first, then solid fills, then sparse ones; an earlier group keeps
    // the area two groups claim, so overlapping regions are filled once.
    std::vector<Group *> order;
    for (auto &entry : groups)
        order.push_back(&entry.second);
    const auto rank = [](const Group *g) { return g->key.bridge ? 0 : g->key.kind != SurfaceKind::Internal ? 1 : 2; };
    std::stable_sort(order.begin(), order.end(), [&](const Group *a, const Group *b) { return rank(a) < rank(b); });
    Polygons covered;
    for (Group *g : order) {
        if (g->areas.size() > 1 || !covered.empty()) {
            Polygons own = to_polygons(g->areas);
            g->areas = covered.empty() ? expolygons_union(g->areas) : expolygons_difference(g->areas, covered);
            covered.insert(covered.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
        } else {
            Polygons own = to_polygons(g->areas);
            covered.insert(covered.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
        }
    }

    std::deque<Group> narrow_groups;
    if (object.detect_narrow_internal_solid_infill.value)
        split_narrow_groups(layer, object_box, order, narrow_groups);

    for (Group *gp : order) {
        Group &g = *gp;
        const GroupKey &key = g.key;
        LayerRegion &lr = *layer.get_region(key.region);
        const PrintRegionConfig &cfg = lr.region().config();
        const std::unique_ptr<Fill> f = Fill::create_by_pattern(key.pattern);
        f->bounding_box = object_box;
        f->layer_index = layer.id();
        if (auto *lightning_fill = dynamic_cast<FillLightning::Filler *>(f.get()))
            lightning_fill->generator = lightning;
        f->z = layer.print_z;
        f->angle = key.angle;
        f->angle_is_final = key.angle_is_final;
        f->print_config = &print;
        f->object_config = &object;
        if (octrees != nullptr)
            f->octree = key.pattern == ipSupportCubic ? octrees->support.get() : octrees->adaptive.get();
        f->loop_clip_length = coord_t(resolve(cfg.seam_gap, double(g.flow.nozzle_diameter())) / SCALE_UNIT_MM());
        FillParams p;
        p.density = key.density * 0.01f;
        p.multiline = key.multiline;
        p.anchor_length = key.anchor;
        p.anchor_length_max = key.anchor_max;
        p.resolution = print.resolution.value;
        p.keep_spacing = false;
        // The concentric internal filler makes its variable-width loops itself.
        p.variable_width = key.pattern == ipConcentric;
        p.layer_height = layer.height;
        p.lattice_angle_1 = cfg.lateral_lattice_angle_1.value;
        p.lattice_angle_2 = cfg.lateral_lattice_angle_2.value;
        p.overhang_angle = float(cfg.infill_overhang_angle.value);
        p.flow = g.flow;
        p.extrusion_role = key.role;
        const bool solid_kind = key.kind != SurfaceKind::Internal;
        p.keep_flow_spacing = !solid_kind && !key.bridge;
        p.region_config = &cfg;
        p.pattern = key.pattern;
        p.can_reverse = key.pattern != ipGrid;
        if (key.pattern == ipCrossZag || key.pattern == ipLockedZag) {
            const float step = float(cfg.infill_shift_step.value / SCALE_UNIT_MM()) * float(layer.id() / 2);
            p.zag_shift = (layer.id() % 2 == 1) ? step : -step;
            p.mirror_lines = cfg.symmetric_infill_y_axis.value;
            p.quarter_turn = key.pattern == ipLockedZag;
        }
        if (key.pattern == ipLockedZag) {
            p.lock_depth = float(cfg.infill_lock_depth.value / SCALE_UNIT_MM());
            p.skin_depth = float(cfg.skin_infill_depth.value / SCALE_UNIT_MM());
            ZagLockParams placed_lock = lock;
            if (p.mirror_lines) {
                // The zones follow the surfaces to the mirrored side; the lines
                // come back unmirrored, so the flow areas stay.
                const coord_t axis = rotation_cover_box(*f).center().x;
                for (auto *map : {&placed_lock.skin_density_areas, &placed_lock.skeleton_density_areas})
                    for (auto &entry : *map)
                        for (ExPolygon &e : entry.second)
                            e.mirror_x(axis);
            }
            f->set_lock_params(placed_lock);
        }
        if (key.bridge && key.density > 99.f &&
            (key.kind == SurfaceKind::BottomBridge || key.kind == SurfaceKind::ExtraBottomBridge)) {
            p.density = float(cfg.bridge_density.value * 0.01);
            p.keep_spacing = true;
        }
        if (key.kind == SurfaceKind::InternalBridge || key.kind == SurfaceKind::ExtraInternalBridge) {
            p.density = float(object.internal_bridge_density.value * 0.01);
            p.keep_spacing = true;
        }
        for (const ExPolygon &area : g.areas) {
            f->fill_limit_regions = expolygons_intersection(lr.fill_no_overlap_expolygons, ExPolygons{area});
            ExPolygon placed = area;
            if (p.mirror_lines) {
                const BoundingBox cover = rotation_cover_box(*f);
                p.mirror_axis_x = cover.center().x;
                placed.mirror_x(p.mirror_axis_x);
            }
            f->spacing = key.spacing;
            const Surface surface(g.like, std::move(placed));
            f->make_extrusions(&surface, p, lr.fills.entities);
        }
    }

    for (const auto &region : layer.regions())
        for (const ExtrusionEntity *e : region->thin_fills.entities) {
            auto *c = new ExtrusionEntityCollection();
            c->entities.push_back(e->clone());
            region->fills.entities.push_back(c);
        }
}

} // namespace Lamvex
