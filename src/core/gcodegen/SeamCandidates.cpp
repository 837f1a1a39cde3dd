#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/log/trivial.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/gcodegen/SeamModelInfo.hpp"
#include "core/geometry/LineDistanceIndex.hpp"
#include "core/mesh/ShortEdgeDecimation.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {
namespace {

Vector2d as_vector(const Point &p) { return Vector2d(double(p.x), double(p.y)); }
double point_distance(const Point &a, const Point &b) { return as_vector(a - b).norm(); }

} // namespace
} // namespace Lamvex

namespace Lamvex::seam_detail {

namespace {

constexpr float arm_length_without_region_mm = 0.5f;
constexpr float shortest_closing_segment_mm = 0.1f;
constexpr float enforcer_oversampling_step_mm = 0.2f;
constexpr float sharp_corner_rad = 0.9599311f; // 55 degrees
constexpr float overhang_width_share = 0.65f;
constexpr float unsupported_width_share = 0.4f;
constexpr float embedding_width_share = 0.65f;

constexpr size_t decimation_target_triangles = 16000;
constexpr size_t visibility_sample_count = 30000;
constexpr float visibility_lost_per_blocked_ray = 0.04f;
constexpr double ray_start_offset_mm = 0.01;
constexpr double ray_tolerance = 0.000001;
constexpr float visibility_without_samples = 1.f;

// Which polygons of a layer get seam candidates, with the region of each.
void extract_wall_polygons(const Layer &layer, Polygons &polygons, std::vector<const LayerRegion *> &regions)
{
    auto is_outer = [](const ExtrusionEntity &e) {
        if (e.role() == ExtrusionKind::OuterWall)
            return true;
        if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(&e))
            for (const ExtrusionPath &p : loop->paths)
                if (p.role() == ExtrusionKind::OuterWall)
                    return true;
        return false;
    };
    for (const auto &region : layer.regions()) {
        for (const ExtrusionEntity *entity : region->perimeters.entities) {
            if (const auto *island = dynamic_cast<const ExtrusionEntityCollection *>(entity)) {
                for (const ExtrusionEntity *child : island->entities) {
                    if (!is_outer(*child))
                        continue;
                    Polygon poly;
                    child->append_points(poly.points);
                    polygons.push_back(std::move(poly));
                    regions.push_back(region.get());
                }
                if (polygons.empty()) {
                    Polygon poly;
                    for (const ExtrusionEntity *child : island->entities)
                        child->append_points(poly.points);
                    polygons.push_back(std::move(poly));
                    regions.push_back(region.get());
                }
            } else {
                Polygon poly;
                entity->append_points(poly.points);
                polygons.push_back(std::move(poly));
                regions.push_back(region.get());
            }
        }
    }
    if (polygons.empty()) {
        polygons.emplace_back(Points{Point(0, 0)});
        regions.push_back(nullptr);
    }
}

void mark_central_enforcer(std::vector<SeamCandidate> &candidates, size_t start, size_t end)
{
    const size_t n = end - start;
    auto next = [&](size_t k) { return k + 1 == end ? start : k + 1; };
    auto enforced = [&](size_t k) { return candidates[k].type == SeamPointType::Enforced; };
    std::vector<size_t> records;
    for (size_t k = start; k < end; ++k) {
        if (!enforced(k) && enforced(next(k)))
            records.push_back(next(k));
        else if (enforced(k) && !enforced(next(k)))
            records.push_back(next(k));
    }
    if (records.empty())
        return;
    size_t first = 0;
    if (!enforced(records.front())) {
        records.push_back(records.front());
        first = 1;
    }
    size_t best_start = 0, best_end = 0, best_len = 0;
    for (size_t i = first; i + 1 < records.size(); i += 2) {
        const size_t s = records[i], e = records[i + 1];
        const size_t len = e >= s ? e - s : e + n - s;
        if (len > best_len) {
            best_len = len;
            best_start = s;
            best_end = e;
        }
    }
    if (best_start == best_end)
        return;
    std::vector<size_t> all, sharp;
    for (size_t k = best_start; k != best_end; k = next(k)) {
        all.push_back(k);
        if (std::abs(candidates[k].local_ccw_angle) > sharp_corner_rad)
            sharp.push_back(k);
    }
    const std::vector<size_t> &pick = sharp.empty() ? all : sharp;
    candidates[pick[pick.size() / 2]].central_enforcer = true;
}

void process_wall_polygon(const Polygon &polygon, float z, const LayerRegion *region, const SeamModelInfo &info,
                          LayerSeamData &layer)
{
    if (polygon.points.empty())
        return;
    Polygon ccw = polygon;
    const bool was_clockwise = ccw.make_counter_clockwise();
    float arm_length = arm_length_without_region_mm;
    float flow_width = 0.f;
    if (region != nullptr) {
        const Flow flow = region->flow(FlowKind::OuterWall);
        arm_length = flow.nozzle_diameter();
        flow_width = flow.width();
    }
    const double unit = SCALE_UNIT_MM();
    const size_t n = ccw.points.size();
    std::vector<float> lengths(n, 0.f);
    for (size_t i = 0; i + 1 < n; ++i)
        lengths[i] = float(point_distance(ccw.points[i + 1], ccw.points[i]) * unit);
    lengths[n - 1] =
        std::max(float(point_distance(ccw.points.front(), ccw.points.back()) * unit), shortest_closing_segment_mm);
    const std::vector<float> angles = compute_vertex_angles(ccw, lengths, arm_length);

    layer.loops.emplace_back();
    SeamLoop &loop = layer.loops.back();
    loop.start_index = layer.candidates.size();
    loop.flow_width = flow_width;

    std::deque<Vector3f> original;
    for (const Point &p : ccw.points)
        original.emplace_back(float(double(p.x) * unit), float(double(p.y) * unit), z);
    const Vector3f closing = original.front();
    std::deque<Vector3f> inserted;
    const bool has_enforcers = !info.enforcer_mesh.indices.empty();
    const bool has_blockers = !info.blocker_mesh.indices.empty();
    const float flow_width2 = flow_width * flow_width;
    size_t vertex = 0;
    bool any_enforced = false;
    while (!original.empty() || !inserted.empty()) {
        Vector3f point;
        float angle = 0.f;
        const bool is_vertex = inserted.empty();
        if (!is_vertex) {
            point = inserted.front();
            inserted.pop_front();
        } else {
            point = original.front();
            original.pop_front();
            angle = was_clockwise ? -angles[vertex] : angles[vertex];
            ++vertex;
        }
        SeamPointType type = SeamPointType::Neutral;
        if (has_enforcers && any_triangle_within(info.enforcer_mesh, info.enforcer_tree, point, flow_width2))
            type = SeamPointType::Enforced;
        if (has_blockers && any_triangle_within(info.blocker_mesh, info.blocker_tree, point, flow_width2))
            type = SeamPointType::Blocked;
        any_enforced |= type == SeamPointType::Enforced;
        if (is_vertex && has_enforcers) {
            const Vector3f next = original.empty() ? closing : original.front();
            const float d = (next - point).norm();
            if (d > enforcer_oversampling_step_mm &&
                any_triangle_within(info.enforcer_mesh, info.enforcer_tree, point, d * d)) {
                const Vector3f dir = (next - point) / d;
                for (float s = enforcer_oversampling_step_mm; s < d; s += enforcer_oversampling_step_mm)
                    inserted.push_back(point + dir * s);
            }
        }
        SeamCandidate c;
        c.position = point;
        c.loop = &loop;
        c.local_ccw_angle = angle;
        c.type = type;
        layer.candidates.push_back(c);
    }
    loop.end_index = layer.candidates.size();
    if (any_enforced)
        mark_central_enforcer(layer.candidates, loop.start_index, loop.end_index);
}

} // namespace

