#ifndef LAMVEX_CORE_FILL_CONNECTALONGBOUNDARY_HPP
#define LAMVEX_CORE_FILL_CONNECTALONGBOUNDARY_HPP

// Joining infill lines whose ends lie on the region boundary: neighbouring
// ends are joined by the boundary piece between them when it is short enough,
// and ends that stay open get a short anchor along the boundary.

#include <cstddef>
#include <limits>
#include <vector>

#include "core/fill/Fill.hpp"
#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/geometry/Polyline.hpp"

namespace Lamvex {

constexpr size_t boundary_hit_none = std::numeric_limits<size_t>::max();

// A line end on a boundary contour.
struct BoundaryHit
{
    size_t contour_index = boundary_hit_none; // none: the end touches no contour
    size_t vertex_index = boundary_hit_none;  // its point in the graph's contour
    double param = 0.;                        // arc length of that point
    BoundaryHit *prev = nullptr;              // neighbouring hits of the contour, circular
    BoundaryHit *next = nullptr;
    double free_back = std::numeric_limits<double>::max(); // free boundary before the hit
    double free_fwd = std::numeric_limits<double>::max();  // free boundary after the hit
    bool consumed = false;
    bool back_trimmed = false;
    bool fwd_trimmed = false;

    bool attached() const { return contour_index != boundary_hit_none; }
    void take_back()
    {
        free_back = 0.;
        back_trimmed = true;
        consumed = true;
    }
    void take_fwd()
    {
        free_fwd = 0.;
        fwd_trimmed = true;
        consumed = true;
    }
    void shorten_back(double d)
    {
        if (d < free_back) {
            free_back = d;
            back_trimmed = true;
        }
    }
    void shorten_fwd(double d)
    {
        if (d < free_fwd) {
            free_fwd = d;
            fwd_trimmed = true;
        }
    }
};

// The boundary contours with the line ends inserted as vertices.
struct BoundaryHitGraph
{
    std::vector<Points> contours;
    std::vector<std::vector<double>> params; // n + 1 arc lengths per contour, the last = its length
    std::vector<BoundaryHit> hits;           // 2i: first point of line i, 2i + 1: its last point

    BoundaryHitGraph() = default;
    BoundaryHitGraph(const BoundaryHitGraph &) = delete; // hits point into their own list
    BoundaryHitGraph &operator=(const BoundaryHitGraph &) = delete;
    BoundaryHitGraph(BoundaryHitGraph &&) = default;
    BoundaryHitGraph &operator=(BoundaryHitGraph &&) = default;
};

// @pre every line has at least two points; spacing (mm) > 0
BoundaryHitGraph build_hit_graph(const Polylines &lines, const std::vector<const Polygon *> &boundary,
                                 const BoundingBox &box, double spacing);

void walk_fwd_full(Polyline &pl, const Points &contour, size_t from, size_t to);
void walk_back_full(Polyline &pl, const Points &contour, size_t from, size_t to);
double walk_fwd_limited(Polyline &pl, const Points &contour, const std::vector<double> &params, size_t from, size_t to,
                        double length);
double walk_back_limited(Polyline &pl, const Points &contour, const std::vector<double> &params, size_t from, size_t to,
                         double length);
// pl1 ends at a's contour point, pl2 starts at b's; b is a.next (a.prev when backward).
void join_along_contour(Polyline &pl1, const Polyline &pl2, const Points &contour, BoundaryHit &a, BoundaryHit &b,
                        bool backward);
void add_anchor(Polyline &pl, const Points &contour, const std::vector<double> &params, BoundaryHit &a, BoundaryHit &b,
                bool backward, double max_length, double half_width);

// The distance range [d_in, d_out] along the edge e0-e1 (measured from e0)
// that lies within r of the segment a-b; false when there is none.
bool segment_near_segment_interval(const Point &e0, const Point &e1, const Point &a, const Point &b, double r,
                                   double &d_in, double &d_out);

// Joins support-base lines along the boundary, in a frame where every line is
// vertical and runs up from its first point. Lines are linked across boundary
// stretches in a fixed order of preference (vertical continuations, tall arcs,
// line order, own partner, the rest); lines meeting a near-vertical stretch are
// lengthened along it; contours no line reaches, band pieces beside trimmed
// stretches and tall free arcs are output as polylines of their own. Order of
// `out`: untouched contours, band pieces, free arcs, then the linked lines.
// @pre spacing (mm) > 0 and params.density > 0 (else the lines are only moved to out)
void connect_support_base_lines(Polylines &&lines, const std::vector<const Polygon *> &boundary, const BoundingBox &box,
                                Polylines &out, double spacing, const FillParams &params);
void connect_support_base_lines(Polylines &&lines, const Polygons &boundary, const BoundingBox &box, Polylines &out,
                                double spacing, const FillParams &params);

// The lines are consumed; the connected polylines are appended to out.
// @pre spacing (mm) > 0 (a spacing <= 0 only moves the lines to out)
void connect_lines_along_boundary(Polylines &&lines, const std::vector<const Polygon *> &boundary,
                                  const BoundingBox &box, Polylines &out, double spacing, const FillParams &params);
void connect_lines_along_boundary(Polylines &&lines, const Polygons &boundary, const BoundingBox &box, Polylines &out,
                                  double spacing, const FillParams &params);
void connect_lines_along_boundary(Polylines &&lines, const ExPolygon &boundary, Polylines &out, double spacing,
                                  const FillParams &params);

} // namespace Lamvex

#endif
