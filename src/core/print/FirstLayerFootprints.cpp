#include "core/print/FirstLayerFootprints.hpp"

#include <cmath>

#include "core/model/Model.hpp"
#include "core/print/ObjectConfig.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"

namespace Lamvex {

namespace {

// Nearest multiple of `grid`, halves away from zero.
coord_t snap_to_grid(coord_t value, coord_t grid) { return coord_t(std::llround(double(value) / double(grid))) * grid; }

} // namespace

FirstLayerFootprint first_layer_footprint(const PrintObject &object)
{
    FirstLayerFootprint out;
    out.name = object.model_object()->name;
    const Print &print = *object.print();
    if (object.layer_count() > 0) {
        const Layer &first = *object.get_layer(0);
        out.thickness = float(first.height);
        const Vector3d &origin = print.plate_origin();
        const Point offset = object.instances().front().shift -
                             Point(coord_t(origin.x() / SCALE_UNIT_MM()), coord_t(origin.y() / SCALE_UNIT_MM()));
        for (const ExPolygon &island : first.sliced_polygons) {
            BoundingBox box(island.contour.points);
            box.min += offset;
            box.max += offset;
            out.box.merge(box);
            out.area += float(island.area());
        }
    }
    if (object_config_has_brim(object.config(), *object.model_object())) {
        const auto &boxes = print.brims().first_layer_boxes;
        const auto it = boxes.find(object.id());
        if (it != boxes.end())
            out.box = it->second;
    }
    return out;
}

BoundingBox3d instance_bounding_box(const PrintInstance &instance)
{
    return instance.print_object->model_object()->instance_bounding_box(*instance.model_instance);
}

Polygon instance_outline_2d(const PrintInstance &instance)
{
    Polygon hull = instance.print_object->model_object()->convex_hull_2d(instance.model_instance->transformation);
    hull.simplify_in_place(scaled(instance_outline_tolerance_mm));
    const coord_t grid = scaled(instance_outline_grid_mm);
    for (Point &p : hull.points)
        p = Point(snap_to_grid(p.x, grid), snap_to_grid(p.y, grid));
    return hull;
}

PathGroup wipe_tower_path_layers(const Vector2d &position_mm, const std::map<float, Polylines> &walls)
{
    PathGroup group;
    group.kind = PathGroupKind::WipeTower;
    const Point shift(coord_t(std::llround(position_mm.x() / SCALE_UNIT_MM())),
                      coord_t(std::llround(position_mm.y() / SCALE_UNIT_MM())));
    float below = 0.f;
    for (const auto &[z, polylines] : walls) {
        const float thickness = z - below;
        below = z;
        LayerPaths layer;
        layer.bottom_z = z - thickness;
        layer.height = thickness;
        for (const Polyline &line : polylines) {
            ExtrusionPath path(ExtrusionKind::PrimeTower, 0., 0.f, thickness);
            path.polyline = line;
            path.polyline.translate(shift);
            layer.paths.push_back(std::move(path));
        }
        group.layers.push_back(std::move(layer));
    }
    return group;
}

} // namespace Lamvex
