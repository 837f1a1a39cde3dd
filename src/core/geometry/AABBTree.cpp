#include "core/geometry/AABBTree.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

void box_union(AabbBox &acc, const AabbBox &b)
{
    acc.min = acc.min.cwiseMin(b.min);
    acc.max = acc.max.cwiseMax(b.max);
}

void build_recursive(std::vector<AabbTreeNode> &nodes, std::vector<AabbPrimitive> &prims, size_t slot, size_t left,
                     size_t right)
{
    if (left == right) {
        nodes[slot].primitive = prims[left].primitive;
        nodes[slot].box = prims[left].box;
        return;
    }
    AabbBox box = prims[left].box;
    for (size_t i = left + 1; i <= right; ++i)
        box_union(box, prims[i].box);
    const Vector3f size = box.max - box.min;
    int axis;
    if (size.z() > std::max(size.x(), size.y()))
        axis = 2;
    else if (size.y() > size.x())
        axis = 1;
    else
        axis = 0;
    const size_t center = (left + right) / 2;
    partition_primitives(prims, axis, left, right, center);
    nodes[slot].primitive = AabbTreeNode::node_inner;
    nodes[slot].box = box;
    build_recursive(nodes, prims, 2 * slot + 1, left, center);
    build_recursive(nodes, prims, 2 * slot + 2, center + 1, right);
}

inline double dot3(const Vector3d &a, const Vector3d &b) { return (a.x() * b.x() + a.y() * b.y()) + a.z() * b.z(); }
inline Vector3d widen(const Vector3f &v) { return Vector3d(double(v.x()), double(v.y()), double(v.z())); }
inline Vector3d cross3(const Vector3d &a, const Vector3d &b)
{
    return Vector3d(a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x());
}

Vector3d nearest_on_segment(const Vector3d &p, const Vector3d &a, const Vector3d &b)
{
    const Vector3d ab = b - a;
    const double l2 = dot3(ab, ab);
    if (!(l2 > 0.))
        return a;
    const double t = std::clamp(dot3(p - a, ab) / l2, 0., 1.);
    return a + ab * t;
}

} // namespace

void partition_primitives(std::vector<AabbPrimitive> &list, int axis, size_t left, size_t right, size_t k)
{
    auto key = [&](size_t j) { return list[j].centroid[axis]; };
    auto swap_el = [&](size_t a, size_t b) { std::swap(list[a], list[b]); };
    while (left < right) {
        const size_t c = (left + right) / 2;
        if (key(left) > key(c))
            swap_el(left, c);
        if (key(left) > key(right))
            swap_el(left, right);
        if (key(c) > key(right))
            swap_el(c, right);
        if (right <= left + 2)
            return;
        const float pivot = key(c);
        swap_el(c, right - 1);
        size_t i = left, j = right - 1;
        for (;;) {
            ++i;
            while (key(i) < pivot)
                ++i;
            --j;
            while (key(j) > pivot && i < j)
                --j;
            if (i >= j)
                break;
            swap_el(i, j);
        }
        swap_el(i, right - 1);
        if (k < i)
            right = i - 1;
        else if (k == i)
            return;
        else
            left = i + 1;
    }
}

void AabbTree::build(std::vector<AabbPrimitive> &&primitives)
{
    nodes.clear();
    if (primitives.empty())
        return;
    const size_t n = primitives.size();
    size_t p = 1;
    while (p < n)
        p <<= 1;
    nodes.assign(2 * p - 1, AabbTreeNode());
    build_recursive(nodes, primitives, 0, 0, n - 1);
    primitives.clear();
}

