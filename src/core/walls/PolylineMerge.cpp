#include "core/walls/PolylineMerge.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace Lamvex {

namespace {

double squared_distance(const Point &a, const Point &b)
{
    const double dx = double(a.x - b.x), dy = double(a.y - b.y);
    return dx * dx + dy * dy;
}

} // namespace

Polylines merge_polylines_by_ends(const Polylines &polylines, double tolerance)
{
    const double tol2 = tolerance * tolerance;
    std::vector<std::optional<Polyline>> lines;
    lines.reserve(polylines.size());
    for (const Polyline &p : polylines)
        lines.push_back(p.points.empty() ? std::nullopt : std::optional<Polyline>(p));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i])
            continue;
        Polyline &l = *lines[i];
        for (size_t j = i + 1; j < lines.size(); ++j) {
            if (!lines[j])
                continue;
            Polyline &m = *lines[j];
            if (squared_distance(l.last_point(), m.first_point()) < tol2) {
                l.append(std::move(m));
            } else if (squared_distance(l.last_point(), m.last_point()) < tol2) {
                for (auto it = m.points.rbegin(); it != m.points.rend(); ++it)
                    l.append_point(*it);
            } else if (squared_distance(l.first_point(), m.last_point()) < tol2) {
                m.append(std::move(l));
                l = std::move(m);
                l.reverse();
            } else if (squared_distance(l.first_point(), m.first_point()) < tol2) {
                l.reverse();
                l.append(std::move(m));
                l.reverse();
            } else {
                continue;
            }
            lines[j].reset();
        }
    }
    Polylines out;
    for (std::optional<Polyline> &l : lines)
        if (l)
            out.push_back(std::move(*l));
    return out;
}

double polygons_total_length(const Polygons &polygons)
{
    double total = 0.;
    for (const Polygon &p : polygons)
        total += p.points.size() < 2 ? 0. : p.length();
    return total;
}

} // namespace Lamvex
