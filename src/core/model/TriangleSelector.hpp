#ifndef LAMVEX_CORE_MODEL_TRIANGLESELECTOR_HPP
#define LAMVEX_CORE_MODEL_TRIANGLESELECTOR_HPP

// The paint state of every part of the surface of one mesh (support
// enforcers and blockers, seams, filament colours, fuzzy skin), kept as a
// forest of triangles: one root per mesh facet, each node split into two,
// three or four children along the midpoints of its sides. The mesh is never
// changed. The child layouts and the order of the children are part of the
// stored record (PaintingRecord.hpp): a stored painting rebuilds only when
// children are made exactly as here.
//
// Nodes and vertices live in two index-linked lists with free lists, so
// repeated painting reuses slots; compact() drops freed slots and makes node
// indices held outside stale. A selector is used by one thread at a time.

#include "core/geometry/Eigen.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/PaintingRecord.hpp"

#include <array>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Lamvex {

// Hides the mesh points p with normal . p - offset > 0; an offset of FLT_MAX hides nothing.
struct ClippingPlane
{
    Vector3f normal{0.f, 0.f, 1.f};
    float offset = FLT_MAX;

    bool is_active() const { return offset != FLT_MAX; }
    bool is_point_clipped(const Vector3f &p) const { return this->is_active() && normal.dot(p) - offset > 0.f; }
};

class TriangleSelector
{
public:
    using SerializedData = PaintingData;

    struct Vertex
    {
        Vector3f v{0.f, 0.f, 0.f};
        // Valid nodes naming this vertex; a vertex at 0 is on the free list.
        int32_t ref_count = 0;
    };

    struct Triangle
    {
        Triangle(int a, int b, int c, int source, EnforcerBlockerType st)
            : vertex_ids{a, b, c}, source_facet(source), state(st)
        {}

        // Counter-clockwise as in the mesh. Side s runs from vertex s+1 to s+2.
        std::array<int32_t, 3> vertex_ids;
        int32_t source_facet;
        // The first split_count + 1 are used; a freed node keeps its free-list link in the first.
        std::array<int32_t, 4> children{{-1, -1, -1, -1}};
        int8_t split_count = 0;
        // One split side: that side; two: the side not split; three: 0.
        int8_t pivot_side = 0;
        uint8_t flags = k_valid;
        // Meaningful for leaves only.
        EnforcerBlockerType state;

        static constexpr uint8_t k_fill_selected = 1;
        static constexpr uint8_t k_valid = 2;

        bool valid() const { return (flags & k_valid) != 0; }
        bool is_split() const { return split_count != 0; }
        bool is_fill_selected() const { return (flags & k_fill_selected) != 0; }
        void set_fill_selected(bool on) { flags = uint8_t(on ? flags | k_fill_selected : flags & ~k_fill_selected); }
    };

    // ---- brushes -------------------------------------------------------------------------------
    // Points handed to a brush are in mesh coordinates. With a uniformly
    // scaling transformation the brush works in mesh coordinates (radius
    // divided by the scale); otherwise it moves its centres and every tested
    // vertex to the world. The clipping plane always sees mesh coordinates.
    class Cursor
    {
    public:
        virtual ~Cursor() = default;
        virtual bool ray_hits_triangle(const Vector3f &v0, const Vector3f &v1, const Vector3f &v2) const = 0;
        bool ray_hits_triangle(const Triangle &tr, const std::vector<Vertex> &vertices) const;
        virtual bool contains_point(const Vector3f &point) const = 0;
        // How many of the node's vertices are inside (0..3).
        virtual int count_vertices_inside(const Triangle &tr, const std::vector<Vertex> &vertices) const;
        virtual bool touches_edges(const Triangle &tr, const std::vector<Vertex> &vertices) const = 0;
        virtual bool facet_faces_viewer(int facet, const std::vector<Vector3f> &facet_normals) const = 0;
        virtual bool is_height_range() const { return false; }

        Affine3f trafo;
        Vector3f source;
        bool uniform_scaling = true;
        Affine3f normal_matrix;
        float radius = 0.f;
        float radius_sqr = 0.f;
        Vector3f dir{0.f, 0.f, 0.f};
        ClippingPlane clipping_plane;

    protected:
        Cursor(const Vector3f &source_, float world_radius, const Affine3d &trafo_,
               const ClippingPlane &clipping_plane_);
        // The point in the brush's working space.
        Vector3f working_point(const Vector3f &p) const { return uniform_scaling ? p : Vector3f(trafo * p); }
        std::array<Vector3f, 3> working_vertices(const Triangle &tr, const std::vector<Vertex> &vertices) const;
    };