bool any_triangle_within(const indexed_triangle_set &mesh, const AabbTree &tree, const Vector3f &point, float radius2)
{
    if (tree.empty() || !(radius2 > 0.f))
        return false;
    int32_t face = -1;
    Vector3d nearest;
    const double d2 = find_nearest_triangle(mesh.vertices, mesh.indices, tree, point.cast<double>(), face, nearest);
    return d2 >= 0. && d2 < double(radius2);
}

void gather_seam_candidates(const SeamObjectInput &object, const SeamModelInfo &info, ObjectSeamData &out)
{
    out.layers.clear();
    out.layers.resize(object.layers.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, object.layers.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i < r.end(); ++i) {
            const Layer &layer = *object.layers[i];
            LayerSeamData &data = out.layers[i];
            Polygons polygons;
            std::vector<const LayerRegion *> regions;
            extract_wall_polygons(layer, polygons, regions);
            for (size_t k = 0; k < polygons.size(); ++k)
                process_wall_polygon(polygons[k], float(layer.slice_z), regions[k], info, data);
            data.candidate_tree =
                std::make_unique<SeamCandidateTree>(data.candidates.size(), SeamCandidatePosition{&data.candidates});
        }
    });
}

void calculate_overhangs(const SeamObjectInput &object, ObjectSeamData &data)
{
    const float overhang_slope = std::tan(0.7853982f);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, object.layers.size()), [&](const tbb::blocked_range<size_t> &r) {
        std::unique_ptr<LineDistanceIndex> below;
        if (r.begin() > 0)
            below = std::make_unique<LineDistanceIndex>(object.layers[r.begin() - 1]->sliced_polygons);
        for (size_t i = r.begin(); i < r.end(); ++i) {
            const Layer &layer = *object.layers[i];
            size_t walled_regions = 0;
            for (const auto &region : layer.regions())
                walled_regions += region->perimeters.empty() ? 0 : 1;
            auto current = std::make_unique<LineDistanceIndex>(layer.sliced_polygons);
            for (SeamCandidate &c : data.layers[i].candidates) {
                const float w = c.loop->flow_width;
                const Vector2d xy(double(c.position.x()), double(c.position.y()));
                if (below) {
                    const double d = below->signed_distance(xy).distance;
                    c.overhang = std::max(
                        0.f, float(d + double(overhang_width_share * w) - double(overhang_slope) * layer.height));
                    c.unsupported_distance = float(d + double(unsupported_width_share * w));
                }
                if (walled_regions >= 2)
                    c.embedded_distance =
                        float(current->signed_distance(xy).distance + double(embedding_width_share * w));
            }
            below = std::move(current);
        }
    });
}

