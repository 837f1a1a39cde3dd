#include "core/gcodegen/InternalSurfaceIndex.hpp"

#include "core/clipping/ClipperUtils.hpp"
#include "core/slicing/Layer.hpp"

#include <cmath>

namespace Lamvex {

namespace {

// Surface boxes and the clip box around a travel grow by this (mm).
constexpr double surface_box_margin_mm = 0.0001;

coord_t margin_units() { return coord_t(std::llround(scale_(surface_box_margin_mm))); }

bool is_internal(SurfaceKind kind)
{
    return kind != SurfaceKind::Top && kind != SurfaceKind::Bottom && kind != SurfaceKind::BottomBridge;
}

} // namespace

void InternalSurfaceIndex::rebuild(const Layer &layer)
{
    m_layer = &layer;
    m_surfaces.clear();
    m_boxes.clear();
    for (const auto &region : layer.regions())
        if (region != nullptr)
            for (const Surface &s : region->slices)
                if (is_internal(s.surface_type)) {
                    m_surfaces.push_back(&s.expolygon);
                    BoundingBox box = s.expolygon.contour.bounding_box();
                    box.inflate(double(margin_units()));
                    m_boxes.push_back(box);
                }
    ++m_builds;
}

bool InternalSurfaceIndex::covers_travel(const Layer &layer, const Polyline &travel)
{
    if (m_layer != &layer)
        this->rebuild(layer);
    if (m_surfaces.empty() || travel.points.empty())
        return false;
    BoundingBox query;
    for (const Point &p : travel.points)
        query.merge(p);
    BoundingBox clip = query;
    clip.inflate(double(margin_units()));
    for (size_t i = 0; i < m_surfaces.size(); ++i) {
        if (!m_boxes[i].overlap(query))
            continue;
        const Polygons near = polygons_reduced_to_bbox(*m_surfaces[i], clip);
        if (polylines_difference(travel, near).empty())
            return true;
    }
    return false;
}

} // namespace Lamvex
