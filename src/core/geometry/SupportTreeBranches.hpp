#ifndef LAMVEX_CORE_GEOMETRY_SUPPORTTREEBRANCHES_HPP
#define LAMVEX_CORE_GEOMETRY_SUPPORTTREEBRANCHES_HPP

// Cutting an organic support tree into branches before it is drawn as tubes.
// SupportElement holds only what the cut reads and writes; the tree-support
// generator extends the record with its own fields.

#include <cstdint>
#include <deque>
#include <vector>

namespace Lamvex {

struct SupportElementState
{
    // Layer the element lies in.
    int32_t layer_idx = 0;
    // Set by the branch walk; the generator clears it before walking.
    bool marked = false;
};

struct SupportElement
{
    SupportElementState state;
    // Indices into the element list of the layer above (layer_idx + 1). No
    // parents: a tip; two or more: a fork.
    std::vector<int32_t> parents;
};

using SupportElements      = std::deque<SupportElement>;
// Indexed by layer index.
using SupportElementLayers = std::vector<SupportElements>;

// A chain of elements, one per layer, from a root or a fork up to the next
// fork or a tip.
struct SupportTreeBranch
{
    std::vector<SupportElement *> path;
    // Appended by the first walk of the tree, which starts at its root.
    bool starts_at_root = false;
    // Ends at an element without parents rather than at a fork.
    bool ends_at_tip = false;
};
using SupportTreeBranches = std::vector<SupportTreeBranch>;

// Appends the branches starting at `start` and, recursively, all branches
// above them, marking the elements taken. A fork ends the path that reaches
// it and starts every path that leaves it. Throws OutOfRange for a parent
// index or layer outside `layers` (nothing is appended for the faulty path).
void collect_tree_branches(SupportElementLayers &layers, SupportElement &start, SupportTreeBranches &branches);

} // namespace Lamvex

#endif
