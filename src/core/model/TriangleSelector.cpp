// The split trees of the triangle selector: nodes, shared midpoints,
// neighbours, merging and compaction; the stored form and the queries.

#include "core/model/TriangleSelector.hpp"

#include "core/mesh/MeshTopology.hpp"
#include "core/utils/Exception.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cstring>

namespace Lamvex {

namespace {

using Triangle = TriangleSelector::Triangle;

int next3(int x) { return (x + 1) % 3; }

// Position of `vertex` in the node; any vertex that is not the first or the second counts as the third.
int vertex_position(const Triangle &t, int vertex)
{
    return t.vertex_ids[0] == vertex ? 0 : t.vertex_ids[1] == vertex ? 1 : 2;
}

// A freed vertex keeps the next free vertex in the bytes of its first coordinate.
int32_t free_link(const Vector3f &v)
{
    int32_t link = 0;
    std::memcpy(&link, v.data(), sizeof(link));
    return link;
}

void set_free_link(Vector3f &v, int32_t link) { std::memcpy(v.data(), &link, sizeof(link)); }

// Trees deeper than this are not rebuilt from a record: single-precision
// midpoints stop being distinct long before, and it bounds the recursion of
// every walk over a hostile record's trees.
constexpr size_t k_max_split_depth = 128;

// Bits per record group: every record takes at least one.
constexpr size_t k_bits_per_group = 4;

} // namespace

// ---- life cycle -------------------------------------------------------------------------------------

TriangleSelector::TriangleSelector(const TriangleMesh &mesh, float edge_limit)
    : m_mesh(mesh), m_edge_limit_hint(edge_limit)
{
    if (!mesh.its.indices_valid())
        throw InvalidArgument("Building a triangle selector failed: a face names a vertex outside the mesh");
    m_facet_neighbours = its_face_neighbors(mesh.its);
    m_facet_normals = its_face_normals(mesh.its);
    this->reset_to_mesh();
}

void TriangleSelector::reset_to_mesh()
{
    m_vertices.clear();
    m_triangles.clear();
    m_freed_count = 0;
    m_free_triangle_head = -1;
    m_free_vertex_head = -1;
    const indexed_triangle_set &its = m_mesh.its;
    m_vertices.reserve(its.vertices.size());
    for (const Vector3f &v : its.vertices)
        m_vertices.push_back(Vertex{v, 0});
    m_triangles.reserve(its.indices.size());
    for (size_t i = 0; i < its.indices.size(); ++i) {
        const Vector3i &f = its.indices[i];
        this->add_triangle(f[0], f[1], f[2], int(i), EnforcerBlockerType::None);
    }
    m_mesh_vertex_count = int(its.vertices.size());
    m_mesh_facet_count = int(its.indices.size());
}

// ---- nodes ----------------------------------------------------------------------------------------------

int TriangleSelector::add_triangle(int a, int b, int c, int source_facet, EnforcerBlockerType state)
{
    for (int v : {a, b, c})
        ++m_vertices[size_t(v)].ref_count;
    if (m_free_triangle_head != -1) {
        const int idx = m_free_triangle_head;
        m_free_triangle_head = m_triangles[size_t(idx)].children[0];
        --m_freed_count;
        m_triangles[size_t(idx)] = Triangle(a, b, c, source_facet, state);
        return idx;
    }
    m_triangles.emplace_back(a, b, c, source_facet, state);
    return int(m_triangles.size()) - 1;
}

int TriangleSelector::new_vertex(const Vector3f &position)
{
    if (m_free_vertex_head != -1) {
        const int idx = m_free_vertex_head;
        Vertex &v = m_vertices[size_t(idx)];
        m_free_vertex_head = free_link(v.v);
        v.v = position;
        v.ref_count = 0;
        return idx;
    }
    m_vertices.push_back(Vertex{position, 0});
    return int(m_vertices.size()) - 1;
}

void TriangleSelector::free_vertex(int vertex)
{
    Vertex &v = m_vertices[size_t(vertex)];
    if (--v.ref_count == 0) {
        set_free_link(v.v, m_free_vertex_head);
        m_free_vertex_head = vertex;
    }
}

void TriangleSelector::set_division(int node, int split_count, int pivot_side)
{
    Triangle &t = m_triangles[size_t(node)];
    t.split_count = int8_t(split_count);
    t.pivot_side = int8_t(pivot_side);
}

int TriangleSelector::midpoint_of(int neighbor, int x, int y)
{
    // The neighbour runs the shared edge from y to x.
    if (neighbor != -1) {
        const int m = this->edge_midpoint(neighbor, y);
        if (m != -1)
            return m;
    }
    const Vector3f p = (m_vertices[size_t(x)].v + m_vertices[size_t(y)].v) * 0.5f;
    return this->new_vertex(p);
}

void TriangleSelector::create_children(int node, const Vector3i &neighbors, EnforcerBlockerType state)
{
    const Triangle parent = m_triangles[size_t(node)];
    const int n = parent.split_count;
    const int ss = parent.pivot_side % 3;
    // Whole powers of two, so that repeated splitting grows the list rarely.
    const size_t needed = m_triangles.size() + size_t(n) + 1;
    if (m_triangles.capacity() < needed) {
        size_t capacity = 1;
        while (capacity < needed)
            capacity <<= 1;
        m_triangles.reserve(capacity);
    }
    const std::array<int, 3> &v = parent.vertex_ids;
    const int a = v[size_t(ss)];
    const int b = v[size_t(next3(ss))];
    const int c = v[size_t(next3(ss + 1))];
    const int src = parent.source_facet;
    std::array<int, 4> children{{-1, -1, -1, -1}};
    if (n == 1) {
        const int m = this->midpoint_of(neighbors[next3(ss)], b, c);
        children[0] = this->add_triangle(a, b, m, src, state);
        children[1] = this->add_triangle(m, c, a, src, state);
    } else if (n == 2) {
        const int m1 = this->midpoint_of(neighbors[ss], a, b);
        const int m2 = this->midpoint_of(neighbors[next3(ss + 1)], c, a);
        children[0] = this->add_triangle(a, m1, m2, src, state);
        children[1] = this->add_triangle(m1, b, m2, src, state);
        children[2] = this->add_triangle(b, c, m2, src, state);
    } else if (n == 3) {
        const int m01 = this->midpoint_of(neighbors[0], v[0], v[1]);
        const int m12 = this->midpoint_of(neighbors[1], v[1], v[2]);
        const int m20 = this->midpoint_of(neighbors[2], v[2], v[0]);
        children[0] = this->add_triangle(v[0], m01, m20, src, state);
        children[1] = this->add_triangle(m01, v[1], m12, src, state);
        children[2] = this->add_triangle(m12, v[2], m20, src, state);
        children[3] = this->add_triangle(m01, m12, m20, src, state);
    }
    m_triangles[size_t(node)].children = children;
}

void TriangleSelector::split_by_edge_limit(int node, const Vector3i &neighbors)
{
    const Triangle &t = m_triangles[size_t(node)];
    if (t.is_split())
        return;
    std::array<Vector3f, 3> p;
    for (size_t k = 0; k < 3; ++k) {
        p[k] = m_vertices[size_t(t.vertex_ids[k])].v;
        if (m_cursor && !m_cursor->uniform_scaling)
            p[k] = m_cursor->trafo * p[k];
    }
    const std::array<float, 3> sides{
        {(p[2] - p[1]).squaredNorm(), (p[0] - p[2]).squaredNorm(), (p[1] - p[0]).squaredNorm()}};
    int split[3] = {0, 0, 0};
    int count = 0;
    int kept = -1;
    for (int s = 0; s < 3; ++s) {
        if (sides[size_t(s)] > m_edge_limit_sqr)
            split[count++] = s;
        else
            kept = s;
    }
    if (count == 0) {
        this->set_division(node, 0, 0);
        return;
    }
    this->set_division(node, count, count == 2 ? kept : split[0]);
    this->create_children(node, neighbors, m_triangles[size_t(node)].state);
}

void TriangleSelector::remove_children(int node)
{
    const Triangle &t = m_triangles[size_t(node)];
    if (!t.is_split())
        return;
    const int n = t.split_count;
    const std::array<int, 4> children = t.children;
    for (int k = 0; k <= n; ++k) {
        const int c = children[size_t(k)];
        this->remove_children(c);
        Triangle &child = m_triangles[size_t(c)];
        for (int v : child.vertex_ids)
            this->free_vertex(v);
        child.flags = uint8_t(child.flags & ~Triangle::k_valid);
        child.children[0] = m_free_triangle_head;
        m_free_triangle_head = c;
        ++m_freed_count;
    }
    this->set_division(node, 0, 0);
}

void TriangleSelector::merge_uniform_children(int node)
{
    const Triangle &t = m_triangles[size_t(node)];
    if (!t.is_split())
        return;
    const int n = t.split_count;
    const std::array<int, 4> children = t.children;
    for (int k = 0; k <= n; ++k)
        if (m_triangles[size_t(children[size_t(k)])].is_split())
            this->merge_uniform_children(children[size_t(k)]);
    const EnforcerBlockerType state = m_triangles[size_t(children[0])].state;
    for (int k = 0; k <= n; ++k) {
        const Triangle &child = m_triangles[size_t(children[size_t(k)])];
        if (child.is_split() || child.state != state)
            return;
    }
    this->remove_children(node);
    m_triangles[size_t(node)].state = state;
}

void TriangleSelector::compact()
{
    const size_t first_node = size_t(m_mesh_facet_count);
    const size_t first_vertex = size_t(m_mesh_vertex_count);
    std::vector<int> node_map(m_triangles.size() - first_node, -1);
    size_t next = first_node;
    for (size_t i = first_node; i < m_triangles.size(); ++i)
        if (m_triangles[i].valid()) {
            node_map[i - first_node] = int(next);
            if (next != i)
                m_triangles[next] = m_triangles[i];
            ++next;
        }
    m_triangles.erase(m_triangles.begin() + std::ptrdiff_t(next), m_triangles.end());
    std::vector<int> vertex_map(m_vertices.size() - first_vertex, -1);
    next = first_vertex;
    for (size_t i = first_vertex; i < m_vertices.size(); ++i)
        if (m_vertices[i].ref_count != 0) {
            vertex_map[i - first_vertex] = int(next);
            if (next != i)
                m_vertices[next] = m_vertices[i];
            ++next;
        }
    m_vertices.resize(next);
    for (Triangle &t : m_triangles) {
        if (t.is_split())
            for (int k = 0; k <= t.split_count; ++k)
                t.children[size_t(k)] = node_map[size_t(t.children[size_t(k)]) - first_node];
        for (int32_t &v : t.vertex_ids)
            if (size_t(v) >= first_vertex)
                v = vertex_map[size_t(v) - first_vertex];
    }
    m_freed_count = 0;
    m_free_triangle_head = -1;
    m_free_vertex_head = -1;
}

// ---- topology queries -------------------------------------------------------------------------------

int TriangleSelector::edge_midpoint(int node, int vertex) const
{
    while (node != -1) {
        const Triangle &t = m_triangles[size_t(node)];
        if (!t.is_split())
            return -1;
        const int p = vertex_position(t, vertex);
        const int ss = t.pivot_side;
        const auto child = [this, &t](int k) -> const Triangle & { return m_triangles[size_t(t.children[size_t(k)])]; };
        switch (t.split_count) {
        case 1:
            if (p == next3(ss))
                return child(0).vertex_ids[2];
            node = p == ss ? t.children[0] : t.children[1];
            break;
        case 2:
            if (p == ss)
                return child(0).vertex_ids[1];
            if (p == next3(ss)) {
                node = t.children[2];
                break;
            }
            return child(1).vertex_ids[2];
        default: return p == 0 ? child(0).vertex_ids[1] : p == 1 ? child(1).vertex_ids[2] : child(2).vertex_ids[2];
        }
    }
    return -1;
}

int TriangleSelector::child_along_edge(int node, int vertex, bool second_half) const
{
    const auto pick = [second_half](int first, int second) { return second_half ? second : first; };
    while (node != -1) {
        const Triangle &t = m_triangles[size_t(node)];
        if (!t.is_split())
            return -1;
        const int p = vertex_position(t, vertex);
        const int ss = t.pivot_side;
        const std::array<int, 4> &c = t.children;
        switch (t.split_count) {
        case 1:
            if (p == next3(ss))
                return pick(c[0], c[1]);
            node = p == ss ? c[0] : c[1];
            break;
        case 2:
            if (p == next3(ss)) {
                node = c[2];
                break;
            }
            return p == ss ? pick(c[0], c[1]) : pick(c[2], c[0]);
        default: return p == 0 ? pick(c[0], c[1]) : p == 1 ? pick(c[1], c[2]) : pick(c[2], c[0]);
        }
    }
    return -1;
}

std::pair<int, int> TriangleSelector::children_along_edge(int node, int vertex) const
{
    if (node == -1)
        return {-1, -1};
    const Triangle &t = m_triangles[size_t(node)];
    if (!t.is_split())
        return {-1, -1};
    const int p = vertex_position(t, vertex);
    const int ss = t.pivot_side;
    const std::array<int, 4> &c = t.children;
    switch (t.split_count) {
    case 1:
        if (p == next3(ss))
            return {c[0], c[1]};
        return {p == ss ? c[0] : c[1], -1};
    case 2:
        if (p == next3(ss))
            return {c[2], -1};
        return p == ss ? std::make_pair(c[0], c[1]) : std::make_pair(c[2], c[0]);
    default:
        return p == 0 ? std::make_pair(c[0], c[1]) : p == 1 ? std::make_pair(c[1], c[2]) : std::make_pair(c[2], c[0]);
    }
}

Vector3i TriangleSelector::layout_neighbours(int n, int ss, const std::array<int, 3> &v, const Vector3i &nb,
                                             const std::array<int, 4> &siblings, int k) const
{
    // The part of the neighbour across parent edge e along one half of it;
    // `at_start`: the half at the edge's first vertex.
    const auto half = [&](int e, bool at_start) {
        return nb[e] == -1 ? -1 : this->child_along_edge(nb[e], v[size_t(next3(e))], at_start);
    };
    const int e_ab = ss;
    const int e_bc = next3(ss);
    const int e_ca = next3(ss + 1);
    const auto sib = [&siblings](int i) { return siblings[size_t(i)]; };
    if (n == 1) {
        if (k == 0)
            return Vector3i(nb[e_ab], half(e_bc, true), sib(1));
        return Vector3i(half(e_bc, false), nb[e_ca], sib(0));
    }
    if (n == 2) {
        if (k == 0)
            return Vector3i(half(e_ab, true), sib(1), half(e_ca, false));
        if (k == 1)
            return Vector3i(half(e_ab, false), sib(2), sib(0));
        return Vector3i(nb[e_bc], half(e_ca, true), sib(1));
    }
    switch (k) {
    case 0: return Vector3i(half(0, true), sib(3), half(2, false));
    case 1: return Vector3i(half(0, false), half(1, true), sib(3));
    case 2: return Vector3i(half(1, false), half(2, true), sib(3));
    default: return Vector3i(sib(1), sib(2), sib(0));
    }
}

Vector3i TriangleSelector::child_neighbours(int node, const Vector3i &neighbors, int k) const
{
    const Triangle &t = m_triangles[size_t(node)];
    return this->layout_neighbours(t.split_count, t.pivot_side % 3, t.vertex_ids, neighbors, t.children, k);
}

Vector3i TriangleSelector::child_neighbours_filled(int node, const Vector3i &filled, int k, const Vector3i &exact) const
{
    const Triangle &t = m_triangles[size_t(node)];
    const int ss = t.pivot_side % 3;
    Vector3i out = exact;
    const auto take = [&out, &filled](int entry, int parent_entry) {
        if (out[entry] == -1)
            out[entry] = filled[parent_entry];
    };
    if (t.split_count == 1) {
        take(0, k == 0 ? ss : next3(ss));
        take(1, k == 0 ? next3(ss) : next3(ss + 1));
    } else if (t.split_count == 2) {
        if (k == 0) {
            take(0, ss);
            take(2, next3(ss + 1));
        } else if (k == 1) {
            take(0, ss);
        } else {
            take(0, next3(ss));
            take(1, next3(ss + 1));
        }
    } else if (k == 0) {
        take(0, 0);
        take(2, 2);
    } else if (k == 1) {
        take(0, 0);
        take(1, 1);
    } else if (k == 2) {
        take(0, 1);
        take(1, 2);
    }
    return out;
}

std::pair<std::vector<Vector3i>, std::vector<Vector3i>> TriangleSelector::all_neighbours() const
{
    const Vector3i none(-1, -1, -1);
    std::vector<Vector3i> exact(m_triangles.size(), none);
    std::vector<Vector3i> filled(m_triangles.size(), none);
    std::vector<int> stack;
    for (int r = 0; r < m_mesh_facet_count; ++r) {
        exact[size_t(r)] = m_facet_neighbours[size_t(r)];
        filled[size_t(r)] = m_facet_neighbours[size_t(r)];
        stack.assign(1, r);
        while (!stack.empty()) {
            const int node = stack.back();
            stack.pop_back();
            const Triangle &t = m_triangles[size_t(node)];
            if (!t.valid() || !t.is_split())
                continue;
            for (int k = 0; k <= t.split_count; ++k) {
                const int c = t.children[size_t(k)];
                exact[size_t(c)] = this->child_neighbours(node, exact[size_t(node)], k);
                filled[size_t(c)] = this->child_neighbours_filled(node, filled[size_t(node)], k, exact[size_t(c)]);
                stack.push_back(c);
            }
        }
    }
    return {std::move(exact), std::move(filled)};
}

// ---- stored form ---------------------------------------------------------------------------------------

namespace {

void write_tree(const std::vector<Triangle> &triangles, int node, PaintingData &out)
{
    const Triangle &t = triangles[size_t(node)];
    if (t.is_split()) {
        write_painting_split(out.bits, t.split_count, t.pivot_side);
        for (int k = t.split_count; k >= 0; --k)
            write_tree(triangles, t.children[size_t(k)], out);
        return;
    }
    const int state = std::max(int(t.state), 0);
    if (size_t(state) < out.states_present.size())
        out.states_present.set(size_t(state));
    write_painting_leaf(out.bits, state);
}

} // namespace

TriangleSelector::SerializedData TriangleSelector::serialize() const
{
    SerializedData out;
    for (int r = 0; r < m_mesh_facet_count; ++r) {
        const Triangle &t = m_triangles[size_t(r)];
        if (!t.is_split() && t.state == EnforcerBlockerType::None)
            continue;
        out.split_roots.emplace_back(r, int32_t(out.bits.size()));
        write_tree(m_triangles, r, out);
    }
    return out;
}

void TriangleSelector::deserialize(const SerializedData &data, bool reset, EnforcerBlockerType highest,
                                   EnforcerBlockerType deleted, EnforcerBlockerType replacement,
                                   const std::vector<EnforcerBlockerType> *table)
{
    if (reset)
        this->reset_to_mesh();
    // Only roots start a record: a node index beyond them would be a broken record.
    for (const auto &entry : data.split_roots)
        if (entry.first < 0 || entry.first >= m_mesh_facet_count) {
            BOOST_LOG_TRIVIAL(info) << "Lamvex::TriangleSelector::deserialize"
                                    << "array bound:error:triangle_id >= int(m_triangles.size())";
            return;
        }
    m_triangles.reserve(std::max(size_t(m_mesh_facet_count), data.bits.size() / k_bits_per_group));
    m_vertices.reserve(std::max(size_t(m_mesh_vertex_count), m_triangles.size() / 2));

    const int deleted_state = int(deleted);
    const auto map_state = [&](int s) {
        if (table != nullptr && s != 0)
            s = size_t(s) < table->size() ? int((*table)[size_t(s)]) : 0;
        else if (s == deleted_state)
            s = int(replacement);
        else if (deleted_state != 0 && s != 0 && s > deleted_state)
            s -= 1;
        if (s > int(highest) || s < 0)
            s = 0;
        return EnforcerBlockerType(s);
    };

    struct Frame
    {
        int node;
        Vector3i neighbors;
        int handled;
        int count;
    };
    std::vector<Frame> stack;
    for (const auto &[root, first_bit] : data.split_roots) {
        if (first_bit < 0)
            continue;
        // A root named twice keeps the later record.
        this->remove_children(root);
        size_t i = size_t(first_bit);
        stack.clear();
        do {
            PaintingNodeHead head;
            if (!read_painting_node(data.bits, i, head))
                break;
            int target = root;
            Vector3i neighbors = m_facet_neighbours[size_t(root)];
            if (!stack.empty()) {
                const Frame &top = stack.back();
                const int c = top.count - top.handled - 1;
                target = m_triangles[size_t(top.node)].children[size_t(c)];
                if (head.split_count != 0)
                    neighbors = this->child_neighbours(top.node, top.neighbors, c);
            }
            if (head.split_count == 0) {
                m_triangles[size_t(target)].state = map_state(head.state);
                if (stack.empty())
                    break;
                ++stack.back().handled;
            } else {
                // Layouts no writer makes (a pivot of 3, three sides from a
                // side other than 0) and runaway depth end the entry.
                if (head.pivot_side > 2 || (head.split_count == 3 && head.pivot_side != 0) ||
                    stack.size() >= k_max_split_depth)
                    break;
                this->set_division(target, head.split_count, head.pivot_side);
                this->create_children(target, neighbors, EnforcerBlockerType::None);
                stack.push_back(Frame{target, neighbors, 0, head.split_count + 1});
                continue;
            }
            while (!stack.empty() && stack.back().handled == stack.back().count) {
                stack.pop_back();
                if (!stack.empty())
                    ++stack.back().handled;
            }
        } while (!stack.empty());
    }
}

// ---- queries ------------------------------------------------------------------------------------------

indexed_triangle_set TriangleSelector::facets_of_state(EnforcerBlockerType state) const
{
    indexed_triangle_set out;
    std::vector<int> renumber(m_vertices.size(), -1);
    for (const Triangle &t : m_triangles) {
        if (!t.valid() || t.is_split() || t.state != state)
            continue;
        Vector3i face;
        for (size_t k = 0; k < 3; ++k) {
            int &id = renumber[size_t(t.vertex_ids[k])];
            if (id == -1) {
                id = int(out.vertices.size());
                out.vertices.push_back(m_vertices[size_t(t.vertex_ids[k])].v);
            }
            face[int(k)] = id;
        }
        out.indices.push_back(face);
    }
    return out;
}

std::vector<indexed_triangle_set> TriangleSelector::facets_by_state() const
{
    int highest = 0;
    std::vector<bool> present(1, false);
    for (const Triangle &t : m_triangles)
        if (t.valid() && !t.is_split() && int(t.state) >= 0) {
            highest = std::max(highest, int(t.state));
            if (present.size() <= size_t(t.state))
                present.resize(size_t(t.state) + 1, false);
            present[size_t(t.state)] = true;
        }
    std::vector<indexed_triangle_set> out(size_t(highest) + 1);
    for (size_t s = 0; s < out.size(); ++s)
        if (present[s])
            out[s] = this->facets_of_state(EnforcerBlockerType(s));
    return out;
}

void TriangleSelector::emit_tjoint_triangle(const std::array<int, 3> &v, const Vector3i &neighbors,
                                            EnforcerBlockerType state, std::vector<Vector3i> &faces) const
{
    std::array<int, 3> mid{{-1, -1, -1}};
    int count = 0;
    for (int k = 0; k < 3; ++k) {
        mid[size_t(k)] = neighbors[k] == -1 ? -1 : this->edge_midpoint(neighbors[k], v[size_t(next3(k))]);
        count += mid[size_t(k)] != -1 ? 1 : 0;
    }
    if (count == 0) {
        faces.emplace_back(v[0], v[1], v[2]);
        return;
    }
    // Cut like a split node: the pivot is the side opposite the one cut edge,
    // or the side of the one uncut edge; an edge k is side k + 2.
    int ss = 0;
    for (int k = 0; k < 3; ++k)
        if ((count == 1) == (mid[size_t(k)] != -1))
            ss = count == 3 ? 0 : next3(k + 1);
    const int a = v[size_t(ss)];
    const int b = v[size_t(next3(ss))];
    const int c = v[size_t(next3(ss + 1))];
    std::vector<std::array<int, 3>> parts;
    if (count == 1) {
        const int m = mid[size_t(next3(ss))];
        parts = {{{a, b, m}}, {{m, c, a}}};
    } else if (count == 2) {
        const int m1 = mid[size_t(ss)];
        const int m2 = mid[size_t(next3(ss + 1))];
        parts = {{{a, m1, m2}}, {{m1, b, m2}}, {{b, c, m2}}};
    } else {
        parts = {{{v[0], mid[0], mid[2]}}, {{mid[0], v[1], mid[1]}}, {{mid[1], v[2], mid[2]}}};
        faces.emplace_back(mid[0], mid[1], mid[2]);
    }
    const std::array<int, 4> no_siblings{{-1, -1, -1, -1}};
    for (size_t k = 0; k < parts.size(); ++k)
        this->emit_tjoint_triangle(parts[k], this->layout_neighbours(count, ss, v, neighbors, no_siblings, int(k)),
                                   state, faces);
}

indexed_triangle_set TriangleSelector::facets_of_state_with_tjoints(EnforcerBlockerType state) const
{
    indexed_triangle_set out;
    std::vector<int> renumber(m_vertices.size(), -1);
    for (size_t i = 0; i < m_vertices.size(); ++i)
        if (m_vertices[i].ref_count > 0) {
            renumber[i] = int(out.vertices.size());
            out.vertices.push_back(m_vertices[i].v);
        }
    std::vector<std::pair<int, Vector3i>> stack;
    for (int r = 0; r < m_mesh_facet_count; ++r) {
        stack.assign(1, {r, m_facet_neighbours[size_t(r)]});
        while (!stack.empty()) {
            const auto [node, neighbors] = stack.back();
            stack.pop_back();
            const Triangle &t = m_triangles[size_t(node)];
            if (!t.valid())
                continue;
            if (t.is_split()) {
                // Pushed last child first, so children come out in order.
                for (int k = t.split_count; k >= 0; --k)
                    stack.emplace_back(t.children[size_t(k)], this->child_neighbours(node, neighbors, k));
            } else if (t.state == state) {
                this->emit_tjoint_triangle(t.vertex_ids, neighbors, state, out.indices);
            }
        }
    }
    for (Vector3i &f : out.indices)
        for (int k = 0; k < 3; ++k)
            f[k] = renumber[size_t(f[k])];
    return out;
}

namespace {

// Pieces of the edge x -> y of `node` (in its direction) that lie on leaves
// outside the fill selection, split where the node's subtree splits the edge.
void unselected_pieces(const TriangleSelector &sel, int node, int x, int y, std::vector<std::pair<int, int>> &out)
{
    const auto [first, second] = sel.children_along_edge(node, x);
    const int m = second != -1 ? sel.edge_midpoint(node, x) : -1;
    const auto visit = [&](int child, int a, int b) {
        const Triangle &t = sel.triangles()[size_t(child)];
        if (t.is_split())
            unselected_pieces(sel, child, a, b, out);
        else if (!t.is_fill_selected())
            out.emplace_back(a, b);
    };
    if (first != -1)
        visit(first, x, m != -1 ? m : y);
    if (second != -1)
        visit(second, m, y);
}

} // namespace

std::vector<std::pair<int, int>> TriangleSelector::fill_selection_contour() const
{
    std::vector<std::pair<int, int>> out;
    struct Item
    {
        int node;
        Vector3i exact;
        Vector3i filled;
    };
    std::vector<Item> stack;
    for (int r = 0; r < m_mesh_facet_count; ++r) {
        stack.assign(1, Item{r, m_facet_neighbours[size_t(r)], m_facet_neighbours[size_t(r)]});
        while (!stack.empty()) {
            const Item item = stack.back();
            stack.pop_back();
            const Triangle &t = m_triangles[size_t(item.node)];
            if (!t.valid())
                continue;
            if (t.is_split()) {
                for (int k = t.split_count; k >= 0; --k) {
                    const Vector3i exact = this->child_neighbours(item.node, item.exact, k);
                    const Vector3i filled = this->child_neighbours_filled(item.node, item.filled, k, exact);
                    stack.push_back(Item{t.children[size_t(k)], exact, filled});
                }
                continue;
            }
            if (!t.is_fill_selected())
                continue;
            for (int k = 0; k < 3; ++k) {
                const int from = t.vertex_ids[size_t(k)];
                const int to = t.vertex_ids[size_t(next3(k))];
                if (item.exact[k] != -1)
                    unselected_pieces(*this, item.exact[k], to, from, out);
                const int f = item.filled[k];
                if (f != -1 && !m_triangles[size_t(f)].is_split() && !m_triangles[size_t(f)].is_fill_selected())
                    out.emplace_back(from, to);
            }
        }
    }
    return out;
}

bool TriangleSelector::has_state(EnforcerBlockerType state) const
{
    return std::any_of(m_triangles.begin(), m_triangles.end(),
                       [state](const Triangle &t) { return t.valid() && !t.is_split() && t.state == state; });
}

int TriangleSelector::count_state(EnforcerBlockerType state) const
{
    return int(std::count_if(m_triangles.begin(), m_triangles.end(),
                             [state](const Triangle &t) { return t.valid() && !t.is_split() && t.state == state; }));
}

} // namespace Lamvex
