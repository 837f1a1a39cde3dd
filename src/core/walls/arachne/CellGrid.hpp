#ifndef LAMVEX_CORE_WALLS_ARACHNE_CELLGRID_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_CELLGRID_HPP

// A sparse grid of square cells mapping cell coordinates to elements: in
// point form each element sits in the cell of its point, in segment form in
// every cell its segment passes through. Elements of one cell keep their
// insertion order, so queries are deterministic.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/geometry/Point.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {
namespace Arachne {

template<class T> class CellGrid
{
public:
    using Cell = Point;

    // @pre cell_size > 0 (InvalidArgument otherwise)
    CellGrid(coord_t cell_size, size_t bucket_hint) : m_cell_size(cell_size)
    {
        if (cell_size <= 0)
            throw InvalidArgument("Creating a cell grid failed: cell size is not positive (" +
                                  std::to_string(cell_size) + ")");
        m_cells.max_load_factor(1.0f);
        m_cells.reserve(bucket_hint);
    }

    coord_t cell_size() const { return m_cell_size; }
    Cell cell_of(const Point &p) const { return Cell(p.x / m_cell_size, p.y / m_cell_size); }

    void insert_point(const Point &p, const T &value) { m_cells[cell_of(p)].push_back(value); }
    void insert_segment(const Point &a, const Point &b, const T &value)
    {
        visit_segment_cells(a, b, [&](const Cell &c) {
            m_cells[c].push_back(value);
            return true;
        });
    }

    // Passes every element of the cells around p within r (no distance test) to visitor(const T&) -> bool;
    // false from the visitor stops the visit and the result is false.
    template<class Visitor> bool visit_near(const Point &p, coord_t r, Visitor &&visitor) const
    {
        const coord_t row0 = (p.y - r) / m_cell_size, row1 = (p.y + r) / m_cell_size;
        const coord_t col0 = (p.x - r) / m_cell_size, col1 = (p.x + r) / m_cell_size;
        for (coord_t row = row0; row <= row1; ++row)
            for (coord_t col = col0; col <= col1; ++col) {
                auto it = m_cells.find(Cell(col, row));
                if (it == m_cells.end())
                    continue;
                for (const T &v : it->second)
                    if (!visitor(v))
                        return false;
            }
        return true;
    }

    std::vector<T> collect_near(const Point &p, coord_t r) const
    {
        std::vector<T> out;
        visit_near(p, r, [&](const T &v) {
            out.push_back(v);
            return true;
        });
        return out;
    }

    // Visits the cells the segment passes through, row by row; visitor(const Cell&) -> bool.
    template<class Visitor> bool visit_segment_cells(Point a, Point b, Visitor &&visitor) const
    {
        if (a.x > b.x)
            std::swap(a, b);
        const coord_t cs = m_cell_size;
        const Cell start_cell = cell_of(a), end_cell = cell_of(b);
        const coord_t dy = b.y - a.y;
        const coord_t g = dy < 0 ? -1 : 1;
        if (end_cell.y * g < start_cell.y * g)
            return false;
        coord_t column = start_cell.x, row = start_cell.y;
        for (;;) {
            const coord_t o = ((dy < 0) != (row < 0) && row != 0) ? 0 : g;
            coord_t last_column = end_cell.x;
            if (dy != 0) {
                const int128_t t = (int128_t(row + o) * cs - a.y) * (int128_t(b.x) - a.x);
                const int128_t u = t / dy;
                const int128_t c = (int128_t(a.x) + u < 0 && t % dy != 0) ? 1 : 0;
                last_column = coord_t((int128_t(a.x) + u + c) / cs);
                if (last_column < start_cell.x)
                    last_column = column;
            }
            for (coord_t col = column; col <= last_column; ++col) {
                const Cell cell(col, row);
                if (!visitor(cell))
                    return false;
                if (cell == end_cell)
                    return true;
            }
            if ((row + g) * g > end_cell.y * g)
                return false;
            column = last_column;
            row += g;
        }
    }

private:
    struct CellHash
    {
        size_t operator()(const Cell &c) const
        {
            return std::hash<int64_t>()(c.x) ^ (std::hash<int64_t>()(c.y) * 0x9e3779b97f4a7c15ULL);
        }
    };
    coord_t m_cell_size;
    std::unordered_map<Cell, std::vector<T>, CellHash> m_cells;
};

// One point of a list of paths: the polygon (or line) and the point (or junction) within it.
struct PathsPointIndex
{
    uint32_t path_idx = 0;
    uint32_t point_idx = 0;
};

// A segment grid over every edge of the polygons (polygon k's edge m runs from point m to point m + 1, wrapping).
CellGrid<PathsPointIndex> make_segment_grid(const Polygons &polygons, coord_t cell_size);

} // namespace Arachne
} // namespace Lamvex

#endif
