#ifndef LAMVEX_CORE_PRINT_FIRSTLAYERFOOTPRINTS_HPP
#define LAMVEX_CORE_PRINT_FIRSTLAYERFOOTPRINTS_HPP

// Plan views of what a sliced plate puts on the bed, without walking the
// extrusions: an object's first-layer box and area, an instance's box and
// simplified outline, and the wipe tower's walls as path layers for the
// conflict check.

#include <map>
#include <string>

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/geometry/Polyline.hpp"
#include "core/print/PathConflicts.hpp"

namespace Lamvex {

class PrintObject;
struct PrintInstance;

// Tolerance of the instance outline's simplification (mm).
constexpr double instance_outline_tolerance_mm = 0.5;
// Grid the instance outline's points snap to (mm).
constexpr double instance_outline_grid_mm = 0.1;

struct FirstLayerFootprint
{
    // Plate coordinates (scaled): the first layer's islands at the first
    // instance, or the object's first-layer brim box when it has a brim.
    // Undefined for an object without layers and without a brim box.
    BoundingBox box;
    // The first layer's islands without their holes (square scaled units).
    float area = 0.f;
    // Height of the first layer (mm); 0 without layers.
    float thickness = 0.f;
    std::string name; // the model object's name
};

// @pre the object belongs to a print and has an instance
FirstLayerFootprint first_layer_footprint(const PrintObject &object);
// The model object's box at this instance, translation included (mm).
BoundingBox3d instance_bounding_box(const PrintInstance &instance);
// The 2-D convex hull of the model parts under the instance's
// transformation, simplified and snapped to the outline grid (scaled units).
Polygon instance_outline_2d(const PrintInstance &instance);

// The tower's outer walls as path layers of kind WipeTower: each entry of
// `walls` (print height in mm to tower-local polylines) is one layer as thick
// as the step from the previous height, its paths moved by `position_mm`
// (rounded to whole scaled units) with their arc-fitting records kept.
PathGroup wipe_tower_path_layers(const Vector2d &position_mm, const std::map<float, Polylines> &walls);

} // namespace Lamvex

#endif
