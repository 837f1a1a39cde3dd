#ifndef LAMVEX_CORE_MESH_BUILDVOLUME_HPP
#define LAMVEX_CORE_MESH_BUILDVOLUME_HPP

// The printable space of a printer: the bed outline extruded up to the
// printable height, classified once (rectangle, circle, convex, custom) and
// then asked whether meshes, boxes and vertex lists fit.

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/ConvexHull.hpp"
#include "core/geometry/Eigen.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"

#include <string>
#include <utility>
#include <vector>

namespace Lamvex {

struct Circle2d
{
    Vector2d center{0., 0.};
    double   radius = 0.;
};

class BuildVolume
{
public:
    enum class Type : uint8_t { Invalid = 0, Rectangle = 1, Circle = 2, Convex = 3, Custom = 4 };
    enum class FitState : int8_t { Inside = 0, Crossing = 1, Outside = 2, BelowBed = 3 };

    static constexpr double SceneTolerance = 0.0001;
    static constexpr double BedTolerance   = 0.00030000000000000003;

    BuildVolume() = default;
    BuildVolume(const std::vector<Vector2d> &printable_area, double printable_height);

    static std::string type_text(Type type);

    Type                         type() const { return m_type; }
    const std::vector<Vector2d> &printable_area() const { return m_printable_area; }
    double                       printable_height() const { return m_printable_height; }
    const Polygon               &polygon() const { return m_polygon; }
    const Polygon               &hull() const { return m_hull; }
    const BoundingBox           &bounding_box() const { return m_bounding_box; }
    const BoundingBox3d         &volume_box() const { return m_volume_box; }
    const Circle2d              &circle() const { return m_circle; }
    double                       area() const { return m_area; }
    // The grown hull (mm) split into its lower and upper chains.
    const Geometry::ConvexOutlineChains &scene_chains() const { return m_scene_chains; }
    const Geometry::ConvexOutlineChains &bed_chains() const { return m_bed_chains; }

    FitState mesh_fit_state(const indexed_triangle_set &its, const Affine3f &trafo, bool below_bed_possible,
                            bool open_bottom) const;
    FitState box_fit_state(const BoundingBox3d &box, bool open_bottom) const;
    // Six floats per vertex: normal x, y, z, then position x, y, z.
    bool vertex_buffer_inside(const std::vector<float> &normals_and_positions, const BoundingBox3f &box,
                              bool open_bottom) const;

private:
    std::vector<Vector2d> m_printable_area;
    double                m_printable_height = 0.;
    Type                  m_type             = Type::Invalid;
    Polygon               m_polygon;
    BoundingBox           m_bounding_box;
    BoundingBox3d         m_volume_box;
    double                m_area = 0.;
    Polygon               m_hull;
    Geometry::ConvexOutlineChains m_scene_chains;
    Geometry::ConvexOutlineChains m_bed_chains;
    Circle2d              m_circle;
};

// ---- planar point and circle helpers -----------------------------------------------

Vector2d circle_through_points(const Vector2d &a, const Vector2d &b, const Vector2d &c, double tolerance);
// Centre and squared radius of a circle enclosing every point, its radius
// grown by the tolerance (scaled units). An empty list gives ((0, 0), 0).
std::pair<Vector2d, double> enclosing_circle(const Points &points, double tolerance);
std::pair<Vector2d, double> enclosing_circle_radius(const Points &points, double tolerance);
std::pair<Vector2d, double> grow_circle(const Vector2d &center, double squared_radius, double tolerance);
BoundingBox2d bounding_box_of(const std::vector<Vector2d> &points);
Points        repeated_points(Points &&points);
int           determinant_sign(int64_t a, int64_t b, int64_t c, int64_t d);
int           cross_sign(const Point &p, const Point &q);
// Geometry::turn_sign under the name the build-volume code uses.
int           orientation_sign(const Point &a, const Point &b, const Point &c);
std::vector<Vector3f> transformed_points(const std::vector<Vector3f> &points, const Affine3f &t);

} // namespace Lamvex

#endif
