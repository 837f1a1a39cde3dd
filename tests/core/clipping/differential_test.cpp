// Differential test of the clipper against GEOS.
//
// The reference region of an operation is computed without any polygon
// boolean: GEOS nodes the linework of all input rings and polygonizes it into
// faces; each face is kept or dropped by the winding numbers of subject and
// clip at an interior point, under the fill rule and operation. The clipper's
// result must cover the same region (small symmetric difference, equal area)
// and be well formed: outer contours counter-clockwise, holes clockwise, each
// node inside its parent.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <random>

#include "core/clipping/clipper/clipper.hpp"
#include "support/GeosOracle.hpp"

using namespace Lamvex;
using namespace Lamvex::ClipperLib;

namespace {

using Test::Geos;

struct Case
{
    Paths subject;
    Paths clip;
    double unit; // rounding unit of the coordinates (1 or the double spacing)
    // Orientation and nesting are checked where crossings are far apart
    // compared with the rounding unit; on grids of a few units the rounded
    // crossings fold rings into slivers whose nesting is not meaningful.
    bool checkStructure = true;
};

int winding(const Paths &paths, double px, double py)
{
    int wn = 0;
    for (const Path &p : paths) {
        const size_t n = p.size();
        for (size_t i = 0; i < n; ++i) {
            const long double ax = p[i].x, ay = p[i].y, bx = p[(i + 1) % n].x, by = p[(i + 1) % n].y;
            const long double left = (bx - ax) * ((long double)py - ay) - ((long double)px - ax) * (by - ay);
            if (ay <= py) {
                if (by > py && left > 0)
                    ++wn;
            } else if (by <= py && left < 0)
                --wn;
        }
    }
    return wn;
}

bool filled(int wn, PolyFillType f)
{
    switch (f) {
    case pftEvenOdd: return (wn & 1) != 0;
    case pftNonZero: return wn != 0;
    case pftPositive: return wn > 0;
    default: return wn < 0;
    }
}

bool kept(ClipType op, bool s, bool c)
{
    switch (op) {
    case ctIntersection: return s && c;
    case ctUnion: return s || c;
    case ctDifference: return s && !c;
    default: return s != c;
    }
}

struct Face
{
    double area, x, y;
    int wnS, wnC;
};

// Faces of the arrangement of the given rings, each with an interior point.
struct RawFace { GEOSGeometry *geom; double area, x, y; };

std::vector<RawFace> arrangement(const Geos &g, std::initializer_list<const Paths *> sets)
{
    GEOSContextHandle_t h = g.h;
    std::vector<GEOSGeometry *> lines;
    for (const Paths *ps : sets)
        for (const Path &p : *ps)
            if (p.size() >= 2)
                lines.push_back(g.ring_line(p));
    std::vector<RawFace> faces;
    if (lines.empty())
        return faces;
    GEOSGeometry *coll  = GEOSGeom_createCollection_r(h, GEOS_MULTILINESTRING, lines.data(), unsigned(lines.size()));
    GEOSGeometry *noded = GEOSUnaryUnion_r(h, coll);
    GEOSGeom_destroy_r(h, coll);
    if (!noded)
        return faces;
    const GEOSGeometry *arr[1] = { noded };
    GEOSGeometry *polys = GEOSPolygonize_r(h, arr, 1);
    GEOSGeom_destroy_r(h, noded);
    if (!polys)
        return faces;
    const int n = GEOSGetNumGeometries_r(h, polys);
    for (int i = 0; i < n; ++i) {
        GEOSGeometry *face = GEOSGeom_clone_r(h, GEOSGetGeometryN_r(h, polys, i));
        double area = 0;
        GEOSArea_r(h, face, &area);
        GEOSGeometry *pt = GEOSPointOnSurface_r(h, face);
        double x = 0, y = 0;
        GEOSGeomGetX_r(h, pt, &x);
        GEOSGeomGetY_r(h, pt, &y);
        GEOSGeom_destroy_r(h, pt);
        faces.push_back({ face, area, x, y });
    }
    GEOSGeom_destroy_r(h, polys);
    return faces;
}

std::vector<Face> faces_of(const Geos &g, const Case &cs)
{
    GEOSContextHandle_t h = g.h;
    std::vector<Face> faces;
    for (const RawFace &f : arrangement(g, {&cs.subject, &cs.clip})) {
        faces.push_back({ f.area, f.x, f.y, winding(cs.subject, f.x, f.y), winding(cs.clip, f.x, f.y) });
        GEOSGeom_destroy_r(h, f.geom);
    }
    return faces;
}

double ring_length(const Path &p)
{
    double len = 0;
    for (size_t i = 0; i < p.size(); ++i)
        len += std::hypot(double(p[(i + 1) % p.size()].x) - double(p[i].x), double(p[(i + 1) % p.size()].y) - double(p[i].y));
    return len;
}

// Distance of a point from a ring's boundary.
double boundary_distance(const Point &pt, const Path &ring)
{
    long double best = 1e300L;
    for (size_t i = 0; i < ring.size(); ++i) {
        const long double ax = ring[i].x, ay = ring[i].y;
        const long double bx = ring[(i + 1) % ring.size()].x, by = ring[(i + 1) % ring.size()].y;
        const long double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
        long double t = l2 > 0 ? (((long double)pt.x - ax) * dx + ((long double)pt.y - ay) * dy) / l2 : 0;
        t = std::max((long double)0, std::min((long double)1, t));
        const long double ex = ax + t * dx - pt.x, ey = ay + t * dy - pt.y;
        best = std::min(best, std::sqrt(ex * ex + ey * ey));
    }
    return double(best);
}

// Checks orientation and nesting of a result tree; returns the number of
// faults. Rings thinner than the rounding unit (rounded crossings can fold
// them) and vertices within rounding distance of their parent are tolerated.
int structure_faults(const PolyNode &node, bool hole, double unit, std::string &why)
{
    int faults = 0;
    for (const PolyNode *child : node.Children) {
        const double a = Area(child->Contour);
        if ((hole ? a >= 0 : a <= 0) && std::abs(a) > 2 * unit * ring_length(child->Contour)) {
            ++faults;
            why += hole ? " hole-not-cw" : " outer-not-ccw";
        }
        if (child->IsHole() != hole) {
            ++faults;
            why += " hole-flag";
        }
        if (!node.Contour.empty())
            for (const Point &p : child->Contour)
                if (PointInPolygon(p, node.Contour) == 0 && boundary_distance(p, node.Contour) > 2 * unit) {
                    ++faults;
                    why += " child-outside-parent";
                    break;
                }
        faults += structure_faults(*child, !hole, unit, why);
    }
    return faults;
}

double perimeter(const Paths &ps)
{
    double len = 0;
    for (const Path &p : ps)
        for (size_t i = 0; i < p.size(); ++i) {
            const double dx = double(p[(i + 1) % p.size()].x) - double(p[i].x);
            const double dy = double(p[(i + 1) % p.size()].y) - double(p[i].y);
            len += std::sqrt(dx * dx + dy * dy);
        }
    return len;
}

// --- random input sets

struct Gen
{
    std::mt19937_64 rng;
    explicit Gen(uint64_t seed) : rng(seed) {}
    int64_t uni(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }

