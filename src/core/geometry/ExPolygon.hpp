#ifndef LAMVEX_CORE_GEOMETRY_EXPOLYGON_HPP
#define LAMVEX_CORE_GEOMETRY_EXPOLYGON_HPP

#include <utility>
#include <vector>

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Line.hpp"
#include "core/geometry/Point.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/geometry/Polyline.hpp"

namespace Lamvex {

class ExPolygon;
using ExPolygons = std::vector<ExPolygon>;

// A region: a counter-clockwise contour and clockwise holes inside it.
class ExPolygon
{
public:
    Polygon  contour;
    Polygons holes;

    ExPolygon() = default;
    ExPolygon(const ExPolygon &) = default;
    ExPolygon(ExPolygon &&) noexcept = default;
    ExPolygon &operator=(const ExPolygon &other)
    {
        if (this != &other) {
            contour.points = other.contour.points;
            holes = other.holes;
        }
        return *this;
    }
    ExPolygon &operator=(ExPolygon &&) noexcept = default;
    explicit ExPolygon(const Polygon &c) : contour(c) {}
    explicit ExPolygon(Polygon &&c) : contour(std::move(c)) {}
    explicit ExPolygon(const Points &c) : contour(c) {}
    explicit ExPolygon(Points &&c) : contour(std::move(c)) {}
    ExPolygon(const Polygon &c, const Polygon &hole) : contour(c), holes{hole} {}
    ExPolygon(std::initializer_list<Point> c) : contour(c) {}

    bool empty() const { return contour.points.empty(); }
    void clear()
    {
        contour.points.clear();
        holes.clear();
    }

    // Contour area plus the signed hole areas (clockwise holes subtract).
    double area() const;
    bool contains(const Point &p, bool boundary_result = false) const;
    bool has_boundary_point(const Point &p, double tolerance) const;
    Point point_projection(const Point &p) const;
    bool is_valid() const;
    bool has_duplicate_points() const;
    Lines lines() const;
    BoundingBox bounding_box() const { return contour.bounding_box(); }
    size_t num_contours() const { return holes.size() + 1; }

    void rotate(double angle);
    void rotate(double angle, const Point &center);
    void scale(double factor);
    void scale(double factor_x, double factor_y);
    void translate(const Point &v);
    void translate(coord_t x, coord_t y) { translate(Point(x, y)); }
    void mirror_x(coord_t axis_x);

    // Simplification.
    void douglas_peucker(double tolerance);
    bool remove_collinear_points();

    friend bool operator==(const ExPolygon &a, const ExPolygon &b);
    friend bool operator!=(const ExPolygon &a, const ExPolygon &b) { return !(a == b); }

    static Point point_projection(const ExPolygons &regions, const Point &p);
};

// Contour, then holes, each closed by repeating its first point.
Polylines to_polylines(const ExPolygon &expolygon);
Polylines to_polylines(const ExPolygons &expolygons);
// All segments: per region its contour, then each hole, closing pairs included.
Lines to_lines(const ExPolygon &expolygon);
Lines to_lines(const ExPolygons &expolygons);
// Contours and holes as one polygon list.
Polygons to_polygons(const ExPolygon &expolygon);
Polygons to_polygons(const ExPolygons &expolygons);
Polygons to_polygons(ExPolygons &&expolygons);
Points to_points(const ExPolygons &expolygons);
size_t count_points(const ExPolygons &expolygons);

bool has_duplicate_points(const ExPolygon &expolygon);
bool has_duplicate_points(const ExPolygons &expolygons);

BoundingBox bounding_box_of(const ExPolygon &expolygon);
BoundingBox bounding_box_of(const ExPolygons &expolygons);
BoundingBox rotated_bounding_box(const ExPolygon &expolygon, double angle);
BoundingBox rotated_bounding_box(const ExPolygons &expolygons, double angle);
BoundingBoxes bounding_boxes_of(const ExPolygons &expolygons);

// List clean-up.
bool remove_duplicate_points(ExPolygons &expolygons);
bool remove_small_regions(ExPolygons &expolygons, double min_area);
void keep_largest_region(ExPolygons &expolygons);
void move_append(ExPolygons &dst, ExPolygons &&src);
inline void move_append(ExPolygons &dst, ExPolygons &src) { move_append(dst, std::move(src)); }

double total_area(const ExPolygons &expolygons);

} // namespace Lamvex

#endif
