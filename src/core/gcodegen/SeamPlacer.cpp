#include "core/gcodegen/SeamPlacer.hpp"

#include <cmath>

#include <boost/log/trivial.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/gcodegen/SeamModelInfo.hpp"

namespace Lamvex {

namespace {

constexpr double concave_corner_angle = -0.0001; // radians
constexpr double corner_depth_factor = 1.4142;
constexpr double seam_vertex_snap_mm = 0.0015;
constexpr double seam_split_snap_mm = 0.001;

bool uses_visibility(SeamPosition mode) { return mode == spNearest || mode == spAligned || mode == spAlignedBack; }
bool uses_alignment(SeamPosition mode) { return mode == spAligned || mode == spAlignedBack || mode == spRear; }

// The loop point after (path, point), wrapping over paths.
void next_loop_point(const ExtrusionLoop &loop, size_t &path, size_t &point)
{
    if (++point >= loop.paths[path].polyline.points.size()) {
        point = 0;
        path = (path + 1) % loop.paths.size();
    }
}

} // namespace

namespace seam_detail {

void pick_seam_points(ObjectSeamData &data, const SeamComparator &comparator)
{
    tbb::parallel_for(tbb::blocked_range<size_t>(0, data.layers.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t l = r.begin(); l < r.end(); ++l) {
            std::vector<SeamCandidate> &candidates = data.layers[l].candidates;
            for (size_t i = 0; i < candidates.size(); i = candidates[i].loop->end_index) {
                if (comparator.mode == spRandom)
                    pick_random_seam(candidates, i);
                else
                    pick_best_seam(candidates, i, comparator);
            }
        }
    });
}

} // namespace seam_detail

void SeamPlacer::init(const std::vector<SeamObjectInput> &objects, const std::function<void()> &throw_if_canceled)
{
    using namespace seam_detail;
    auto check = [&] {
        if (throw_if_canceled)
            throw_if_canceled();
    };
    m_seam_per_object.clear();
    for (const SeamObjectInput &object : objects) {
        check();
        const PrintObjectConfig *config = object.layers.empty() ? nullptr : &object.layers.front()->object_config();
        const SeamPosition mode = config != nullptr ? config->seam_position.value : spAligned;
        const SeamComparator comparator = SeamComparator::for_mode(mode);
        auto info = std::make_unique<SeamModelInfo>();
        build_enforcer_blocker_trees(object, *info);
        check();
        if (uses_visibility(mode))
            compute_occlusion(object, mode, throw_if_canceled, *info);
        check();
        ObjectEntry &entry = m_seam_per_object[object.object];
        entry.raft_layers = object.raft_layers;
        entry.mode = mode;
        entry.staggered_inner_seams = config != nullptr && config->staggered_inner_seams.value;
        BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: gather_seam_candidates: start";
        gather_seam_candidates(object, *info, entry.data);
        BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: gather_seam_candidates: end";
        check();
        if (uses_visibility(mode))
            calculate_candidates_visibility(*info, entry.data);
        info.reset();
        check();
        calculate_overhangs(object, entry.data);
        check();
        if (mode != spNearest)
            pick_seam_points(entry.data, comparator);
        check();
        if (uses_alignment(mode))
            align_seam_points(object, entry.data, comparator);
    }
}

const ObjectSeamData *SeamPlacer::object_data(const PrintObject *object) const
{
    const auto it = m_seam_per_object.find(object);
    return it == m_seam_per_object.end() ? nullptr : &it->second.data;
}