    class SinglePointCursor : public Cursor
    {
    public:
        bool ray_hits_triangle(const Vector3f &v0, const Vector3f &v1, const Vector3f &v2) const override;
        using Cursor::ray_hits_triangle;

        Vector3f center;

    protected:
        SinglePointCursor(const Vector3f &center_, const Vector3f &source_, float world_radius, const Affine3d &trafo_,
                          const ClippingPlane &clipping_plane_);
    };

    class DoublePointCursor : public Cursor
    {
    public:
        bool ray_hits_triangle(const Vector3f &v0, const Vector3f &v1, const Vector3f &v2) const override;
        using Cursor::ray_hits_triangle;

        Vector3f first_center;
        Vector3f second_center;

    protected:
        DoublePointCursor(const Vector3f &first_center_, const Vector3f &second_center_, const Vector3f &source_,
                          float world_radius, const Affine3d &trafo_, const ClippingPlane &clipping_plane_);
    };

    // A ball.
    class Sphere : public SinglePointCursor
    {
    public:
        Sphere(const Vector3f &center_, const Vector3f &source_, float world_radius, const Affine3d &trafo_,
               const ClippingPlane &clipping_plane_)
            : SinglePointCursor(center_, source_, world_radius, trafo_, clipping_plane_)
        {}
        bool contains_point(const Vector3f &point) const override;
        bool touches_edges(const Triangle &tr, const std::vector<Vertex> &vertices) const override;
        bool facet_faces_viewer(int, const std::vector<Vector3f> &) const override { return true; }
    };

    // A circle seen along the view direction: an infinite cylinder.
    class Circle : public SinglePointCursor
    {
    public:
        Circle(const Vector3f &center_, const Vector3f &source_, float world_radius, const Affine3d &trafo_,
               const ClippingPlane &clipping_plane_)
            : SinglePointCursor(center_, source_, world_radius, trafo_, clipping_plane_)
        {}
        bool contains_point(const Vector3f &point) const override;
        bool touches_edges(const Triangle &tr, const std::vector<Vertex> &vertices) const override;
        bool facet_faces_viewer(int facet, const std::vector<Vector3f> &facet_normals) const override;
    };

    // A horizontal band of world heights (z_bottom, z_bottom + band_height),
    // widened by a small margin; the centre is unused and clipping ignored.
    class HeightRange : public SinglePointCursor
    {
    public:
        HeightRange(const Vector3f &center_, const Vector3f &source_, float world_radius, const Affine3d &trafo_,
                    const ClippingPlane &clipping_plane_)
            : SinglePointCursor(center_, source_, world_radius, trafo_, clipping_plane_)
        {}
        bool ray_hits_triangle(const Vector3f &, const Vector3f &, const Vector3f &) const override { return false; }
        using Cursor::ray_hits_triangle;
        bool contains_point(const Vector3f &point) const override;
        bool touches_edges(const Triangle &tr, const std::vector<Vertex> &vertices) const override;
        bool facet_faces_viewer(int, const std::vector<Vector3f> &) const override { return true; }
        bool is_height_range() const override { return true; }

        float z_bottom = 0.f;
        float band_height = 0.f;
    };

    // A ball swept from first_center to second_center.
    class Capsule3D : public DoublePointCursor
    {
    public:
        Capsule3D(const Vector3f &first_center_, const Vector3f &second_center_, const Vector3f &source_,
                  float world_radius, const Affine3d &trafo_, const ClippingPlane &clipping_plane_)
            : DoublePointCursor(first_center_, second_center_, source_, world_radius, trafo_, clipping_plane_)
        {}
        bool contains_point(const Vector3f &point) const override;
        bool touches_edges(const Triangle &tr, const std::vector<Vertex> &vertices) const override;
        bool facet_faces_viewer(int, const std::vector<Vector3f> &) const override { return true; }
    };

    // A circle swept from first_center to second_center_, seen along the view.
    // An axis without extent across the view covers only the two end circles.
    class Capsule2D : public DoublePointCursor
    {
    public:
        Capsule2D(const Vector3f &first_center_, const Vector3f &second_center_, const Vector3f &source_,
                  float world_radius, const Affine3d &trafo_, const ClippingPlane &clipping_plane_)
            : DoublePointCursor(first_center_, second_center_, source_, world_radius, trafo_, clipping_plane_)
        {}
        bool contains_point(const Vector3f &point) const override;
        bool touches_edges(const Triangle &tr, const std::vector<Vertex> &vertices) const override;
        bool facet_faces_viewer(int facet, const std::vector<Vector3f> &facet_normals) const override;
    };

