#include "core/arrange/Nesting.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <utility>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/utils/Numeric.hpp"

namespace Lamvex {
namespace nesting {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

int128_t cross(const Point &a, const Point &b) { return int128_t(a.x) * b.y - int128_t(a.y) * b.x; }
// Turn of a -> b -> c, exact.
int128_t turn(const Point &a, const Point &b, const Point &c) { return cross(b - a, c - a); }

// Sides of the polygonal circle used for inflation.
constexpr int k_inflation_sides = 16;
// Extra scaled units added to the inflation radius to absorb rounding.
constexpr coord_t k_inflation_rounding_slack = 2;
// Half extent of the unbounded bed's box (scaled units): far beyond any bed,
// far below the 64-bit limit even after sums of two coordinates.
constexpr coord_t k_unbounded_half_extent = coord_t(1) << 60;
// Weights of the objective (compactness of the pile against distance from the
// reference point).
constexpr double k_near_pile_weight = 0.8;
constexpr double k_reference_weight = 0.2;
constexpr double k_distance_weight = 0.5;
constexpr double k_density_weight = 0.5;
// Penalties that push a placement out of the valid range.
constexpr double k_temp_penalty = 10000000.;
constexpr double k_seq_temp_penalty = 11000000.;
constexpr double k_clearance_penalty = 12000000.;
constexpr double k_extruder_penalty = 13000000.;
// Cost of a place that covers a discouraged region: more than any distance
// term on a plate, far below a rejection.
constexpr double k_discouraged_penalty = 4.;
// Weight of a coordinate below or left of the reference point in the corner
// distance of sequential printing.
constexpr double k_corner_outside_weight = 10.;
// Directions tried along the rim of a circular bed, at accuracy 0 and 1.
constexpr int k_min_rim_directions = 16;
constexpr int k_max_rim_directions = 72;
// Turns tried (over a half turn) to fit an item into a box at a slant.
constexpr int k_fit_sweep_steps = 720;
// Candidates of one item evaluated per parallel task.
constexpr size_t k_candidate_grain = 256;

using BgPoint = bg::model::point<int64_t, 2, bg::cs::cartesian>;
using BgBox = bg::model::box<BgPoint>;
using BoxEntry = std::pair<BgBox, unsigned>;
using BoxTree = bgi::rtree<BoxEntry, bgi::rstar<16, 4>>;

BgBox to_bg(const NestBox &b) { return BgBox(BgPoint(b.min.x, b.min.y), BgPoint(b.max.x, b.max.y)); }

} // namespace

NestBox box_union(const NestBox &a, const NestBox &b)
{
    if (!a.defined)
        return b;
    if (!b.defined)
        return a;
    return NestBox{Point(std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)),
                   Point(std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)), true};
}

NestBox box_of_points(const Points &points)
{
    NestBox b{points.front(), points.front(), true};
    for (const Point &p : points) {
        b.min.x = std::min(b.min.x, p.x);
        b.min.y = std::min(b.min.y, p.y);
        b.max.x = std::max(b.max.x, p.x);
        b.max.y = std::max(b.max.y, p.y);
    }
    return b;
}

int128_t doubled_area(const Points &points)
{
    int128_t a = 0;
    for (size_t i = 0, n = points.size(); i < n; ++i)
        a += cross(points[i], points[(i + 1) % n]);
    return a;
}

