#ifndef LAMVEX_CORE_MESH_TRIANGLEMESH_HPP
#define LAMVEX_CORE_MESH_TRIANGLEMESH_HPP

// TriangleMesh: an indexed mesh with its statistics (facet count, box,
// volume, parts, open edges, repair counters), plus the operations on
// indexed meshes: statistics, clean-up, writing, transforms, primitives and
// hulls.

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Eigen.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"
#include "core/mesh/Stl.hpp"

#include <string>
#include <vector>

namespace Lamvex {

// Counts of the repairs done to a mesh when it was imported.
struct RepairCounters
{
    int32_t edges_fixed       = 0;
    int32_t degenerate_facets = 0;
    int32_t facets_removed    = 0;
    int32_t facets_reversed   = 0;
    int32_t backwards_edges   = 0;

    bool operator==(const RepairCounters &r) const
    {
        return edges_fixed == r.edges_fixed && degenerate_facets == r.degenerate_facets &&
               facets_removed == r.facets_removed && facets_reversed == r.facets_reversed &&
               backwards_edges == r.backwards_edges;
    }
    // Total of the repairs done.
    int32_t total() const { return edges_fixed + degenerate_facets + facets_removed + facets_reversed + backwards_edges; }
};

struct MeshStatistics
{
    uint32_t       number_of_facets = 0;
    Vector3f       max{0.f, 0.f, 0.f};
    Vector3f       min{0.f, 0.f, 0.f};
    Vector3f       size{0.f, 0.f, 0.f};
    float          volume          = -1.f; // -1: not computed
    int32_t        number_of_parts = 0;
    int32_t        open_edges      = 0;
    RepairCounters repair_counters;

    MeshStatistics merge(const MeshStatistics &other) const;
    bool           manifold() const { return open_edges == 0; }
};

class TriangleMesh
{
public:
    indexed_triangle_set its;
    MeshStatistics       stats;
    Vector3d             center_offset{0., 0., 0.};

    TriangleMesh() = default;
    TriangleMesh(indexed_triangle_set &&mesh, const RepairCounters &counters);
    explicit TriangleMesh(const indexed_triangle_set &mesh);
    explicit TriangleMesh(indexed_triangle_set &&mesh) : TriangleMesh(std::move(mesh), RepairCounters()) {}
    TriangleMesh(const std::vector<Vector3f> &vertices, const std::vector<Vector3i> &faces);
    TriangleMesh(std::vector<Vector3f> &&vertices, const std::vector<Vector3i> &faces);
    TriangleMesh(const TriangleMesh &) = default;
    TriangleMesh(TriangleMesh &&rhs) noexcept
        : its(std::move(rhs.its)), stats(rhs.stats), center_offset(rhs.center_offset)
    {}
    TriangleMesh &operator=(const TriangleMesh &) = default;
    TriangleMesh &operator=(TriangleMesh &&rhs) noexcept
    {
        its = std::move(rhs.its);
        stats = rhs.stats;
        center_offset = rhs.center_offset;
        return *this;
    }

    // ---- import -------------------------------------------------------------
    // Reads an STL file (repairing it when asked). False, mesh unchanged, when
    // the file cannot be read; `error` (when given) then holds the reason.
    bool read_stl(const std::string &path, bool repair = true, const stl_read_progress_fn &progress = {},
                  int header_length = 80, std::string *error = nullptr);
    // The import repair sequence; nothing on a record without facets.
    static void repair(stl_mesh_record &rec);
    // Converts a record (repaired first when asked) into this mesh; the
    // repair counts of the record become the mesh's repair counters.
    bool from_stl(stl_mesh_record &rec, bool repair = true);

    // ---- queries --------------------------------------------------------------
    float         volume();
    BoundingBox3d bounding_box() const;
    BoundingBox3d transformed_bounding_box(const Affine3d &t) const;
    BoundingBox3d transformed_bounding_box(const Affine3d &t, double world_min_z) const;
    size_t        memsize() const { return 152 + 28 * its.indices.size() + 12 * its.vertices.size(); }
    size_t        facets_count() const { return its.indices.size(); }
    bool          empty() const { return its.indices.empty(); }
    bool          is_splittable() const;
    size_t        number_of_patches() const;

    // ---- editing ------------------------------------------------------------------
    void                      merge(const TriangleMesh &other);
    void                      flip_triangles();
    std::vector<TriangleMesh> split() const;

    // ---- transformations (statistics kept in step) -----------------------------
    void translate(const Vector3f &d);
    void translate(float x, float y, float z) { translate(Vector3f(x, y, z)); }
    void align_to_origin();
    void scale(const Vector3f &f);
    void scale(float f);
    void mirror(int axis);
    void mirror_x() { mirror(0); }
    void mirror_y() { mirror(1); }
    void mirror_z() { mirror(2); }
    void rotate(float angle, const Vector3d &axis);
    void rotate(float angle, int axis);
    void rotate_x(float angle) { rotate(angle, 0); }
    void rotate_y(float angle) { rotate(angle, 1); }
    void rotate_z(float angle) { rotate(angle, 2); }
    void rotate(double angle, const Point &center);
    void transform(const Matrix3d &m, bool fix_left_handed = false);
    void transform(const Affine3d &t, bool fix_left_handed = false);

