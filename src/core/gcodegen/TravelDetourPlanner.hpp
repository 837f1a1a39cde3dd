#ifndef LAMVEX_CORE_GCODEGEN_TRAVELDETOURPLANNER_HPP
#define LAMVEX_CORE_GCODEGEN_TRAVELDETOURPLANNER_HPP

// Travels that avoid crossing walls. A travel that would cross the walls of a
// layer is rerouted along the travel area: the layer's slices pulled in from
// the walls (object coordinates), or the holes of all objects grown a little
// (plate coordinates, for the brim and travels between objects). Where the
// straight line enters a boundary polygon the path follows that polygon, the
// shorter way round, to where the line leaves it for the last time; then
// every point a straight segment can skip without crossing a boundary edge is
// dropped. Travels that stay inside one island of the layer are left
// straight without building any area.
//
// All geometry is in scaled integer coordinates.

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/ContourGrid.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Point.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/geometry/Polyline.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Lamvex {

class Layer;
class PrintObject;

// Boundary points of a detour lie this far inside the travel area (mm); boxes are grown by it too.
constexpr double travel_boundary_inset_mm = 0.0001;
// Cell size of the grids over islands and travel boundaries (mm).
constexpr double travel_grid_cell_mm = 1.;

// The cell of a travel grid over `box`: `cell`, grown where the box would need too many cells.
// @pre cell > 0
coord_t travel_grid_cell(const BoundingBox &box, coord_t cell);
// A contour grid over `polygons` with travel cells of `cell` laid from `box`. @pre cell > 0; the polygons
// outlive the grid's use
Geometry::ContourGrid travel_contour_grid(const Polygons &polygons, const BoundingBox &box, coord_t cell);

// Whether segment s1-s2 meets edge e1-e2: crossings and collinear overlaps count, a touch at the end of only
// one of them does not.
bool segments_meet(const Point &s1, const Point &s2, const Point &e1, const Point &e2);

// A point where a travel segment meets a boundary polygon.
struct BoundaryCrossing
{
    size_t boundary_index = 0;
    size_t segment_index = 0;
    Point point;
    float position = 0.f; // arc length along the polygon from vertex 0
    bool pinned = false;  // survives the simplification of the detour
};

// One point of a planned detour; boundary_index -1 for the travel's own start and end.
struct DetourPoint
{
    Point point;
    int32_t boundary_index = -1;
    bool pinned = false;
};

// The nearest point of one boundary segment to a query point.
struct BoundaryFoot
{
    size_t boundary_index = 0;
    size_t segment_index = 0;
    Point point;
};

// The indexed boundary polygons of a travel area. Contours are counter-clockwise and holes clockwise: the
// left side of every edge is where travel is allowed.
class TravelBoundary
{
public:
    TravelBoundary() = default;
    // The grid points into the boundary's own polygons: a copy would point into the original.
    TravelBoundary(const TravelBoundary &) = delete;
    TravelBoundary &operator=(const TravelBoundary &) = delete;

    const Polygons &polygons() const { return m_polygons; }
    bool empty() const { return m_polygons.empty(); }
    // Empties the polygons; an empty boundary is rebuilt before use.
    void reset();
    // Indexes `polygons` (empty ones are dropped) over a box that holds them and the travel ends, grown by its
    // own half diagonal so that nearby travels reuse it.
    void build(const Polygons &polygons, const Points &travel_ends);
    // Whether `p` lies in the box of the boundary (bounds included).
    bool contains(const Point &p) const;
    // A path from start to end that crosses no boundary polygon (or the straight one when none is found);
    // `spacing` (scaled) sets the radii within which the ends snap to the boundary. @pre !empty()
    Polyline find_detour(const Point &start, const Point &end, float spacing) const;

    BoundingBox2d box;
    bool box_defined = false;
    // Per polygon: 0, the running sum of edge lengths up to each vertex, then the closed perimeter.
    std::vector<std::vector<float>> edge_positions;
    // Over polygons(); empty polygons are left out of both.
    Geometry::ContourGrid grid;

private:
    Polygons m_polygons;
};

// The detour points of a travel over a boundary (see TravelBoundary::find_detour). @pre !boundary.empty()
std::vector<DetourPoint> find_detour_points(const TravelBoundary &boundary, const Point &start, const Point &end,
                                            float spacing);
// Nearest points of the boundary segments within r of p, nearest first, one per segment.
std::vector<BoundaryFoot> nearest_boundary_feet(const TravelBoundary &boundary, const Point &p, float r);
// Replaces or adds crossings at the boundary points nearest to the travel's ends.
std::vector<BoundaryCrossing> snap_crossings_to_ends(const std::vector<BoundaryCrossing> &crossings,
                                                     const TravelBoundary &boundary, const Point &start,
                                                     const Point &end, float r);
// Whether a walk from entry to exit around a polygon of perimeter L goes the shorter way backward.
bool walk_backward(const BoundaryCrossing &entry, const BoundaryCrossing &exit, const Polygon &polygon, float L);
// The crossing point P on segment j moved 0.0001 mm into the travel area.
Point crossing_offset_point(const Polygon &polygon, size_t j, const Point &p);
// Unit bisector of the left normals of b - a and c - b.
Vector2d bisector_normal(const Point &a, const Point &b, const Point &c);
// Unit normal into the travel area at vertex v.
Vector2d vertex_offset_normal(const Polygon &polygon, size_t v);
// Vertex m, or the first vertex after it that differs from p.
Point next_distinct_vertex(const Polygon &polygon, size_t m, const Point &p);
// Drops every point a straight segment can skip without meeting a boundary edge; pinned points stay.
std::vector<DetourPoint> simplify_detour(const std::vector<DetourPoint> &points, const Geometry::ContourGrid &grid);

// ---- Travel areas ---------------------------------------------------------------------------------------

// Mean nozzle diameter (scaled) of the filaments the layer's object uses (filament 0 without an object).
float mean_nozzle_diameter(const Layer &layer);
// Mean inner-wall spacing (scaled) of the layer's regions with slices; the mean nozzle diameter without any.
float mean_inner_wall_spacing(const Layer &layer);
// The object travel area of a layer (object coordinates): the slices pulled in by up to 1.5 spacing, with
// the layer below for a support layer, without the top surfaces but a margin along their edges.
ExPolygons internal_travel_area(const Layer &layer, float spacing);
// The plate travel area at the layer's height (plate coordinates): the holes of every object's slices, one
// copy per instance, grown by half a wall spacing, as clockwise polygons.
Polygons external_travel_area(const Layer &layer);
// The regions, each pulled in by a per-vertex amount between 0 and x that follows the local width: a detour
// runs along the middle of narrow parts and x away from the walls of wide ones.
ExPolygons inset_by_local_width(const ExPolygons &regions, double x);
// Per vertex of polygon k of the grid: the distance to the nearest wall in front of it, at most u.
std::vector<float> local_widths(const Geometry::ContourGrid &grid, size_t k, const Polygon &polygon,
                                const std::vector<float> &lengths, double x, double u);
// Adds a point at distance a from both ends of every edge longer than 2a and splits the rest into pieces no
// longer than b.
void resample_polygon(Polygon &polygon, double a, double b);
// Whether p lies on the inner side of the polygon at vertex j.
bool inner_side_at_vertex(const Polygon &polygon, size_t j, const Point &p);
// 0, the running edge lengths up to each vertex (float), then the closed perimeter.
std::vector<float> polygon_edge_positions(const Polygon &polygon);

// ---- The planner ----------------------------------------------------------------------------------------

class TravelDetourPlanner
{
public:
    // Resets the planner for an object or support layer and builds its islands. The layer must outlive the
    // planner's use of it (until the next begin_layer or clear_layer).
    void begin_layer(const Layer &layer);
    // No current layer: every travel stays straight.
    void clear_layer();
    const Layer *layer() const { return m_layer; }

    // Whether segment a-b lies inside one island of the current layer.
    bool line_inside_island(const Point &a, const Point &b) const;

    // The path of a travel from `from` to `to` (object coordinates); `origin` (mm) is the placement of the
    // object being printed; `max_detour` the largest extra length (mm, or % of the straight travel; 0 for no
    // limit). The path starts at `from` and ends at `to`; it is straight when no detour is needed or allowed.
    Polyline plan_travel(const Point &from, const Point &to, const Vector2d &origin, const FloatOrPercent &max_detour);

    // Plan in plate coordinates against the plate travel area until cleared (the brim, the skirt).
    void set_plate_mode(bool on) { m_plate_mode = on; }
    // The same for the next planned travel only.
    void set_plate_mode_once(bool on) { m_plate_mode_once = on; }
    bool plate_mode_once() const { return m_plate_mode_once; }
    // Do not plan the next travel.
    void set_skip_next(bool on) { m_skip_next = on; }
    bool skip_next() const { return m_skip_next; }
    // Clears both one-shot flags; the generator calls it after each travel decision.
    void end_travel()
    {
        m_plate_mode_once = false;
        m_skip_next = false;
    }

    const ExPolygons &islands() const { return m_islands; }
    const TravelBoundary &object_boundary() const { return m_object_boundary; }
    const TravelBoundary &plate_boundary() const { return m_plate_boundary; }

private:
    const Layer *m_layer = nullptr;
    bool m_plate_mode = false;
    bool m_plate_mode_once = false;
    bool m_skip_next = false;
    ExPolygons m_islands;
    std::vector<BoundingBox> m_island_boxes;
    // The island grid and the box it answers for (the layer's slices, grown a little).
    Polygons m_island_polygons;
    BoundingBox m_island_box;
    Geometry::ContourGrid m_island_grid;
    TravelBoundary m_object_boundary;
    TravelBoundary m_plate_boundary;
};

} // namespace Lamvex

#endif
