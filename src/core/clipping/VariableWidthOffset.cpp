// Offsets of closed outlines by a different amount at every vertex.

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/clipping/ClipperUtils.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

using namespace ClipperLib;

namespace {

struct Vec2
{
    double x, y;
};

Vec2 unit_normal(const Point &from, const Point &to)
{
    const double vx = double(to.x) - double(from.x);
    const double vy = double(to.y) - double(from.y);
    const double len = std::sqrt(vx * vx + vy * vy);
    if (len == 0)
        return { 0, 0 };
    return { vy / len, -vx / len };
}

double dist2(const Point &a, const Point &b)
{
    const double dx = double(a.x) - double(b.x);
    const double dy = double(a.y) - double(b.y);
    return dx * dx + dy * dy;
}

Point rounded(double x, double y) { return Point(round_half_away(x), round_half_away(y)); }

// Offset lists are sized by the caller; a list that does not cover its
// outline would read past its end, so it is refused instead.
void check_region_offsets(const ExPolygon &region, const std::vector<std::vector<float>> &offsets)
{
    if (offsets.size() < 1 + region.holes.size())
        throw InvalidArgument("Per-vertex offsets: " + std::to_string(offsets.size()) +
                              " offset lists for a region of " + std::to_string(1 + region.holes.size()) + " outlines");
}

} // namespace

ClipperLib::Path path_offset_per_vertex(const Points &outline, const std::vector<float> &offsets, double miterLimit)
{
    Path out;
    if (offsets.size() <= 2)
        return out;
    const size_t n = outline.size();
    if (offsets.size() < n)
        throw InvalidArgument("Per-vertex offsets: " + std::to_string(offsets.size()) + " offsets for an outline of " +
                              std::to_string(n) + " points");
    out.reserve(2 * n);
    const double t = miterLimit > 2 ? 2. / (miterLimit * miterLimit) : 0.5;
    const double l  = double(*std::max_element(offsets.begin(), offsets.end())) * 0.005;
    const double l2 = l * l;

    Point  pt = outline[0];
    size_t ilast = 0;
    for (size_t i = n - 1; i >= 1; --i)
        if (dist2(outline[i], pt) > l2) {
            ilast = i;
            break;
        }
    if (ilast == 0)
        return out;
    Point ptprev = outline[ilast];
    Vec2  nprev  = unit_normal(ptprev, pt);

    size_t i = 0;
    for (;;) {
        Point  ptnext;
        size_t j = ilast + 1;
        for (size_t k = i + 1; k <= ilast; ++k)
            if (dist2(outline[k], pt) > l2) {
                j = k;
                break;
            }
        if (j > ilast) {
            // The last, too short edge merges into the closing one.
            i      = ilast;
            ptnext = outline[0];
        } else
            ptnext = outline[j];
        const Vec2   nnext = unit_normal(pt, ptnext);
        const double d     = double(offsets[i]);
        const double s     = std::clamp(nprev.x * nnext.y - nprev.y * nnext.x, -1., 1.);
        const double c     = s * d;
        const double px = double(pt.x), py = double(pt.y);
        if (c <= -1) {
            // Concave: through the vertex; the union removes the loop.
            out.push_back(rounded(px + nprev.x * d, py + nprev.y * d));
            out.push_back(pt);
            out.push_back(rounded(px + nnext.x * d, py + nnext.y * d));
        } else {
            const double dot = nprev.x * nnext.x + nprev.y * nnext.y;
            if (c < 1 && dot > 0)
                out.push_back(rounded(px + nprev.x * d, py + nprev.y * d));
            else {
                const double r = 1 + dot;
                if (r >= t) {
                    const double q = d / r;
                    out.push_back(rounded(px + (nprev.x + nnext.x) * q, py + (nprev.y + nnext.y) * q));
                } else {
                    const double a = std::tan(std::atan2(s, dot) / 4);
                    // perp(w) = (w.y, -w.x)
                    out.push_back(rounded(px + (nprev.x - nprev.y * a) * d, py + (nprev.y + nprev.x * a) * d));
                    out.push_back(rounded(px + (nnext.x + nnext.y * a) * d, py + (nnext.y - nnext.x * a) * d));
                }
            }
        }
        if (i == ilast)
            break;
        ptprev = pt;
        nprev  = nnext;
        pt     = ptnext;
        i      = j;
    }
    return out;
}