    // ---- hulls and outlines ---------------------------------------------------------
    TriangleMesh convex_hull_3d() const;
    // Counter-clockwise hull of the vertices projected onto XY, scaled units.
    Polygon      convex_hull() const;
    // The outline seen from above, as regions (non-zero rule).
    ExPolygons   horizontal_projection() const;
};

// ---- statistics -------------------------------------------------------------------
void     update_statistics(const indexed_triangle_set &its, MeshStatistics &stats);
void     update_box_statistics(const indexed_triangle_set &its, MeshStatistics &stats);
// Signed volume, summed in double precision.
float    its_volume(const indexed_triangle_set &its);
Vector3f triangle_normal(const Vector3f &p0, const Vector3f &p1, const Vector3f &p2);
std::vector<Vector3f> its_face_normals(const indexed_triangle_set &its);
float    its_average_edge_length(const indexed_triangle_set &its);
BoundingBox3d its_bounding_box(const indexed_triangle_set &its);

// ---- editing ------------------------------------------------------------------------
void its_merge(indexed_triangle_set &a, const indexed_triangle_set &b);
void its_merge(indexed_triangle_set &a, const std::vector<Vector3f> &triangles);
void its_merge(indexed_triangle_set &a, const std::vector<Vector3d> &triangles);
// Swaps the second and third index of every face.
void its_flip_triangles(indexed_triangle_set &its);
// Swaps the first and second index of every face.
void its_flip_triangles_first_second(indexed_triangle_set &its);

// ---- clean-up ---------------------------------------------------------------------------
int  its_merge_vertices(indexed_triangle_set &its, bool shrink_to_fit = true);
int  its_compactify_vertices(indexed_triangle_set &its, bool shrink_to_fit = true);
int  its_remove_degenerate_faces(indexed_triangle_set &its, bool shrink_to_fit = true);
void its_shrink_to_fit(indexed_triangle_set &its);
// Drops faces whose indices fall outside the vertex list; returns how many.
int  its_remove_invalid_faces(indexed_triangle_set &its);

// ---- writing ------------------------------------------------------------------------------------
// Every writer takes the mesh first and the file second. Files are written
// through a temporary file renamed into place (mode 0666 less the umask); a
// failure is logged once and answered with false, leaving no file behind.
// @pre every face index lies in [0, vertices.size()) (else nothing is written, false).
bool its_write_stl_ascii(const std::vector<Vector3i> &indices, const std::vector<Vector3f> &vertices,
                         const std::string &file, const std::string &label);
bool its_write_stl_binary(const std::vector<Vector3i> &indices, const std::vector<Vector3f> &vertices,
                          const std::string &file, const std::string &label);
bool its_write_stl_ascii(const indexed_triangle_set &its, const std::string &file);
bool its_write_stl_binary(const indexed_triangle_set &its, const std::string &file);
bool its_write_obj(const indexed_triangle_set &its, const std::string &file);
bool its_write_obj_facet(const indexed_triangle_set &its, const std::string &file, size_t facet_index);
bool its_write_obj_faces(const indexed_triangle_set &its, const std::string &file, const std::vector<size_t> &faces);
// A mesh as STL, binary or ASCII, with an empty label.
bool store_stl(const TriangleMesh &mesh, const std::string &path, bool binary);

// ---- vertex transforms and outlines above a height --------------------------------
void its_transform(indexed_triangle_set &its, const Matrix3d &m, bool fix_left_handed = false);
void its_transform(indexed_triangle_set &its, const Affine3d &t, bool fix_left_handed = false);
void its_points_above_height(const indexed_triangle_set &its, const Matrix3f &m, float z, Points &out);
void its_points_above_height(const indexed_triangle_set &its, const Affine3f &t, float z, Points &out);
Polygon its_hull_above_height(const indexed_triangle_set &its, const Matrix3f &m, float z);
Polygon its_hull_above_height(const indexed_triangle_set &its, const Affine3f &t, float z);

// ---- primitives (closed, outward-facing) -----------------------------------------------
// Makers taking an angular step reject a step that is not a positive finite
// number, and lengths that are not finite, with InvalidArgument.
indexed_triangle_set its_make_cube(double x, double y, double z);
indexed_triangle_set its_make_wedge(float x, float y, float z);
indexed_triangle_set its_make_pyramid(float base, float height);
indexed_triangle_set its_make_cone(double r, double h, double fa = 2. * PI / 360.);
indexed_triangle_set its_make_cylinder(double r, double h, double fa = 2. * PI / 360.);
indexed_triangle_set its_make_frustum(double r, double h, double fa = 2. * PI / 360.);
indexed_triangle_set its_make_bipyramid(double r, double h, int sides);
indexed_triangle_set its_make_sphere(double r, double fa);
indexed_triangle_set its_make_torus(double major_r, double minor_r, double fa);
indexed_triangle_set its_make_snap(double r, double h, float gap_ratio = 0.25f, float bulge_ratio = 0.25f);

// ---- hulls ---------------------------------------------------------------------------------
// Closed outward triangulated hull (Qhull); empty on empty or degenerate input.
indexed_triangle_set its_convex_hull(const std::vector<Vector3f> &points);

} // namespace Lamvex

#endif
