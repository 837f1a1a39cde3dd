#include "core/geometry/RegionPointIndex.hpp"

#include <algorithm>

#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

// Among entries [1, n) of a list the first not below `id` when it equals
// `id`, else the entry before it (the last entry when none is found).
template<typename Key> size_t find_slot(size_t n, uint32_t id, const Key &key)
{
    size_t lo = 1, hi = n;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (key(mid) < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < n && key(lo) == id)
        return lo;
    return lo - 1;
}

} // namespace

RegionPointIndex::RegionPointIndex(const ExPolygons &regions)
{
    m_first_ids.reserve(regions.size());
    uint32_t running = 0;
    for (const ExPolygon &region : regions) {
        std::vector<uint32_t> ids;
        ids.reserve(1 + region.holes.size());
        ids.push_back(running);
        running += uint32_t(region.contour.points.size());
        for (const Polygon &hole : region.holes) {
            ids.push_back(running);
            running += uint32_t(hole.points.size());
        }
        m_first_ids.push_back(std::move(ids));
    }
    m_point_count = running;
}

RegionPointRef RegionPointIndex::locate(uint32_t id) const
{
    if (m_first_ids.empty())
        throw OutOfRange("Locating a region point failed: the index holds no region");
    RegionPointRef ref;
    ref.expolygon = uint32_t(find_slot(m_first_ids.size(), id, [this](size_t i) { return m_first_ids[i].front(); }));
    const std::vector<uint32_t> &ids = m_first_ids[ref.expolygon];
    ref.polygon = uint32_t(find_slot(ids.size(), id, [&ids](size_t i) { return ids[i]; }));
    ref.point = id - ids[ref.polygon];
    return ref;
}

bool RegionPointIndex::is_last_in_polygon(const RegionPointRef &ref) const
{
    const std::vector<uint32_t> &ids = m_first_ids[ref.expolygon];
    const uint32_t next = ids[ref.polygon] + ref.point + 1;
    if (ref.polygon + 1 < ids.size())
        return next == ids[ref.polygon + 1];
    if (ref.expolygon + 1 == m_first_ids.size())
        return next == m_point_count;
    return next == m_first_ids[ref.expolygon + 1].front();
}

} // namespace Lamvex
