// The painting operations of the triangle selector: brush strokes, the two
// fills and their selection, direct states and remapping.

#include "core/model/TriangleSelector.hpp"

#include "core/utils/Numeric.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace Lamvex {

namespace {

using Triangle = TriangleSelector::Triangle;

// Split limits of a stroke, mm: the finest boundary any brush asks for, and the band brush's.
constexpr float k_max_stroke_edge_limit = 0.05f;
constexpr float k_band_edge_limit = 0.1f;
// A brush of radius r splits sides longer than r / this.
constexpr float k_radius_to_edge_limit = 5.f;
// Slack of the fills' bend tests (cosines).
constexpr float k_fill_cos_tolerance = 1e-4f;
// A stroke's walk list starts with room for this many roots.
constexpr size_t k_stroke_queue_reserve = 16;

float cos_deg(float degrees) { return std::cos(degrees * float(PI) / 180.f); }

bool point_in_triangle(const Vector3f &p, const Vector3f &a, const Vector3f &b, const Vector3f &c)
{
    const Vector3f e0 = c - a;
    const Vector3f e1 = b - a;
    const Vector3f e2 = p - a;
    const float d00 = e0.dot(e0);
    const float d01 = e0.dot(e1);
    const float d11 = e1.dot(e1);
    const float d02 = e0.dot(e2);
    const float d12 = e1.dot(e2);
    const float den = d00 * d11 - d01 * d01;
    const float u = (d11 * d02 - d01 * d12) / den;
    const float v = (d00 * d12 - d01 * d02) / den;
    const float w = 1.f - u - v;
    const auto unit = [](float x) { return x >= 0.f && x <= 1.f; };
    return unit(u) && unit(v) && unit(w);
}

} // namespace

float TriangleSelector::world_normal_z(int facet, const Matrix3d &normal_matrix) const
{
    const Vector3f n = normal_matrix.cast<float>() * m_facet_normals[size_t(facet)];
    return n.normalized().z();
}

// ---- brush strokes -------------------------------------------------------------------------------------

void TriangleSelector::paint_with_cursor(int facet_start, std::unique_ptr<Cursor> cursor, EnforcerBlockerType new_state,
                                         const Affine3d &trafo, bool allow_splitting, float overhang_angle_deg)
{
    if (!cursor)
        return;
    m_cursor = std::move(cursor);
    if (m_limit_radius_sqr != m_cursor->radius_sqr) {
        if (m_cursor->is_height_range()) {
            m_edge_limit_sqr = k_band_edge_limit * k_band_edge_limit;
            m_limit_radius_sqr = k_band_edge_limit;
        } else {
            const float limit =
                std::min(k_max_stroke_edge_limit, std::sqrt(m_cursor->radius_sqr) / k_radius_to_edge_limit);
            m_edge_limit_sqr = limit * limit;
            m_limit_radius_sqr = m_cursor->radius_sqr;
        }
    }
    const float overhang_cos = cos_deg(overhang_angle_deg);
    const Matrix3d normal_matrix = trafo.linear().inverse().transpose();

    std::vector<int> starts;
    if (m_cursor->is_height_range()) {
        for (int r = 0; r < m_mesh_facet_count; ++r)
            if (m_cursor->touches_edges(m_triangles[size_t(r)], m_vertices))
                starts.push_back(r);
    } else if (facet_start >= 0 && facet_start < m_mesh_facet_count) {
        starts.push_back(facet_start);
    }

    std::vector<bool> visited(size_t(m_mesh_facet_count), false);
    std::vector<int> queue;
    queue.reserve(k_stroke_queue_reserve);
    for (const int start : starts) {
        if (visited[size_t(start)])
            continue;
        queue.assign(1, start);
        for (size_t head = 0; head < queue.size(); ++head) {
            const int t = queue[head];
            if (visited[size_t(t)])
                continue;
            const bool facing_down =
                overhang_angle_deg == 0.f || this->world_normal_z(t, normal_matrix) < -overhang_cos;
            if (facing_down && m_triangles[size_t(t)].valid() &&
                this->paint_node(t, m_facet_neighbours[size_t(t)], new_state, allow_splitting)) {
                this->merge_uniform_children(t);
                if (2 * size_t(m_freed_count) > m_triangles.size())
                    this->compact();
                for (int k = 0; k < 3; ++k) {
                    const int nb = m_facet_neighbours[size_t(t)][k];
                    if (nb != -1 && m_cursor->facet_faces_viewer(nb, m_facet_normals))
                        queue.push_back(nb);
                }
            }
            visited[size_t(t)] = true;
        }
    }
}