void build_enforcer_blocker_trees(const SeamObjectInput &object, SeamModelInfo &info)
{
    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: build AABB trees for raycasting enforcers/blockers: start";
    info.enforcer_mesh.clear();
    info.blocker_mesh.clear();
    if (object.model_object != nullptr)
        for (const ModelVolume *volume : object.model_object->volumes) {
            if (volume->paint_seam.empty())
                continue;
            // The candidates are in the coordinates of the object's slices.
            const Affine3d trafo = object.trafo_centered * volume->get_transformation();
            auto take = [&](EnforcerBlockerType state, indexed_triangle_set &into) {
                indexed_triangle_set facets = volume->paint_seam.get_facets(*volume, state);
                if (facets.indices.empty())
                    return;
                its_transform(facets, trafo, true);
                its_merge(into, facets);
            };
            take(EnforcerBlockerType::Enforcer, info.enforcer_mesh);
            take(EnforcerBlockerType::Blocker, info.blocker_mesh);
        }
    info.enforcer_tree = make_triangle_aabb_tree(info.enforcer_mesh.vertices, info.enforcer_mesh.indices);
    info.blocker_tree = make_triangle_aabb_tree(info.blocker_mesh.vertices, info.blocker_mesh.indices);
    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: build AABB trees for raycasting enforcers/blockers: end";
}

