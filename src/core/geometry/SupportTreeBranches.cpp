#include "core/geometry/SupportTreeBranches.hpp"

#include <string>

#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {
SupportElement &parent_of(SupportElementLayers &layers, const SupportElement &element, int32_t parent)
{
    const int64_t layer = int64_t(element.state.layer_idx) + 1;
    if (layer < 0 || layer >= int64_t(layers.size()))
        throw OutOfRange("collect_tree_branches: an element's parent layer " + std::to_string(layer) +
                         " lies outside the support layers");
    SupportElements &above = layers[size_t(layer)];
    if (parent < 0 || size_t(parent) >= above.size())
        throw OutOfRange("collect_tree_branches: parent index " + std::to_string(parent) + " lies outside layer " +
                         std::to_string(layer));
    return above[size_t(parent)];
}
} // namespace

void collect_tree_branches(SupportElementLayers &layers, SupportElement &start, SupportTreeBranches &branches)
{
    const bool root = branches.empty();
    start.state.marked = true;
    // Copied: a recursive walk must not see the list change under it.
    const std::vector<int32_t> parents = start.parents;
    for (const int32_t parent : parents) {
        SupportElement &first = parent_of(layers, start, parent);
        SupportTreeBranch branch;
        branch.starts_at_root = root;
        branch.path = {&start, &first};
        SupportElement *next_fork = nullptr;
        if (first.parents.size() < 2)
            first.state.marked = true;
        if (first.parents.size() == 1) {
            SupportElement *current = &first;
            for (;;) {
                SupportElement &next = parent_of(layers, *current, current->parents.front());
                branch.path.push_back(&next);
                if (next.parents.size() > 1) {
                    next_fork = &next;
                    break;
                }
                next.state.marked = true;
                if (next.parents.empty())
                    break;
                current = &next;
            }
        } else if (first.parents.size() >= 2) {
            next_fork = &first;
        }
        branch.ends_at_tip = next_fork == nullptr;
        branches.push_back(std::move(branch));
        if (next_fork)
            collect_tree_branches(layers, *next_fork, branches);
    }
}

} // namespace Lamvex