void SeamPlacer::place_seam(const Layer &layer, ExtrusionLoop &loop, const Point &last_position,
                            float &unsupported_distance) const
{
    const auto it = m_seam_per_object.find(layer.object());
    if (it == m_seam_per_object.end() || loop.paths.empty())
        return;
    const ObjectEntry &entry = it->second;
    if (layer.id() < entry.raft_layers || layer.id() - entry.raft_layers >= entry.data.layers.size())
        return;
    const LayerSeamData &data = entry.data.layers[layer.id() - entry.raft_layers];
    if (!data.candidate_tree || data.candidates.empty())
        return;
    const double unit = SCALE_UNIT_MM();
    const float z = float(layer.slice_z);

    // The wall polygon: walk the loop until two consecutive points agree.
    size_t total_points = 0;
    for (const ExtrusionPath &p : loop.paths)
        total_points += p.polyline.points.size();
    size_t path = 0, point = 0;
    while (path < loop.paths.size() && loop.paths[path].polyline.points.empty())
        ++path;
    if (path == loop.paths.size())
        return;
    const SeamLoop *found = nullptr;
    for (size_t n = 0; n < total_points; ++n) {
        const Point &p = loop.paths[path].polyline.points[point];
        const size_t c =
            data.candidate_tree->closest_point(Vector3f(float(double(p.x) * unit), float(double(p.y) * unit), z));
        const SeamLoop *polygon = data.candidates[c].loop;
        if (polygon == found)
            break;
        found = polygon;
        do
            next_loop_point(loop, path, point);
        while (loop.paths[path].polyline.points.empty());
    }
    const SeamLoop &polygon = *found;

    size_t chosen;
    Vector3f seam_position;
    if (polygon.finalized) {
        chosen = polygon.seam_index;
        seam_position = polygon.final_seam_position;
    } else if (entry.mode == spNearest) {
        chosen =
            pick_nearest_seam(data.candidates, polygon.start_index,
                              Vector2f(float(double(last_position.x) * unit), float(double(last_position.y) * unit)));
        seam_position = data.candidates[chosen].position;
    } else {
        chosen = polygon.seam_index;
        seam_position = data.candidates[chosen].position;
    }
    const SeamCandidate &cand = data.candidates[chosen];
    unsupported_distance = cand.unsupported_distance;
    Point seam_point(coord_t(double(seam_position.x()) / unit), coord_t(double(seam_position.y()) / unit));

    if (loop.role() == ExtrusionKind::InnerWall) {
        LoopPoint projected = loop.closest_path_point(seam_point, false);
        double depth =
            std::hypot(double(seam_point.x - projected.foot_pt.x), double(seam_point.y - projected.foot_pt.y)) * unit;
        const double corner = std::cos(double(cand.local_ccw_angle) * 0.5);
        const size_t prev = chosen == polygon.start_index ? polygon.end_index - 1 : chosen - 1;
        const size_t next = chosen + 1 == polygon.end_index ? polygon.start_index : chosen + 1;
        const double dist2 = double((seam_position - cand.position).squaredNorm());
        if (dist2 < depth && cand.local_ccw_angle < concave_corner_angle) {
            auto unit_or_raw = [](Vector2f v) { return v.squaredNorm() > 0.f ? Vector2f(v.normalized()) : v; };
            const Vector2f c2(cand.position.x(), cand.position.y());
            const Vector2f p2(data.candidates[prev].position.x(), data.candidates[prev].position.y());
            const Vector2f n2(data.candidates[next].position.x(), data.candidates[next].position.y());
            const Vector2f dir = (unit_or_raw(c2 - p2) + unit_or_raw(c2 - n2)) * 0.5f;
            depth = depth * corner_depth_factor / corner;
            const Vector2d target = c2.cast<double>() + depth * dir.cast<double>();
            projected = loop.closest_path_point(Point(coord_t(target.x() / unit), coord_t(target.y() / unit)), false);
        } else {
            depth = depth * corner / corner_depth_factor;
        }
        seam_point = projected.foot_pt;
        if (entry.staggered_inner_seams && loop.length() > 0) {
            depth = std::max(depth, double(loop.paths[projected.path_idx].width));
            size_t pi = projected.path_idx, si = projected.segment_idx;
            Point current = projected.foot_pt;
            // Every step consumes a segment or the rest of the depth; a loop
            // shorter than the depth is walked round at most once more.
            for (size_t steps = 0; depth > 0 && steps <= 2 * total_points; ++steps) {
                next_loop_point(loop, pi, si);
                const Point &b = loop.paths[pi].polyline.points[si];
                const Vector2d a_mm(double(current.x) * unit, double(current.y) * unit);
                const Vector2d b_mm(double(b.x) * unit, double(b.y) * unit);
                const double d = (b_mm - a_mm).norm();
                if (d > depth) {
                    const Vector2d q = a_mm + (b_mm - a_mm) * (depth / d);
                    current = Point(coord_t(q.x() / unit), coord_t(q.y() / unit));
                } else {
                    current = b;
                }
                depth -= d;
            }
            seam_point = current;
        }
    }
    if (!loop.start_at_vertex(seam_point, seam_vertex_snap_mm / unit))
        loop.start_at_point(seam_point, true, seam_split_snap_mm / unit);
}

} // namespace Lamvex