void compute_occlusion(const SeamObjectInput &object, SeamPosition mode, const std::function<void()> &throw_if_canceled,
                       SeamModelInfo &info)
{
    auto check = [&] {
        if (throw_if_canceled)
            throw_if_canceled();
    };
    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: gather occlusion meshes: start";
    indexed_triangle_set positive, negative;
    if (object.model_object != nullptr)
        for (const ModelVolume *volume : object.model_object->volumes) {
            if (volume->type() != VolumeKind::NormalPart && volume->type() != VolumeKind::NegativePart)
                continue;
            indexed_triangle_set copy = volume->mesh().its;
            its_transform(copy, volume->get_transformation());
            its_merge(volume->type() == VolumeKind::NormalPart ? positive : negative, copy);
        }
    check();
    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: gather occlusion meshes: end";
    if (positive.indices.size() > decimation_target_triangles)
        its_decimate_short_edges(positive, decimation_target_triangles);
    if (negative.indices.size() > decimation_target_triangles)
        its_decimate_short_edges(negative, decimation_target_triangles);
    const size_t negative_start = positive.indices.size();
    its_merge(positive, negative);
    its_transform(positive, object.trafo_centered);
    const indexed_triangle_set &mesh = positive;

    info.samples = mesh.indices.empty() ? SurfaceSamples() : sample_surface_uniformly(visibility_sample_count, mesh);
    info.sample_tree = std::make_unique<IndexKdTree<SamplePosition>>(info.samples.positions.size(),
                                                                     SamplePosition{&info.samples.positions});
    const float area = info.samples.total_area;
    info.sample_radius =
        area > 0.f ? float(std::sqrt(double(4.f / (-std::log(0.9f) * float(visibility_sample_count) / area)) / PI))
                   : 0.f;
    check();
    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: Mesh sample raidus: " << info.sample_radius;
    const AabbTree tree = make_triangle_aabb_tree(mesh.vertices, mesh.indices);
    check();
    info.sample_visibility = raycast_visibility(tree, mesh, info.samples, negative_start, mode);
    check();
}

std::vector<float> raycast_visibility(const AabbTree &tree, const indexed_triangle_set &mesh,
                                      const SurfaceSamples &samples, size_t negative_volumes_start, SeamPosition mode)
{
    // 25 directions over the whole sphere: 5 azimuths by 5 rings, centres of a
    // 5 x 5 grid mapped uniformly onto the sphere.
    std::vector<Vector3d> fan;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const float phi = (float(0.2 * i) + 0.1f) * 6.2831855f;
            const float u = float(0.2 * j) + 0.1f;
            const float z = 1.f - 2.f * u;
            const float r = 2.f * std::sqrt(u - u * u);
            fan.emplace_back(double(r * std::cos(phi)), double(r * std::sin(phi)), double(z));
        }
    const bool has_negative = negative_volumes_start < mesh.indices.size();
    auto triangle_normal = [&](size_t face) {
        const Vector3i &f = mesh.indices[face];
        const Vector3d a = mesh.vertices[size_t(f(0))].cast<double>();
        const Vector3d b = mesh.vertices[size_t(f(1))].cast<double>();
        const Vector3d c = mesh.vertices[size_t(f(2))].cast<double>();
        return Vector3d((b - a).cross(c - a).normalized());
    };
    std::vector<float> result(samples.positions.size(), 0.f);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, result.size(), 1), [&](const tbb::blocked_range<size_t> &range) {
        std::vector<RayHit> hits;
        for (size_t k = range.begin(); k < range.end(); ++k) {
            const Vector3f &p = samples.positions[k];
            const Vector3f &n = samples.normals[k];
            float v = 1.f;
            if (mode == spAlignedBack)
                v += std::clamp((1.2f - n.y()) * 0.5f, 0.f, 1.f);
            Vector3d nz = n.cast<double>();
            if (nz.norm() > 0)
                nz.normalize();
            const Vector3d aux = std::abs(nz.x()) > 0.99 ? Vector3d(0, 1, 0) : Vector3d(1, 0, 0);
            Vector3d t = nz.cross(aux);
            if (t.norm() > 0)
                t.normalize();
            const Vector3d s = t.cross(nz);
            const bool on_negative = has_negative && samples.triangle_indices[k] >= negative_volumes_start;
            for (const Vector3d &d : fan) {
                Vector3d dir = d.x() * s + d.y() * t + d.z() * nz;
                if (!has_negative) {
                    if (tree.empty())
                        continue;
                    const Vector3d origin = (p + float(ray_start_offset_mm) * n).cast<double>();
                    RayHit hit;
                    if (find_first_ray_hit(mesh.vertices, mesh.indices, tree, origin, dir, ray_tolerance, hit) &&
                        triangle_normal(size_t(hit.face)).dot(dir) <= 0)
                        v -= visibility_lost_per_blocked_ray;
                } else {
                    Vector3d origin = (p + float(ray_start_offset_mm) * n).cast<double>();
                    if (on_negative) {
                        origin = (p - float(ray_start_offset_mm) * n).cast<double>();
                        dir = -dir;
                    }
                    if (!find_all_ray_hits(mesh.vertices, mesh.indices, tree, origin, dir, hits, ray_tolerance))
                        continue;
                    int sum = 0;
                    for (const RayHit &h : hits) {
                        const double dot = triangle_normal(size_t(h.face)).dot(dir);
                        const int sign = dot > 0 ? 1 : (dot < 0 ? -1 : 0);
                        sum += size_t(h.face) >= negative_volumes_start ? -sign : sign;
                    }
                    if (sum == 0)
                        v -= visibility_lost_per_blocked_ray;
                }
            }
            result[k] = v;
        }
    });
    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: raycast visibility of " << samples.positions.size() << " samples over "
                             << mesh.indices.size() << " triangles: end";
    return result;
}

