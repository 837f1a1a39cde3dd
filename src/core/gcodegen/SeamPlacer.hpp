#ifndef LAMVEX_CORE_GCODEGEN_SEAMPLACER_HPP
#define LAMVEX_CORE_GCODEGEN_SEAMPLACER_HPP

// Where each closed wall loop starts and ends. `SeamPlacer::init` rates
// candidate points on the outer walls of every layer of every object (corner
// shape, painted enforcers and blockers, overhangs, visibility from outside,
// embedding) and picks one per wall, aligned across layers in the aligned
// modes; `place_seam` rotates a loop to start at its wall's seam.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/geometry/IndexKdTree.hpp"
#include "core/geometry/Point.hpp"
#include "core/printconfig/PrintConfigEnums.hpp"
#include "core/slicing/Layer.hpp"

namespace Lamvex {

class ModelObject;

enum class SeamPointType : int { Blocked = 0, Neutral = 1, Enforced = 2 };

struct SeamLoop;

struct SeamCandidate
{
    Vector3f position = Vector3f::Zero(); // mm; z is the layer's slice z
    SeamLoop *loop = nullptr;             // never null once gathered
    float visibility = 0.f;
    float overhang = 0.f; // mm, never negative
    float unsupported_distance = 0.f;
    float embedded_distance = 0.f;
    float local_ccw_angle = 0.f; // radians, negative at concave corners
    SeamPointType type = SeamPointType::Neutral;
    bool central_enforcer = false;
};

struct SeamLoop
{
    size_t start_index = 0; // first candidate of the loop in the layer's list
    size_t end_index = 0;   // one past its last candidate
    size_t seam_index = 0;  // chosen candidate
    float flow_width = 0.f; // mm
    bool finalized = false; // final_seam_position holds the seam
    Vector3f final_seam_position = Vector3f::Zero();
};

struct SeamCandidatePosition
{
    const std::vector<SeamCandidate> *candidates;
    Vector3f operator()(size_t i) const { return (*candidates)[i].position; }
};
using SeamCandidateTree = IndexKdTree<SeamCandidatePosition>;

struct LayerSeamData
{
    std::deque<SeamLoop> loops; // candidates point into it, so it never moves its elements
    std::vector<SeamCandidate> candidates;
    std::unique_ptr<SeamCandidateTree> candidate_tree;
};

struct ObjectSeamData
{
    std::vector<LayerSeamData> layers;
};

// Ranking of candidates: painted enforcers and blockers, overhangs, hidden
// points, the mode, then corner shape, visibility and distance.
class SeamComparator
{
public:
    SeamPosition mode = spAligned;
    float angle_importance = 0.6f;

    SeamComparator() = default;
    SeamComparator(SeamPosition mode_, float angle_importance_) : mode(mode_), angle_importance(angle_importance_) {}
    // The comparator of an object's mode.
    static SeamComparator for_mode(SeamPosition mode);

    bool is_better(const SeamCandidate &a, const SeamCandidate &b, const Vector2f &preferred) const;
    bool is_not_much_worse(const SeamCandidate &a, const SeamCandidate &b) const;
    bool is_similar(const SeamCandidate &a, const SeamCandidate &b) const
    {
        return is_not_much_worse(a, b) && is_not_much_worse(b, a);
    }

private:
    float penalty(const SeamCandidate &c, const Vector2f *preferred) const;
};

float seam_gauss(float value, float mean, float peak, float falloff);
float seam_angle_penalty(float angle);

// Per-loop choices over the loop whose first candidate is `start`.
void pick_best_seam(std::vector<SeamCandidate> &candidates, size_t start, const SeamComparator &comparator);
void pick_random_seam(std::vector<SeamCandidate> &candidates, size_t start);
size_t pick_nearest_seam(const std::vector<SeamCandidate> &candidates, size_t start, const Vector2f &preferred);

// Turning angle at each vertex between points `arm_length` (mm) behind and
// ahead along the polygon; `lengths[k]` is the segment from point k to k+1 (mm).
std::vector<float> compute_vertex_angles(const Polygon &polygon, const std::vector<float> &lengths, float arm_length);

// What the seam placer reads of one print object.
struct SeamObjectInput
{
    const PrintObject *object = nullptr;                  // identity; layers name it through their context
    std::vector<const Layer *> layers;                    // object layers, bottom up (no support layers)
    size_t raft_layers = 0;                               // layer id of the first object layer
    const ModelObject *model_object = nullptr;            // meshes for visibility; null: none
    Transform3d trafo_centered = Transform3d::Identity(); // object's transformation, centring offset removed
};

class SeamPlacer
{
public:
    // Replaces all seam data. `throw_if_canceled` is called between passes
    // and may throw to abandon the work; an empty callback never cancels.
    void init(const std::vector<SeamObjectInput> &objects, const std::function<void()> &throw_if_canceled);

    // Rotates `loop` of `layer` to start at its seam, approached from
    // `last_position`; `unsupported_distance` receives the chosen
    // candidate's value. A loop of a layer the last init did not see is left
    // as it is. Read-only on the seam data: safe from several threads.
    void place_seam(const Layer &layer, ExtrusionLoop &loop, const Point &last_position,
                    float &unsupported_distance) const;

    // The seam data of an object (tests and the G-code labels read it).
    const ObjectSeamData *object_data(const PrintObject *object) const;

private:
    struct ObjectEntry
    {
        ObjectSeamData data;
        size_t raft_layers = 0;
        SeamPosition mode = spAligned;
        bool staggered_inner_seams = false;
    };
    std::unordered_map<const PrintObject *, ObjectEntry> m_seam_per_object;
};

// The passes of init, exposed for tests.
namespace seam_detail {

struct SeamModelInfo;

void gather_seam_candidates(const SeamObjectInput &object, const SeamModelInfo &info, ObjectSeamData &out);
void calculate_overhangs(const SeamObjectInput &object, ObjectSeamData &data);
void pick_seam_points(ObjectSeamData &data, const SeamComparator &comparator);
void align_seam_points(const SeamObjectInput &object, ObjectSeamData &data, const SeamComparator &comparator);

// A uniform cubic B-spline through weighted (x, y) observations over height.
struct FittedCurve
{
    Eigen::MatrixXf coefficients; // 2 x P
    float start = 0.f;
    float segment_length = 1.f;
    size_t end_freedom = 0;
    Vector2f evaluate(float z) const;
};
// @pre heights not decreasing, weights positive, segments >= 1, observations.size() == heights.size()
FittedCurve fit_bspline_curve(const std::vector<Vector2f> &observations, const std::vector<float> &heights,
                              const std::vector<float> &weights, size_t segments, size_t end_freedom);

} // namespace seam_detail

} // namespace Lamvex

#endif
