#ifndef LAMVEX_CORE_WALLS_ARACHNE_INSERTIONORDEREDSET_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_INSERTIONORDEREDSET_HPP

// A set kept in a dense vector in insertion order, with an index map for
// constant-time lookup. Erasing moves the last entry into the vacated place,
// so iteration order stays a function of the insertions and erasures alone
// (never of addresses or hashing).

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace Lamvex {
namespace Arachne {

template<class T> class InsertionOrderedSet
{
public:
    bool insert(const T &value)
    {
        if (m_index.count(value))
            return false;
        m_index.emplace(value, m_items.size());
        m_items.push_back(value);
        return true;
    }
    bool erase(const T &value)
    {
        auto it = m_index.find(value);
        if (it == m_index.end())
            return false;
        const size_t pos = it->second;
        m_index.erase(it);
        if (pos + 1 != m_items.size()) {
            m_items[pos] = m_items.back();
            m_index[m_items[pos]] = pos;
        }
        m_items.pop_back();
        return true;
    }
    bool contains(const T &value) const { return m_index.count(value) != 0; }
    bool empty() const { return m_items.empty(); }
    size_t size() const { return m_items.size(); }
    // @pre !empty()
    const T &front() const { return m_items.front(); }
    const std::vector<T> &items() const { return m_items; }

private:
    std::vector<T> m_items;
    std::unordered_map<T, size_t> m_index;
};

} // namespace Arachne
} // namespace Lamvex

#endif
