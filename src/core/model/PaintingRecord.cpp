// Reading the stored painting record without building split trees, and its
// per-facet text form in project files.

#include "core/model/Model.hpp"

#include <algorithm>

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

struct NodeHead
{
    int split_count = 0; // 0: a leaf
    int state = 0;
};

// Decodes the node record at `i` and moves `i` past its head (a leaf's
// whole record, a split node's first group).
NodeHead read_node(const std::vector<bool> &bits, size_t &i)
{
    NodeHead head;
    const int g = read_group(bits, i);
    i += k_group_bits;
    head.split_count = g & 3;
    if (head.split_count != 0)
        return head;
    head.state = g >> 2;
    if (head.state == k_state_continues) {
        int q = 0;
        while (i < bits.size() && read_group(bits, i) == k_full_group) {
            ++q;
            i += k_group_bits;
        }
        const int r = read_group(bits, i);
        i += k_group_bits;
        head.state = k_full_group * q + r + k_state_continues;
    }
    return head;
}

} // namespace

void mark_states_present(PaintingData &data, size_t start)
{
    size_t i = start;
    while (i < data.bits.size()) {
        const NodeHead head = read_node(data.bits, i);
        if (head.split_count == 0 && size_t(head.state) < data.states_present.size())
            data.states_present.set(size_t(head.state));
    }
}

bool has_state_in_data(const PaintingData &data, int state)
{
    for (const auto &[root, first_bit] : data.split_roots) {
        if (first_bit < 0)
            continue;
        size_t i = size_t(first_bit);
        NodeHead head = read_node(data.bits, i);
        if (head.split_count == 0) {
            if (head.state == state)
                return true;
            continue;
        }
        // Children still to read, per split node on the path.
        std::vector<int> remaining{head.split_count + 1};
        while (!remaining.empty() && i < data.bits.size()) {
            if (--remaining.back() < 0) {
                remaining.pop_back();
                continue;
            }
            head = read_node(data.bits, i);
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
        for (size_t k = 0; k < k_group_bits; ++k)
            m_data.bits.push_back(((v >> k) & 1) != 0);
    }
    mark_states_present(m_data, start);
}

} // namespace Lamvex
