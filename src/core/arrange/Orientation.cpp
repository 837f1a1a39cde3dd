#include "core/arrange/Orientation.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <numeric>
#include <sstream>
#include <tuple>

#include <boost/log/trivial.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/geometry/Transform.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {
namespace orient {

namespace {

// Property type of faces that count extra in the overhang.
constexpr int32_t k_marked_face_type = 3;
// Rounding of normals before grouping them (per component).
constexpr float k_normal_rounding = 1000.f;
// Largest flat regions taken as candidates, of the mesh and of its hull.
constexpr size_t k_mesh_directions = 10;
constexpr size_t k_hull_directions = 14;
// Two candidates closer than this (relative) are one.
constexpr float k_duplicate_tolerance = 0.0000001f;
// Band margin below the first-layer limits (mm).
constexpr double k_band_margin = 0.0001;
// Penalty of a direction without enough bottom contact.
constexpr float k_small_bottom_penalty = 100.f;
// Scale of the overhang in the height-weighted variant.
constexpr float k_height_weighted_scale = 25.f;
// Costs this close tie with the best; directions this close to +Z are +Z.
constexpr float k_cost_tie = 0.0001f;
constexpr double k_not_up = 0.0001;
constexpr double k_is_up = 0.00000001;
constexpr float k_diagonal = 0.70710677f;

std::string vector_text(const Vector3d &v, int decimals)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(decimals) << v.x() << ' ' << v.y() << ' ' << v.z();
    return out.str();
}

std::string costs_text(const DirectionCost &c)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(1) << c.overhang << ",\t" << c.bottom << ",\t" << c.bothull << ",\t"
        << c.contour << ",\t" << c.A_laf << ",\t" << c.A_prj << ",\t" << c.unprintability;
    return out.str();
}

// Relative distance from a plane below which points count as lying in it.
constexpr double k_flat_tolerance = 1e-9;

// All points lie in one plane (or on one line).
bool is_flat(const std::vector<Vector3f> &pts)
{
    if (pts.size() < 4)
        return true;
    const Vector3d o = pts.front().cast<double>();
    double extent = 0.;
    for (const Vector3f &p : pts)
        extent = std::max(extent, (p.cast<double>() - o).norm());
    Vector3d n = Vector3d::Zero();
    size_t far = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        if ((pts[i].cast<double>() - o).norm() > (pts[far].cast<double>() - o).norm())
            far = i;
    const Vector3d u = pts[far].cast<double>() - o;
    for (const Vector3f &p : pts) {
        const Vector3d c = u.cross(p.cast<double>() - o);
        if (c.norm() > n.norm())
            n = c;
    }
    if (!(n.norm() > k_flat_tolerance * extent * extent))
        return true;
    n.normalize();
    for (const Vector3f &p : pts)
        if (std::abs(n.dot(p.cast<double>() - o)) > k_flat_tolerance * extent)
            return false;
    return true;
}

bool same_direction(const Vector3f &a, const Vector3f &b) { return a.x() == b.x() && a.y() == b.y() && a.z() == b.z(); }

} // namespace

MeshOrienter::MeshOrienter(const OrientMesh &record, const OrientSettings &settings, std::function<void(int)> progress)
    : m_settings(settings), m_name(record.name), m_progress(std::move(progress))
{
    m_settings.overhang_cos_limit = float(std::cos(PI - record.overhang_limit_deg * PI / 180.));
    prepare(record.mesh);
}

MeshOrienter::MeshOrienter(const TriangleMesh &mesh) { prepare(mesh); }

