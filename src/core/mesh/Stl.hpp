#ifndef LAMVEX_CORE_MESH_STL_HPP
#define LAMVEX_CORE_MESH_STL_HPP

// The STL module: the facet-list form of a mesh (every facet carries its own
// corners), reading and writing STL files, the repair passes that link facets
// across shared edges, and the conversion into an indexed mesh.
//
// Functions never throw (except on memory exhaustion, and a CanceledException
// or RepairCanceledException thrown by a progress callable, which passes
// through); they report failure by their result and a log line. Every file read is treated as hostile: sizes
// and counts are checked before use, and a failed load leaves a message in
// the record's `error`.

#include "core/mesh/IndexedTriangleSet.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace Lamvex {

struct stl_face
{
    Vector3f                normal{0.f, 0.f, 0.f};
    std::array<Vector3f, 3> vertices{Vector3f(0.f, 0.f, 0.f), Vector3f(0.f, 0.f, 0.f), Vector3f(0.f, 0.f, 0.f)};
    std::array<uint8_t, 2>  attribute_bytes{0, 0};

    bool operator==(const stl_face &rhs) const
    {
        return normal == rhs.normal && vertices == rhs.vertices && attribute_bytes == rhs.attribute_bytes;
    }
};

// Neighbourhood of one facet. far_corner[j]: corner of the neighbour across
// edge j that is not on that edge, plus 3 when the neighbour runs the shared
// edge in the same direction (the two facets are oriented against each other).
struct stl_face_links
{
    std::array<int32_t, 3> neighbor{-1, -1, -1};
    std::array<int8_t, 3>  far_corner{-1, -1, -1};

    int link_count() const { return (neighbor[0] != -1) + (neighbor[1] != -1) + (neighbor[2] != -1); }
};

enum class stl_encoding : uint8_t { from_binary = 0, from_ascii = 1, from_memory = 2 };

struct stl_mesh_stats
{
    std::vector<char> header;
    stl_encoding      encoding = stl_encoding::from_binary;
    uint32_t          facet_count = 0;
    Vector3f          max_corner{0.f, 0.f, 0.f};
    Vector3f          min_corner{0.f, 0.f, 0.f};
    Vector3f          size{0.f, 0.f, 0.f};
    float             diagonal_length = 0.f;
    float             min_edge_extent = 0.f;
    float             volume = -1.f;
    int32_t           linked_edge_sides = 0;
    int32_t           faces_linked_1 = 0;
    int32_t           faces_linked_2 = 0;
    int32_t           faces_linked_3 = 0;
    int32_t           faces_open_1 = 0;
    int32_t           faces_open_2 = 0;
    int32_t           faces_open_3 = 0;
    int32_t           initial_facet_count = 0;
    int32_t           edges_fixed = 0;
    int32_t           degenerate_facets = 0;
    int32_t           facets_removed = 0;
    int32_t           facets_added = 0;
    int32_t           facets_reversed = 0;
    int32_t           backwards_edges = 0;
    int32_t           normals_fixed = 0;
    int32_t           number_of_parts = 0;
    // Facets dropped while reading because a corner coordinate was not finite
    // (NaN or infinite). They are also counted in facets_removed.
    int32_t           nonfinite_facets = 0;
    // Facets dropped by the exact linking because they repeat an earlier
    // facet corner for corner. Also counted in facets_removed.
    int32_t duplicate_facets = 0;
};

struct stl_mesh_record
{
    std::vector<stl_face>       facets;
    std::vector<stl_face_links> links;
    stl_mesh_stats              stats;
    // Why the last load failed; empty after a successful load.
    std::string                 error;

    void clear()
    {
        facets.clear();
        links.clear();
        stats = stl_mesh_stats();
        error.clear();
    }
};

// Progress and cancel: (current facet, facet total, cancel flag to set, tag
// word 1, tag word 2). An empty callable is allowed.
using stl_read_progress_fn = std::function<void(int, int, bool &, std::string &, std::string &)>;

// ---- reading -----------------------------------------------------------------
// Reads a binary or ASCII STL file. header_length below 80 is taken as 80.
bool stl_load_file(stl_mesh_record &rec, const std::string &path,
                   const stl_read_progress_fn &progress = {}, int header_length = 80);
// The 80-byte header of a binary file: the label sanitised, never beginning
// with "solid" (other readers would take the file for ASCII).
std::array<char, 80> stl_binary_header(const std::string &label);

// The same from a memory buffer (the fuzz target and tests use it); `name`
// only appears in messages.
bool stl_load_buffer(stl_mesh_record &rec, const void *data, size_t size, const std::string &name = "<memory>",
                     const stl_read_progress_fn &progress = {}, int header_length = 80);

// The two tag words taken from an ASCII file's solid line ("... QZ 1.0 a b").
// One pair for the whole program; access is serialised.
std::pair<std::string, std::string> stl_tag_words();

void stl_prepare_lists(stl_mesh_record &rec);
void stl_grow_lists(stl_mesh_record &rec);
void stl_update_bounds(stl_mesh_record &rec, const stl_face &facet, bool &first);

