#ifndef LAMVEX_CORE_UTILS_UNIONFIND_HPP
#define LAMVEX_CORE_UTILS_UNIONFIND_HPP

// Disjoint sets over the indices 0..n-1: root() names a set by one of its
// members, and joining sets is setting one root's parent to another.

#include <cstddef>
#include <numeric>
#include <vector>

namespace Lamvex {

struct UnionFind
{
    std::vector<size_t> parent;

    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t(0)); }

    // The set's representative; shortens the path from i.
    // @pre i < parent.size()
    size_t root(size_t i)
    {
        size_t r = i;
        while (parent[r] != r)
            r = parent[r];
        parent[i] = r;
        return r;
    }
};

} // namespace Lamvex

#endif