ConvexShape convex_hull_of(const Points &points)
{
    Points pts = points;
    std::sort(pts.begin(), pts.end(),
              [](const Point &a, const Point &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    if (pts.size() < 3)
        return pts;
    Points hull(2 * pts.size());
    size_t k = 0;
    for (const Point &p : pts) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    for (size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
        const Point &p = pts[i];
        while (k >= lower && turn(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    hull.resize(k - 1);
    return hull;
}

namespace {

// Rotates so that the lowest point (smallest y, then x) comes first.
Points from_lowest(const ConvexShape &s)
{
    size_t lo = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i].y < s[lo].y || (s[i].y == s[lo].y && s[i].x < s[lo].x))
            lo = i;
    Points out(s.begin() + std::ptrdiff_t(lo), s.end());
    out.insert(out.end(), s.begin(), s.begin() + std::ptrdiff_t(lo));
    return out;
}

} // namespace

ConvexShape minkowski_sum(const ConvexShape &a, const ConvexShape &b)
{
    Points p = from_lowest(a);
    Points q = from_lowest(b);
    const size_t n = p.size();
    const size_t m = q.size();
    p.push_back(p[0]);
    p.push_back(p[1]);
    q.push_back(q[0]);
    q.push_back(q[1]);
    Points out;
    out.reserve(n + m);
    size_t i = 0;
    size_t j = 0;
    while (i < n || j < m) {
        out.push_back(p[i] + q[j]);
        const int128_t c = cross(p[i + 1] - p[i], q[j + 1] - q[j]);
        if (c >= 0 && i < n)
            ++i;
        if (c <= 0 && j < m)
            ++j;
    }
    return convex_hull_of(out);
}

ConvexShape no_fit_polygon(const ConvexShape &fixed, const ConvexShape &moving)
{
    Points neg(moving.size());
    std::transform(moving.begin(), moving.end(), neg.begin(), [](const Point &p) { return -p; });
    return minkowski_sum(fixed, neg);
}

bool strictly_inside(const ConvexShape &shape, const Point &p)
{
    const size_t n = shape.size();
    if (n < 3)
        return false;
    // The wedge at the first vertex that holds p, by bisection; then the far
    // edge of that wedge. Logarithmic, as the placer asks this very often.
    const Point &o = shape[0];
    if (turn(o, shape[1], p) <= 0 || turn(o, shape[n - 1], p) >= 0)
        return false;
    size_t lo = 1;
    size_t hi = n - 1;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (turn(o, shape[mid], p) > 0)
            lo = mid;
        else
            hi = mid;
    }
    return turn(shape[lo], shape[hi], p) > 0;
}

namespace {

// Some edge of `a` has every point of `b` on or beyond its outer side.
bool has_separating_edge(const ConvexShape &a, const ConvexShape &b)
{
    for (size_t i = 0, n = a.size(); i < n; ++i) {
        const Point &u = a[i];
        const Point &v = a[(i + 1) % n];
        if (std::all_of(b.begin(), b.end(), [&](const Point &p) { return turn(u, v, p) <= 0; }))
            return true;
    }
    return false;
}

} // namespace

bool point_in_closed_polygon(const Points &poly, const Point &p)
{
    bool inside = false;
    for (size_t i = 0, n = poly.size(); i < n; ++i) {
        const Point &a = poly[i];
        const Point &b = poly[(i + 1) % n];
        if (turn(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
            p.y <= std::max(a.y, b.y))
            return true;
        if ((a.y > p.y) != (b.y > p.y)) {
            // p is left of the upward (or right of the downward) edge.
            const int128_t t = turn(a, b, p);
            if ((b.y > a.y) == (t > 0))
                inside = !inside;
        }
    }
    return inside;
}

bool convex_within_polygon(const ConvexShape &shape, const Points &poly)
{
    if (shape.size() < 3 || poly.size() < 3)
        return false;
    for (const Point &v : shape)
        if (!point_in_closed_polygon(poly, v))
            return false;
    // No edge of the polygon may pass through the shape's interior.
    for (size_t i = 0, n = poly.size(); i < n; ++i) {
        const Point &a = poly[i];
        const Point &b = poly[(i + 1) % n];
        long double lo = 0.;
        long double hi = 1.;
        for (size_t k = 0, m = shape.size(); k < m && lo < hi; ++k) {
            const Point &u = shape[k];
            const Point &v = shape[(k + 1) % m];
            // f(t) = f0 + t * df > 0 inside this edge's half-plane.
            const long double f0 = static_cast<long double>(turn(u, v, a));
            const long double df = static_cast<long double>(cross(v - u, b - a));
            if (df == 0.) {
                if (f0 <= 0.)
                    hi = lo;
            } else if (df > 0.)
                lo = std::max(lo, -f0 / df);
            else
                hi = std::min(hi, -f0 / df);
        }
        if (hi - lo > 1e-12L)
            return false;
    }
    return true;
}

bool interiors_overlap(const ConvexShape &a, const ConvexShape &b)
{
    if (a.size() < 3 || b.size() < 3)
        return false;
    return !has_separating_edge(a, b) && !has_separating_edge(b, a);
}

ConvexShape inflate_convex(const ConvexShape &shape, coord_t by)
{
    if (by <= 0 || shape.empty())
        return shape;
    const double radius = double(by) / std::cos(PI / k_inflation_sides) + double(k_inflation_rounding_slack);
    Points offsets;
    for (int k = 0; k < k_inflation_sides; ++k) {
        const double a = 2. * PI * k / k_inflation_sides;
        // Away from zero, so the polygon never shrinks below the radius.
        const double dx = radius * std::cos(a);
        const double dy = radius * std::sin(a);
        offsets.emplace_back(coord_t(dx < 0 ? std::floor(dx) : std::ceil(dx)),
                             coord_t(dy < 0 ? std::floor(dy) : std::ceil(dy)));
    }
    Points pts;
    pts.reserve(shape.size() * offsets.size());
    for (const Point &p : shape)
        for (const Point &o : offsets)
            pts.push_back(p + o);
    return convex_hull_of(pts);
}

ConvexShape rotate_convex(const ConvexShape &shape, double angle)
{
    if (angle == 0.)
        return shape;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Points pts;
    pts.reserve(shape.size());
    for (const Point &p : shape)
        pts.push_back(Point::new_round(c * double(p.x) - s * double(p.y), s * double(p.x) + c * double(p.y)));
    return convex_hull_of(pts);
}

namespace {

// Width and height of the shape's box after turning it by `angle`.
std::pair<double, double> turned_extent(const ConvexShape &shape, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    double x0 = std::numeric_limits<double>::max();
    double y0 = x0;
    double x1 = -x0;
    double y1 = -x0;
    for (const Point &p : shape) {
        const double x = c * double(p.x) - s * double(p.y);
        const double y = s * double(p.x) + c * double(p.y);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    return {x1 - x0, y1 - y0};
}

// The turns that lay each hull edge along the X axis, in edge order.
std::vector<double> edge_turns(const ConvexShape &shape)
{
    std::vector<double> out;
    for (size_t i = 0, n = shape.size(); i < n; ++i) {
        const Point d = shape[(i + 1) % n] - shape[i];
        double a = -std::atan2(double(d.y), double(d.x));
        // Turns that differ by a quarter give the same box: keep the smallest.
        while (a > PI / 4)
            a -= PI / 2;
        while (a <= -PI / 4)
            a += PI / 2;
        out.push_back(a);
    }
    return out;
}

} // namespace

double min_area_box_rotation(const ConvexShape &shape)
{
    if (shape.size() < 3)
        return 0.;
    double best = 0.;
    const auto e0 = turned_extent(shape, 0.);
    double best_area = e0.first * e0.second;
    for (double a : edge_turns(shape)) {
        const auto e = turned_extent(shape, a);
        // A turn must win clearly, so rounding never turns a box that is
        // already the smallest.
        if (e.first * e.second < best_area * (1. - 1e-9)) {
            best_area = e.first * e.second;
            best = a;
        }
    }
    return best;
}

double fit_into_box_rotation(const ConvexShape &shape, coord_t box_width, coord_t box_height)
{
    if (shape.size() < 3)
        return 0.;
    auto fits = [&](double a) {
        const auto e = turned_extent(shape, a);
        return e.first <= double(box_width) && e.second <= double(box_height);
    };
    for (double a : edge_turns(shape))
        for (double extra : {0., PI / 2})
            if (fits(a + extra))
                return a + extra;
    // Long items may fit only at a slant: a fixed, fine sweep of a half turn.
    for (int k = 1; k < k_fit_sweep_steps; ++k) {
        const double a = PI * k / k_fit_sweep_steps;
        if (fits(a))
            return a;
    }
    return min_area_box_rotation(shape);
}

// ---- beds -----------------------------------------------------------------------------

bool Bed::empty() const
{
    switch (kind) {
    case BedKind::Box: return box.width() <= 0 || box.height() <= 0;
    case BedKind::Circle: return !(radius > 0.);
    case BedKind::Irregular: return outline.size() < 3 || doubled_area(outline.points) == 0;
    case BedKind::Unbounded: return false;
    }
    return true;
}

Bed recognise_bed(const Points &outline)
{
    Bed bed;
    if (outline.size() <= 1) {
        bed.kind = BedKind::Unbounded;
        bed.centre = outline.empty() ? Point(0, 0) : outline.front();
        // A far-off centre is pulled in so that sums of two coordinates of
        // the box still fit 64 bits.
        auto axis = [](coord_t c) { return std::clamp(c, -k_unbounded_half_extent * 2, k_unbounded_half_extent * 2); };
        const Point c(axis(bed.centre.x), axis(bed.centre.y));
        const Point half(k_unbounded_half_extent, k_unbounded_half_extent);
        bed.box = NestBox{c - half, c + half, false};
        return bed;
    }
    const NestBox bb = box_of_points(outline);
    bed.box = bb;
    const double box_area = double(bb.width()) * double(bb.height());
    const double area = std::abs(double(doubled_area(outline))) / 2.;
    if (area == 0. || box_area == 0.) {
        // No area at all: a flat box on which nothing fits.
        bed.kind = BedKind::Box;
        bed.box.max = bed.box.min;
        return bed;
    }
    if (1. - area / box_area < k_box_bed_fill_tolerance) {
        bed.kind = BedKind::Box;
        return bed;
    }
    const Point c = bb.centre();
    std::vector<double> dist;
    for (const Point &p : outline)
        dist.push_back(std::hypot(double(p.x - c.x), double(p.y - c.y)));
    const double mean = std::accumulate(dist.begin(), dist.end(), 0.) / double(dist.size());
    const double tol = k_circle_bed_tolerance_mm / SCALE_UNIT_MM();
    if (std::all_of(dist.begin(), dist.end(), [&](double d) { return std::abs(d - mean) <= tol; })) {
        bed.kind = BedKind::Circle;
        bed.centre = c;
        bed.radius = mean;
        bed.box = NestBox{Point(coord_t(c.x - mean), coord_t(c.y - mean)),
                          Point(coord_t(c.x + mean), coord_t(c.y + mean)), true};
        return bed;
    }
    bed.kind = BedKind::Irregular;
    bed.outline = Polygon(outline);
    if (doubled_area(bed.outline.points) < 0)
        std::reverse(bed.outline.points.begin(), bed.outline.points.end());
    return bed;
}

// ---- items ------------------------------------------------------------------------------

void NestItem::update_shape()
{
    shape = inflate_convex(rotate_convex(hull, rotation), inflation);
    if (shape.empty()) {
        box = NestBox{Point(0, 0), Point(0, 0), true};
        area = 0.;
        return;
    }
    box = box_of_points(shape);
    area = shape.size() < 3 ? 0. : double(doubled_area(shape)) / 2.;
}

ConvexShape NestItem::placed_shape() const
{
    ConvexShape out = shape;
    for (Point &p : out)
        p += translation;
    return out;
}

float clamp_accuracy(float accuracy)
{
    if (std::isnan(accuracy))
        return 1.f;
    return std::min(1.f, std::max(0.f, accuracy));
}

// ---- packing ----------------------------------------------------------------------------

namespace {

struct Obstacle
{
    ConvexShape shape; // placed
    NestBox box;
    const NestItem *item = nullptr;
    bool movable = false;
};

struct Plate
{
    std::vector<Obstacle> obstacles;
    std::vector<Obstacle> discouraged; // may be used, at a cost
    // A wipe tower on the plate draws the pile toward itself.
    bool has_reference = false;
    Point reference;
    std::vector<NestItem *> packed;
    NestBox pile{Point(0, 0), Point(0, 0), false};
};

struct Placement
{
    bool ok = false;
    Point translation;
    double rotation = 0.;
    double score = 0.;
};

bool temp_classes_compatible(int a, int b) { return !((a == 0 && b == 1) || (a == 1 && b == 0)); }

double point_distance(const Point &a, const Point &b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); }

class Packer
{
public:
    Packer(const Bed &bed, const PackOptions &options, double norm) : m_bed(bed), m_opt(options), m_norm(norm)
    {
        m_accuracy = clamp_accuracy(options.accuracy);
        const NestBox &b = bed.box;
        if (options.is_seq_print)
            m_reference = b.min;
        else if (bed.kind == BedKind::Box)
            m_reference = b.max;
        else
            m_reference = bed.kind == BedKind::Unbounded ? bed.centre : b.centre();
    }

    // The best place of the item on the plate, over the configured turns.
    Placement try_place(const NestItem &item, const Plate &plate) const
    {
        std::vector<Placement> tries(m_opt.rotations.size());
        auto one = [&](size_t k) {
            NestItem probe = item;
            probe.rotation = item.rotation + m_opt.rotations[k];
            if (!std::isfinite(probe.rotation))
                return;
            probe.update_shape();
            if (!(probe.area > 0.))
                return;
            tries[k] = place_turned(probe, plate);
        };
        for_each_index(tries.size(), one);
        // Combined in the order of the turns: the earlier wins a tie.
        Placement best;
        for (const Placement &p : tries)
            if (p.ok && (!best.ok || p.score < best.score))
                best = p;
        return best;
    }

    // Shape of the item at translation t lies on the bed (beyond the box test).
    bool on_bed(const ConvexShape &shape, const Point &t) const
    {
        if (m_bed.kind == BedKind::Circle) {
            const double r2 = m_bed.radius * m_bed.radius;
            for (const Point &v : shape) {
                const double dx = double(v.x + t.x - m_bed.centre.x);
                const double dy = double(v.y + t.y - m_bed.centre.y);
                if (!(dx * dx + dy * dy < r2))
                    return false;
            }
            return true;
        }
        if (m_bed.kind == BedKind::Irregular) {
            Points placed = shape;
            for (Point &p : placed)
                p += t;
            return convex_within_polygon(placed, m_bed.outline.points);
        }
        return true;
    }

    // Runs f(0) .. f(n - 1), in parallel when allowed; each call writes only
    // its own slot, so the result never depends on the threads.
    template<class F> void for_each_index(size_t n, F &&f) const
    {
        if (m_opt.parallel && n > 1)
            tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1), [&](const tbb::blocked_range<size_t> &r) {
                for (size_t k = r.begin(); k != r.end(); ++k)
                    f(k);
            });
        else
            for (size_t k = 0; k < n; ++k)
                f(k);
    }

private:
    Placement place_turned(const NestItem &probe, const Plate &plate) const
    {
        Placement out;
        const NestBox &bed = m_bed.box;
        const NestBox ifr{bed.min - probe.box.min, bed.max - probe.box.max, true};
        if (ifr.min.x > ifr.max.x || ifr.min.y > ifr.max.y)
            return out;

        // No-fit polygons of everything on the plate.
        std::vector<ConvexShape> nfps;
        std::vector<NestBox> nfp_boxes;
        nfps.reserve(plate.obstacles.size());
        for (const Obstacle &o : plate.obstacles) {
            if (o.shape.size() < 3)
                continue;
            nfps.push_back(no_fit_polygon(o.shape, probe.shape));
            nfp_boxes.push_back(box_of_points(nfps.back()));
        }
        std::vector<BoxEntry> entries;
        for (size_t i = 0; i < nfp_boxes.size(); ++i)
            entries.emplace_back(to_bg(nfp_boxes[i]), unsigned(i));
        const BoxTree tree(entries.begin(), entries.end());

        const Point target = reference_of(plate) - probe.box.centre();
        Points cands;
        auto add_exact = [&](const Point &p) {
            if (ifr.contains(p))
                cands.push_back(p);
        };
        auto add_real = [&](double x, double y) {
            if (!std::isfinite(x) || !std::isfinite(y))
                return;
            const double fx = std::floor(x);
            const double fy = std::floor(y);
            for (double dx : {0., 1.})
                for (double dy : {0., 1.})
                    if (fx + dx >= double(ifr.min.x) && fx + dx <= double(ifr.max.x) && fy + dy >= double(ifr.min.y) &&
                        fy + dy <= double(ifr.max.y))
                        cands.emplace_back(coord_t(fx + dx), coord_t(fy + dy));
        };
        add_exact(Point(std::clamp(target.x, ifr.min.x, ifr.max.x), std::clamp(target.y, ifr.min.y, ifr.max.y)));
        add_exact(ifr.min);
        add_exact(ifr.max);
        add_exact(Point(ifr.min.x, ifr.max.y));
        add_exact(Point(ifr.max.x, ifr.min.y));

        for (size_t i = 0; i < nfps.size(); ++i) {
            const ConvexShape &nfp = nfps[i];
            if (!nfp_boxes[i].overlaps(ifr))
                continue;
            for (size_t k = 0, n = nfp.size(); k < n; ++k) {
                const Point &a = nfp[k];
                const Point &b = nfp[(k + 1) % n];
                add_exact(a);
                // Crossings with the lines of the inner-fit box.
                for (coord_t x : {ifr.min.x, ifr.max.x})
                    if ((a.x - x) * 1. * double(b.x - x) < 0.) {
                        const double t = double(x - a.x) / double(b.x - a.x);
                        add_real(double(x), double(a.y) + t * double(b.y - a.y));
                    }
                for (coord_t y : {ifr.min.y, ifr.max.y})
                    if ((a.y - y) * 1. * double(b.y - y) < 0.) {
                        const double t = double(y - a.y) / double(b.y - a.y);
                        add_real(double(a.x) + t * double(b.x - a.x), double(y));
                    }
                // The point of the edge nearest the target.
                const double ex = double(b.x - a.x);
                const double ey = double(b.y - a.y);
                const double len2 = ex * ex + ey * ey;
                if (len2 > 0.) {
                    double t = (double(target.x - a.x) * ex + double(target.y - a.y) * ey) / len2;
                    t = std::min(1., std::max(0., t));
                    add_real(double(a.x) + t * ex, double(a.y) + t * ey);
                }
            }
            // Crossings with the no-fit polygons it meets.
            std::vector<BoxEntry> hits;
            tree.query(bgi::intersects(to_bg(nfp_boxes[i])), std::back_inserter(hits));
            std::sort(hits.begin(), hits.end(),
                      [](const BoxEntry &x, const BoxEntry &y) { return x.second < y.second; });
            for (const BoxEntry &h : hits) {
                if (h.second <= i)
                    continue;
                const NestBox &o = nfp_boxes[h.second];
                const NestBox &mine = nfp_boxes[i];
                const NestBox common{
                    Point(std::max({mine.min.x, o.min.x, ifr.min.x}), std::max({mine.min.y, o.min.y, ifr.min.y})),
                    Point(std::min({mine.max.x, o.max.x, ifr.max.x}), std::min({mine.max.y, o.max.y, ifr.max.y})),
                    true};
                if (common.min.x > common.max.x || common.min.y > common.max.y)
                    continue;
                add_crossings(nfp, nfps[h.second], common, add_real);
            }
        }
        if (m_bed.kind == BedKind::Circle)
            add_rim_candidates(probe.shape, add_real);
        if (m_bed.kind == BedKind::Irregular)
            for (const Point &b : m_bed.outline.points)
                for (const Point &v : probe.shape)
                    add_exact(b - v);

        std::sort(cands.begin(), cands.end(),
                  [](const Point &a, const Point &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        cands.erase(std::unique(cands.begin(), cands.end()), cands.end());
        if (cands.empty())
            return out;

        const Scoring scoring = make_scoring(probe, plate);
        std::vector<double> scores(cands.size(), std::numeric_limits<double>::quiet_NaN());
        auto evaluate = [&](size_t k) {
            const Point &t = cands[k];
            std::vector<BoxEntry> hits;
            tree.query(bgi::intersects(BgBox(BgPoint(t.x, t.y), BgPoint(t.x, t.y))), std::back_inserter(hits));
            for (const BoxEntry &h : hits)
                if (strictly_inside(nfps[h.second], t))
                    return;
            if (!on_bed(probe.shape, t))
                return;
            scores[k] = score(probe, plate, scoring, t);
        };
        if (m_opt.parallel && cands.size() > k_candidate_grain)
            tbb::parallel_for(tbb::blocked_range<size_t>(0, cands.size(), k_candidate_grain),
                              [&](const tbb::blocked_range<size_t> &r) {
                                  for (size_t k = r.begin(); k != r.end(); ++k)
                                      evaluate(k);
                              });
        else
            for (size_t k = 0; k < cands.size(); ++k)
                evaluate(k);

        for (size_t k = 0; k < cands.size(); ++k) {
            const double s = scores[k];
            // NaN (infeasible) and rejected scores never win.
            if (!(s >= 0. && s < k_reject_score))
                continue;
            if (!out.ok || s < out.score) {
                out.ok = true;
                out.score = s;
                out.translation = cands[k];
                out.rotation = probe.rotation;
            }
        }
        return out;
    }

    template<class AddReal>
    static void add_crossings(const ConvexShape &p, const ConvexShape &q, const NestBox &area, AddReal &add_real)
    {
        auto edge_box = [](const Point &a, const Point &b) {
            return NestBox{Point(std::min(a.x, b.x), std::min(a.y, b.y)), Point(std::max(a.x, b.x), std::max(a.y, b.y)),
                           true};
        };
        // Only edges that reach the common area can cross there.
        std::vector<size_t> q_edges;
        for (size_t j = 0, m = q.size(); j < m; ++j)
            if (edge_box(q[j], q[(j + 1) % m]).overlaps(area))
                q_edges.push_back(j);
        if (q_edges.empty())
            return;
        for (size_t i = 0, n = p.size(); i < n; ++i) {
            const Point &a = p[i];
            const Point &b = p[(i + 1) % n];
            const NestBox eb = edge_box(a, b);
            if (!eb.overlaps(area))
                continue;
            for (size_t j : q_edges) {
                const Point &c = q[j];
                const Point &d = q[(j + 1) % q.size()];
                if (!edge_box(c, d).overlaps(eb))
                    continue;
                const int128_t den = cross(b - a, d - c);
                if (den == 0)
                    continue;
                const int128_t tn = cross(c - a, d - c);
                const int128_t un = cross(c - a, b - a);
                const bool pos = den > 0;
                auto in_range = [&](int128_t v) { return pos ? (v >= 0 && v <= den) : (v <= 0 && v >= den); };
                if (!in_range(tn) || !in_range(un))
                    continue;
                const long double t = static_cast<long double>(tn) / static_cast<long double>(den);
                add_real(double(a.x + t * (b.x - a.x)), double(a.y + t * (b.y - a.y)));
            }
        }
    }

    template<class AddReal> void add_rim_candidates(const ConvexShape &shape, AddReal &add_real) const
    {
        const int dirs =
            k_min_rim_directions + int(std::lround((k_max_rim_directions - k_min_rim_directions) * m_accuracy));
        const double r2 = m_bed.radius * m_bed.radius;
        for (int k = 0; k < dirs; ++k) {
            const double a = 2. * PI * k / dirs;
            const double ux = std::cos(a);
            const double uy = std::sin(a);
            double s_max = std::numeric_limits<double>::max();
            for (const Point &v : shape) {
                const double vu = double(v.x) * ux + double(v.y) * uy;
                const double disc = vu * vu - (double(v.x) * double(v.x) + double(v.y) * double(v.y)) + r2;
                if (disc < 0.) {
                    s_max = -1.;
                    break;
                }
                s_max = std::min(s_max, -vu + std::sqrt(disc));
            }
            if (s_max <= 1.)
                continue;
            // One unit inwards keeps the vertices strictly inside the rim.
            const double s = s_max - 1.;
            add_real(double(m_bed.centre.x) + s * ux, double(m_bed.centre.y) + s * uy);
        }
    }

    // What the score needs of the plate for one item, independent of where
    // the item goes.
    struct Scoring
    {
        double fixed_penalty = 0.;
        // Weighted centre of the plate's items, pulling toward objects of
        // similar height.
        double pull_weight = 0.;
        double pull_x = 0.;
        double pull_y = 0.;
    };

    Scoring make_scoring(const NestItem &item, const Plate &plate) const
    {
        Scoring sc;
        std::set<int> used;
        bool temp_clash = false;
        double wsum = 0.;
        size_t n = 0;
        for (const Obstacle &o : plate.obstacles) {
            if (o.item == nullptr || o.item->is_virtual)
                continue;
            const NestItem &q = *o.item;
            used.insert(q.extruder_ids.begin(), q.extruder_ids.end());
            const bool compatible = temp_classes_compatible(item.temp_class, q.temp_class);
            if (m_opt.is_seq_print) {
                if (!compatible)
                    sc.fixed_penalty += k_seq_temp_penalty;
                continue;
            }
            const double w = 1. - std::abs(item.height - q.height) / double(m_opt.printable_height);
            const Point c = o.box.centre();
            ++n;
            wsum += w;
            sc.pull_x += w * double(c.x);
            sc.pull_y += w * double(c.y);
            if (!compatible)
                temp_clash = true;
        }
        if (temp_clash)
            sc.fixed_penalty += k_temp_penalty;
        if (n > 0 && wsum != 0.) {
            sc.pull_x /= wsum;
            sc.pull_y /= wsum;
            sc.pull_weight = wsum / double(n);
        }
        if (!used.empty()) {
            const std::set<int> mine(item.extruder_ids.begin(), item.extruder_ids.end());
            const bool nests = std::includes(used.begin(), used.end(), mine.begin(), mine.end()) ||
                               std::includes(mine.begin(), mine.end(), used.begin(), used.end());
            if (!m_opt.allow_multi_materials_on_same_plate && !nests)
                sc.fixed_penalty += k_extruder_penalty;
        }
        if (!m_opt.is_seq_print)
            for (int e : std::set<int>(item.extruder_ids.begin(), item.extruder_ids.end()))
                if (used.count(e) == 0 && !used.empty())
                    sc.fixed_penalty += 1.;
        return sc;
    }

    double corner_distance(const NestBox &b, const Point &p) const
    {
        const double dx = double(b.min.x - p.x);
        const double dy = double(b.min.y - p.y);
        double d = double(b.height());
        if (dx >= 0. && dy >= 0.)
            d += dx + dy;
        else {
            if (dx < 0.)
                d += k_corner_outside_weight * std::abs(dx);
            if (dy < 0.)
                d += k_corner_outside_weight * std::abs(dy);
        }
        return d / m_norm;
    }

    Point reference_of(const Plate &plate) const { return plate.has_reference ? plate.reference : m_reference; }

    double score(const NestItem &item, const Plate &plate, const Scoring &sc, const Point &t) const
    {
        const NestBox ibb = item.box.translated(t);
        const Point reference = reference_of(plate);
        double s = 0.;
        if (m_opt.is_seq_print) {
            s = corner_distance(ibb, reference);
            bool rod = false;
            bool lid = false;
            for (const Obstacle &o : plate.obstacles) {
                if (o.item == nullptr || o.item->is_virtual)
                    continue;
                const NestBox &qb = o.box;
                if (ibb.max.y < qb.min.y)
                    rod = rod || item.height > double(m_opt.clearance_height_to_rod);
                else if (std::min(qb.max.y, ibb.max.y) - std::max(ibb.min.y, qb.min.y) > 0) {
                    const double left = ibb.min.x < qb.min.x ? item.height : o.item->height;
                    rod = rod || left > double(m_opt.clearance_height_to_rod);
                }
                lid = lid || o.item->height > double(m_opt.clearance_height_to_lid);
            }
            s += (rod ? k_clearance_penalty : 0.) + (lid ? k_clearance_penalty : 0.);
        } else if (!plate.pile.defined) {
            s = point_distance(ibb.centre(), reference) / m_norm;
        } else {
            const NestBox full = box_union(plate.pile, ibb);
            const Point c = full.centre();
            double m = std::min({point_distance(c, ibb.min), point_distance(c, ibb.max),
                                 point_distance(c, ibb.centre()), point_distance(c, Point(ibb.min.x, ibb.max.y)),
                                 point_distance(c, Point(ibb.max.x, ibb.min.y))});
            m /= m_norm;
            const double dist =
                k_near_pile_weight * m + k_reference_weight * point_distance(reference, ibb.centre()) / m_norm;
            const double density = std::sqrt(double(full.width()) / m_norm * (double(full.height()) / m_norm));
            s = k_distance_weight * dist + k_density_weight * density;
        }
        for (const Obstacle &d : plate.discouraged)
            if (d.box.overlaps(ibb)) {
                ConvexShape placed = item.shape;
                for (Point &p : placed)
                    p += t;
                if (interiors_overlap(d.shape, placed))
                    s += k_discouraged_penalty;
            }
        if (sc.pull_weight > 0.) {
            const Point ic = ibb.centre();
            s += sc.pull_weight * std::hypot(double(ic.x) - sc.pull_x, double(ic.y) - sc.pull_y) / m_norm;
        }
        return s + sc.fixed_penalty;
    }

    const Bed &m_bed;
    const PackOptions &m_opt;
    double m_norm;
    float m_accuracy = 1.f;
    Point m_reference;
};

double bed_norm(const Bed &bed, const std::vector<NestItem> &movable)
{
    double area = 0.;
    switch (bed.kind) {
    case BedKind::Box: area = bed.box.area(); break;
    case BedKind::Circle: area = PI * bed.radius * bed.radius; break;
    case BedKind::Irregular: area = std::abs(double(doubled_area(bed.outline.points))) / 2.; break;
    case BedKind::Unbounded:
        // No bed to measure: the items themselves set the scale.
        for (const NestItem &it : movable)
            area += std::max(0., it.area);
        break;
    }
    return std::max(1., std::sqrt(area));
}

// A fixed item is kept when it stands on the bed (virtual regions always).
bool fixed_on_bed(const NestItem &it, const Bed &bed, const Packer &packer)
{
    if (it.is_virtual)
        return true;
    if (it.shape.size() < 3)
        return false;
    if (bed.kind == BedKind::Unbounded)
        return true;
    const NestBox b = it.placed_box();
    if (!(b.min.x >= bed.box.min.x && b.max.x <= bed.box.max.x && b.min.y >= bed.box.min.y && b.max.y <= bed.box.max.y))
        return false;
    return packer.on_bed(it.shape, it.translation);
}

void add_obstacle(Plate &plate, const NestItem &it, bool movable)
{
    Obstacle o;
    o.shape = it.placed_shape();
    o.box = it.placed_box();
    o.item = &it;
    o.movable = movable;
    plate.obstacles.push_back(std::move(o));
}

// Moves the plate's pile toward the alignment point when everything stays on
// the bed and clear of the plate's fixed items; fixed items never move.
void align_pile(Plate &plate, const Bed &bed, const PackOptions &opt, const Packer &packer)
{
    if (plate.packed.empty() || !plate.pile.defined || !opt.do_final_align)
        return;
    const NestBox &bb = bed.box;
    Point goal = bed.kind == BedKind::Unbounded ? bed.centre : bb.centre();
    if (opt.align_custom && bed.kind != BedKind::Unbounded)
        goal = Point(bb.min.x + coord_t(std::llround(double(bb.width()) * opt.align_point[0])),
                     bb.min.y + coord_t(std::llround(double(bb.height()) * opt.align_point[1])));
    const NestBox &pile = plate.pile;
    Point shift = goal - pile.centre();
    if (bed.kind != BedKind::Unbounded) {
        shift.x = std::clamp(shift.x, bb.min.x - pile.min.x, std::max(bb.min.x - pile.min.x, bb.max.x - pile.max.x));
        shift.y = std::clamp(shift.y, bb.min.y - pile.min.y, std::max(bb.min.y - pile.min.y, bb.max.y - pile.max.y));
    }
    if (shift == Point(0, 0))
        return;
    for (const NestItem *it : plate.packed) {
        const Point t = it->translation + shift;
        const NestBox b = it->placed_box().translated(shift);
        if (bed.kind != BedKind::Unbounded &&
            !(b.min.x >= bb.min.x && b.max.x <= bb.max.x && b.min.y >= bb.min.y && b.max.y <= bb.max.y))
            return;
        if (!packer.on_bed(it->shape, t))
            return;
        ConvexShape moved = it->shape;
        for (Point &p : moved)
            p += t;
        for (const Obstacle &o : plate.obstacles)
            if (!o.movable && o.box.overlaps(b) && interiors_overlap(o.shape, moved))
                return;
    }
    for (NestItem *it : plate.packed)
        it->translation += shift;
    for (Obstacle &o : plate.obstacles)
        if (o.movable) {
            for (Point &p : o.shape)
                p += shift;
            o.box = o.box.translated(shift);
        }
    plate.pile = plate.pile.translated(shift);
}

// Packing order: priority first, hotter beds first, then (sequential
// printing) lower objects or (otherwise) lower first filament, then larger
// area. A strict weak order on every input (NaN compares last), applied by a
// stable sort so equal items keep their input order.
bool pack_before(const NestItem &a, const NestItem &b, bool seq)
{
    if (a.priority != b.priority)
        return a.priority > b.priority;
    auto nan_last_desc = [](double x, double y, bool &decided) {
        decided = true;
        if (std::isnan(x) || std::isnan(y)) {
            if (std::isnan(x) && std::isnan(y)) {
                decided = false;
                return false;
            }
            return std::isnan(y);
        }
        if (x == y) {
            decided = false;
            return false;
        }
        return x > y;
    };
    bool decided = false;
    bool r = nan_last_desc(a.bed_temp, b.bed_temp, decided);
    if (decided)
        return r;
    if (seq) {
        // Lower first: compare the negated heights descending.
        r = nan_last_desc(-a.height, -b.height, decided);
        if (decided)
            return r;
    } else {
        const int ea = a.extruder_ids.empty() ? std::numeric_limits<int>::max() : a.extruder_ids.front();
        const int eb = b.extruder_ids.empty() ? std::numeric_limits<int>::max() : b.extruder_ids.front();
        if (ea != eb)
            return ea < eb;
    }
    r = nan_last_desc(a.area, b.area, decided);
    return decided && r;
}

} // namespace

void pack(std::vector<NestItem> &movable, const std::vector<NestItem> &fixed, const std::vector<NestItem> &blocked,
          const Bed &bed, const PackOptions &options, const std::vector<NestItem> &discouraged)
{
    if (bed.empty()) {
        for (NestItem &it : movable)
            it.bed_id = -1;
        return;
    }
    Packer packer(bed, options, bed_norm(bed, movable));

    // Fixed groups per plate; plates beyond the limit are never opened.
    std::vector<std::vector<const NestItem *>> groups(k_max_num_plates);
    for (const NestItem &f : fixed) {
        const int idx = std::max(0, f.bed_id);
        if (idx >= k_max_num_plates || !fixed_on_bed(f, bed, packer))
            continue;
        groups[size_t(idx)].push_back(&f);
    }
    std::vector<const NestItem *> exclusions;
    for (const NestItem &b : blocked)
        if (b.shape.size() >= 3)
            exclusions.push_back(&b);

    auto new_plate = [&](size_t idx) {
        Plate p;
        for (const NestItem *b : exclusions)
            add_obstacle(p, *b, false);
        if (idx < groups.size())
            for (const NestItem *f : groups[idx]) {
                add_obstacle(p, *f, false);
                if (f->is_prime_tower && !p.has_reference) {
                    p.has_reference = true;
                    p.reference = f->placed_box().centre();
                }
            }
        for (const NestItem &d : discouraged)
            if (d.shape.size() >= 3) {
                Obstacle o;
                o.shape = d.placed_shape();
                o.box = d.placed_box();
                o.item = &d;
                p.discouraged.push_back(std::move(o));
            }
        return p;
    };

    std::vector<size_t> order(movable.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return pack_before(movable[a], movable[b], options.is_seq_print); });

    // Items that fit no plate even with the exclusions alone are dropped first.
    const Plate bare = new_plate(groups.size());
    std::vector<char> packable(movable.size(), 0);
    if (options.cancel_check && options.cancel_check())
        return;
    packer.for_each_index(
        movable.size(), [&](size_t i) { packable[i] = movable[i].area > 0. && packer.try_place(movable[i], bare).ok; });
    for (size_t i = 0; i < movable.size(); ++i)
        if (!packable[i])
            movable[i].bed_id = -1;

    std::vector<Plate> plates;
    unsigned counter = 0;
    for (size_t i : order) {
        if (options.cancel_check && options.cancel_check())
            break;
        NestItem &it = movable[i];
        if (!packable[i])
            continue;
        std::vector<Placement> tries(plates.size());
        packer.for_each_index(plates.size(), [&](size_t k) { tries[k] = packer.try_place(it, plates[k]); });
        Placement best;
        size_t best_plate = 0;
        for (size_t k = 0; k < tries.size(); ++k)
            if (tries[k].ok && (!best.ok || tries[k].score < best.score)) {
                best = tries[k];
                best_plate = k;
            }
        while (!best.ok && plates.size() < size_t(k_max_num_plates)) {
            plates.push_back(new_plate(plates.size()));
            const Placement p = packer.try_place(it, plates.back());
            if (p.ok) {
                best = p;
                best_plate = plates.size() - 1;
            }
        }
        if (!best.ok) {
            it.bed_id = -1;
            continue;
        }
        it.translation = best.translation;
        it.rotation = best.rotation;
        it.update_shape();
        it.bed_id = int(best_plate);
        it.pack_sequence = int(counter++);
        Plate &plate = plates[best_plate];
        plate.packed.push_back(&it);
        plate.pile = box_union(plate.pile, it.placed_box());
        add_obstacle(plate, it, true);
        if (options.on_packed)
            options.on_packed(counter, it);
    }
    for (Plate &p : plates)
        align_pile(p, bed, options, packer);
}

} // namespace nesting
} // namespace Lamvex