float candidate_visibility(const SeamModelInfo &info, const Vector3f &position)
{
    if (!info.sample_tree || info.sample_tree->empty())
        return visibility_without_samples;
    const std::vector<size_t> near = info.sample_tree->points_within(position, info.sample_radius);
    if (near.empty())
        return visibility_without_samples;
    const float radius = info.sample_radius;
    float weighted = 0.f, total = 0.f;
    for (size_t i : near) {
        const Vector3f &s = info.samples.positions[i];
        const Vector3f &n = info.samples.normals[i];
        const float w = (radius - std::abs(n.dot(position - s))) + (radius - (position - s).norm());
        weighted += w * info.sample_visibility[i];
        total += w;
    }
    return total > 0.f ? weighted / total : visibility_without_samples;
}

void calculate_candidates_visibility(const SeamModelInfo &info, ObjectSeamData &data)
{
    tbb::parallel_for(tbb::blocked_range<size_t>(0, data.layers.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i < r.end(); ++i)
            for (SeamCandidate &c : data.layers[i].candidates)
                c.visibility = candidate_visibility(info, c.position);
    });
}

} // namespace Lamvex::seam_detail

namespace Lamvex {

std::vector<float> compute_vertex_angles(const Polygon &polygon, const std::vector<float> &lengths, float arm_length)
{
    const size_t n = polygon.points.size();
    std::vector<float> angles(n, 0.f);
    if (n <= 1)
        return angles;
    size_t prev = 0;
    float back = 0.f;
    if (arm_length > 0.f) {
        // Bounded: a polygon whose whole length is below the arm walks round once.
        float total = 0.f;
        for (float l : lengths)
            total += l;
        do {
            if (prev == 0)
                prev = n;
            back += lengths[prev - 1];
            --prev;
        } while (back < arm_length && back < total + arm_length);
    }
    float ahead = 0.f;
    size_t next_idx = 0;
    for (size_t i = 0; i < n; ++i) {
        size_t guard = 0;
        while (back - lengths[prev] > arm_length && guard++ < n) {
            back -= lengths[prev];
            prev = prev + 1 == n ? 0 : prev + 1;
        }
        guard = 0;
        while (arm_length > ahead && guard++ < n) {
            ahead += lengths[next_idx];
            next_idx = next_idx + 1 == n ? 0 : next_idx + 1;
        }
        const Vector2d a = as_vector(polygon.points[i] - polygon.points[prev]);
        const Vector2d b = as_vector(polygon.points[next_idx] - polygon.points[i]);
        angles[i] = float(std::atan2(a.x() * b.y() - a.y() * b.x(), a.dot(b)));
        back += lengths[i];
        ahead -= lengths[i];
    }
    return angles;
}

} // namespace Lamvex