bool TriangleSelector::paint_root_with_cursor(int root, EnforcerBlockerType new_state, bool allow_splitting)
{
    if (!m_cursor || root < 0 || root >= m_mesh_facet_count || !m_triangles[size_t(root)].valid())
        return false;
    if (!this->paint_node(root, m_facet_neighbours[size_t(root)], new_state, allow_splitting))
        return false;
    this->merge_uniform_children(root);
    if (2 * size_t(m_freed_count) > m_triangles.size())
        this->compact();
    return true;
}

bool TriangleSelector::paint_node(int node, const Vector3i &neighbors, EnforcerBlockerType new_state,
                                  bool allow_splitting)
{
    if (!m_triangles[size_t(node)].valid())
        return false;
    const int inside = m_cursor->count_vertices_inside(m_triangles[size_t(node)], m_vertices);
    if (inside == 0 && !m_cursor->ray_hits_triangle(m_triangles[size_t(node)], m_vertices) &&
        !m_cursor->touches_edges(m_triangles[size_t(node)], m_vertices))
        return false;
    if (inside == 3) {
        this->remove_children(node);
        m_triangles[size_t(node)].state = new_state;
        return true;
    }
    if (!m_triangles[size_t(node)].is_split() && m_triangles[size_t(node)].state == new_state)
        return true;
    if (allow_splitting)
        this->split_by_edge_limit(node, neighbors);
    else if (!m_triangles[size_t(node)].is_split())
        m_triangles[size_t(node)].state = new_state;
    // Children are made as the walk goes, so the record is read anew each time.
    for (int k = 0; k <= m_triangles[size_t(node)].split_count && m_triangles[size_t(node)].is_split(); ++k) {
        const Vector3i child_nb = this->child_neighbours(node, neighbors, k);
        this->paint_node(m_triangles[size_t(node)].children[size_t(k)], child_nb, new_state, allow_splitting);
    }
    return true;
}

// ---- fills -------------------------------------------------------------------------------------------------

int TriangleSelector::leaf_at_point(const Vector3f &p, int root) const
{
    if (root < 0 || root >= m_mesh_facet_count || !m_triangles[size_t(root)].valid())
        return -1;
    const auto contains = [this, &p](int node) {
        const std::array<int32_t, 3> &v = m_triangles[size_t(node)].vertex_ids;
        return point_in_triangle(p, m_vertices[size_t(v[0])].v, m_vertices[size_t(v[1])].v, m_vertices[size_t(v[2])].v);
    };
    int node = root;
    while (m_triangles[size_t(node)].is_split()) {
        const Triangle &t = m_triangles[size_t(node)];
        int found = -1;
        for (int k = 0; k <= t.split_count && found == -1; ++k)
            if (contains(t.children[size_t(k)]))
                found = t.children[size_t(k)];
        if (found == -1)
            return -1;
        node = found;
    }
    return contains(node) ? node : -1;
}

void TriangleSelector::collect_leaves_along_edge(int node, int x, int y, std::vector<int> &out) const
{
    if (node == -1)
        return;
    const auto [first, second] = this->children_along_edge(node, x);
    // The midpoint belongs to this level only when both halves are here.
    const int m = second != -1 ? this->edge_midpoint(node, x) : -1;
    if (first != -1) {
        if (!m_triangles[size_t(first)].is_split())
            out.push_back(first);
        else
            this->collect_leaves_along_edge(first, x, m != -1 ? m : y, out);
    }
    if (second != -1) {
        if (!m_triangles[size_t(second)].is_split())
            out.push_back(second);
        else
            this->collect_leaves_along_edge(second, m, y, out);
    }
}

void TriangleSelector::collect_touching_leaves(int node, const Vector3i &exact, const Vector3i &filled,
                                               std::vector<int> &out) const
{
    const std::array<int32_t, 3> &v = m_triangles[size_t(node)].vertex_ids;
    // Each edge in the neighbour's own direction.
    this->collect_leaves_along_edge(exact[0], v[1], v[0], out);
    this->collect_leaves_along_edge(exact[1], v[2], v[1], out);
    this->collect_leaves_along_edge(exact[2], v[0], v[2], out);
    for (int k = 0; k < 3; ++k)
        if (filled[k] != -1 && !m_triangles[size_t(filled[k])].is_split())
            out.push_back(filled[k]);
}