    // ---- life cycle -------------------------------------------------------------------------------
    // Keeps a reference to `mesh`. @pre the mesh outlives the selector and its face indices are valid.
    explicit TriangleSelector(const TriangleMesh &mesh, float edge_limit = k_default_edge_limit);
    // A temporary mesh would be gone before the selector.
    explicit TriangleSelector(TriangleMesh &&mesh, float edge_limit = k_default_edge_limit) = delete;
    TriangleSelector(const TriangleSelector &) = delete;
    TriangleSelector &operator=(const TriangleSelector &) = delete;

    // Back to the bare mesh: every root an unpainted leaf; the split limit and the brush stay.
    void reset_to_mesh();
    // Sides longer than `length` (mm) are split.
    void set_edge_limit(float length) { m_edge_limit_sqr = length * length; }

    // ---- painting ----------------------------------------------------------------------------------
    // One brush stroke from `facet_start`: paints what the brush touches with
    // `new_state`, splitting leaves at its boundary when allowed. An overhang
    // angle other than 0 (degrees) paints only facets whose world normal
    // points further down than that angle from straight down.
    void paint_with_cursor(int facet_start, std::unique_ptr<Cursor> cursor, EnforcerBlockerType new_state,
                           const Affine3d &trafo, bool allow_splitting, float overhang_angle_deg = 0.f);
    // Paints one root with the current brush. @pre a stroke has set the brush
    bool paint_root_with_cursor(int root, EnforcerBlockerType new_state, bool allow_splitting);
    // The recursive core of a stroke; true when the brush touched the node. @pre a brush is set
    bool paint_node(int node, const Vector3i &neighbors, EnforcerBlockerType new_state, bool allow_splitting);

    // The leaf of `root` holding the mesh point `p`, or -1.
    int leaf_at_point(const Vector3f &p, int root) const;
    // Selects the leaves reachable from the hit leaf without crossing a state
    // change or a clipped leaf; with an angle >= 0 (degrees) only across bends
    // up to it. Without spread only the hit leaf.
    void fill_same_state(const Vector3f &hit, int root, const ClippingPlane &clp, float angle_deg, bool spread,
                         bool force);
    // Selects the leaves of the roots reachable from `root` across bends up
    // to the smart-fill angle (degrees); an overhang angle other than 0 keeps
    // only downward facets as in paint_with_cursor.
    void fill_by_angle(const Vector3f &hit, int root, const Affine3d &trafo, const ClippingPlane &clp,
                       float smart_fill_angle_deg, float overhang_angle_deg, bool force);
    // Gives the selected leaves `state` and merges uniform subtrees; the selection stays.
    void apply_fill_selection(EnforcerBlockerType state);
    void clear_fill_selection();
    // Drops the node's children and sets its state.
    void set_facet_state(int node, EnforcerBlockerType state);
    // Replaces the state s of every valid node by table[s]; states beyond the table become 0.
    void remap_states(const std::vector<EnforcerBlockerType> &table);
    // Whether some vertex of the node is hidden by the plane.
    bool is_facet_clipped(int node, const ClippingPlane &clp) const;

    // ---- stored form and queries --------------------------------------------------------------------
    SerializedData serialize() const;
    // Rebuilds the trees of `data` on top of the current ones. Leaf states
    // are mapped: through `table` when given (a state beyond it becomes 0);
    // else `deleted` becomes `replacement` and, when `deleted` is not 0, the
    // states above it move down by one; then states above `highest` become 0.
    // A root index outside the mesh leaves the selector unchanged (logged);
    // an entry whose records are broken or truncated stops where it breaks.
    void deserialize(const SerializedData &data, bool reset = false,
                     EnforcerBlockerType highest = EnforcerBlockerType::ExtruderMax,
                     EnforcerBlockerType deleted = EnforcerBlockerType::None,
                     EnforcerBlockerType replacement = EnforcerBlockerType::None,
                     const std::vector<EnforcerBlockerType> *table = nullptr);

    // The leaves in `state` (mesh coordinates), vertices in order of first use.
    indexed_triangle_set facets_of_state(EnforcerBlockerType state) const;
    // One set per state from 0 up to the highest leaf state.
    std::vector<indexed_triangle_set> facets_by_state() const;
    // The leaves in `state` cut where a finer neighbour has a vertex on their
    // edge, so the set has no T-junctions; it lists every vertex in use.
    indexed_triangle_set facets_of_state_with_tjoints(EnforcerBlockerType state) const;
    // Edges (selector vertex indices) between fill-selected leaves and the rest.
    std::vector<std::pair<int, int>> fill_selection_contour() const;
    bool has_state(EnforcerBlockerType state) const;
    int count_state(EnforcerBlockerType state) const;