ClipperLib::Paths path_union_with_frame(const ClipperLib::Path &path, ClipperLib::PolyFillType fill, bool reversed)
{
    Paths out;
    if (path.empty())
        return out;
    Clipper c;
    c.AddPath(path, ptSubject, true);
    const IntRect r = c.GetBounds();
    Path frame;
    if (fill == pftPositive)
        frame = { { r.left - 10, r.bottom + 10 }, { r.left - 10, r.top - 10 }, { r.right + 10, r.top - 10 }, { r.right + 10, r.bottom + 10 } };
    else
        frame = { { r.left - 10, r.bottom + 10 }, { r.right + 10, r.bottom + 10 }, { r.right + 10, r.top - 10 }, { r.left - 10, r.top - 10 } };
    c.AddPath(frame, ptSubject, true);
    c.ReverseSolution(reversed);
    c.Execute(ctUnion, out, fill, fill);
    if (!out.empty())
        out.erase(out.begin());
    return out;
}

ClipperLib::Paths path_union_oriented(const ClipperLib::Path &path, ClipperLib::PolyFillType fill, bool reversed)
{
    Paths out;
    if (path.empty())
        return out;
    Clipper c;
    c.AddPath(path, ptSubject, true);
    c.ReverseSolution(reversed);
    c.Execute(ctUnion, out, fill, fill);
    return out;
}

namespace {

struct PerVertexParts
{
    Paths contours;
    Paths holes;
};

PerVertexParts per_vertex_parts(const ExPolygon &region, const std::vector<std::vector<float>> &offsets, double miterLimit, bool inward)
{
    check_region_offsets(region, offsets);
    PerVertexParts parts;
    const Path c = path_offset_per_vertex(region.contour.points, offsets[0], miterLimit);
    parts.contours = inward ? path_union_with_frame(c, pftNegative, true) : path_union_oriented(c, pftPositive, false);
    for (size_t k = 0; k < region.holes.size(); ++k) {
        const Path h = path_offset_per_vertex(region.holes[k].points, offsets[1 + k], miterLimit);
        if (h.empty())
            continue;
        Paths u = inward ? path_union_oriented(h, pftNegative, false) : path_union_with_frame(h, pftPositive, true);
        for (Path &p : u)
            parts.holes.push_back(std::move(p));
    }
    return parts;
}

Polygons parts_to_polygons(PerVertexParts &&parts)
{
    Paths paths = parts.holes.empty() ? std::move(parts.contours)
                                      : ClipperUtils::clip_to_paths(ctDifference, parts.contours, parts.holes, pftNonZero);
    return ClipperUtils::polygons_from_paths(paths);
}

ExPolygons parts_to_expolygons(PerVertexParts &&parts)
{
    if (parts.holes.empty()) {
        ExPolygons out;
        out.reserve(parts.contours.size());
        for (Path &p : parts.contours)
            out.emplace_back(std::move(p));
        return out;
    }
    Clipper c;
    c.AddPaths(parts.contours, ptSubject, true);
    c.AddPaths(parts.holes, ptClip, true);
    PolyTree tree;
    c.Execute(ctDifference, tree, pftNonZero, pftNonZero);
    return ClipperUtils::polytree_to_expolygons(std::move(tree));
}

} // namespace

Polygons polygons_inset_per_vertex(const ExPolygon &region, const std::vector<std::vector<float>> &offsets, double miterLimit)
{
    return parts_to_polygons(per_vertex_parts(region, offsets, miterLimit, true));
}

ExPolygons expolygons_inset_per_vertex(const ExPolygon &region, const std::vector<std::vector<float>> &offsets, double miterLimit)
{
    return parts_to_expolygons(per_vertex_parts(region, offsets, miterLimit, true));
}

Polygons polygons_outset_per_vertex(const ExPolygon &region, const std::vector<std::vector<float>> &offsets, double miterLimit)
{
    return parts_to_polygons(per_vertex_parts(region, offsets, miterLimit, false));
}

ExPolygons expolygons_outset_per_vertex(const ExPolygon &region, const std::vector<std::vector<float>> &offsets, double miterLimit)
{
    return parts_to_expolygons(per_vertex_parts(region, offsets, miterLimit, false));
}

} // namespace Lamvex