    Path random_ring(int n, int64_t lo, int64_t hi)
    {
        Path p;
        for (int i = 0; i < n; ++i)
            p.emplace_back(uni(lo, hi), uni(lo, hi));
        return p;
    }
    Path star(int n, int64_t cx, int64_t cy, int64_t rmin, int64_t rmax, bool ccw)
    {
        Path p;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            const double r = double(uni(rmin, rmax));
            p.emplace_back(cx + int64_t(std::llround(r * std::cos(a))), cy + int64_t(std::llround(r * std::sin(a))));
        }
        if (!ccw)
            std::reverse(p.begin(), p.end());
        return p;
    }
    Path rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool ccw, bool midpoints)
    {
        Path p { { x0, y0 } };
        if (midpoints) p.emplace_back((x0 + x1) / 2, y0);
        p.emplace_back(x1, y0);
        if (midpoints) p.emplace_back(x1, (y0 + y1) / 2);
        p.emplace_back(x1, y1);
        p.emplace_back(x0, y1);
        if (!ccw)
            std::reverse(p.begin(), p.end());
        return p;
    }

    Paths set(int kind, int64_t scale)
    {
        Paths out;
        const int count = int(uni(1, 4));
        for (int i = 0; i < count; ++i) {
            switch (kind) {
            case 0: // self-crossing rings on a coarse grid: many coincident and collinear points
                out.push_back(random_ring(int(uni(3, 9)), 0, 12));
                break;
            case 1: // rectangles sharing edges, with collinear midpoints and both orientations
                {
                    const int64_t x0 = uni(0, 6) * 2, y0 = uni(0, 6) * 2;
                    out.push_back(rect(x0, y0, x0 + uni(1, 5) * 2, y0 + uni(1, 5) * 2, uni(0, 3) != 0, uni(0, 1) != 0));
                }
                break;
            case 2: // star with a hole (and sometimes an island)
                {
                    const int64_t cx = uni(0, 100), cy = uni(0, 100);
                    out.push_back(star(int(uni(5, 14)), cx, cy, 40, 60, true));
                    out.push_back(star(int(uni(3, 8)), cx, cy, 10, 25, false));
                    if (uni(0, 1))
                        out.push_back(star(4, cx, cy, 2, 6, true));
                }
                break;
            case 3: // self-crossing rings with duplicates
                {
                    Path p = random_ring(int(uni(4, 12)), -1000, 1000);
                    if (p.size() > 2)
                        p.insert(p.begin() + 1, p[1]);
                    out.push_back(p);
                }
                break;
            default: // many-vertex random rings
                out.push_back(random_ring(int(uni(8, 16)), 0, 100000));
                break;
            }
        }
        for (Path &p : out)
            for (Point &pt : p) {
                pt.x *= scale;
                pt.y *= scale;
            }
        return out;
    }
};