    // ---- nodes ------------------------------------------------------------------------------------------
    // All take valid node indices; a vertex given to the topology queries
    // must be one of the node's (any other is taken as its third).
    int add_triangle(int a, int b, int c, int source_facet, EnforcerBlockerType state);
    // @pre the node's split_count and pivot_side are set and it has no children
    void create_children(int node, const Vector3i &neighbors, EnforcerBlockerType state);
    // Splits a leaf whose sides exceed the split limit; the state is kept.
    void split_by_edge_limit(int node, const Vector3i &neighbors);
    void remove_children(int node);
    void merge_uniform_children(int node);
    void set_division(int node, int split_count, int pivot_side);
    void compact();

    // The vertex in the middle of the node's edge from `vertex` to the next one, or -1.
    int edge_midpoint(int node, int vertex) const;
    // The node along one half of the split edge from `vertex` (second half:
    // the half at the other end), at the first level that splits it, or -1.
    int child_along_edge(int node, int vertex, bool second_half) const;
    // One level down: both halves of the edge from `vertex`, or (the child
    // holding the whole edge, -1), or (-1, -1) for a leaf.
    std::pair<int, int> children_along_edge(int node, int vertex) const;
    // Neighbour triple of child k: entry e is the node across its edge e
    // sharing that edge exactly, else -1.
    Vector3i child_neighbours(int node, const Vector3i &neighbors, int k) const;
    // `exact` with the entries on the parent's sides taken from the parent's filled triple where -1.
    Vector3i child_neighbours_filled(int node, const Vector3i &filled, int k, const Vector3i &exact) const;
    // Exact and filled neighbour triples of every valid node, (-1, -1, -1) elsewhere.
    std::pair<std::vector<Vector3i>, std::vector<Vector3i>> all_neighbours() const;

    // ---- read access --------------------------------------------------------------------------------
    const std::vector<Triangle> &triangles() const { return m_triangles; }
    const std::vector<Vertex> &vertices() const { return m_vertices; }
    const TriangleMesh &mesh() const { return m_mesh; }
    const std::vector<Vector3i> &facet_neighbours() const { return m_facet_neighbours; }
    int mesh_facet_count() const { return m_mesh_facet_count; }
    int mesh_vertex_count() const { return m_mesh_vertex_count; }
    int freed_count() const { return m_freed_count; }
    float edge_limit_sqr() const { return m_edge_limit_sqr; }
    const Cursor *cursor() const { return m_cursor.get(); }
    // The edge limit given at construction; nothing here reads it.
    float edge_limit_hint() const { return m_edge_limit_hint; }

    // The edge limit the model builds selectors with, mm.
    static constexpr float k_default_edge_limit = 0.6f;

private:
    int new_vertex(const Vector3f &position);
    void free_vertex(int vertex);
    // The shared midpoint of the node's edge from x to y, made when the neighbour has none.
    int midpoint_of(int neighbor, int x, int y);
    // Neighbour triple of part k of a layout (split count n, pivot ss) over
    // vertices v with neighbours nb; inner edges name `siblings`.
    Vector3i layout_neighbours(int n, int ss, const std::array<int, 3> &v, const Vector3i &nb,
                               const std::array<int, 4> &siblings, int k) const;
    void collect_leaves_along_edge(int node, int x, int y, std::vector<int> &out) const;
    void collect_touching_leaves(int node, const Vector3i &exact, const Vector3i &filled, std::vector<int> &out) const;
    void emit_tjoint_triangle(const std::array<int, 3> &v, const Vector3i &neighbors, EnforcerBlockerType state,
                              std::vector<Vector3i> &faces) const;
    float world_normal_z(int facet, const Matrix3d &normal_matrix) const;

    std::vector<Vertex> m_vertices;
    std::vector<Triangle> m_triangles;
    const TriangleMesh &m_mesh;
    std::vector<Vector3i> m_facet_neighbours;
    std::vector<Vector3f> m_facet_normals;
    float m_edge_limit_hint;
    int m_freed_count = 0;
    float m_edge_limit_sqr = 1.f;
    int m_mesh_vertex_count = 0;
    int m_mesh_facet_count = 0;
    std::unique_ptr<Cursor> m_cursor;
    float m_limit_radius_sqr = 0.f;
    int m_free_triangle_head = -1;
    int m_free_vertex_head = -1;
};

} // namespace Lamvex

#endif
