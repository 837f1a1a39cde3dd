#ifndef LAMVEX_CORE_GEOMETRY_REGIONPOINTINDEX_HPP
#define LAMVEX_CORE_GEOMETRY_REGIONPOINTINDEX_HPP

// One running number per point of a list of regions with holes, and back:
// the id of a point also names the edge that starts at it. The index keeps
// no reference to the regions; it describes them as they were when built.

#include <cstdint>
#include <vector>

#include "core/geometry/ExPolygon.hpp"

namespace Lamvex {

struct RegionPointRef
{
    uint32_t expolygon = 0;
    uint32_t polygon = 0; // 0 the contour, k >= 1 hole k - 1
    uint32_t point = 0;
    bool operator==(const RegionPointRef &o) const
    {
        return expolygon == o.expolygon && polygon == o.polygon && point == o.point;
    }
};

class RegionPointIndex
{
public:
    // @pre fewer than 2^32 points in all
    explicit RegionPointIndex(const ExPolygons &regions);

    uint32_t point_count() const { return m_point_count; }
    // The place of a point id; ids at or past point_count() land past the
    // last polygon's end. Throws OutOfRange on an index of no region.
    RegionPointRef locate(uint32_t id) const;
    uint32_t id_of(const RegionPointRef &ref) const { return m_first_ids[ref.expolygon][ref.polygon] + ref.point; }
    // Whether the edge from this point wraps to its polygon's first point.
    bool is_last_in_polygon(const RegionPointRef &ref) const;

private:
    std::vector<std::vector<uint32_t>> m_first_ids;
    uint32_t m_point_count = 0;
};

} // namespace Lamvex

#endif
