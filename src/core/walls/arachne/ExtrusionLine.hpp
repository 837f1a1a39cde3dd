#ifndef LAMVEX_CORE_WALLS_ARACHNE_EXTRUSIONLINE_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_EXTRUSIONLINE_HPP

// Variable-width wall lines: a polyline whose extrusion width changes from
// junction to junction. All coordinates and widths are scaled units.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/geometry/Point.hpp"
#include "core/geometry/Polyline.hpp"

namespace Lamvex {
namespace Arachne {

struct ExtrusionJunction
{
    Point position;
    // Extrusion width here; 0 marks a junction that only carries geometry (inner-contour markers).
    coord_t width = 0;
    // The wall this junction belongs to, 0 = outermost.
    size_t inset_index = 0;

    ExtrusionJunction() = default;
    ExtrusionJunction(const Point &p, coord_t w, size_t inset) : position(p), width(w), inset_index(inset) {}

    friend bool operator==(const ExtrusionJunction &a, const ExtrusionJunction &b)
    {
        return a.position == b.position && a.width == b.width && a.inset_index == b.inset_index;
    }
    friend bool operator!=(const ExtrusionJunction &a, const ExtrusionJunction &b) { return !(a == b); }
};

struct ExtrusionLine
{
    size_t inset_index = 0;
    // An odd (centre) bead: it lies on the middle of a region and may be printed either way.
    bool odd = false;
    // A closed loop: the segment from the last junction back to the first belongs to it.
    bool closed = false;
    std::vector<ExtrusionJunction> junctions;

    ExtrusionLine() = default;
    ExtrusionLine(size_t inset, bool is_odd) : inset_index(inset), odd(is_odd) {}

    bool empty() const { return junctions.empty(); }
    size_t size() const { return junctions.size(); }

    // Sum of the truncated segment lengths (with the closing segment when closed).
    coord_t length() const;
    // A closed line whose signed area is negative.
    bool is_clockwise_loop() const;
    // Drops junctions that change neither the shape beyond the tolerances nor the extruded area by more
    // than max_area_deviation. Squared arguments are squared scaled units.
    void simplify(int64_t smallest_segment_sq, int64_t allowed_error_sq, int64_t max_area_deviation);
    // Two widths per segment; empty for fewer than two junctions.
    ThickPolyline to_thick_polyline() const;
};

using ExtrusionLines = std::vector<ExtrusionLine>;
// One entry per inset index, outermost first.
using VariableWidthLines = std::vector<ExtrusionLines>;

// The tolerances the wall generator simplifies its output with.
constexpr int64_t wall_simplify_smallest_segment_sq = 250'000'000'000; // (0.5 mm)^2
constexpr int64_t wall_simplify_allowed_error_sq = 625'000'000;        // (0.025 mm)^2
constexpr int64_t wall_simplify_max_area_deviation = 2'000'000;        // 2 mm of width x length

// ExtrusionLine::simplify with the tolerances above on every line of every inset.
void simplify_wall_lines(VariableWidthLines &lines);

} // namespace Arachne
} // namespace Lamvex

#endif
