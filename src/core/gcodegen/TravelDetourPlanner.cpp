// The travel planner: layer islands, the choice of frame and area, the detour limit.

#include "core/gcodegen/TravelDetourPlanner.hpp"

#include "core/clipping/ClipperUtils.hpp"
#include "core/slicing/Layer.hpp"

#include <cmath>

namespace Lamvex {

namespace {

// Islands are the slices shrunk by these shares of the outer-wall width, the first that leaves any.
constexpr float island_shrink_ratios[] = {0.6f, 0.5f, 0.45f};
constexpr double island_mitre_limit = 3.0;

coord_t grid_cell() { return std::max<coord_t>(1, coord_t(std::llround(scale_(travel_grid_cell_mm)))); }

Polygons region_polygons(const ExPolygons &regions)
{
    Polygons out;
    for (const ExPolygon &e : regions) {
        out.push_back(e.contour);
        out.insert(out.end(), e.holes.begin(), e.holes.end());
    }
    return out;
}

} // namespace

void TravelDetourPlanner::clear_layer()
{
    m_layer = nullptr;
    m_object_boundary.reset();
    m_plate_boundary.reset();
    m_islands.clear();
    m_island_boxes.clear();
    m_island_polygons.clear();
    m_island_box = BoundingBox();
    m_island_grid = Geometry::ContourGrid();
}

void TravelDetourPlanner::begin_layer(const Layer &layer)
{
    this->clear_layer();
    m_layer = &layer;
    float sum = 0.f;
    size_t count = 0;
    for (const auto &region : layer.regions())
        if (region != nullptr && !region->slices.empty()) {
            sum += float(coord_t(scale_(double(region->flow(FlowKind::OuterWall).width()))));
            ++count;
        }
    const float w = count > 0 ? sum / float(count) : mean_nozzle_diameter(layer);
    for (float ratio : island_shrink_ratios) {
        m_islands = expolygons_offset(layer.sliced_polygons, -w * ratio, ClipperLib::jtMiter, island_mitre_limit);
        if (!m_islands.empty())
            break;
    }
    for (const ExPolygon &island : m_islands)
        m_island_boxes.push_back(island.contour.bounding_box());
    BoundingBox box = bounding_box_of(layer.sliced_polygons);
    box.inflate(double(std::llround(scale_(travel_boundary_inset_mm))));
    for (Polygon &p : region_polygons(m_islands))
        if (!p.points.empty())
            m_island_polygons.push_back(std::move(p));
    if (m_island_polygons.empty() || box.max.x < box.min.x || box.max.y < box.min.y)
        return;
    m_island_box = box;
    m_island_grid = travel_contour_grid(m_island_polygons, box, grid_cell());
}

bool TravelDetourPlanner::line_inside_island(const Point &a, const Point &b) const
{
    if (m_island_polygons.empty() || !m_island_box.contains(a) || !m_island_box.contains(b))
        return false;
    bool met = false;
    m_island_grid.visit_segments_along(a, b, [&](const Geometry::ContourGrid::SegmentRef &ref) {
        const auto [s, e] = m_island_grid.segment(ref);
        met = segments_meet(a, b, s, e);
        return !met;
    });
    if (met)
        return false;
    for (size_t i = 0; i < m_islands.size(); ++i)
        if (m_island_boxes[i].contains(a) && m_island_boxes[i].contains(b) && m_islands[i].contains(a, true))
            return true;
    return false;
}

Polyline TravelDetourPlanner::plan_travel(const Point &from, const Point &to, const Vector2d &origin,
                                          const FloatOrPercent &max_detour)
{
    const bool plate = m_plate_mode || m_plate_mode_once;
    const Point o = plate ? Point(coord_t(scale_(origin.x())), coord_t(scale_(origin.y()))) : Point(0, 0);
    const Point start = from + o, end = to + o;
    Polyline path;
    // A travel that goes nowhere is never drawn to the boundary of the area near it.
    if (m_layer != nullptr && start != end) {
        TravelBoundary *boundary = nullptr;
        bool searched = true;
        if (plate) {
            boundary = &m_plate_boundary;
        } else if (dynamic_cast<const SupportLayer *>(m_layer) == nullptr &&
                   (m_islands.empty() || this->line_inside_island(start, end))) {
            searched = false;
        } else {
            boundary = &m_object_boundary;
        }
        if (searched) {
            if (boundary->empty() || !boundary->contains(start) || !boundary->contains(end)) {
                const Polygons polygons =
                    plate ? external_travel_area(*m_layer)
                          : region_polygons(internal_travel_area(*m_layer, mean_inner_wall_spacing(*m_layer)));
                boundary->build(polygons, Points{start, end});
            }
            if (!boundary->empty()) {
                path = boundary->find_detour(start, end, mean_inner_wall_spacing(*m_layer));
                if (!path.points.empty()) {
                    path.points.front() = start;
                    path.points.back() = end;
                }
            }
        }
    }
    if (path.points.size() < 2)
        path = Polyline(start, end);
    if (max_detour.value > 0.) {
        const double straight = start.distance_to(end);
        const double limit = max_detour.percent ? straight * 0.01 * max_detour.value : scale_(max_detour.value);
        if (path.length() - straight > limit)
            path = Polyline(start, end);
    }
    if (plate)
        path.translate(-o);
    return path;
}

} // namespace Lamvex
