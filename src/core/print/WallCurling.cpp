#include "core/print/WallCurling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/Flow.hpp"

namespace Lamvex {

namespace {

constexpr float infinite_distance = std::numeric_limits<float>::infinity();
// Segments whose unit directions have a smaller cross product are parallel.
constexpr float parallel_limit = 1e-4f;
// Distances within this of 0 are on the wall below (mm).
constexpr float on_wall_limit = 1e-4f;
// Paths shorter than this in total (mm) have no curvature.
constexpr double degenerate_path_length = 1e-4;
// Curvature windows (mm), every point keeps its strongest turn.
constexpr double curvature_windows[] = {3., 9., 16.};
// A carried-over curl within this many flow widths of a wall below.
constexpr float carry_width_factor = 3.f;
// Each layer flattens a carried-over curl by this share of its height.
constexpr float carry_flattening = 0.75f;
// Left turns of at most this curvature (radians per mm) add nothing.
constexpr float min_curvature = 0.01f;
// Scale of the turning radius in the curvature term.
constexpr double curvature_radius_divisor = 100.;

float box_squared_distance(const WallLineIndex::Node &n, const Vector2f &p)
{
    const float dx = std::max({n.min.x() - p.x(), 0.f, p.x() - n.max.x()});
    const float dy = std::max({n.min.y() - p.y(), 0.f, p.y() - n.max.y()});
    return dx * dx + dy * dy;
}

Vector2f closest_on_segment(const Vector2f &a, const Vector2f &b, const Vector2f &p)
{
    const Vector2f d = b - a;
    const float l2 = d.squaredNorm();
    if (!(l2 > 0.f))
        return a;
    const float t = std::clamp((p - a).dot(d) / l2, 0.f, 1.f);
    return a + d * t;
}

float cross2(const Vector2f &u, const Vector2f &v) { return u.x() * v.y() - u.y() * v.x(); }
double cross2(const Vector2d &u, const Vector2d &v) { return u.x() * v.y() - u.y() * v.x(); }

// Signed distances to the outlines of the layer below: positive outside its
// slices, negative inside, infinite when it has none.
class LowerBoundary
{
public:
    explicit LowerBoundary(const ExPolygons *slices) : m_slices(slices)
    {
        if (slices == nullptr)
            return;
        std::vector<WallLine> lines;
        auto add = [&lines](const Polygon &poly) {
            const size_t n = poly.points.size();
            for (size_t i = 0; i < n; ++i) {
                WallLine l;
                l.a = Vector2f(float(unscale(poly.points[i].x)), float(unscale(poly.points[i].y)));
                const Point &q = poly.points[(i + 1) % n];
                l.b = Vector2f(float(unscale(q.x)), float(unscale(q.y)));
                lines.push_back(l);
            }
        };
        for (const ExPolygon &e : *slices) {
            add(e.contour);
            for (const Polygon &h : e.holes)
                add(h);
            m_boxes.push_back(bounding_box_of(e));
        }
        m_index = WallLineIndex(std::move(lines));
    }