AabbTree make_triangle_aabb_tree(const std::vector<Vector3f> &vertices, const std::vector<Vector3i> &faces, float eps)
{
    if (!std::isfinite(eps))
        throw InvalidArgument("make_triangle_aabb_tree: the box margin is not a finite number");
    std::vector<AabbPrimitive> prims;
    prims.reserve(faces.size());
    const int64_t nv = int64_t(vertices.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        const Vector3i &f = faces[i];
        for (int k = 0; k < 3; ++k)
            if (f[k] < 0 || int64_t(f[k]) >= nv)
                throw InvalidArgument("make_triangle_aabb_tree: face " + std::to_string(i) +
                                      " refers to a vertex index out of range");
        const Vector3f &a = vertices[size_t(f[0])], &b = vertices[size_t(f[1])], &c = vertices[size_t(f[2])];
        if (!a.allFinite() || !b.allFinite() || !c.allFinite())
            throw InvalidArgument("make_triangle_aabb_tree: face " + std::to_string(i) +
                                  " has a vertex with a non-finite coordinate");
        AabbPrimitive pr;
        pr.primitive = i;
        pr.centroid = ((a + b) + c) * 0.33333334f;
        pr.box.min = a.cwiseMin(b).cwiseMin(c) - Vector3f(eps, eps, eps);
        pr.box.max = a.cwiseMax(b).cwiseMax(c) + Vector3f(eps, eps, eps);
        prims.push_back(pr);
    }
    AabbTree tree;
    tree.build(std::move(prims));
    return tree;
}

// --- nearest point -------------------------------------------------------------

Vector3d nearest_point_on_triangle(const Vector3d &p, const Vector3d &a, const Vector3d &b, const Vector3d &c)
{
    const Vector3d ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dot3(ab, ap), d2 = dot3(ac, ap);
    if (d1 <= 0. && d2 <= 0.)
        return a;
    const Vector3d bp = p - b;
    const double d3 = dot3(ab, bp), d4 = dot3(ac, bp);
    if (d3 >= 0. && d4 <= d3)
        return b;
    const double vc = d1 * d4 - d3 * d2;
    if (!(a == b) && vc <= 0. && d1 >= 0. && d3 <= 0.)
        return a + ab * (d1 / (d1 - d3));
    const Vector3d cp = p - c;
    const double d5 = dot3(ab, cp), d6 = dot3(ac, cp);
    if (d6 >= 0. && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0. && d2 >= 0. && d6 <= 0.)
        return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0. && d4 - d3 >= 0. && d5 - d6 >= 0.)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = (va + vb) + vc;
    if (denom != 0.) {
        const double k = 1. / denom;
        const Vector3d out = a + ab * (vb * k) + ac * (vc * k);
        if (out.allFinite())
            return out;
    }
    // A degenerate (flat) triangle has no interior: take the nearest point of
    // its edges instead of dividing by a zero area.
    Vector3d best = nearest_on_segment(p, a, b);
    double best_d = (best - p).squaredNorm();
    for (const Vector3d &q : {nearest_on_segment(p, b, c), nearest_on_segment(p, a, c)}) {
        const double d = (q - p).squaredNorm();
        if (d < best_d) {
            best_d = d;
            best = q;
        }
    }
    return best;
}

bool box_contains_point(const AabbBox &box, const Vector3d &p)
{
    for (int i = 0; i < 3; ++i) {
        const float c = float(p[i]);
        if (!(box.min[i] <= c && c <= box.max[i]))
            return false;
    }
    return true;
}

float box_exterior_squared_distance(const AabbBox &box, const Vector3d &p)
{
    float sum = 0.f;
    for (int i = 0; i < 3; ++i) {
        double d = 0.;
        if (double(box.min[i]) > p[i])
            d = double(box.min[i]) - p[i];
        else if (p[i] > double(box.max[i]))
            d = p[i] - double(box.max[i]);
        const float df = float(d);
        sum += df * df;
    }
    return sum;
}

