#ifndef LAMVEX_CORE_FILL_FILLADAPTIVE_HPP
#define LAMVEX_CORE_FILL_FILLADAPTIVE_HPP

// The per-object octree of the adaptive cubic and support cubic infill. Its
// cubes stand on one corner (body diagonal vertical) and are subdivided only
// where the object's triangles pass: at every face for adaptive cubic, at
// upward faces and internal overhangs for support cubic. Away from them the
// cubes stay large and the infill sparse.

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Geometry>

#include "core/fill/Fill.hpp"
#include "core/geometry/Eigen.hpp"
#include "core/geometry/Line.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/slicing/Layer.hpp"

namespace Lamvex {

// Separating-axis overlap of a triangle with an axis-aligned box. A triangle
// that only touches a box face, edge or corner does not overlap.
bool triangle_box_overlap(const Vector3d &a, const Vector3d &b, const Vector3d &c, const Vector3d &box_min,
                          const Vector3d &box_max);

namespace FillAdaptive {

// The geometry of the cubes of one tree depth (mm); depth 0 is the smallest.
struct CubeLevel
{
    double edge = 0.;
    double body_diagonal = 0.; // vertical extent of a cube standing on its corner
    double face_diagonal = 0.;
    double line_z_reach = 0.;   // half height of the band in which a cube yields a line
    double line_xy_offset = 0.; // horizontal offset of that line from the centre at mid band
};

// One cube; child i lies on the + side of x, y, z for bits 0, 1, 2 of i.
struct Cube
{
    Vector3d centre;
    std::array<Cube *, 8> children{};
};

// The direction (+1 or -1 per axis) of child i.
Vector3d child_direction(int child);

struct Octree
{
    // @pre levels not empty
    Octree(const Vector3d &centre, std::vector<CubeLevel> levels);
    ~Octree();
    Octree(const Octree &) = delete;
    Octree &operator=(const Octree &) = delete;

    // A new cube with no children; cubes live as long as the tree.
    Cube *new_cube(const Vector3d &centre);
    // Inserts one triangle below `cube`, whose box and depth are given,
    // creating the children it overlaps down to depth 0.
    // @pre depth >= 1
    void insert_triangle(const Vector3d &a, const Vector3d &b, const Vector3d &c, Cube *cube, const Vector3d &box_min,
                         const Vector3d &box_max, int depth);
    size_t cube_count() const { return m_cube_count; }

    Cube *root = nullptr;
    Vector3d origin;
    std::vector<CubeLevel> levels;

private:
    struct Pool;
    std::unique_ptr<Pool> m_pool;
    size_t m_cube_count = 0;
};

// The octrees of one object; either is null when no region needs it.
struct OctreePair
{
    std::unique_ptr<Octree> adaptive;
    std::unique_ptr<Octree> support;
};

// Levels from an edge of twice the line spacing, doubling until the edge
// exceeds the extent (mm); an extent that is not finite or needs more than
// about 16 levels is refused (RuntimeError). @pre line_spacing > 0
std::vector<CubeLevel> make_cube_levels(double max_extent, double line_spacing);

// The turn that stands the octree's cubes on a corner, and its inverse.
Eigen::Quaterniond rotation_to_world();
Eigen::Quaterniond rotation_to_octree();

// The line spacings (mm) of the adaptive and of the support cubic octree of
// an object, 0 where none is needed: the mean width over the mean density
// (thirds, for the three line directions) of the regions that use the pattern
// and have fill surfaces on some layer.
std::pair<double, double> octree_line_spacings(const std::vector<const PrintRegion *> &regions,
                                               const std::vector<std::unique_ptr<Layer>> &layers,
                                               const PrintConfig &print_config);

// Builds the octree of a mesh (mm, placed as printed and turned by
// rotation_to_octree) with the overhang triangles (three points each, same
// frame). The cube centres of the result are in world coordinates.
// @pre line_spacing > 0; mesh has vertices (else InvalidArgument)
std::unique_ptr<Octree> make_octree(const indexed_triangle_set &mesh, const std::vector<Vector3d> &overhang_triangles,
                                    double line_spacing, bool support_only);

// Multiplies the centres of a cube and all its descendants by m.
void rotate_cube_centres(Cube *cube, const Matrix3d &m);

// The straight lines (scaled) of the horizontal plane at z (mm) through the
// octree: each cube that the plane crosses near its centre yields one line in
// each of three directions 120 degrees apart; lines of neighbouring cubes
// that continue each other are joined.
Lines octree_lines(const Octree &octree, double z);

// Ties clipped two-point lines together: lines that continue each other
// merge, short lines running into others are dropped or trimmed, pairs of
// ends meeting the same line on the same side join into one path, and the
// other ends meeting a line get a hook along it. Lengths are scaled; the
// spacing is in mm. Deterministic: the same lines give the same paths.
Polylines connect_lines_with_hooks(Polylines &&lines, const ExPolygon &boundary, double spacing, double hook_length,
                                   double hook_length_max);

// The adaptive cubic lines of one region (scaled) at height z (mm), clipped
// to it, tied together and linked; appended to out.
void fill_region_from_octree(const Octree &octree, double z, double spacing, const FillParams &params,
                             const ExPolygon &region, Polylines &out);

} // namespace FillAdaptive

} // namespace Lamvex

#endif