    double signed_distance(const Vector2d &p) const
    {
        if (m_index.empty())
            return double(infinite_distance);
        const double d = double(m_index.nearest(p.cast<float>()).distance);
        const Point sp(scaled(p.x()), scaled(p.y()));
        for (size_t i = 0; i < m_boxes.size(); ++i)
            if (m_boxes[i].contains(sp) && (*m_slices)[i].contains(sp))
                return -d;
        return d;
    }

private:
    const ExPolygons *m_slices;
    std::vector<BoundingBox> m_boxes;
    WallLineIndex m_index;
};

void flatten_entities(const ExtrusionEntity &e, std::vector<const ExtrusionEntity *> &out)
{
    if (e.is_collection()) {
        for (const ExtrusionEntity *child : static_cast<const ExtrusionEntityCollection &>(e).entities)
            if (child != nullptr)
                flatten_entities(*child, out);
        return;
    }
    out.push_back(&e);
}

float nearest_distance(const WallLineIndex &index, const Vector2d &p)
{
    return index.empty() ? infinite_distance : index.nearest(p.cast<float>()).distance;
}

// The end of a window of half size `half` walking from point k through `step`.
template<typename Step> Vector2d window_end(const std::vector<AnnotatedPoint> &pts, size_t k, double half, Step step)
{
    const Vector2d &start = pts[k].position;
    size_t cur = k;
    double walked = 0.;
    while (walked < half) {
        const size_t next = step(cur);
        if (next == cur)
            return start;
        const Vector2d &a = pts[cur].position;
        const Vector2d &b = pts[next].position;
        const double g = (b - a).norm();
        if (walked + g > half)
            return g > 0. ? Vector2d(a + (b - a) * ((half - walked) / g)) : a;
        cur = next;
        walked += g;
    }
    return start;
}

} // namespace

WallLineIndex::WallLineIndex(std::vector<WallLine> lines) : m_lines(std::move(lines))
{
    if (m_lines.empty())
        return;
    std::vector<int> ids(m_lines.size());
    std::iota(ids.begin(), ids.end(), 0);
    m_nodes.reserve(2 * m_lines.size());
    this->build(ids, 0, ids.size());
}

int WallLineIndex::build(std::vector<int> &ids, size_t begin, size_t end)
{
    const int me = int(m_nodes.size());
    m_nodes.emplace_back();
    Node node;
    node.min = m_lines[size_t(ids[begin])].a.cwiseMin(m_lines[size_t(ids[begin])].b);
    node.max = m_lines[size_t(ids[begin])].a.cwiseMax(m_lines[size_t(ids[begin])].b);
    Vector2f cmin = (m_lines[size_t(ids[begin])].a + m_lines[size_t(ids[begin])].b) * 0.5f, cmax = cmin;
    for (size_t i = begin; i < end; ++i) {
        const WallLine &l = m_lines[size_t(ids[i])];
        node.min = node.min.cwiseMin(l.a.cwiseMin(l.b));
        node.max = node.max.cwiseMax(l.a.cwiseMax(l.b));
        const Vector2f c = (l.a + l.b) * 0.5f;
        cmin = cmin.cwiseMin(c);
        cmax = cmax.cwiseMax(c);
    }
    if (end - begin == 1) {
        node.line = ids[begin];
    } else {
        // Split at the median centre along the longer side of the centres' box;
        // ties keep their index order so that the tree is the same every run.
        const int axis = (cmax.x() - cmin.x()) >= (cmax.y() - cmin.y()) ? 0 : 1;
        const size_t mid = begin + (end - begin) / 2;
        std::nth_element(ids.begin() + std::ptrdiff_t(begin), ids.begin() + std::ptrdiff_t(mid),
                         ids.begin() + std::ptrdiff_t(end), [this, axis](int l, int r) {
                             const float cl = m_lines[size_t(l)].a[axis] + m_lines[size_t(l)].b[axis];
                             const float cr = m_lines[size_t(r)].a[axis] + m_lines[size_t(r)].b[axis];
                             return cl < cr || (cl == cr && l < r);
                         });
        node.left = this->build(ids, begin, mid);
        node.right = this->build(ids, mid, end);
    }
    m_nodes[size_t(me)] = node;
    return me;
}

WallLineIndex::Nearest WallLineIndex::nearest(const Vector2f &p) const
{
    Nearest best;
    best.distance = infinite_distance;
    if (m_nodes.empty())
        return best;
    float best_sq = infinite_distance;
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const Node &n = m_nodes[size_t(stack.back())];
        stack.pop_back();
        if (box_squared_distance(n, p) > best_sq)
            continue;
        if (n.line >= 0) {
            const WallLine &l = m_lines[size_t(n.line)];
            const Vector2f q = closest_on_segment(l.a, l.b, p);
            const float d = (q - p).squaredNorm();
            if (d < best_sq || (d == best_sq && n.line < best.index)) {
                best_sq = d;
                best.index = n.line;
                best.point = q;
            }
            continue;
        }
        // The nearer child is visited first (pushed last).
        const float dl = box_squared_distance(m_nodes[size_t(n.left)], p);
        const float dr = box_squared_distance(m_nodes[size_t(n.right)], p);
        if (dl <= dr) {
            stack.push_back(n.right);
            stack.push_back(n.left);
        } else {
            stack.push_back(n.left);
            stack.push_back(n.right);
        }
    }
    best.distance = std::sqrt(best_sq);
    return best;
}

