#include "core/walls/arachne/PathSplit.hpp"

#include <algorithm>
#include <cmath>

#include "core/utils/Numeric.hpp"
#include "core/walls/arachne/ArachneMath.hpp"

namespace Lamvex {
namespace Arachne {

namespace {
// Unset points search the source segments within this distance, mm.
constexpr double locate_radius_mm = 0.0001;

int64_t key_of(int64_t z) { return z >= 0 ? z : ~z; }
Point xy(const ZPoint &p) { return Point(p.x(), p.y()); }
} // namespace

void zfill_source_segment(const ZPoint &e1_bottom, const ZPoint &e1_top, const ZPoint &e2_bottom, const ZPoint &e2_top,
                          ZPoint &point)
{
    point.z() = ~std::min(std::min(e1_bottom.z(), e1_top.z()), std::min(e2_bottom.z(), e2_top.z()));
}

LineSearchTree::LineSearchTree(Lines lines) : m_lines(std::move(lines))
{
    if (m_lines.empty())
        return;
    std::vector<size_t> order(m_lines.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    build(0, order, 0, order.size());
}

void LineSearchTree::build(size_t node, std::vector<size_t> &order, size_t lo, size_t hi)
{
    if (m_nodes.size() <= node)
        m_nodes.resize(node + 1);
    Node box;
    box.min_x = box.min_y = std::numeric_limits<coord_t>::max();
    box.max_x = box.max_y = std::numeric_limits<coord_t>::min();
    for (size_t i = lo; i < hi; ++i)
        for (const Point &p : {m_lines[order[i]].a, m_lines[order[i]].b}) {
            box.min_x = std::min(box.min_x, p.x);
            box.min_y = std::min(box.min_y, p.y);
            box.max_x = std::max(box.max_x, p.x);
            box.max_y = std::max(box.max_y, p.y);
        }
    if (hi - lo == 1) {
        box.index = int64_t(order[lo]);
        m_nodes[node] = box;
        return;
    }
    box.index = -2;
    m_nodes[node] = box;
    // Median split along the longer side, by the doubled centre of each line's box.
    const bool by_x = int128_t(box.max_x) - box.min_x >= int128_t(box.max_y) - box.min_y;
    const size_t mid = lo + (hi - lo) / 2;
    std::nth_element(order.begin() + std::ptrdiff_t(lo), order.begin() + std::ptrdiff_t(mid),
                     order.begin() + std::ptrdiff_t(hi), [&](size_t a, size_t b) {
                         const Line &la = m_lines[a], &lb = m_lines[b];
                         const int128_t ca = by_x ? int128_t(la.a.x) + la.b.x : int128_t(la.a.y) + la.b.y;
                         const int128_t cb = by_x ? int128_t(lb.a.x) + lb.b.x : int128_t(lb.a.y) + lb.b.y;
                         return ca != cb ? ca < cb : a < b;
                     });
    build(2 * node + 1, order, lo, mid);
    build(2 * node + 2, order, mid, hi);
}

void LineSearchTree::collect_lines_within(double squared_radius, const Point &point, std::vector<int64_t> &out) const
{
    if (!m_nodes.empty())
        collect(0, squared_radius, point, out);
}

void LineSearchTree::collect(size_t node, double squared_radius, const Point &point, std::vector<int64_t> &out) const
{
    auto box_distance = [&](const Node &n) {
        const double dx = std::max({0., double(n.min_x) - double(point.x), double(point.x) - double(n.max_x)});
        const double dy = std::max({0., double(n.min_y) - double(point.y), double(point.y) - double(n.max_y)});
        return dx * dx + dy * dy;
    };
    for (;;) {
        const Node &n = m_nodes[node];
        if (n.index == -2) {
            if (squared_radius > box_distance(m_nodes[2 * node + 1]))
                collect(2 * node + 1, squared_radius, point, out);
            if (squared_radius > box_distance(m_nodes[2 * node + 2])) {
                node = 2 * node + 2;
                continue;
            }
            return;
        }
        if (n.index >= 0) {
            const Line &l = m_lines[size_t(n.index)];
            if (squared_radius > double(sq_length(point - project_to_segment(point, l.a, l.b))))
                out.push_back(n.index);
        }
        return;
    }
}

void SourcePathLocator::resolve_unset_z(ZPoint &point)
{
    if (point.z() != z_unset)
        return;
    if (m_tree.empty() && m_source.size() >= 2) {
        Lines lines;
        lines.reserve(m_source.size() - 1);
        for (size_t i = 0; i + 1 < m_source.size(); ++i)
            lines.emplace_back(xy(m_source[i]), xy(m_source[i + 1]));
        m_tree = LineSearchTree(std::move(lines));
    }
    const double r = locate_radius_mm / SCALE_UNIT_MM();
    std::vector<int64_t> found;
    m_tree.collect_lines_within(r * r, xy(point), found);
    for (const int64_t i : found) {
        const ZPoint &a = m_source[size_t(i)], &b = m_source[size_t(i) + 1];
        if (point.x() == a.x() && point.y() == a.y()) {
            point.z() = a.z();
            return;
        }
        if (point.x() == b.x() && point.y() == b.y()) {
            point.z() = b.z();
            return;
        }
        const bool on_line =
            int128_t(point.x() - a.x()) * (b.y() - a.y()) == int128_t(b.x() - a.x()) * (point.y() - a.y());
        const bool between =
            a.x() != b.x() ? (point.x() > a.x()) == (point.x() < b.x()) : (point.y() > a.y()) == (point.y() < b.y());
        if (on_line && between) {
            point.z() = ~a.z();
            return;
        }
    }
    // A point near no source segment cannot be placed on the path; the caller drops it.
    if (!found.empty())
        point.z() = ~m_source[size_t(found.front())].z();
}

bool source_order_less(const ZPath &source, const ZPoint &p, const ZPoint &q)
{
    if (p.z() < 0 && p.z() == q.z()) {
        const size_t i = size_t(~p.z());
        if (i >= source.size())
            return false;
        const Point v = xy(source[i]);
        return sq_length(xy(p) - v) < sq_length(xy(q) - v);
    }
    auto key = [](int64_t z) { return z >= 0 ? uint64_t(z) : uint64_t(~z); };
    const uint64_t kp = key(p.z()), kq = key(q.z());
    if (kp != kq)
        return kp < kq;
    return p.z() >= 0 && p.z() != z_unset && !(q.z() >= 0 && q.z() != z_unset);
}

std::vector<PathSplitPoint> split_path_by_areas(const ZPath &path, const ExPolygons &areas, bool closed_mode)
{
    std::vector<PathSplitPoint> result;
    if (path.empty())
        return result;
    ClipperLib_Z::Paths clips;
    auto add_ring = [&](const Polygon &ring) {
        ZPath zp;
        for (const Point &p : ring.points)
            zp.emplace_back(p.x, p.y, z_unset);
        clips.push_back(std::move(zp));
    };
    for (const ExPolygon &area : areas) {
        add_ring(area.contour);
        for (const Polygon &hole : area.holes)
            add_ring(hole);
    }
    ClipperLib_Z::Paths pieces;
    {
        ClipperLib_Z::Clipper clipper;
        clipper.ZFillFunction(zfill_source_segment);
        clipper.PreserveCollinear(true);
        clipper.AddPath(path, ClipperLib_Z::ptSubject, false);
        for (const ZPath &c : clips)
            clipper.AddPath(c, ClipperLib_Z::ptClip, true);
        ClipperLib_Z::PolyTree tree;
        clipper.Execute(ClipperLib_Z::ctIntersection, tree, ClipperLib_Z::pftNonZero, ClipperLib_Z::pftNonZero);
        ClipperLib_Z::OpenPathsFromPolyTree(tree, pieces);
    }
    if (pieces.empty())
        return result;

    const size_t n = path.size();
    SourcePathLocator locator(path);
    for (ZPath &piece : pieces) {
        for (ZPoint &p : piece)
            locator.resolve_unset_z(p);
        piece.erase(std::remove_if(piece.begin(), piece.end(),
                                   [&](const ZPoint &p) { return p.z() == z_unset || key_of(p.z()) >= int64_t(n); }),
                    piece.end());
        std::sort(piece.begin(), piece.end(),
                  [&](const ZPoint &a, const ZPoint &b) { return source_order_less(path, a, b); });
    }

    // File each piece under the key of its first point, in path order within one key.
    std::vector<std::vector<size_t>> lists(n);
    for (size_t pi = 0; pi < pieces.size(); ++pi) {
        const ZPath &piece = pieces[pi];
        if (piece.empty())
            continue;
        const int64_t z = piece.front().z();
        std::vector<size_t> &list = lists[size_t(key_of(z))];
        if (z >= 0) {
            list.insert(list.begin(), pi);
            continue;
        }
        const Point start = xy(path[size_t(~z)]);
        const int128_t d = sq_length(xy(piece.front()) - start);
        auto it = list.begin();
        for (; it != list.end(); ++it) {
            const ZPoint &f = pieces[*it].front();
            if (f.z() >= 0)
                continue;
            if (sq_length(xy(f) - start) > d)
                break;
        }
        list.insert(it, pi);
    }

    size_t i = 0;
    while (i < n) {
        if (lists[i].empty()) {
            result.push_back(PathSplitPoint{xy(path[i]), false, int64_t(i)});
            ++i;
            continue;
        }
        if (pieces[lists[i].front()].front().z() < 0 && !(!result.empty() && key_of(result.back().index) == int64_t(i)))
            result.push_back(PathSplitPoint{xy(path[i]), false, int64_t(i)});
        for (const size_t pi : lists[i]) {
            for (const ZPoint &p : pieces[pi])
                result.push_back(PathSplitPoint{xy(p), true, p.z()});
            result.back().inside = false;
        }
        // Every list is assembled once, so a piece that ends where it started cannot loop.
        lists[i].clear();
        const int64_t o = result.back().index;
        size_t next;
        if (o < 0) {
            const size_t k = size_t(~o);
            next = (k != i && k < n && !lists[k].empty()) ? k : k + 1;
        } else {
            result.pop_back();
            next = size_t(o);
        }
        i = std::max(next, i);
    }
    if (closed_mode && !result.empty())
        result.pop_back();
    return result;
}

} // namespace Arachne
} // namespace Lamvex