namespace {

struct NearestSearch
{
    const std::vector<Vector3f> &vertices;
    const std::vector<Vector3i> &faces;
    const AabbTree &tree;
    Vector3d point;
};

double nearest_in_subtree(const NearestSearch &s, size_t i, double low, double up, int32_t &face, Vector3d &point)
{
    if (low > up)
        return low;
    const AabbTreeNode &node = s.tree.nodes[i];
    if (node.is_leaf()) {
        const Vector3i &f = s.faces[size_t(node.primitive)];
        const Vector3d q = nearest_point_on_triangle(s.point, widen(s.vertices[size_t(f[0])]),
                                                     widen(s.vertices[size_t(f[1])]), widen(s.vertices[size_t(f[2])]));
        const Vector3d &p = s.point;
        const double sq = (p.z() - q.z()) * (p.z() - q.z()) + ((p.x() - q.x()) * (p.x() - q.x()) + (p.y() - q.y()) * (p.y() - q.y()));
        if (up > sq) {
            face = int32_t(node.primitive);
            point = q;
            up = sq;
        }
        return up;
    }
    const size_t L = 2 * i + 1, R = 2 * i + 2;
    bool looked_l = false, looked_r = false;
    auto look = [&](size_t child, bool &flag) {
        int32_t cf = face;
        Vector3d cp = point;
        const double r = nearest_in_subtree(s, child, low, up, cf, cp);
        if (r < up) {
            up = r;
            face = cf;
            point = cp;
        }
        flag = true;
    };
    const AabbBox &bl = s.tree.nodes[L].box, &br = s.tree.nodes[R].box;
    if (box_contains_point(bl, s.point))
        look(L, looked_l);
    if (box_contains_point(br, s.point))
        look(R, looked_r);
    const double dl = double(box_exterior_squared_distance(bl, s.point));
    const double dr = double(box_exterior_squared_distance(br, s.point));
    if (dr > dl) {
        if (!looked_l && up > dl)
            look(L, looked_l);
        if (!looked_r && up > dr)
            look(R, looked_r);
    } else {
        if (!looked_r && up > dr)
            look(R, looked_r);
        if (!looked_l && up > dl)
            look(L, looked_l);
    }
    return up;
}

} // namespace

double find_nearest_triangle(const std::vector<Vector3f> &vertices, const std::vector<Vector3i> &faces,
                             const AabbTree &tree, const Vector3d &point, int32_t &face, Vector3d &nearest)
{
    face = 0;
    if (tree.empty())
        return -1.;
    NearestSearch s{vertices, faces, tree, point};
    return nearest_in_subtree(s, 0, 0., std::numeric_limits<double>::infinity(), face, nearest);
}

// --- ray casting ---------------------------------------------------------------------

bool ray_hits_box(const Vector3d &o, const Vector3d &inv, const Vector3d &bmin, const Vector3d &bmax, double t0,
                  double t1)
{
    Vector3d mn = bmin, mx = bmax;
    if (inv.x() < 0.)
        std::swap(mn.x(), mx.x());
    if (inv.y() < 0.)
        std::swap(mn.y(), mx.y());
    double tmin = (mn.x() - o.x()) * inv.x();
    const double tymax = (mx.y() - o.y()) * inv.y();
    if (tmin > tymax)
        return false;
    double tmax = (mx.x() - o.x()) * inv.x();
    const double tymin = (mn.y() - o.y()) * inv.y();
    if (tymin > tmax)
        return false;
    if (tymin > tmin)
        tmin = tymin;
    if (tymax < tmax)
        tmax = tymax;
    if (inv.z() < 0.)
        std::swap(mn.z(), mx.z());
    const double tzmin = (mn.z() - o.z()) * inv.z();
    if (tzmin > tmax)
        return false;
    const double tzmax = (mx.z() - o.z()) * inv.z();
    if (tmin > tzmax)
        return false;
    if (tzmin > tmin)
        tmin = tzmin;
    if (tzmax < tmax)
        tmax = tzmax;
    return tmin < t1 && tmax > t0;
}

bool ray_hits_box(const Vector3d &o, const Vector3d &inv, AabbBox box, double t0, double t1)
{
    return ray_hits_box(o, inv, widen(box.min), widen(box.max), t0, t1);
}

bool ray_hits_triangle(const Vector3d &o, const Vector3d &d, const Vector3f &af, const Vector3f &bf,
                       const Vector3f &cf, double eps, double &t, double &u, double &v)
{
    const Vector3d a = widen(af), b = widen(bf), c = widen(cf);
    const Vector3d e1 = b - a, e2 = c - a;
    const Vector3d p = cross3(d, e2);
    const double det = dot3(e1, p);
    Vector3d q;
    if (det > eps) {
        const Vector3d s = o - a;
        u = dot3(s, p);
        if (u < 0. || u > det)
            return false;
        q = cross3(s, e1);
        v = dot3(d, q);
        if (v < 0. || u + v > det)
            return false;
    } else if (det < -eps) {
        const Vector3d s = o - a;
        u = dot3(s, p);
        if (u > 0. || u < det)
            return false;
        q = cross3(s, e1);
        v = dot3(d, q);
        if (v > 0. || u + v < det)
            return false;
    } else {
        return false;
    }
    const double inv = 1. / det;
    t = dot3(e2, q) * inv;
    u *= inv;
    v *= inv;
    return true;
}

