#ifndef LAMVEX_CORE_MODEL_PAINTINGRECORD_HPP
#define LAMVEX_CORE_MODEL_PAINTINGRECORD_HPP

// The stored form of the painting of one mesh, and its bit layout. The
// triangle selector (TriangleSelector.hpp) writes and rebuilds it; the model
// keeps it in FacetsAnnotation and reads parts of it without building trees.
//
// A tree is written depth-first, pre-order, the children of a split node last
// child first. Every node record is a whole number of 4-bit groups, fields
// least significant bit first:
//   split node: 2 bits split count (1..3), 2 bits pivot side (0..2);
//   leaf:       2 bits 0, 2 bits state; state 3 and above write 3 there,
//               then (state - 3) / 15 groups of 15 and one group holding
//               (state - 3) % 15.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Lamvex {

// The paint state of a piece of surface. 0 is unpainted everywhere; support
// and seam painting use 1 and 2; colour painting uses the filament number.
enum class EnforcerBlockerType : int16_t {
    None = 0,
    Enforcer = 1,
    Blocker = 2,
    Extruder1 = 1,
    ExtruderMax = 255,
};

// The stored painting of one mesh: for every painted or split root facet
// (root index, first bit), in increasing root order, the bit stream of the
// facets' split trees, and the states that occur.
struct PaintingData
{
    std::vector<std::pair<int32_t, int32_t>> split_roots;
    std::vector<bool> bits;
    std::bitset<256> states_present;

    bool empty() const { return split_roots.empty(); }
    bool operator==(const PaintingData &o) const
    {
        return split_roots == o.split_roots && bits == o.bits && states_present == o.states_present;
    }
    bool operator!=(const PaintingData &o) const { return !(*this == o); }
};

// The head of one node record.
struct PaintingNodeHead
{
    int split_count = 0; // 0: a leaf
    int pivot_side = 0;  // split nodes only
    int state = 0;       // leaves only
};

// Decodes the node record head at bit `i` (a split node's first group, a
// leaf's whole record) and moves `i` past it. False, with `i` unspecified,
// when the record runs past the end of `bits`. Very long state extensions
// saturate at k_painting_state_cap.
bool read_painting_node(const std::vector<bool> &bits, size_t &i, PaintingNodeHead &head);
// Appends the head of a split node. @pre 1 <= split_count <= 3, 0 <= pivot_side <= 2
void write_painting_split(std::vector<bool> &bits, int split_count, int pivot_side);
// Appends a leaf record. @pre state >= 0
void write_painting_leaf(std::vector<bool> &bits, int state);

// Decoded states stop growing here, so hostile extension runs cannot overflow.
constexpr int k_painting_state_cap = 1 << 20;

// Sets the states_present flags of every leaf recorded from bit `start` on.
void mark_states_present(PaintingData &data, size_t start);
// Whether a leaf of `state` is recorded, read from the record alone.
bool has_state_in_data(const PaintingData &data, int state);

} // namespace Lamvex

#endif
