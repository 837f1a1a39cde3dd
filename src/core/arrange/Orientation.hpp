#ifndef LAMVEX_CORE_ARRANGE_ORIENTATION_HPP
#define LAMVEX_CORE_ARRANGE_ORIENTATION_HPP

// Automatic orientation: the direction of a mesh that should point up when it
// is printed, chosen among the normals of its largest flat regions (on the
// mesh and on its hull) and a fixed set of axis and diagonal directions, by a
// cost built from overhang, bottom contact, contour and nearly flat area.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"

namespace Lamvex {
// Not "orientation": Lamvex::orientation is the turn test of three points.
namespace orient {

struct OrientMesh
{
    TriangleMesh mesh;
    double overhang_limit_deg = 60.; // faces leaning down by less than this overhang
    double angle = 0.;               // result: rotation angle (radians)
    Vector3d axis{0., 0., 1.};       // result: unit rotation axis
    Vector3d up_direction{0., 0., 1.};
    Matrix3d result_rotation = Matrix3d::Identity(); // takes up_direction to +Z
    Vector3d result_euler = Vector3d::Zero();        // parallel path only
    std::string name;
    std::function<void(const OrientMesh &)> apply_result; // called by the caller, never here
};
using OrientMeshList = std::vector<OrientMesh>;

struct OrientSettings
{
    float offset_cost_weight = 0.01f;
    float offset_cost_bias = 0.177f;
    float ratio_scale = 6.610621f;
    float contour_weight = 0.23228623f;
    float bottom_weight = 1.167152f;
    float bottom_hull_weight = 0.1f;
    float overhang_weight = 0.2430807f;
    float ratio_bias = 0.6284515f;
    float overhang_denominator_weight = 0.f;
    float first_layer_height = 0.2f;
    float unused_11 = -0.0011163303f;
    float unused_12 = 0.1f;
    float overhang_cos_limit = -0.5f;
    float unused_14 = 0.04079209f;
    float unused_15 = 0.010147222f;
    float unused_16 = 1.0370178f;
    float unused_17 = 2.7417607f;
    float unused_18 = 0.064420305f;
    float unused_19 = 0.39335945f;
    float flat_cos_max = 0.999f;
    float flat_cos_min = 0.9703f;
    float flat_area_weight = 0.01f;
    float projected_area_weight = 0.1f;
    float min_bottom_area = 0.1f;
    float unused_25 = 2000.f;
    float unused_26 = 1.f;
    float unused_27 = 2000.f;
    float marked_face_weight = 3.f;
    float unused_29 = 60.f;
    bool use_flat_area = true;
    bool height_weighted_overhang = false;
    std::array<float, 3> unused_32{{0.f, 0.f, 0.f}};
    bool parallel = false;
    std::function<void(int, const std::string &)> progress; // empty: no progress
    std::function<bool()> cancel;                           // carried only
};

// Costs of one direction.
struct DirectionCost
{
    float overhang = 0.f;
    float bottom = 0.f;
    float bothull = 0.f;
    float contour = 0.f;
    float A_laf = 0.f; // NOLINT(readability-identifier-naming) nearly flat area
    float A_prj = 0.f; // NOLINT(readability-identifier-naming) projected area, always 0
    float unprintability = 0.f;
};

class MeshOrienter
{
public:
    // The record's overhang limit replaces the settings' cosine limit.
    MeshOrienter(const OrientMesh &record, const OrientSettings &settings, std::function<void(int)> progress = {});
    explicit MeshOrienter(const TriangleMesh &mesh);

    // The direction to point up. (0, 0, 1) when the mesh has no face with an
    // area or no hull (flat: nothing to decide), or when it ties with the best.
    Vector3d find_best_direction();

    // Cost of one up direction, with unprintability. @pre a usable mesh.
    DirectionCost evaluate_direction(const Vector3f &d);
    // The candidate directions (faces' and hull's largest normals, then axes).
    const std::vector<Vector3f> &candidates() const { return m_candidates; }
    // The mesh has faces with an area to decide by.
    bool usable() const { return !m_area.empty() && !m_hull_faces.area.empty(); }
    const OrientSettings &settings() const { return m_settings; }

private:
    struct Faces
    {
        std::vector<Vector3f> corners; // three per face
        std::vector<Vector3f> normal;
        std::vector<Vector3f> rounded;
        std::vector<float> area;
    };
    void prepare(const TriangleMesh &mesh);
    static Faces collect_faces(const indexed_triangle_set &its, std::vector<char> *marked);
    void collect_area_directions(const Faces &faces, size_t count);
    void add_axis_directions();
    void drop_duplicate_directions(float tolerance);

    OrientSettings m_settings;
    std::string m_name;
    std::function<void(int)> m_progress;
    std::vector<Vector3f> m_corners;
    std::vector<Vector3f> m_normal;
    std::vector<float> m_area;
    std::vector<char> m_marked;
    Faces m_mesh_faces;
    Faces m_hull_faces;
    std::vector<Vector3f> m_candidates;
};

// Orients every record: up_direction, axis, angle, result_rotation (and, in
// the parallel path, result_euler). Records are independent; the parallel
// and sequential paths give the same results.
void orient_meshes(OrientMeshList &meshes, const OrientSettings &settings);
void orient_meshes(OrientMeshList &meshes, const OrientSettings &settings,
                   const std::function<void(int, const std::string &)> &progress, const std::function<bool()> &cancel);

// Turns the object so that its best direction points up and puts it back on
// the bed. An object without faces is left alone.
void orient_object(ModelObject *object);
// Turns only this instance, judging the object as the instance shows it.
void orient_instance(ModelInstance *instance);

} // namespace orient
} // namespace Lamvex

#endif
