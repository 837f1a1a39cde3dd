#include "core/walls/arachne/ExtrusionLine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/walls/arachne/ArachneMath.hpp"

namespace Lamvex {
namespace Arachne {

namespace {
// Junctions closer than this (squared scaled units) to the last kept one are always dropped.
constexpr int128_t min_junction_distance_sq = 25'000;
// Largest squared height (and distance, unsquared) of a junction off a straight run that may be dropped.
constexpr double straight_height_sq = 1000.0;
constexpr double straight_distance = 1000.0;
} // namespace

coord_t ExtrusionLine::length() const
{
    coord_t len = 0;
    for (size_t i = 1; i < junctions.size(); ++i)
        len += length_of(junctions[i].position - junctions[i - 1].position);
    if (closed && !junctions.empty())
        len += length_of(junctions.front().position - junctions.back().position);
    return len;
}

bool ExtrusionLine::is_clockwise_loop() const
{
    if (!closed || junctions.size() < 3)
        return false;
    int128_t area2 = 0;
    for (size_t i = 0; i < junctions.size(); ++i)
        area2 += cross128(junctions[i].position, junctions[(i + 1) % junctions.size()].position);
    return area2 < 0;
}

ThickPolyline ExtrusionLine::to_thick_polyline() const
{
    ThickPolyline out;
    if (junctions.size() < 2)
        return out;
    for (const ExtrusionJunction &j : junctions)
        out.points.push_back(j.position);
    for (size_t i = 1; i < junctions.size(); ++i) {
        out.widths.push_back(double(junctions[i - 1].width));
        out.widths.push_back(double(junctions[i].width));
    }
    return out;
}

void ExtrusionLine::simplify(int64_t smallest_segment_sq, int64_t allowed_error_sq, int64_t max_area_deviation)
{
    const size_t n = junctions.size();
    if (n <= 2 || (closed && n <= 3))
        return;

    std::vector<ExtrusionJunction> out;
    out.reserve(n);
    out.push_back(junctions.front());
    Point previous = junctions.front().position;
    coord_t previous_width = junctions.front().width;
    Point previous_previous = closed ? junctions[n - 2].position : junctions.front().position;
    int128_t area = cross128(previous, junctions[1].position);

    const size_t last = closed ? n - 1 : n - 2;
    for (size_t i = 1; i <= last; ++i) {
        ExtrusionJunction current = (closed && i == n - 1) ? out.front() : junctions[i];
        ExtrusionJunction next;
        if (closed) {
            if (out.size() + n - i < 4) {
                out.push_back(current);
                continue;
            }
            next = i + 2 < n ? junctions[i + 1] : out[i + 2 - n];
        } else {
            next = junctions[i + 1];
        }

        const int128_t length_sq = sq_length(current.position - previous);
        const int128_t c = cross128(current.position, next.position);
        area += c;
        if (length_sq < min_junction_distance_sq)
            continue;
        const int128_t base_sq = sq_length(next.position - previous);
        if (base_sq == 0)
            continue;
        const int128_t removed = area + int128_t(next.position.x) * previous.y - int128_t(next.position.y) * previous.x;
        const double height_sq = std::trunc(double(removed) * double(removed) / double(base_sq));

        const coord_t prev_len = length_of(current.position - previous);
        const coord_t next_len = length_of(next.position - current.position);
        const coord_t width_diff =
            std::max(std::llabs(previous_width - current.width), std::llabs(current.width - next.width));
        double error;
        if (width_diff <= 1) {
            error = double(std::min(prev_len, next_len)) * double(width_diff);
        } else {
            const double a0 = double(prev_len) * double((previous_width + current.width) / 2);
            const double a1 = double(next_len) * double((current.width + next.width) / 2);
            const double len_sum = double(prev_len + next_len);
            const double avg = len_sum > 0 ? std::trunc((a0 + a1) / len_sum) : 0.;
            error = std::fabs(a0 + a1 - avg * std::trunc(std::sqrt(double(base_sq))));
        }
        if (height_sq <= straight_height_sq &&
            distance_to_line(current.position, previous, next.position) <= straight_distance &&
            error <= double(max_area_deviation))
            continue;

        if (length_sq < smallest_segment_sq && height_sq <= double(allowed_error_sq)) {
            if (sq_length(current.position - next.position) <= 4 * int128_t(smallest_segment_sq))
                continue;
            Point p;
            if (line_intersection(previous_previous, previous, current.position, next.position, p)) {
                const double d = distance_to_line(p, previous, current.position);
                if (d * d <= double(allowed_error_sq) && sq_length(p - previous) <= smallest_segment_sq &&
                    sq_length(p - current.position) <= smallest_segment_sq) {
                    if (!out.empty())
                        out.pop_back();
                    else
                        previous_previous = previous;
                    out.emplace_back(p, current.width, current.inset_index);
                    previous = p;
                    previous_width = current.width;
                    area = c;
                    continue;
                }
            }
        }
        previous_previous = previous;
        previous = current.position;
        previous_width = current.width;
        area = c;
        out.push_back(current);
    }
    if (closed)
        out.front().position = out.back().position;
    else
        out.push_back(junctions.back());
    junctions = std::move(out);
}

void simplify_wall_lines(VariableWidthLines &lines)
{
    for (ExtrusionLines &inset : lines)
        for (ExtrusionLine &line : inset)
            line.simplify(wall_simplify_smallest_segment_sq, wall_simplify_allowed_error_sq,
                          wall_simplify_max_area_deviation);
}

} // namespace Arachne
} // namespace Lamvex