MeshOrienter::Faces MeshOrienter::collect_faces(const indexed_triangle_set &its, std::vector<char> *marked)
{
    Faces f;
    const size_t nv = its.vertices.size();
    for (size_t i = 0; i < its.indices.size(); ++i) {
        const Vector3i &idx = its.indices[i];
        if (idx.x() < 0 || idx.y() < 0 || idx.z() < 0 || size_t(idx.x()) >= nv || size_t(idx.y()) >= nv ||
            size_t(idx.z()) >= nv)
            continue;
        const Vector3f &a = its.vertices[size_t(idx.x())];
        const Vector3f &b = its.vertices[size_t(idx.y())];
        const Vector3f &c = its.vertices[size_t(idx.z())];
        const Vector3f n = (b - a).cross(c - a);
        const float len = n.norm();
        // Faces without an area have no normal: they would poison the sums and
        // the grouping with NaN.
        if (!(len > 0.f) || !std::isfinite(len) || !a.allFinite() || !b.allFinite() || !c.allFinite())
            continue;
        const Vector3f unit = n / len;
        f.corners.push_back(a);
        f.corners.push_back(b);
        f.corners.push_back(c);
        f.normal.push_back(unit);
        f.rounded.emplace_back(std::floor(unit.x() * k_normal_rounding) / k_normal_rounding,
                               std::floor(unit.y() * k_normal_rounding) / k_normal_rounding,
                               std::floor(unit.z() * k_normal_rounding) / k_normal_rounding);
        f.area.push_back(0.5f * len);
        if (marked)
            marked->push_back(i < its.properties.size() && its.properties[i].type == k_marked_face_type ? 1 : 0);
    }
    return f;
}

void MeshOrienter::prepare(const TriangleMesh &mesh)
{
    m_mesh_faces = collect_faces(mesh.its, &m_marked);
    m_corners = m_mesh_faces.corners;
    m_normal = m_mesh_faces.normal;
    m_area = m_mesh_faces.area;
    if (!m_name.empty())
        BOOST_LOG_TRIVIAL(debug) << m_name
                                 << ", count_apperance=" << std::count(m_marked.begin(), m_marked.end(), char(1));
    if (m_area.empty())
        return;
    std::vector<Vector3f> pts;
    pts.reserve(mesh.its.vertices.size());
    for (const Vector3f &v : mesh.its.vertices)
        if (v.allFinite())
            pts.push_back(v);
    // A flat mesh has no hull; asking for one only logs an error.
    if (!is_flat(pts))
        m_hull_faces = collect_faces(its_convex_hull(pts), nullptr);
}

void MeshOrienter::collect_area_directions(const Faces &faces, size_t count)
{
    struct Group
    {
        float area_sum = 0.f;
        float largest = 0.f;
        Vector3f normal = Vector3f::Zero();
    };
    // Faces sorted by rounded normal (face order kept within a group), so the
    // groups come out without a map of a million entries.
    std::vector<size_t> faces_by_key(faces.area.size());
    std::iota(faces_by_key.begin(), faces_by_key.end(), size_t(0));
    auto key = [&faces](size_t i) {
        const Vector3f &r = faces.rounded[i];
        return std::make_tuple(r.x(), r.y(), r.z());
    };
    std::stable_sort(faces_by_key.begin(), faces_by_key.end(), [&key](size_t a, size_t b) { return key(a) < key(b); });
    std::vector<std::pair<size_t, Group>> found; // (first face, group)
    for (size_t k = 0; k < faces_by_key.size();) {
        Group g;
        const size_t first = faces_by_key[k];
        size_t end = k;
        for (; end < faces_by_key.size() && key(faces_by_key[end]) == key(first); ++end) {
            const size_t i = faces_by_key[end];
            g.area_sum += faces.area[i];
            if (faces.area[i] > g.largest) {
                g.largest = faces.area[i];
                g.normal = faces.normal[i];
            }
        }
        found.emplace_back(first, g);
        k = end;
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Group> groups;
    groups.reserve(found.size());
    for (auto &f : found)
        groups.push_back(f.second);
    // Largest first; equal sums keep the order of their first face.
    std::vector<size_t> order(groups.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&groups](size_t a, size_t b) { return groups[a].area_sum > groups[b].area_sum; });
    for (size_t k = 0; k < std::min(count, order.size()); ++k) {
        const Group &g = groups[order[k]];
        m_candidates.push_back(g.normal);
        BOOST_LOG_TRIVIAL(debug) << vector_text(g.normal.cast<double>(), 4) << ", area: " << g.area_sum;
    }
}