std::vector<WallLineIndex::Crossing> WallLineIndex::crossings(const Vector2f &a, const Vector2f &b) const
{
    std::vector<Crossing> out;
    if (m_nodes.empty())
        return out;
    const Vector2f smin = a.cwiseMin(b), smax = a.cwiseMax(b);
    const Vector2f d1 = b - a;
    const float len1 = d1.norm();
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const Node &n = m_nodes[size_t(stack.back())];
        stack.pop_back();
        if (n.min.x() > smax.x() || n.max.x() < smin.x() || n.min.y() > smax.y() || n.max.y() < smin.y())
            continue;
        if (n.line < 0) {
            stack.push_back(n.right);
            stack.push_back(n.left);
            continue;
        }
        const WallLine &l = m_lines[size_t(n.line)];
        const Vector2f d2 = l.b - l.a;
        const float len2 = d2.norm();
        if (!(len1 > 0.f) || !(len2 > 0.f) ||
            std::abs(cross2(Vector2f(d1 / len1), Vector2f(d2 / len2))) < parallel_limit)
            continue;
        const float c = cross2(d1, d2);
        const float t = cross2(l.a - a, d2) / c;
        const float u = cross2(l.a - a, d1) / c;
        if (t >= 0.f && t <= 1.f && u >= 0.f && u <= 1.f)
            out.push_back({a + d1 * t, n.line});
    }
    std::sort(out.begin(), out.end(), [&a](const Crossing &l, const Crossing &r) {
        const float dl = (l.point - a).squaredNorm(), dr = (r.point - a).squaredNorm();
        return dl < dr || (dl == dr && l.index < r.index);
    });
    return out;
}

std::vector<AnnotatedPoint> annotate_path_points(const Points &path, const WallLineIndex &previous, float flow_width,
                                                 float longest_segment)
{
    std::vector<AnnotatedPoint> pts;
    if (path.empty())
        return pts;
    const float quarter = flow_width / 4.f;
    auto to_mm = [](const Point &p) { return Vector2d(unscale(p.x), unscale(p.y)); };
    pts.push_back({to_mm(path.front()), nearest_distance(previous, to_mm(path.front())), 0.f});
    for (size_t i = 1; i < path.size(); ++i) {
        const Vector2d p = to_mm(path[i]);
        const float d = nearest_distance(previous, p);
        const AnnotatedPoint last = pts.back();
        if ((last.distance > on_wall_limit) != (d > on_wall_limit)) {
            const Vector2f a = last.position.cast<float>(), b = p.cast<float>();
            for (const WallLineIndex::Crossing &c : previous.crossings(a, b))
                if ((c.point - a).norm() > quarter && (b - c.point).norm() > quarter)
                    pts.push_back({c.point.cast<double>(), 0.f, 0.f});
        }
        pts.push_back({p, d, 0.f});
    }

    if (longest_segment > 0.f && pts.size() > 1) {
        std::vector<AnnotatedPoint> cut;
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            const Vector2d p = pts[i].position, q = pts[i + 1].position;
            cut.push_back(pts[i]);
            const double l2 = (q - p).squaredNorm();
            if (!(l2 > 0.))
                continue;
            const double t = std::sqrt(double(longest_segment) * double(longest_segment) / l2);
            const size_t k = size_t(std::floor(1. / t));
            for (size_t j = 1; j <= k; ++j) {
                const Vector2d r = p * (1. - double(j) * t) + q * (double(j) * t);
                if ((r - p).norm() > double(quarter) && (q - r).norm() > double(quarter))
                    cut.push_back({r, nearest_distance(previous, r), 0.f});
            }
        }
        cut.push_back(pts.back());
        pts = std::move(cut);
    }

    const size_t n = pts.size();
    const bool closed = n > 1 && pts.front().position == pts.back().position;
    auto prev = [n, closed](size_t i) { return i == 0 ? (closed ? n - 1 : 0) : i - 1; };
    auto next = [n, closed](size_t i) { return i + 1 == n ? (closed ? 0 : n - 1) : i + 1; };
    double total = 0.;
    for (size_t j = 0; j < n; ++j)
        total += (pts[prev(j)].position - pts[j].position).norm();
    // Without length the windows would never close.
    if (!(total > degenerate_path_length))
        return pts;
    for (const double s : curvature_windows) {
        for (size_t k = 0; k < n; ++k) {
            const Vector2d back = window_end(pts, k, s / 2., prev);
            const Vector2d front = window_end(pts, k, s / 2., next);
            const Vector2d u = pts[k].position - back, v = front - pts[k].position;
            const float curvature = float(std::atan2(cross2(u, v), u.dot(v)) / s);
            if (std::abs(curvature) > std::abs(pts[k].curvature))
                pts[k].curvature = curvature;
        }
    }
    return pts;
}

