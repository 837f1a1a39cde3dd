#ifndef LAMVEX_TESTS_CORE_ARRANGE_ARRANGECHECK_HPP
#define LAMVEX_TESTS_CORE_ARRANGE_ARRANGECHECK_HPP

// GEOS as the oracle of an arrangement: every placed outline inside the bed,
// no two outlines of one plate overlapping, and the gap between them at
// least the sum of their margins.

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/arrange/ArrangeRecords.hpp"
#include "core/geometry/Point.hpp"
#include "support/GeosOracle.hpp"

namespace ArrangeTest {

using Lamvex::Point;
using Lamvex::Points;
using Lamvex::arrangement::ArrangePolygon;
using Lamvex::arrangement::ArrangePolygonList;

// Slack of the geometric checks (scaled units): the engine rounds turned
// outlines to whole units.
constexpr double k_slack_units = 20.;

inline Lamvex::ExPolygon rect_mm(double w, double h)
{
    Lamvex::ExPolygon e;
    e.contour.points = {Point(0, 0), Point(Lamvex::scaled(w), 0), Point(Lamvex::scaled(w), Lamvex::scaled(h)),
                        Point(0, Lamvex::scaled(h))};
    return e;
}

inline Lamvex::ExPolygon points_mm(const std::vector<std::pair<double, double>> &pts)
{
    Lamvex::ExPolygon e;
    for (const auto &p : pts)
        e.contour.points.emplace_back(Lamvex::scaled(p.first), Lamvex::scaled(p.second));
    return e;
}

inline Points rect_bed_mm(double w, double h)
{
    return {Point(0, 0), Point(Lamvex::scaled(w), 0), Point(Lamvex::scaled(w), Lamvex::scaled(h)),
            Point(0, Lamvex::scaled(h))};
}

inline Points circle_bed_mm(double cx, double cy, double r, int n = 128)
{
    Points out;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * M_PI * i / n;
        out.emplace_back(Lamvex::scaled(cx + r * std::cos(a)), Lamvex::scaled(cy + r * std::sin(a)));
    }
    return out;
}

// The record's contour as placed (turned about the origin, then moved), in
// scaled units as doubles.
inline std::vector<std::pair<double, double>> placed(const ArrangePolygon &r)
{
    std::vector<std::pair<double, double>> out;
    const double c = std::cos(r.rotation);
    const double s = std::sin(r.rotation);
    for (const Point &p : r.outline.contour.points)
        out.emplace_back(c * double(p.x) - s * double(p.y) + double(r.translation.x),
                         s * double(p.x) + c * double(p.y) + double(r.translation.y));
    return out;
}

// The oracle in scaled units, with polygons of double vertices.
struct Geos : Lamvex::Test::Geos
{
    // A polygon; its orientation does not matter to GEOS.
    GEOSGeometry *polygon(const std::vector<std::pair<double, double>> &pts) const
    {
        return polygon_of(pts.size(), [&](size_t i) { return pts[i]; });
    }
    using Lamvex::Test::Geos::polygon;
};

// Empty when the arrangement is sound; else the first fault found. Fixed
// records take part in the overlap and gap checks of their plate; `bed` empty
// skips the inside check (unbounded bed). Exclusions stand on every plate.
inline std::string check_arrangement(const ArrangePolygonList &items, const ArrangePolygonList &fixed,
                                     const Points &bed, const ArrangePolygonList &exclusions = {})
{
    Geos g;
    char buf[512];
    GEOSGeometry *bed_geom = bed.size() >= 3 ? g.polygon(bed) : nullptr;
    GEOSGeometry *bed_grown = bed_geom ? GEOSBuffer_r(g.h, bed_geom, k_slack_units, 8) : nullptr;
    struct Entry
    {
        GEOSGeometry *geom;
        double margin;
        int plate;
        bool fixed_side;
        bool every_plate;
        std::string name;
    };
    std::vector<Entry> all;
    for (const ArrangePolygon &r : items) {
        if (r.bed_idx < 0 || r.outline.contour.points.size() < 3)
            continue;
        all.push_back({g.polygon(placed(r)), double(std::max<Lamvex::coord_t>(0, r.inflate_by)), r.bed_idx, false,
                       false, r.name});
    }
    for (const ArrangePolygon &r : fixed)
        all.push_back({g.polygon(placed(r)), double(std::max<Lamvex::coord_t>(0, r.inflate_by)), std::max(0, r.bed_idx),
                       true, false, r.name});
    for (const ArrangePolygon &r : exclusions)
        all.push_back(
            {g.polygon(placed(r)), double(std::max<Lamvex::coord_t>(0, r.inflate_by)), 0, true, true, r.name});
    std::string fault;
    for (size_t i = 0; i < all.size() && fault.empty(); ++i) {
        if (!all[i].fixed_side && bed_grown && GEOSCovers_r(g.h, bed_grown, all[i].geom) != 1) {
            std::snprintf(buf, sizeof(buf), "item %s (plate %d) leaves the bed", all[i].name.c_str(), all[i].plate);
            fault = buf;
        }
        for (size_t j = i + 1; j < all.size() && fault.empty(); ++j) {
            if (all[i].fixed_side && all[j].fixed_side)
                continue;
            if (all[i].plate != all[j].plate && !all[i].every_plate && !all[j].every_plate)
                continue;
            double d = 0.;
            GEOSDistance_r(g.h, all[i].geom, all[j].geom, &d);
            const bool overlap = GEOSIntersects_r(g.h, all[i].geom, all[j].geom) == 1 && d == 0.;
            GEOSGeometry *inter = overlap ? GEOSIntersection_r(g.h, all[i].geom, all[j].geom) : nullptr;
            double area = 0.;
            if (inter) {
                GEOSArea_r(g.h, inter, &area);
                GEOSGeom_destroy_r(g.h, inter);
            }
            // Exclusions are nested 200 units smaller, so they may come that close.
            const double need = all[i].margin + all[j].margin - k_slack_units;
            if (area > k_slack_units * k_slack_units || d < need) {
                std::snprintf(buf, sizeof(buf), "items %s and %s on plate %d: gap %.1f < %.1f, overlap area %.1f",
                              all[i].name.c_str(), all[j].name.c_str(), all[i].plate, d, need, area);
                fault = buf;
            }
        }
    }
    for (Entry &e : all)
        GEOSGeom_destroy_r(g.h, e.geom);
    if (bed_grown)
        GEOSGeom_destroy_r(g.h, bed_grown);
    if (bed_geom)
        GEOSGeom_destroy_r(g.h, bed_geom);
    return fault;
}

} // namespace ArrangeTest

#endif