void MeshOrienter::add_axis_directions()
{
    const float s = k_diagonal;
    // clang-format off
    const Vector3f dirs[] = {
        {0, 0, -1}, {s, 0, -s}, {0, s, -s}, {-s, 0, -s}, {0, -s, -s}, {1, 0, 0}, {s, s, 0}, {0, 1, 0}, {-s, s, 0},
        {-1, 0, 0}, {-s, -s, 0}, {0, -1, 0}, {s, -s, 0}, {s, 0, s}, {0, s, s}, {-s, 0, s}, {0, -s, s}, {0, 0, 1},
    };
    // clang-format on
    m_candidates.insert(m_candidates.end(), std::begin(dirs), std::end(dirs));
}

void MeshOrienter::drop_duplicate_directions(float tolerance)
{
    std::vector<Vector3f> kept;
    for (size_t i = 0; i < m_candidates.size(); ++i) {
        const Vector3f &p = m_candidates[i];
        if (i > 0) {
            if (p.squaredNorm() == 0.f)
                continue;
            const bool dup = std::any_of(kept.begin(), kept.end(), [&](const Vector3f &q) {
                return (p - q).squaredNorm() <= tolerance * tolerance * std::min(p.squaredNorm(), q.squaredNorm());
            });
            if (dup)
                continue;
        }
        kept.push_back(p);
    }
    m_candidates = std::move(kept);
}

DirectionCost MeshOrienter::evaluate_direction(const Vector3f &d)
{
    const OrientSettings &s = m_settings;
    const size_t nf = m_area.size();
    std::vector<float> top(nf);
    std::vector<float> mean(nf);
    float lowest = std::numeric_limits<float>::max();
    for (size_t i = 0; i < nf; ++i) {
        const float h0 = m_corners[3 * i].dot(d);
        const float h1 = m_corners[3 * i + 1].dot(d);
        const float h2 = m_corners[3 * i + 2].dot(d);
        top[i] = std::max({h0, h1, h2});
        mean[i] = (h0 + h1 + h2) / 3.f;
        lowest = std::min({lowest, h0, h1, h2});
    }
    const float t1 = float(double(lowest + s.first_layer_height) - k_band_margin);
    const float t2 = float(double(lowest + 0.5f * s.first_layer_height) - k_band_margin);
    DirectionCost c;
    float a1 = 0.f;
    float a2 = 0.f;
    for (size_t i = 0; i < nf; ++i) {
        if (top[i] < t1)
            a1 += m_area[i];
        if (top[i] < t2)
            a2 += m_area[i];
    }
    c.bottom = float(0.5 * double(a1) + double(a2));
    for (size_t i = 0; i < m_hull_faces.area.size(); ++i) {
        const float h = std::max({m_hull_faces.corners[3 * i].dot(d), m_hull_faces.corners[3 * i + 1].dot(d),
                                  m_hull_faces.corners[3 * i + 2].dot(d)});
        if (h < t1)
            c.bothull += m_hull_faces.area[i];
    }
    c.contour = 4.f * std::sqrt(c.bottom);
    const float flat_top = lowest + s.first_layer_height;
    for (size_t i = 0; i < nf; ++i) {
        const float cosine = m_normal[i].dot(d);
        const float w = (s.marked_face_weight * float(m_marked[i]) + 1.f) * m_area[i];
        if (cosine < s.overhang_cos_limit && !(top[i] < t2))
            c.overhang += s.height_weighted_overhang ? w * (s.overhang_cos_limit - cosine) * (mean[i] - lowest) : w;
        if (top[i] > flat_top && std::abs(cosine) > s.flat_cos_min && std::abs(cosine) < s.flat_cos_max)
            c.A_laf += m_area[i];
    }
    const float flat = s.flat_area_weight * c.A_laf * (s.use_flat_area ? 1.f : 0.f);
    float f = 0.f;
    if (!s.height_weighted_overhang) {
        f = s.ratio_scale * (s.overhang_weight * c.overhang + s.ratio_bias + flat) /
            (s.contour_weight * c.contour + s.ratio_bias + s.bottom_weight * c.bottom +
             s.bottom_hull_weight * c.bothull + s.projected_area_weight * c.A_prj);
    } else {
        const float o = c.overhang / k_height_weighted_scale;
        f = s.ratio_scale * (s.overhang_weight * o + s.ratio_bias + flat) /
                (s.contour_weight * c.contour + s.ratio_bias + s.bottom_weight * c.bottom +
                 s.bottom_hull_weight * c.bothull + s.overhang_denominator_weight * o +
                 s.projected_area_weight * c.A_prj) +
            s.offset_cost_weight * (o + s.offset_cost_bias);
    }
    c.unprintability = c.bottom < s.min_bottom_area ? f + k_small_bottom_penalty : f;
    return c;
}