float curled_height_of_line(float d, float c, float h, float w, float below, const SupportSpotsParams &params)
{
    float curl = 0.f;
    if (std::abs(d) < carry_width_factor * w)
        curl = std::max(0.f, below - carry_flattening * h);
    if (d > params.malformation_band_low * w && d < params.malformation_band_high * w) {
        float s = std::max(0.f, ((h + d) / 2.f - h) / 2.f) + curl;
        if (c > min_curvature) {
            const float r = std::sqrt(float(1. / double(c) / curvature_radius_divisor));
            s += std::sqrt(std::max(0.f, d * d - (r * w) * (r * w)));
        }
        curl = std::min(params.max_curled_height_factor * h, s);
    }
    return curl;
}

std::vector<CurledSegments> estimate_wall_curling(const std::vector<const Layer *> &layers,
                                                  const SupportSpotsParams &params)
{
    std::vector<CurledSegments> out(layers.size());
    WallLineIndex previous;
    for (size_t li = 0; li < layers.size(); ++li) {
        const Layer &layer = *layers[li];
        const LowerBoundary boundary(layer.lower_layer != nullptr ? &layer.lower_layer->sliced_polygons : nullptr);
        const float h = float(layer.height);
        std::vector<WallLine> lines;
        for (const auto &region : layer.regions()) {
            std::vector<const ExtrusionEntity *> entities;
            flatten_entities(region->perimeters, entities);
            const float w = region->flow(FlowKind::OuterWall).width();
            for (const ExtrusionEntity *e : entities) {
                if (e->role() != ExtrusionKind::OuterWall)
                    continue;
                Points points;
                e->append_points(points);
                const std::vector<AnnotatedPoint> p = annotate_path_points(points, previous, w, params.bridge_distance);
                for (size_t i = 0; i < p.size(); ++i) {
                    const AnnotatedPoint &a = p[i == 0 ? 0 : i - 1];
                    const AnnotatedPoint &b = p[i];
                    WallLine line;
                    line.a = a.position.cast<float>();
                    line.b = b.position.cast<float>();
                    line.length = float((a.position - b.position).norm());
                    line.source = e;
                    const Vector2f m = (line.a + line.b) * 0.5f;
                    float md = infinite_distance, below = 0.f;
                    if (!previous.empty()) {
                        const WallLineIndex::Nearest nearest = previous.nearest(m);
                        md = nearest.distance;
                        below = previous.lines()[size_t(nearest.index)].curled_height;
                    }
                    const double signed_boundary = boundary.signed_distance(m.cast<double>());
                    const float sign = signed_boundary + double(w) / 2. < 0. ? -1.f : 1.f;
                    const float d = md * sign * params.distance_scale;
                    const float c = (a.curvature + b.curvature) / 2.f;
                    line.curled_height = curled_height_of_line(d, c, h, w, below, params);
                    lines.push_back(line);
                }
            }
        }
        for (const WallLine &l : lines)
            if (l.curled_height > params.curling_tolerance)
                out[li].push_back({Point(scaled(double(l.a.x())), scaled(double(l.a.y()))),
                                   Point(scaled(double(l.b.x())), scaled(double(l.b.y()))), l.curled_height});
        previous = WallLineIndex(std::move(lines));
    }
    return out;
}

} // namespace Lamvex