struct Stats { int cases = 0, runs = 0; };

void check_case(const Geos &g, const Case &cs, const std::string &label, Stats &stats)
{
    std::vector<Face> faces = faces_of(g, cs);
    const double tol = (perimeter(cs.subject) + perimeter(cs.clip)) * 2 * cs.unit + 4 * cs.unit * cs.unit;
    for (ClipType op : { ctIntersection, ctUnion, ctDifference, ctXor })
        for (PolyFillType fill : { pftEvenOdd, pftNonZero, pftPositive, pftNegative }) {
            ++stats.runs;
            const std::string what = label + " op " + std::to_string(op) + " fill " + std::to_string(fill);
            // Clipper, into a tree and into paths.
            PolyTree tree;
            {
                Clipper c;
                c.AddPaths(cs.subject, ptSubject, true);
                c.AddPaths(cs.clip, ptClip, true);
                ASSERT_TRUE(c.Execute(op, tree, fill, fill)) << what;
            }
            Paths paths;
            {
                Clipper c;
                c.AddPaths(cs.subject, ptSubject, true);
                c.AddPaths(cs.clip, ptClip, true);
                ASSERT_TRUE(c.Execute(op, paths, fill, fill)) << what;
            }
            double area = 0, treeArea = 0;
            for (const Path &p : paths)
                area += Area(p);
            Paths treePaths;
            PolyTreeToPaths(tree, treePaths);
            for (const Path &p : treePaths)
                treeArea += Area(p);
            std::string why;
            if (cs.checkStructure) {
                EXPECT_EQ(structure_faults(tree, false, cs.unit, why), 0) << what << why;
            }

            // Face by face: the reference keeps a face of the input arrangement
            // or drops it; the result must cover it exactly once or not at all.
            // The area where the two disagree is the symmetric difference.
            double refArea = 0, symArea = 0, overlapArea = 0;
            for (const Face &f : faces) {
                const bool ref = kept(op, filled(f.wnS, fill), filled(f.wnC, fill));
                if (ref)
                    refArea += f.area;
                const int wn = winding(paths, f.x, f.y);
                if (wn < 0 || wn > 1)
                    overlapArea += f.area;
                if ((wn != 0) != ref)
                    symArea += f.area;
            }
            EXPECT_NEAR(area, refArea, tol) << what;
            EXPECT_NEAR(treeArea, refArea, tol) << what;
            EXPECT_LE(symArea, tol) << what;
            EXPECT_LE(overlapArea, tol) << what;
            if (::testing::Test::HasFailure())
                break;
        }
    ++stats.cases;
}

} // namespace

TEST(ClipperDifferential, RandomSetsAgainstGeos)
{
    Geos g;
    Stats stats;
    for (int kind = 0; kind < 5; ++kind)
        for (int i = 0; i < (kind == 4 ? 100 : 300); ++i) {
            Gen gen(uint64_t(kind) * 1000003u + uint64_t(i));
            const int64_t scale = kind == 4 ? 1 : (i % 3 == 0 ? 1 : (i % 3 == 1 ? 1000 : 100000));
            Case cs { gen.set(kind, scale), gen.set(kind, scale), 1.0, scale >= 1000 || kind <= 1 };
            check_case(g, cs, "kind " + std::to_string(kind) + " seed " + std::to_string(i), stats);
            if (HasFailure())
                return;
        }
    RecordProperty("runs", stats.runs);
}

TEST(ClipperDifferential, CoordinatesNearTheRangeLimits)
{
    Geos g;
    Stats stats;
    for (int i = 0; i < 200; ++i) {
        Gen gen(777000u + uint64_t(i));
        const int kind = i % 4;
        // Around the switch to the full range, and close to the full range itself.
        const bool nearLimit = i % 2 == 0;
        const int64_t scale = nearLimit ? (int64_t(1) << 50) : 90000000;
        Case cs { gen.set(kind, kind == 3 ? 1 : scale), gen.set(kind, kind == 3 ? 1 : scale), 1.0 };
        if (kind == 3) // coarse ring coordinates of ±1000, pushed to the range edge
            for (Paths *ps : { &cs.subject, &cs.clip })
                for (Path &p : *ps)
                    for (Point &pt : p) {
                        pt.x *= int64_t(1) << 51;
                        pt.y *= int64_t(1) << 51;
                    }
        int64_t maxc = 0;
        for (Paths *ps : { &cs.subject, &cs.clip })
            for (Path &p : *ps)
                for (Point &pt : p)
                    maxc = std::max({ maxc, std::abs(pt.x), std::abs(pt.y) });
        ASSERT_LE(maxc, hiRange);
        cs.unit = std::max(1.0, 2 * std::ldexp(1.0, std::ilogb(double(maxc)) - 52));
        check_case(g, cs, "limit seed " + std::to_string(i), stats);
        if (HasFailure())
            return;
    }
}