Vector3d MeshOrienter::find_best_direction()
{
    // Nothing to judge by: leave the mesh as it is.
    if (!usable())
        return Vector3d(0., 0., 1.);
    m_candidates.assign(1, Vector3f(0.f, 0.f, -1.f));
    collect_area_directions(m_mesh_faces, k_mesh_directions);
    collect_area_directions(m_hull_faces, k_hull_directions);
    add_axis_directions();
    if (m_progress)
        m_progress(20);
    drop_duplicate_directions(k_duplicate_tolerance);
    if (m_progress)
        m_progress(30);
    BOOST_LOG_TRIVIAL(debug) << std::string(38, ' ')
                             << "overhang, bottom, bothull, contour, A_laf, A_prj, unprintability";

    std::vector<std::pair<Vector3f, DirectionCost>> costs;
    for (const Vector3f &cand : m_candidates) {
        const Vector3f d = -cand;
        const DirectionCost c = evaluate_direction(d);
        BOOST_LOG_TRIVIAL(debug) << "orientation:" << vector_text(d.cast<double>(), 4) << ", cost:" << costs_text(c);
        auto it = std::find_if(costs.begin(), costs.end(), [&d](const auto &e) { return same_direction(e.first, d); });
        if (it == costs.end())
            costs.emplace_back(d, c);
        else
            it->second = c;
    }
    if (m_progress)
        m_progress(60);
    // Cheapest first, NaN last, ties in candidate order.
    std::stable_sort(costs.begin(), costs.end(), [](const auto &a, const auto &b) {
        const float x = a.second.unprintability;
        const float y = b.second.unprintability;
        if (std::isnan(x) || std::isnan(y))
            return !std::isnan(x) && std::isnan(y);
        return x < y;
    });
    if (m_progress)
        m_progress(80);
    Vector3d best = costs.front().first.cast<double>();
    if (costs.size() >= 3 && std::abs(best.z() - 1.) > k_not_up) {
        const float first = costs.front().second.unprintability;
        for (size_t i = 1; i + 1 < costs.size(); ++i) {
            if (!(std::abs(costs[i].second.unprintability - first) < k_cost_tie))
                break;
            if (std::abs(double(costs[i].first.z()) - 1.) < k_is_up) {
                best = Vector3d(0., 0., 1.);
                break;
            }
        }
    }
    if (!best.allFinite() || best.squaredNorm() == 0.)
        best = Vector3d(0., 0., 1.);
    BOOST_LOG_TRIVIAL(debug) << "best:" << vector_text(best, 6) << ", costs:" << costs_text(costs.front().second);
    return best;
}

