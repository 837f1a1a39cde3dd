// The stages of the infill preparation: surface types, vertical and
// horizontal shells, the extra bottom-bridge layer and infill combination.

#include <algorithm>
#include <boost/log/trivial.hpp>
#include <cmath>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/print/PrintStepHelpers.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/slicing/SurfaceClipping.hpp"
#include "core/utils/LayerPattern.hpp"
#include "core/utils/Logging.hpp"

namespace Lamvex {

namespace {

// Growth of a clip that makes touching edges overlap (scaled units).
constexpr float clip_closing_units = 10.f;
// Heights closer than this are one height (mm).
constexpr double height_epsilon_mm = 0.0001;
// Opening of the top and bottom areas: a tenth of the outer-wall width.
constexpr float surface_opening_ratio = 0.1f;
// A top/bottom overlap that vanishes when shrunk by this many outer-wall
// widths is a thin feature.
constexpr float thin_overlap_ratio = 1.5f;
// Vertical shells: growth of cached top/bottom areas (solid spacings), the
// regularisation of shells (solid widths) and the small-piece drop test
// (scaled units squared per scaled unit of width).
constexpr float shell_cache_growth_ratio = 0.05f;
constexpr float shell_width_ratio = 1.05f;
constexpr float shell_regularize_shrink = 0.325f;
constexpr float shell_regularize_grow = 0.925f;
constexpr float shell_regularize_final_shrink = 0.4f;
constexpr float shell_wall_area_spacing_ratio = 0.3f;
constexpr float shell_small_area_per_width = 1'500'000.f;
constexpr float shell_large_area_per_width = 8'000'000.f;
constexpr float shell_closing_units = 100.f;
// Horizontal shells: miter limit of the narrow-part openings.
constexpr double narrow_opening_miter_limit = 5.0;
// Infill combination: clearance factors by pattern (solid-infill widths).
constexpr float combination_clearance_lines = 1.5f;
constexpr float combination_clearance_other = 0.5f;
constexpr float combination_wall_share = 0.5f;
constexpr double percent_scale = 100.;

coord_t scaled_width(const Flow &f) { return coord_t(double(f.width()) / SCALE_UNIT_MM()); }
coord_t scaled_spacing(const Flow &f) { return coord_t(double(f.spacing()) / SCALE_UNIT_MM()); }

Polygons polygons_of_kinds(const Surfaces &surfaces, const SurfaceKindSet &kinds)
{
    Polygons out;
    for (const Surface &s : surfaces)
        if (kinds.contains(s.surface_type))
            for (Polygon &p : to_polygons(s.expolygon))
                out.push_back(std::move(p));
    return out;
}

Surfaces surfaces_of_kinds(const Surfaces &surfaces, const SurfaceKindSet &kinds)
{
    Surfaces out;
    for (const Surface &s : surfaces)
        if (kinds.contains(s.surface_type))
            out.push_back(s);
    return out;
}

void append_polygons(Polygons &dst, Polygons &&src)
{
    if (dst.empty())
        dst = std::move(src);
    else
        for (Polygon &p : src)
            dst.push_back(std::move(p));
}

struct VerticalShellCacheEntry
{
    Polygons top_surfaces;
    Polygons bottom_surfaces;
    Polygons fill_area;
};

const SurfaceKindSet top_kinds{SurfaceKind::Top};
const SurfaceKindSet bottom_kinds{SurfaceKind::Bottom, SurfaceKind::BottomBridge};

} // namespace

// ---------------------------------------------------------------------------
// Surface types

void PrintObject::detect_solid_surfaces()
{
    BOOST_LOG_TRIVIAL(info) << "Detecting solid surfaces..." << memory_info_string();
    const bool spiral = m_print->config().spiral_mode.value;
    const bool interface = m_config.interface_shells.value && !spiral;
    size_t n = m_layers.size();
    if (spiral && !m_region_plan.all_regions.empty())
        n = std::min(n, size_t(std::max(0, m_region_plan.all_regions.front()->config().bottom_shell_layers.value)));
    const bool supported = m_config.enable_support.value || m_config.enforce_support_layers.value > 0;
    const SurfaceKind overhang_kind = supported && m_config.support_top_z_distance.value == 0. &&
                                              m_config.support_type.value == stNormalAuto &&
                                              !m_config.bridge_no_support.value
                                          ? SurfaceKind::Bottom
                                          : SurfaceKind::BottomBridge;
    const size_t classified = spiral ? (n > 1 ? n - 1 : n) : m_layers.size();

    for (size_t r = 0; r < m_region_plan.all_regions.size(); ++r) {
        BOOST_LOG_TRIVIAL(debug) << "Detecting solid surfaces for region " << r << " in parallel - start";
        std::vector<Surfaces> buffer(interface ? n : 0);
        parallel_indices(*m_print, classified, [&](size_t i) {
            const Layer &layer = *m_layers[i];
            LayerRegion &lr = *m_layers[i]->get_region(r);
            const Layer *upper = i + 1 < m_layers.size() ? m_layers[i + 1].get() : nullptr;
            const Layer *lower = i > 0 ? m_layers[i - 1].get() : nullptr;
            const coord_t w = scaled_width(lr.flow(FlowKind::OuterWall));
            const float delta = float(w) * surface_opening_ratio;
            const auto opening = [delta](const ExPolygons &ex) { return expolygons_offset2(ex, -delta, delta); };

            ExPolygons source = Layer::surfaces_to_expolygons(lr.slices);
            if (lr.region().config().counterbore_hole_bridging.value == chbFilled)
                source = expolygons_union(source, Layer::surfaces_to_expolygons(lr.fill_surfaces));

            Surfaces top;
            if (upper == nullptr) {
                top = lr.slices;
                for (Surface &s : top)
                    s.surface_type = SurfaceKind::Top;
            } else if (interface) {
                append_surfaces_of_kind(
                    top, opening(expolygons_difference(source, upper->get_region(r)->slices, ApplySafetyOffset::Yes)),
                    SurfaceKind::Top);
            } else {
                append_surfaces_of_kind(
                    top, opening(expolygons_difference(source, upper->sliced_polygons, ApplySafetyOffset::Yes)),
                    SurfaceKind::Top);
            }

            Surfaces bottom;
            if (lower == nullptr) {
                // The first layer sits on the bed, never on air.
                bottom = lr.slices;
                for (Surface &s : bottom)
                    s.surface_type = SurfaceKind::Bottom;
            } else {
                append_surfaces_of_kind(
                    bottom, opening(expolygons_difference(source, lower->sliced_polygons, ApplySafetyOffset::Yes)),
                    overhang_kind);
                if (interface)
                    append_surfaces_of_kind(
                        bottom,
                        opening(expolygons_difference(polygons_intersection(source, lower->sliced_polygons),
                                                      lower->get_region(r)->slices, ApplySafetyOffset::Yes)),
                        SurfaceKind::Bottom);
            }

            if (!top.empty() && !bottom.empty()) {
                const ExPolygons overlap = expolygons_intersection(top, bottom);
                if (!overlap.empty()) {
                    if (lower != nullptr) {
                        const float d = -thin_overlap_ratio * float(w);
                        for (const ExPolygon &o : overlap) {
                            if (!expolygons_offset(o, d).empty())
                                continue;
                            // A thin feature: its bottom is cut back around it
                            // unless a much larger bottom holds it.
                            const Polygons o_polys = to_polygons(o);
                            bool held = false;
                            for (const Surface &s : bottom)
                                if (expolygons_difference(o, to_polygons(s.expolygon)).empty() &&
                                    s.expolygon.area() > 2. * o.area() &&
                                    !expolygons_offset(expolygons_difference(s.expolygon, o_polys), d).empty()) {
                                    held = true;
                                    break;
                                }
                            if (held)
                                continue;
                            const Polygons grown = polygons_offset(o, -d);
                            Surfaces rebuilt;
                            for (const Surface &s : bottom)
                                for (ExPolygon &ex : expolygons_difference(s.expolygon, grown))
                                    rebuilt.emplace_back(s.surface_type, std::move(ex));
                            bottom = std::move(rebuilt);
                        }
                    }
                    // The bottom wins where top and bottom meet.
                    ExPolygons top_left =
                        expolygons_difference(polygons_of_kinds(top, SurfaceKindSet{SurfaceKind::Top}), bottom);
                    top.clear();
                    append_surfaces_of_kind(top, std::move(top_left), SurfaceKind::Top);
                }
            }

            Surfaces out;
            if (!interface)
                source = Layer::surfaces_to_expolygons(lr.slices);
            Polygons taken = to_polygons(Layer::surfaces_to_expolygons(top));
            append_polygons(taken, to_polygons(Layer::surfaces_to_expolygons(bottom)));
            append_surfaces_of_kind(out, expolygons_difference(source, taken), SurfaceKind::Internal);
            append_surfaces(out, std::move(top));
            append_surfaces(out, std::move(bottom));
            (void)layer;
            if (interface)
                buffer[i] = std::move(out);
            else
                lr.slices = std::move(out);
        });
        m_print->throw_if_canceled();
        if (interface)
            for (size_t i = 0; i < n; ++i)
                m_layers[i]->get_region(r)->slices = std::move(buffer[i]);
        if (spiral) {
            if (n > 1)
                for (Surface &s : m_layers[n - 1]->get_region(r)->slices)
                    s.surface_type = SurfaceKind::Top;
            for (size_t i = n; i < m_layers.size(); ++i)
                for (Surface &s : m_layers[i]->get_region(r)->slices)
                    s.surface_type = SurfaceKind::Internal;
        }
        const EnableExtraBridgeLayer extra = m_config.enable_extra_bridge_layer.value;
        if (extra == eblExternalBridgeOnly || extra == eblApplyToAll)
            this->mark_extra_bottom_bridges(r);
        BOOST_LOG_TRIVIAL(debug) << "Detecting solid surfaces for region " << r << " - clipping in parallel - start";
        parallel_indices(*m_print, m_layers.size(),
                         [&](size_t i) { m_layers[i]->get_region(r)->clip_slices_into_fill_surfaces(); });
        m_print->throw_if_canceled();
        BOOST_LOG_TRIVIAL(debug) << "Detecting solid surfaces for region " << r << " - clipping in parallel - end";
    }
    m_typed_slices = true;
}

void PrintObject::mark_extra_bottom_bridges(size_t region_id)
{
    const size_t k = m_layers.size();
    if (k < 2)
        return;
    // Phase one only reads: the bridges of every layer as classified. Phase
    // two rewrites layer i + 1 from that snapshot, so no task reads a list
    // another task replaces.
    std::vector<Polygons> bridges(k - 1);
    parallel_indices(*m_print, k - 1, [&](size_t i) {
        bridges[i] = polygons_of_kinds(m_layers[i]->get_region(region_id)->slices, {SurfaceKind::BottomBridge});
    });
    parallel_indices(*m_print, k - 1, [&](size_t i) {
        if (bridges[i].empty())
            return;
        const LayerRegion &below = *m_layers[i]->get_region(region_id);
        LayerRegion &above = *m_layers[i + 1]->get_region(region_id);
        const int loops = below.region().config().wall_loops.value;
        const float d = float(std::max(0, loops - 1)) * float(scaled_width(below.flow(FlowKind::InnerWall))) +
                        float(scaled_width(below.flow(FlowKind::OuterWall)));
        Surfaces rewritten;
        rewritten.reserve(above.slices.size());
        for (Surface &s : above.slices) {
            if (s.surface_type != SurfaceKind::Internal) {
                rewritten.push_back(std::move(s));
                continue;
            }
            const Polygons p = to_polygons(s.expolygon);
            const ExPolygons over = expolygons_intersection(p, bridges[i], ApplySafetyOffset::Yes);
            const ExPolygons opened = expolygons_offset2(over, -d, d);
            const ExPolygons rest = expolygons_difference(p, to_polygons(opened), ApplySafetyOffset::Yes);
            append_surfaces_of_kind(rewritten, expolygons_offset(rest, clip_closing_units), SurfaceKind::Internal);
            append_surfaces_of_kind(rewritten, expolygons_offset(opened, clip_closing_units),
                                    SurfaceKind::ExtraBottomBridge);
        }
        above.slices = std::move(rewritten);
    });
    for (size_t r = 0; r < m_region_plan.all_regions.size(); ++r)
        parallel_indices(*m_print, k, [&](size_t i) {
            for (Surface &s : m_layers[i]->get_region(r)->slices)
                if (s.surface_type == SurfaceKind::ExtraBottomBridge)
                    s.surface_type = SurfaceKind::BottomBridge;
        });
}

// ---------------------------------------------------------------------------
// Vertical shells

void PrintObject::discover_vertical_shells()
{
    BOOST_LOG_TRIVIAL(info) << "Discovering vertical shells..." << memory_info_string();
    size_t n = m_layers.size();
    if (m_print->config().spiral_mode.value && !m_region_plan.all_regions.empty())
        n = std::min(n, size_t(std::max(0, m_region_plan.all_regions.front()->config().bottom_shell_layers.value)));
    std::vector<VerticalShellCacheEntry> cache(n);
    const auto ensures_all = [this](size_t r) {
        return m_region_plan.all_regions[r]->config().ensure_vertical_shell_thickness.value == evstAll;
    };
    const bool all_regions = m_region_plan.all_regions.size() >= 2 && !m_config.interface_shells.value;
    const auto grown_kinds = [](const LayerRegion &lr, const SurfaceKindSet &kinds, float c) {
        return polygons_offset(Layer::surfaces_to_expolygons(surfaces_of_kinds(lr.slices, kinds)), c);
    };
    if (all_regions) {
        bool any = false;
        for (size_t r = 0; r < m_region_plan.all_regions.size(); ++r)
            any |= ensures_all(r);
        if (!any)
            return;
        BOOST_LOG_TRIVIAL(debug) << "Discovering vertical shells in parallel - start : cache top / bottom";
        parallel_indices(*m_print, n, [&](size_t i) {
            const Layer &layer = *m_layers[i];
            VerticalShellCacheEntry &entry = cache[i];
            float wall_offset = 0;
            float min_spacing = std::numeric_limits<float>::max();
            for (const auto &lr : layer.regions()) {
                const float c = shell_cache_growth_ratio * float(scaled_spacing(lr->flow(FlowKind::SolidInfill)));
                append_polygons(entry.top_surfaces, grown_kinds(*lr, top_kinds, c));
                append_polygons(entry.bottom_surfaces, grown_kinds(*lr, bottom_kinds, c));
                int extra = 0;
                for (const Surface &s : lr->slices)
                    extra = std::max(extra, int(s.extra_perimeters));
                const int p = lr->region().config().wall_loops.value + extra;
                if (p > 0) {
                    const Flow outer = lr->flow(FlowKind::OuterWall);
                    const Flow inner = lr->flow(FlowKind::InnerWall);
                    const float offset = 0.5f * float(scaled_width(outer) + scaled_spacing(outer)) +
                                         float(p - 1) * float(scaled_spacing(inner));
                    wall_offset = std::max(wall_offset, offset);
                    min_spacing = std::min(min_spacing, float(std::min(scaled_spacing(outer), scaled_spacing(inner))));
                }
                append_polygons(entry.fill_area, to_polygons(lr->fill_expolygons));
            }
            entry.top_surfaces = polygons_union(entry.top_surfaces);
            entry.bottom_surfaces = polygons_union(entry.bottom_surfaces);
            if (wall_offset > 0) {
                const float s = shell_wall_area_spacing_ratio * min_spacing;
                append_polygons(entry.fill_area,
                                to_polygons(expolygons_offset2(layer.sliced_polygons, s, -(wall_offset + s))));
            }
            entry.fill_area = polygons_union(entry.fill_area);
        });
        m_print->throw_if_canceled();
        BOOST_LOG_TRIVIAL(debug) << "Discovering vertical shells in parallel - end : cache top / bottom";
    }

    for (size_t r = 0; r < m_region_plan.all_regions.size(); ++r) {
        if (!ensures_all(r))
            continue;
        const PrintRegionConfig &cfg = m_region_plan.all_regions[r]->config();
        if (!all_regions) {
            parallel_indices(*m_print, n, [&](size_t i) {
                const LayerRegion &lr = *m_layers[i]->get_region(r);
                const float c = shell_cache_growth_ratio * float(scaled_spacing(lr.flow(FlowKind::SolidInfill)));
                cache[i].top_surfaces = grown_kinds(lr, top_kinds, c);
                cache[i].bottom_surfaces = grown_kinds(lr, bottom_kinds, c);
                if (cache[i].fill_area.empty())
                    for (const auto &other : m_layers[i]->regions())
                        append_polygons(cache[i].fill_area, to_polygons(other->fill_expolygons));
            });
            m_print->throw_if_canceled();
        }
        BOOST_LOG_TRIVIAL(debug) << "Discovering vertical shells for region " << r
                                 << " in parallel - start : ensure vertical wall thickness";
        parallel_indices(*m_print, n, [&](size_t i) {
            Layer &layer = *m_layers[i];
            LayerRegion &lr = *layer.get_region(r);
            const double z = layer.print_z;
            const double h = layer.height;
            const float w = shell_width_ratio * float(scaled_spacing(lr.flow(FlowKind::SolidInfill)));
            const float outer_spacing = float(scaled_spacing(lr.flow(FlowKind::OuterWall)));
            Polygons shell;
            Polygons fill = cache[i].fill_area;
            const auto combine_fill = [&fill](const Polygons &other) {
                if (fill.empty() || other.empty())
                    fill.clear();
                else
                    fill = polygons_intersection(fill, other);
            };
            const auto combine_shell = [&shell](const Polygons &other) {
                if (shell.empty()) {
                    shell = other;
                } else if (!other.empty()) {
                    append_polygons(shell, Polygons(other));
                    shell = polygons_union(shell);
                }
            };
            const int top_layers = cfg.top_shell_layers.value;
            if (top_layers >= 1) {
                size_t j = i + 1;
                for (; j < n; ++j) {
                    if (!(j < i + size_t(top_layers) ||
                          m_layers[j]->print_z - z < cfg.top_shell_thickness.value - height_epsilon_mm))
                        break;
                    combine_fill(cache[j].fill_area);
                    combine_shell(cache[j].top_surfaces);
                }
                if (j == i + 1 && j < n)
                    combine_shell(polygons_intersection(polygons_offset(cache[i].top_surfaces, outer_spacing),
                                                        to_polygons(m_layers[j]->sliced_polygons)));
            }
            const int bottom_layers = cfg.bottom_shell_layers.value;
            if (bottom_layers >= 1 && i > 0) {
                long j = long(i) - 1;
                for (; j >= 0; --j) {
                    const Layer &other = *m_layers[size_t(j)];
                    if (!(j > long(i) - bottom_layers || (z - h) - (other.print_z - other.height) <
                                                             cfg.bottom_shell_thickness.value - height_epsilon_mm))
                        break;
                    combine_fill(cache[size_t(j)].fill_area);
                    combine_shell(cache[size_t(j)].bottom_surfaces);
                }
                if (j == long(i) - 1)
                    combine_shell(polygons_intersection(polygons_offset(cache[i].bottom_surfaces, outer_spacing),
                                                        to_polygons(m_layers[i - 1]->sliced_polygons)));
            }
            const Polygons internal = polygons_of_kinds(
                lr.fill_surfaces, {SurfaceKind::Internal, SurfaceKind::InternalVoid, SurfaceKind::InternalSolid});
            shell = polygons_intersection(shell, internal, ApplySafetyOffset::Yes);
            append_polygons(shell, polygons_difference(internal, fill));
            if (shell.empty())
                return;
            append_polygons(shell, polygons_of_kinds(lr.fill_surfaces, {SurfaceKind::InternalSolid}));
            ExPolygons regularized = expolygons_union(shell);
            regularized = expolygons_offset2(regularized, -shell_regularize_shrink * w, shell_regularize_grow * w,
                                             ClipperLib::jtSquare, DefaultMiterLimitDeltas);
            regularized = expolygons_offset(regularized, -shell_regularize_final_shrink * w, ClipperLib::jtSquare,
                                            DefaultMiterLimitDeltas);
            const Polygons support = i > 0 && i + 1 < m_layers.size()
                                         ? polygons_intersection(to_polygons(m_layers[i - 1]->sliced_polygons),
                                                                 to_polygons(m_layers[i + 1]->sliced_polygons))
                                         : Polygons();
            const Polygons closed_internal =
                polygons_grow_then_shrink(internal, shell_closing_units, shell_closing_units);
            // Small islands that only add noise to the infill are dropped.
            const auto drop = [&](const ExPolygon &e) {
                const double a = e.area();
                if (a >= double(shell_small_area_per_width * w)) {
                    if (a >= double(shell_large_area_per_width * w))
                        return false;
                    if (!polygons_difference(to_polygons(e), support).empty())
                        return false;
                }
                const Polygons grown = polygons_offset(e, w);
                return polygons_difference(closed_internal, grown).size() >= closed_internal.size();
            };
            regularized.erase(std::remove_if(regularized.begin(), regularized.end(), drop), regularized.end());
            if (regularized.empty())
                return;
            ExPolygons solid = expolygons_intersection(internal, regularized);
            ExPolygons new_internal =
                expolygons_difference(surfaces_of_kinds(lr.fill_surfaces, {SurfaceKind::Internal}), regularized);
            ExPolygons new_void =
                expolygons_difference(surfaces_of_kinds(lr.fill_surfaces, {SurfaceKind::InternalVoid}), regularized);
            lr.fill_surfaces =
                surfaces_of_kinds(lr.fill_surfaces, {SurfaceKind::Top, SurfaceKind::Bottom, SurfaceKind::BottomBridge});
            append_surfaces_of_kind(lr.fill_surfaces, std::move(new_internal), SurfaceKind::Internal);
            append_surfaces_of_kind(lr.fill_surfaces, std::move(new_void), SurfaceKind::InternalVoid);
            append_surfaces_of_kind(lr.fill_surfaces, std::move(solid), SurfaceKind::InternalSolid);
        });
        m_print->throw_if_canceled();
        BOOST_LOG_TRIVIAL(debug) << "Discovering vertical shells for region " << r << " in parallel - end";
    }
}

// ---------------------------------------------------------------------------
// Horizontal shells

void PrintObject::discover_horizontal_shells()
{
    BOOST_LOG_TRIVIAL(trace) << "discover_horizontal_shells()";
    const size_t n = m_layers.size();
    const auto margin = [](const Flow &flow, float factor) { return float(scaled_width(flow)) * factor; };
    for (size_t r = 0; r < m_region_plan.all_regions.size(); ++r) {
        const PrintRegionConfig &cfg = m_region_plan.all_regions[r]->config();
        const EnsureVerticalShellThickness ensure = cfg.ensure_vertical_shell_thickness.value;
        const double density = cfg.sparse_infill_density.value;
        for (size_t i = 0; i < n; ++i) {
            m_print->throw_if_canceled();
            Layer &layer = *m_layers[i];
            LayerRegion &lr = *layer.get_region(r);
            if (!cfg.extra_solid_infills.value.empty() && layer_matches_pattern(cfg.extra_solid_infills.value, int(i)))
                for (Surface &s : lr.fill_surfaces)
                    if (s.surface_type == SurfaceKind::Internal)
                        s.surface_type = SurfaceKind::InternalSolid;
            if (ensure == evstAll)
                continue;
            const double z = layer.print_z;
            const double b = layer.print_z - layer.height;
            for (SurfaceKind kind : {SurfaceKind::Top, SurfaceKind::Bottom, SurfaceKind::BottomBridge}) {
                m_print->throw_if_canceled();
                const bool is_top = kind == SurfaceKind::Top;
                const int shells = is_top ? cfg.top_shell_layers.value : cfg.bottom_shell_layers.value;
                if (shells == 0)
                    continue;
                Polygons solid = polygons_of_kinds(lr.slices, {kind});
                append_polygons(solid, polygons_of_kinds(lr.fill_surfaces, {kind}));
                if (solid.empty())
                    continue;
                for (long k = is_top ? long(i) - 1 : long(i) + 1; k >= 0 && k < long(n); k += is_top ? -1 : 1) {
                    const Layer &nb_layer = *m_layers[size_t(k)];
                    const long dist = std::labs(k - long(i));
                    if (dist >= shells) {
                        const bool thin = is_top
                                              ? z - nb_layer.print_z < cfg.top_shell_thickness.value - height_epsilon_mm
                                              : (nb_layer.print_z - nb_layer.height) - b <
                                                    cfg.bottom_shell_thickness.value - height_epsilon_mm;
                        if (!thin)
                            break;
                    }
                    LayerRegion &nb = *m_layers[size_t(k)]->get_region(r);
                    const Polygons internal =
                        polygons_of_kinds(nb.fill_surfaces, {SurfaceKind::Internal, SurfaceKind::InternalSolid});
                    Polygons new_solid = polygons_intersection(solid, internal, ApplySafetyOffset::Yes);
                    if (new_solid.empty()) {
                        if (density == 0 || ensure == evstNone || ensure == evstCriticalOnly)
                            break;
                        continue;
                    }
                    float factor = 0;
                    if (density == 0)
                        factor = 1.f;
                    else if (ensure == evstNone)
                        factor = 0.5f;
                    else if (ensure == evstCriticalOnly)
                        factor = 0.2f;
                    if (factor > 0) {
                        const float m = margin(nb.flow(FlowKind::OuterWall), factor);
                        const Polygons narrow = polygons_difference(
                            new_solid, polygons_shrink_then_grow(new_solid, m, m + clip_closing_units,
                                                                 ClipperLib::jtMiter, narrow_opening_miter_limit));
                        if (!narrow.empty()) {
                            new_solid = polygons_difference(new_solid, narrow);
                            solid = new_solid;
                        }
                    }
                    {
                        const float m2 = margin(lr.flow(FlowKind::SolidInfill), ensure == evstNone ? 1.f : 3.f);
                        const Polygons narrow = polygons_difference(
                            new_solid, polygons_shrink_then_grow(new_solid, m2, m2 + clip_closing_units,
                                                                 ClipperLib::jtMiter, narrow_opening_miter_limit));
                        if (!narrow.empty()) {
                            const Polygons plain_internal = polygons_of_kinds(
                                nb.fill_surfaces,
                                {SurfaceKind::ExtraBottomBridge, SurfaceKind::Internal, SurfaceKind::InternalSolid,
                                 SurfaceKind::ExtraInternalBridge, SurfaceKind::InternalVoid, SurfaceKind::Perimeter});
                            append_polygons(new_solid,
                                            polygons_intersection(polygons_offset(narrow, m2), plain_internal));
                        }
                    }
                    // Rewrite the neighbour: solid, then internal, then its
                    // own top and bottom surfaces outside the solid.
                    Surfaces backup = std::move(nb.fill_surfaces);
                    nb.fill_surfaces.clear();
                    append_polygons(new_solid, polygons_of_kinds(backup, {SurfaceKind::InternalSolid}));
                    ExPolygons regions = expolygons_union(new_solid);
                    Polygons taken = to_polygons(regions);
                    append_surfaces_of_kind(nb.fill_surfaces, std::move(regions), SurfaceKind::InternalSolid);
                    ExPolygons internal_left = expolygons_difference(surfaces_of_kinds(backup, {SurfaceKind::Internal}),
                                                                     taken, ApplySafetyOffset::Yes);
                    append_polygons(taken, to_polygons(internal_left));
                    append_surfaces_of_kind(nb.fill_surfaces, std::move(internal_left), SurfaceKind::Internal);
                    std::vector<Surfaces> groups;
                    for (const Surface &s : backup) {
                        if (!(s.surface_type == SurfaceKind::Top || s.surface_type == SurfaceKind::Bottom ||
                              s.surface_type == SurfaceKind::BottomBridge))
                            continue;
                        auto it = std::find_if(groups.begin(), groups.end(), [&s](const Surfaces &g) {
                            const Surface &f = g.front();
                            return f.surface_type == s.surface_type && f.thickness == s.thickness &&
                                   f.thickness_layers == s.thickness_layers && f.bridge_angle == s.bridge_angle;
                        });
                        if (it == groups.end())
                            groups.push_back(Surfaces{s});
                        else
                            it->push_back(s);
                    }
                    for (const Surfaces &g : groups)
                        append_surfaces_like(nb.fill_surfaces, expolygons_difference(g, taken), g.front());
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// External surfaces

void PrintObject::process_external_surfaces()
{
    BOOST_LOG_TRIVIAL(info) << "Processing external surfaces..." << memory_info_string();
    // Region by region: region r sees what regions 0 .. r-1 made on every layer.
    for (size_t r = 0; r < m_region_plan.all_regions.size(); ++r) {
        BOOST_LOG_TRIVIAL(debug) << "Processing external surfaces for region " << r << " in parallel - start";
        parallel_indices(*m_print, m_layers.size(),
                         [&](size_t i) { m_layers[i]->get_region(r)->expand_external_surfaces(); });
        m_print->throw_if_canceled();
        BOOST_LOG_TRIVIAL(debug) << "Processing external surfaces for region " << r << " in parallel - end";
    }
}

// ---------------------------------------------------------------------------
// Infill combination

void PrintObject::apply_infill_combination()
{
    const std::vector<double> &nozzles = m_print->config().nozzle_diameter.values;
    const auto nozzle_of = [&nozzles](int filament) {
        if (filament >= 1 && size_t(filament) <= nozzles.size())
            return nozzles[size_t(filament - 1)];
        return nozzles.empty() ? 0. : nozzles.front();
    };
    for (size_t r = 0; r < m_region_plan.all_regions.size(); ++r) {
        const PrintRegionConfig &cfg = m_region_plan.all_regions[r]->config();
        if (!cfg.infill_combination.value || cfg.sparse_infill_density.value == 0)
            continue;
        const bool solid = is_solid_density(cfg.sparse_infill_density.value);
        const SurfaceKind kind = solid ? SurfaceKind::InternalSolid : SurfaceKind::Internal;
        const InfillPattern pattern = solid ? cfg.internal_solid_infill_pattern.value : cfg.sparse_infill_pattern.value;
        const double d = std::min({nozzle_of(cfg.sparse_infill_filament.value), nozzle_of(cfg.wall_filament.value),
                                   nozzle_of(cfg.solid_infill_filament.value)});
        double m = cfg.infill_combination_max_layer_height.value;
        if (cfg.infill_combination_max_layer_height.percent)
            m *= d / percent_scale;
        const double limit = m > 0 && m <= d ? m : d;

        std::vector<unsigned> counts(m_layers.size(), 0);
        double current = 0;
        unsigned count = 0;
        for (size_t i = 0; i < m_layers.size(); ++i) {
            m_print->throw_if_canceled();
            const Layer &layer = *m_layers[i];
            if (layer.id() == 0)
                continue;
            if (limit + height_epsilon_mm <= current + layer.height) {
                if (i > 0)
                    counts[i - 1] = count;
                current = 0;
                count = 0;
            }
            current += layer.height;
            ++count;
        }
        if (!m_layers.empty())
            counts.back() = count;

        for (size_t i = 0; i < m_layers.size(); ++i) {
            m_print->throw_if_canceled();
            const unsigned c = counts[i];
            if (c < 2)
                continue;
            const size_t first = i + 1 - c;
            ExPolygons common =
                Layer::surfaces_to_expolygons(surfaces_of_kinds(m_layers[first]->get_region(r)->fill_surfaces, {kind}));
            for (size_t j = first + 1; j <= i && !common.empty(); ++j)
                common = expolygons_intersection(surfaces_of_kinds(m_layers[j]->get_region(r)->fill_surfaces, {kind}),
                                                 common);
            const double threshold = m_layers[first]->get_region(r)->min_fill_area();
            if (threshold > 0)
                common.erase(std::remove_if(common.begin(), common.end(),
                                            [threshold](const ExPolygon &e) { return e.area() <= threshold; }),
                             common.end());
            if (common.empty())
                continue;
            const LayerRegion &top = *m_layers[i]->get_region(r);
            const bool lines = pattern == ipMonotonic || pattern == ipRectilinear || pattern == ipLine ||
                               pattern == ipGrid || pattern == ipHoneycomb || pattern == ipLateralHoneycomb ||
                               pattern == ipLateralLattice;
            const float clearance = (lines ? combination_clearance_lines : combination_clearance_other) *
                                        float(scaled_width(top.flow(FlowKind::SolidInfill))) +
                                    combination_wall_share * float(scaled_width(top.flow(FlowKind::InnerWall)));
            Polygons ring;
            for (const ExPolygon &e : common)
                append_polygons(ring, polygons_offset(e, clearance));
            double thickness = 0;
            for (size_t j = first; j <= i; ++j)
                thickness += m_layers[j]->height;
            for (size_t j = first; j <= i; ++j) {
                LayerRegion &member = *m_layers[j]->get_region(r);
                const Polygons own = polygons_of_kinds(member.fill_surfaces, {kind});
                remove_surface_kinds(member.fill_surfaces, {kind});
                append_surfaces_of_kind(member.fill_surfaces, expolygons_difference(own, ring), kind);
                if (j == i) {
                    for (const ExPolygon &e : common) {
                        Surface s(kind, e);
                        s.thickness = thickness;
                        s.thickness_layers = uint16_t(c);
                        member.fill_surfaces.push_back(std::move(s));
                    }
                } else {
                    append_surfaces_of_kind(member.fill_surfaces, expolygons_intersection(own, ring),
                                            SurfaceKind::InternalVoid);
                }
            }
        }
    }
}

} // namespace Lamvex
