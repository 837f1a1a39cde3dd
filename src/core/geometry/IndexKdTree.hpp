#ifndef LAMVEX_CORE_GEOMETRY_INDEXKDTREE_HPP
#define LAMVEX_CORE_GEOMETRY_INDEXKDTREE_HPP

// A balanced 3-D KD tree over the indices 0 .. N-1 of an outside list of
// points. The tree stores indices only and reads coordinates through the
// accessor, so the list must stay unchanged while the tree is used. Queries
// are read-only and may run from several threads at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "core/geometry/Eigen.hpp"

namespace Lamvex {

// A splitting plane this close to the search bound (squared mm) is still searched.
constexpr float kd_tree_plane_slack = 0.0001f;

// Accessor: Vector3f operator()(size_t index) const.
template<typename Accessor> class IndexKdTree
{
public:
    static constexpr size_t npos = ~size_t(0);

    IndexKdTree() = default;
    IndexKdTree(size_t count, Accessor accessor) : m_accessor(std::move(accessor)) { this->build(count); }

    bool empty() const { return m_nodes.empty(); }

    // Index of the nearest point; of equally near points the one met last in
    // pre-order. npos for an empty tree.
    size_t closest_point(const Vector3f &query) const
    {
        size_t best = npos;
        float best_dist = std::numeric_limits<float>::max();
        if (!m_nodes.empty())
            this->closest(query, 0, 0, best, best_dist);
        return best;
    }

    // Indices of the points strictly closer than `radius`, in pre-order.
    std::vector<size_t> points_within(const Vector3f &centre, float radius) const
    {
        std::vector<size_t> out;
        if (!m_nodes.empty())
            this->within(centre, radius * radius, 0, 0, out);
        return out;
    }

private:
    Accessor m_accessor;
    std::vector<size_t> m_nodes; // npos marks an empty slot

    void build(size_t count)
    {
        if (count == 0)
            return;
        size_t slots = 1;
        while (slots <= count)
            slots <<= 1;
        m_nodes.assign(slots, npos);
        std::vector<size_t> indices(count);
        std::iota(indices.begin(), indices.end(), size_t(0));
        this->build_node(indices, 0, 0, count - 1, 0);
    }

    void build_node(std::vector<size_t> &indices, size_t node, size_t first, size_t last, int axis)
    {
        if (node >= m_nodes.size())
            return;
        if (first == last) {
            m_nodes[node] = indices[first];
            return;
        }
        const size_t mid = (first + last) / 2;
        this->select(indices, first, last, mid, axis);
        m_nodes[node] = indices[mid];
        const int next_axis = (axis + 1) % 3;
        if (mid > first)
            this->build_node(indices, 2 * node + 1, first, mid - 1, next_axis);
        if (mid < last)
            this->build_node(indices, 2 * node + 2, mid + 1, last, next_axis);
    }

    float coord(size_t index, int axis) const { return m_accessor(index)(axis); }

    // Quickselect with a median-of-three pivot: indices[k] ends in its sorted place.
    void select(std::vector<size_t> &indices, size_t left, size_t right, size_t k, int axis) const
    {
        while (right > left) {
            const size_t mid = (left + right) / 2;
            if (coord(indices[mid], axis) < coord(indices[left], axis))
                std::swap(indices[mid], indices[left]);
            if (coord(indices[right], axis) < coord(indices[left], axis))
                std::swap(indices[right], indices[left]);
            if (coord(indices[right], axis) < coord(indices[mid], axis))
                std::swap(indices[right], indices[mid]);
            if (right - left <= 2)
                return;
            const float pivot = coord(indices[mid], axis);
            std::swap(indices[mid], indices[right - 1]);
            size_t i = left, j = right - 1;
            for (;;) {
                while (coord(indices[++i], axis) < pivot) {}
                while (pivot < coord(indices[--j], axis)) {}
                if (i >= j)
                    break;
                std::swap(indices[i], indices[j]);
            }
            std::swap(indices[i], indices[right - 1]);
            if (k == i)
                return;
            if (k < i)
                right = i - 1;
            else
                left = i + 1;
        }
    }

    void closest(const Vector3f &q, size_t node, int axis, size_t &best, float &best_dist) const
    {
        if (node >= m_nodes.size() || m_nodes[node] == npos)
            return;
        const size_t idx = m_nodes[node];
        const Vector3f p = m_accessor(idx);
        const float d = (p - q).squaredNorm();
        if (d <= best_dist) {
            best = idx;
            best_dist = d;
        }
        const float plane = q(axis) - p(axis);
        const size_t lower = 2 * node + 1, higher = 2 * node + 2;
        const int next_axis = (axis + 1) % 3;
        // Near side first; the far side only when the plane is within reach.
        if (plane <= 0) {
            this->closest(q, lower, next_axis, best, best_dist);
            if (plane * plane < best_dist + kd_tree_plane_slack)
                this->closest(q, higher, next_axis, best, best_dist);
        } else {
            this->closest(q, higher, next_axis, best, best_dist);
            if (plane * plane < best_dist + kd_tree_plane_slack)
                this->closest(q, lower, next_axis, best, best_dist);
        }
    }

    void within(const Vector3f &c, float radius2, size_t node, int axis, std::vector<size_t> &out) const
    {
        if (node >= m_nodes.size() || m_nodes[node] == npos)
            return;
        const size_t idx = m_nodes[node];
        const Vector3f p = m_accessor(idx);
        if ((p - c).squaredNorm() < radius2)
            out.push_back(idx);
        const float plane = c(axis) - p(axis);
        const int next_axis = (axis + 1) % 3;
        const bool far = plane * plane >= radius2 + kd_tree_plane_slack;
        if (plane <= 0 || !far)
            this->within(c, radius2, 2 * node + 1, next_axis, out);
        if (plane >= 0 || !far)
            this->within(c, radius2, 2 * node + 2, next_axis, out);
    }
};

template<typename Accessor> IndexKdTree<Accessor> make_index_kd_tree(size_t count, Accessor accessor)
{
    return IndexKdTree<Accessor>(count, std::move(accessor));
}

} // namespace Lamvex

#endif
