// The bit layout of the stored painting record, reading it without building
// split trees, its per-facet text form in project files, and the painting
// of a volume read as geometry through a triangle selector.

#include "core/model/Model.hpp"
#include "core/model/TriangleSelector.hpp"

#include <algorithm>
#include <cstdint>

namespace Lamvex {

namespace {

// Bits of one record group, and the group value that continues a state.
constexpr size_t k_group_bits = 4;
constexpr int k_state_continues = 3;
constexpr int k_full_group = 15;

// The 4-bit group at `i`, first bit lowest; bits past the end read as 0.
int read_group(const std::vector<bool> &bits, size_t i)
{
    int v = 0;
    for (size_t k = 0; k < k_group_bits; ++k)
        if (i + k < bits.size() && bits[i + k])
            v |= 1 << k;
    return v;
}

void write_group(std::vector<bool> &bits, int v)
{
    for (size_t k = 0; k < k_group_bits; ++k)
        bits.push_back(((v >> k) & 1) != 0);
}

} // namespace

bool read_painting_node(const std::vector<bool> &bits, size_t &i, PaintingNodeHead &head)
{
    if (i >= bits.size() || bits.size() - i < k_group_bits)
        return false;
    const int g = read_group(bits, i);
    i += k_group_bits;
    head.split_count = g & 3;
    head.pivot_side = 0;
    head.state = 0;
    if (head.split_count != 0) {
        head.pivot_side = g >> 2;
        return true;
    }
    head.state = g >> 2;
    if (head.state != k_state_continues)
        return true;
    int64_t state = k_state_continues;
    for (;;) {
        if (bits.size() - i < k_group_bits)
            return false;
        const int r = read_group(bits, i);
        i += k_group_bits;
        state = std::min<int64_t>(state + r, k_painting_state_cap);
        if (r != k_full_group)
            break;
    }
    head.state = int(state);
    return true;
}

void write_painting_split(std::vector<bool> &bits, int split_count, int pivot_side)
{
    write_group(bits, (split_count & 3) | ((pivot_side & 3) << 2));
}

void write_painting_leaf(std::vector<bool> &bits, int state)
{
    if (state < k_state_continues) {
        write_group(bits, state << 2);
        return;
    }
    write_group(bits, k_state_continues << 2);
    for (int q = (state - k_state_continues) / k_full_group; q > 0; --q)
        write_group(bits, k_full_group);
    write_group(bits, (state - k_state_continues) % k_full_group);
}

void mark_states_present(PaintingData &data, size_t start)
{
    size_t i = start;
    PaintingNodeHead head;
    while (i < data.bits.size() && read_painting_node(data.bits, i, head))
        if (head.split_count == 0 && size_t(head.state) < data.states_present.size())
            data.states_present.set(size_t(head.state));
}

bool has_state_in_data(const PaintingData &data, int state)
{
    PaintingNodeHead head;
    for (const auto &[root, first_bit] : data.split_roots) {
        if (first_bit < 0)
            continue;
        size_t i = size_t(first_bit);
        if (!read_painting_node(data.bits, i, head))
            continue;
        if (head.split_count == 0) {
            if (head.state == state)
                return true;
            continue;
        }
        // Children still to read, per split node on the path.
        std::vector<int> remaining{head.split_count + 1};
        while (!remaining.empty()) {
            if (--remaining.back() < 0) {
                remaining.pop_back();
                continue;
            }
            if (!read_painting_node(data.bits, i, head))
                break;
            if (head.split_count != 0)
                remaining.push_back(head.split_count + 1);
            else if (head.state == state)
                return true;
        }
    }
    return false;
}

std::string FacetsAnnotation::get_triangle_as_string(int facet) const
{
    const auto &roots = m_data.split_roots;
    auto it = std::lower_bound(roots.begin(), roots.end(), facet,
                               [](const std::pair<int32_t, int32_t> &e, int f) { return e.first < f; });
    if (it == roots.end() || it->first != facet)
        return std::string();
    const size_t begin = size_t(std::max(it->second, 0));
    const size_t end = std::next(it) == roots.end() ? m_data.bits.size() : size_t(std::max(std::next(it)->second, 0));
    std::string out;
    for (size_t i = begin; i < end && i < m_data.bits.size(); i += k_group_bits) {
        const int v = read_group(m_data.bits, i);
        out.insert(out.begin(), char(v < 10 ? '0' + v : 'A' + v - 10));
    }
    return out;
}

void FacetsAnnotation::set_triangle_from_string(int facet, const std::string &text)
{
    const size_t start = m_data.bits.size();
    m_data.split_roots.emplace_back(facet, int32_t(start));
    for (auto c = text.rbegin(); c != text.rend(); ++c) {
        int v = 0;
        if (*c >= '0' && *c <= '9')
            v = *c - '0';
        else if (*c >= 'A' && *c <= 'F')
            v = *c - 'A' + 10;
        write_group(m_data.bits, v);
    }
    mark_states_present(m_data, start);
}

bool FacetsAnnotation::set(const TriangleSelector &selector) { return this->set(selector.serialize()); }

indexed_triangle_set FacetsAnnotation::get_facets(const ModelVolume &volume, EnforcerBlockerType state) const
{
    TriangleSelector selector(volume.mesh(), TriangleSelector::k_default_edge_limit);
    selector.deserialize(m_data);
    return selector.facets_of_state(state);
}

std::vector<indexed_triangle_set> FacetsAnnotation::get_facets_by_state(const ModelVolume &volume) const
{
    TriangleSelector selector(volume.mesh(), TriangleSelector::k_default_edge_limit);
    selector.deserialize(m_data);
    return selector.facets_by_state();
}

indexed_triangle_set FacetsAnnotation::get_facets_strict(const ModelVolume &volume, EnforcerBlockerType state) const
{
    TriangleSelector selector(volume.mesh(), TriangleSelector::k_default_edge_limit);
    selector.deserialize(m_data);
    return selector.facets_of_state_with_tjoints(state);
}

void FacetsAnnotation::reread(const ModelVolume &volume, EnforcerBlockerType highest, EnforcerBlockerType deleted,
                              EnforcerBlockerType replacement)
{
    TriangleSelector selector(volume.mesh(), TriangleSelector::k_default_edge_limit);
    selector.deserialize(m_data, false, highest, deleted, replacement);
    this->set(selector);
}

} // namespace Lamvex