namespace {

void orient_record(OrientMesh &rec, const OrientSettings &settings)
{
    MeshOrienter orienter(rec, settings);
    rec.up_direction = orienter.find_best_direction();
    Geometry::rotation_between_vectors(rec.up_direction, Vector3d(0., 0., 1.), rec.axis, rec.angle,
                                       &rec.result_rotation);
    if (!std::isfinite(rec.angle) || !rec.axis.allFinite() || !rec.result_rotation.allFinite()) {
        rec.angle = 0.;
        rec.axis = Vector3d(0., 0., 1.);
        rec.result_rotation = Matrix3d::Identity();
    }
}

// The rotation turning the mesh's best direction up, or none.
bool best_rotation(const TriangleMesh &mesh, Vector3d &axis, double &angle, Matrix3d &rotation)
{
    MeshOrienter orienter(mesh);
    if (!orienter.usable())
        return false;
    const Vector3d best = orienter.find_best_direction();
    Geometry::rotation_between_vectors(best, Vector3d(0., 0., 1.), axis, angle, &rotation);
    return std::isfinite(angle) && axis.allFinite() && rotation.allFinite();
}

} // namespace

void orient_meshes(OrientMeshList &meshes, const OrientSettings &settings)
{
    orient_meshes(meshes, settings, settings.progress, settings.cancel);
}

void orient_meshes(OrientMeshList &meshes, const OrientSettings &settings,
                   const std::function<void(int, const std::string &)> &progress, const std::function<bool()> &)
{
    if (settings.parallel) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, meshes.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
            for (size_t i = r.begin(); i != r.end(); ++i) {
                OrientMesh &rec = meshes[i];
                if (progress)
                    progress(int(i), rec.name);
                orient_record(rec, settings);
                rec.result_euler = Geometry::euler_xyz_from_rotation(rec.result_rotation);
                BOOST_LOG_TRIVIAL(debug) << "rotation_from_two_vectors: " << vector_text(rec.up_direction, 4) << "; "
                                         << vector_text(rec.axis, 4) << "; " << rec.angle
                                         << "; euler: " << vector_text(rec.result_euler, 4);
            }
        });
        return;
    }
    for (size_t i = 0; i < meshes.size(); ++i) {
        OrientMesh &rec = meshes[i];
        if (progress)
            progress(int(i), rec.name);
        orient_record(rec, settings);
        BOOST_LOG_TRIVIAL(info) << "v,phi: " << vector_text(rec.axis, 3) << ", " << std::fixed << std::setprecision(3)
                                << rec.angle;
    }
}

void orient_object(ModelObject *object)
{
    if (object == nullptr)
        return;
    Vector3d axis;
    double angle = 0.;
    Matrix3d r;
    // In the object's own frame, where the turn is applied (the placed mesh
    // would merge every instance, each with its own turn).
    if (!best_rotation(object->raw_mesh(), axis, angle, r))
        return;
    if (angle != 0.)
        object->rotate(angle, axis);
    object->ensure_on_bed(false);
}

void orient_instance(ModelInstance *instance)
{
    if (instance == nullptr || instance->get_object() == nullptr)
        return;
    // Judge the object as this instance turns it, so that the found rotation
    // goes on top of the instance's own.
    const Affine3d turn = Geometry::transform_rotation_matrix(instance->transformation);
    TriangleMesh mesh = instance->get_object()->raw_mesh();
    mesh.transform(turn);
    Vector3d axis;
    double angle = 0.;
    Matrix3d r;
    if (!best_rotation(mesh, axis, angle, r))
        return;
    Affine3d combined = Affine3d::Identity();
    combined.linear() = r * turn.linear();
    Geometry::set_rotation(instance->transformation, Geometry::transform_rotation_angles(combined));
    instance->invalidate_convex_hull_2d();
    instance->get_object()->invalidate_bounding_box();
}

} // namespace orient
} // namespace Lamvex