void TriangleSelector::fill_same_state(const Vector3f &hit, int root, const ClippingPlane &clp, float angle_deg,
                                       bool spread, bool force)
{
    const int start = this->leaf_at_point(hit, root);
    if (start == -1)
        return;
    if (m_triangles[size_t(start)].is_fill_selected() && !force && !clp.is_active())
        return;
    const EnforcerBlockerType state = m_triangles[size_t(start)].state;
    this->clear_fill_selection();
    if (!spread) {
        m_triangles[size_t(start)].set_fill_selected(true);
        return;
    }
    const float limit = angle_deg < 0.f ? -1.f : cos_deg(angle_deg);
    const auto [exact, filled] = this->all_neighbours();
    std::vector<bool> visited(m_triangles.size(), false);
    std::vector<int> queue{start};
    std::vector<int> touching;
    const auto normal_of = [this](int node) { return m_facet_normals[size_t(m_triangles[size_t(node)].source_facet)]; };
    for (size_t head = 0; head < queue.size(); ++head) {
        const int t = queue[head];
        if (visited[size_t(t)])
            continue;
        m_triangles[size_t(t)].set_fill_selected(true);
        touching.clear();
        this->collect_touching_leaves(t, exact[size_t(t)], filled[size_t(t)], touching);
        for (const int w : touching) {
            if (w < 0 || visited[size_t(w)] || m_triangles[size_t(w)].state != state || this->is_facet_clipped(w, clp))
                continue;
            const float bend = std::clamp(normal_of(w).dot(normal_of(t)), 0.f, 1.f);
            if (angle_deg < -k_fill_cos_tolerance || bend >= limit - k_fill_cos_tolerance)
                queue.push_back(w);
        }
        visited[size_t(t)] = true;
    }
}

void TriangleSelector::fill_by_angle(const Vector3f &hit, int root, const Affine3d &trafo, const ClippingPlane &clp,
                                     float smart_fill_angle_deg, float overhang_angle_deg, bool force)
{
    const int start = this->leaf_at_point(hit, root);
    if (start != -1 && m_triangles[size_t(start)].is_fill_selected() && !force && !clp.is_active())
        return;
    this->clear_fill_selection();
    if (root < 0 || root >= m_mesh_facet_count)
        return;
    const float limit = cos_deg(smart_fill_angle_deg);
    const float overhang_limit = -cos_deg(overhang_angle_deg);
    const Matrix3d normal_matrix = trafo.linear().inverse().transpose();
    std::vector<bool> visited(m_triangles.size(), false);
    std::vector<int> queue{root};
    for (size_t head = 0; head < queue.size(); ++head) {
        const int t = queue[head];
        if (visited[size_t(t)])
            continue;
        Triangle &tr = m_triangles[size_t(t)];
        if (overhang_angle_deg == 0.f || this->world_normal_z(tr.source_facet, normal_matrix) < overhang_limit) {
            if (tr.is_split()) {
                for (int k = 0; k <= tr.split_count; ++k)
                    if (!visited[size_t(tr.children[size_t(k)])])
                        queue.push_back(tr.children[size_t(k)]);
            } else {
                tr.set_fill_selected(true);
            }
            if (t < m_mesh_facet_count)
                for (int k = 0; k < 3; ++k) {
                    const int l = m_facet_neighbours[size_t(t)][k];
                    if (l < 0 || visited[size_t(l)] || this->is_facet_clipped(l, clp))
                        continue;
                    const float bend = std::clamp(m_facet_normals[size_t(l)].dot(m_facet_normals[size_t(t)]), 0.f, 1.f);
                    if (bend >= limit - k_fill_cos_tolerance)
                        queue.push_back(l);
                }
        }
        visited[size_t(t)] = true;
    }
}

void TriangleSelector::apply_fill_selection(EnforcerBlockerType state)
{
    for (Triangle &t : m_triangles)
        if (t.valid() && !t.is_split() && t.is_fill_selected())
            t.state = state;
    for (size_t i = 0; i < m_triangles.size(); ++i)
        if (m_triangles[i].valid() && m_triangles[i].is_split())
            this->merge_uniform_children(int(i));
}

void TriangleSelector::clear_fill_selection()
{
    for (Triangle &t : m_triangles)
        if (!t.is_split())
            t.set_fill_selected(false);
}

// ---- direct changes ----------------------------------------------------------------------------------------

void TriangleSelector::set_facet_state(int node, EnforcerBlockerType state)
{
    this->remove_children(node);
    m_triangles[size_t(node)].state = state;
}

void TriangleSelector::remap_states(const std::vector<EnforcerBlockerType> &table)
{
    tbb::parallel_for(tbb::blocked_range<size_t>(0, m_triangles.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            Triangle &t = m_triangles[i];
            if (!t.valid())
                continue;
            const int s = int(t.state);
            t.state = s >= 0 && size_t(s) < table.size() ? table[size_t(s)] : EnforcerBlockerType::None;
        }
    });
}

bool TriangleSelector::is_facet_clipped(int node, const ClippingPlane &clp) const
{
    if (!clp.is_active())
        return false;
    const std::array<int32_t, 3> &v = m_triangles[size_t(node)].vertex_ids;
    return std::any_of(v.begin(), v.end(), [&](int id) { return clp.is_point_clipped(m_vertices[size_t(id)].v); });
}

} // namespace Lamvex