bool ray_hits_triangle(const Vector3d &o, const Vector3d &d, const std::vector<Vector3f> &vertices,
                       const Vector3i &f, double eps, double &t, double &u, double &v)
{
    return ray_hits_triangle(o, d, vertices[size_t(f[0])], vertices[size_t(f[1])], vertices[size_t(f[2])], eps, t, u, v);
}

namespace {

struct RayQuery
{
    const std::vector<Vector3f> &vertices;
    const std::vector<Vector3i> &faces;
    const AabbTree &tree;
    Vector3d origin;
    Vector3d direction;
    Vector3d inv_direction;
    double epsilon;
    std::vector<RayHit> *hits = nullptr;
};

Vector3d inverse_direction(const Vector3d &d) { return Vector3d(1. / d.x(), 1. / d.y(), 1. / d.z()); }

bool first_hit_recursive(const RayQuery &q, size_t i, double best, RayHit &hit)
{
    const AabbTreeNode &node = q.tree.nodes[i];
    if (!ray_hits_box(q.origin, q.inv_direction, node.box, 0., best))
        return false;
    if (node.is_leaf()) {
        double t, u, v;
        if (ray_hits_triangle(q.origin, q.direction, q.vertices, q.faces[size_t(node.primitive)], q.epsilon, t, u, v) &&
            t > 0.) {
            hit = RayHit{int32_t(node.primitive), -1, float(u), float(v), float(t)};
            return true;
        }
        return false;
    }
    bool found = false;
    RayHit h;
    if (first_hit_recursive(q, 2 * i + 1, best, h) && double(h.t) < best) {
        hit = h;
        best = h.t;
        found = true;
    }
    if (first_hit_recursive(q, 2 * i + 2, best, h) && double(h.t) < best) {
        hit = h;
        found = true;
    }
    return found;
}

void all_hits_recursive(const RayQuery &q, size_t i)
{
    const AabbTreeNode &node = q.tree.nodes[i];
    if (!ray_hits_box(q.origin, q.inv_direction, node.box, 0., std::numeric_limits<double>::infinity()))
        return;
    if (node.is_leaf()) {
        double t, u, v;
        if (ray_hits_triangle(q.origin, q.direction, q.vertices, q.faces[size_t(node.primitive)], q.epsilon, t, u, v) &&
            t > 0.)
            q.hits->push_back(RayHit{int32_t(node.primitive), -1, float(u), float(v), float(t)});
        return;
    }
    all_hits_recursive(q, 2 * i + 1);
    all_hits_recursive(q, 2 * i + 2);
}

} // namespace

bool find_first_ray_hit(const std::vector<Vector3f> &vertices, const std::vector<Vector3i> &faces,
                        const AabbTree &tree, const Vector3d &origin, const Vector3d &direction, double eps,
                        RayHit &hit)
{
    if (tree.empty())
        return false;
    RayQuery q{vertices, faces, tree, origin, direction, inverse_direction(direction), eps};
    return first_hit_recursive(q, 0, std::numeric_limits<double>::infinity(), hit);
}

bool find_all_ray_hits(const std::vector<Vector3f> &vertices, const std::vector<Vector3i> &faces,
                       const AabbTree &tree, const Vector3d &origin, const Vector3d &direction,
                       std::vector<RayHit> &hits, double eps)
{
    hits.clear();
    if (hits.capacity() < 8)
        hits.reserve(8);
    if (tree.empty())
        return false;
    RayQuery q{vertices, faces, tree, origin, direction, inverse_direction(direction), eps, &hits};
    all_hits_recursive(q, 0);
    std::sort(hits.begin(), hits.end(), [](const RayHit &a, const RayHit &b) { return a.t < b.t; });
    return !hits.empty();
}

} // namespace Lamvex