// ---- writing (temporary file + rename; false on any failure) ---------------
bool stl_write_ascii(const stl_mesh_record &rec, const std::string &path, const std::string &label);
bool stl_write_binary(const stl_mesh_record &rec, const std::string &path, const std::string &label);
bool stl_write_dxf_faces(const stl_mesh_record &rec, const std::string &path, const std::string &label);
bool stl_write_quad_object(const stl_mesh_record &rec, const std::string &path);
bool stl_print_neighbors(const stl_mesh_record &rec, const std::string &path);
bool stl_write_obj(const indexed_triangle_set &its, const std::string &path);
bool stl_write_off(const indexed_triangle_set &its, const std::string &path);
bool stl_write_vrml(const indexed_triangle_set &its, const std::string &path);

void stl_print_facet(const stl_mesh_record &rec, const char *label, int facet);
void stl_print_links(const stl_mesh_record &rec, int facet);
void stl_print_vertex(const stl_mesh_record &rec, int facet, int corner);

// ---- repair: linking and removing facets -----------------------------------
// How a linking pass finds the waiting open edge that matches the next one.
// Both give the same links; the linear scan compares every pair (quadratic)
// and serves tests as the plain reference.
enum class stl_edge_search : uint8_t { hashed, linear_scan };
// Drops degenerate facets (two equal corners) and exact duplicates of earlier
// facets, counting both in facets_removed, then links facets whose edges have
// exactly equal end points; each edge takes the first waiting edge, in facet
// and edge order, with the same end points on another facet.
void stl_link_exact(stl_mesh_record &rec, stl_edge_search search = stl_edge_search::hashed);
// Links still open edges whose end points fall into the same cells of a grid
// of `tolerance` (mm) and moves the corners together; a tolerance of 0
// links nothing.
void stl_link_nearby(stl_mesh_record &rec, float tolerance, stl_edge_search search = stl_edge_search::hashed);
void stl_drop_unlinked(stl_mesh_record &rec);
void stl_collapse_degenerate(stl_mesh_record &rec, int facet);
void remove_facet(stl_mesh_record &rec, int facet);
void stl_close_holes(stl_mesh_record &rec);
void stl_append_facet(stl_mesh_record &rec, const stl_face &facet);
void stl_move_shared_vertex(stl_mesh_record &rec, int facet, int code, const Vector3f &position);

// ---- repair: orientation, normals, volume ----------------------------------
// Makes neighbouring facets agree, shell by shell (shells meet at most along
// edges of more than two facets, which the walk never crosses), then turns a
// shell inside out when its own signed volume is negative.
void     stl_orient_facets(stl_mesh_record &rec);
// Drops the links across edges shared by more than two facets, so that
// orientation and shared vertices never pass from one shell to another.
void stl_unlink_nonmanifold_edges(stl_mesh_record &rec);
void     stl_refresh_normals(stl_mesh_record &rec);
bool     stl_normal_state(stl_mesh_record &rec, int facet, bool fix);
void     stl_check_links(stl_mesh_record &rec);
void     stl_flip_facet(stl_mesh_record &rec, int facet);
void     stl_flip_all(stl_mesh_record &rec);
float    stl_facet_area(const stl_face &facet);
void     stl_compute_volume(stl_mesh_record &rec);
Vector3f stl_unit_vector(const Vector3f &v);
Vector3f stl_computed_normal(const stl_face &facet);
void     stl_to_indexed(const stl_mesh_record &rec, indexed_triangle_set &its);

void stl_repair_all(stl_mesh_record &rec, bool fixall, bool exact, bool tolerance_given, float tolerance,
                    bool increment_given, float increment, bool nearby, int iterations, bool remove_unconnected,
                    bool fill_holes, bool normal_directions, bool normal_values, bool reverse_all, bool verbose);
void stl_print_report(const stl_mesh_record &rec, std::ostream &out, const std::string &input_file);

// ---- transformations of a record and axis rotations of an indexed mesh -----
void stl_rotate_about_x(stl_mesh_record &rec, float angle_deg);
void stl_rotate_about_y(stl_mesh_record &rec, float angle_deg);
void stl_rotate_about_z(stl_mesh_record &rec, float angle_deg);
void its_rotate_about_x(indexed_triangle_set &its, float angle_deg);
void its_rotate_about_y(indexed_triangle_set &its, float angle_deg);
void its_rotate_about_z(indexed_triangle_set &its, float angle_deg);
void stl_scale_axes(stl_mesh_record &rec, float fx, float fy, float fz);
void stl_move_to(stl_mesh_record &rec, float x, float y, float z);
void stl_move_by(stl_mesh_record &rec, float dx, float dy, float dz);
void stl_mirror_across_xy(stl_mesh_record &rec);
void stl_mirror_across_xz(stl_mesh_record &rec);
void stl_mirror_across_yz(stl_mesh_record &rec);
void stl_recompute_normals(stl_mesh_record &rec);
void stl_refresh_bounds(stl_mesh_record &rec);

} // namespace Lamvex

#endif
