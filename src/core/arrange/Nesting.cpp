#include "core/arrange/Nesting.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <utility>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/arrange/NestingSearch.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/utils/Exception.hpp"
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
// Half extent of the searched box of an unbounded bed beyond the items' own
// extents (scaled units), and its limit, within the clipping's exact range.
constexpr coord_t k_unbounded_search_margin = 1000;
constexpr coord_t k_unbounded_search_limit = coord_t(1) << 40;
// Weights of the objective: distance to the big items' pile against distance
// to the reference point; distance against density without neighbours; the
// last item's distance to the pile; the fill factor of an item's box and its
// floor in the neighbour mix.
constexpr double k_near_pile_weight = 0.8;
constexpr double k_reference_weight = 0.2;
constexpr double k_distance_weight = 0.5;
constexpr double k_density_weight = 0.5;
constexpr double k_last_weight = 0.5;
constexpr double k_fill_weight = 0.6;
constexpr double k_fill_floor = 0.3;
// Two items count as equal in area within this relative difference.
constexpr double k_equal_area_tolerance = 1e-6;
// An item is big when it covers more than this share of the bed.
constexpr double k_big_item_share = 0.02;
// Weight of a coordinate below or left of the reference point in the corner
// distance of sequential printing.
constexpr double k_corner_outside_weight = 10.;
// Penalties that push a placement out of the valid range.
constexpr double k_temp_penalty = 10000000.;
constexpr double k_seq_temp_penalty = 11000000.;
constexpr double k_clearance_penalty = 12000000.;
constexpr double k_extruder_penalty = 13000000.;
// What the box bed's objective returns for any rejected score.
constexpr double k_box_rejected_score = 15000000.;
// Cost of a place that covers a discouraged region: more than any distance
// term on a plate, far below a rejection.
constexpr double k_discouraged_penalty = 4.;
// Values kept per local search (see the search).
constexpr size_t k_search_memo = 8;
// Score of a plate's first item put at the start corner.
constexpr double k_first_item_score = 0.2;
// Inset of the start corner from the bed's box (scaled units).
constexpr coord_t k_start_inset = 10;
// Turns tried (over a half turn) to fit an item into a box at a slant.
constexpr int k_fit_sweep_steps = 720;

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

double corner_distance(const NestBox &b, const Point &p)
{
    const double dx = double(b.min.x) - double(p.x);
    const double dy = double(b.min.y) - double(p.y);
    double d = double(b.height());
    if (dx >= 0. && dy >= 0.)
        return d + dx + dy;
    if (dx < 0.)
        d += k_corner_outside_weight * std::abs(dx);
    if (dy < 0.)
        d += k_corner_outside_weight * std::abs(dy);
    return d;
}

double score_with_bed_growth(const NestBox &pile, double score, const NestBox &bed)
{
    if (!pile.defined || !bed.defined)
        return score;
    const double growth = box_union(pile, bed).area() - bed.area();
    return growth > 0. ? score + growth : score;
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
    // Fixed items of its own stand on the plate: the pile is drawn toward the
    // plate's start point and scored by how far it grows beyond the bed.
    bool has_fixed_group = false;
    Point start_point;
    std::vector<NestItem *> packed;
    NestBox pile{Point(0, 0), Point(0, 0), false};
    ConvexShape pile_hull; // hull of the packed movable items
};

struct Placement
{
    bool ok = false;
    Point translation;
    double rotation = 0.;
    double score = 0.;
    // How far the best rejected place missed the bed (failures only).
    double overfit = std::numeric_limits<double>::max();
};

bool temp_classes_compatible(int a, int b) { return !((a == 0 && b == 1) || (a == 1 && b == 0)); }

// The plain root of the squares: the objective calls this for every packed
// item at every evaluation, and doubles hold the squares of any coordinate.
double point_distance(const Point &a, const Point &b)
{
    const double dx = double(a.x) - double(b.x);
    const double dy = double(a.y) - double(b.y);
    return std::sqrt(dx * dx + dy * dy);
}

// What the score reads of a plate for one item, gathered once per try on the
// packing thread and only read by the parallel searches.
struct PlateState
{
    std::vector<const Obstacle *> real; // packed items that are not virtual, in packing order
    BoxTree big;
    BoxTree small;
    NestBox big_bounds{Point(0, 0), Point(0, 0), false};
    std::set<int> extruders;
    // Normal printing: centres and height weights of the packed items up to
    // and including the first of an incompatible temperature class, and the
    // penalty that item brings.
    std::vector<Point> pull_centres;
    std::vector<double> pull_weights;
    double temp_penalty = 0.;
    // The extruder terms, which do not depend on the item's place.
    double extruder_terms = 0.;
    size_t remaining = 0;
    size_t item_count = 1;
    Point reference;
    bool growth = false; // score by growth beyond the bed box
};

class Packer
{
public:
    Packer(const Bed &bed, const PackOptions &options, double norm, const NestBox &search_box)
        : m_bed(bed), m_opt(options), m_norm(norm), m_bed_area(norm * norm), m_search_box(search_box)
    {
        m_accuracy = clamp_accuracy(options.accuracy);
        m_limits = placer_solver_limits(m_accuracy);
        m_lower_left = options.is_seq_print;
        const NestBox &b = bed.box;
        if (bed.kind == BedKind::Unbounded)
            m_reference = bed.centre;
        else if (bed.kind == BedKind::Box)
            m_reference = m_lower_left ? b.min : b.max;
        else
            m_reference = b.min;
    }

    // Where the first item of a plate goes and what a plate with fixed items
    // of its own draws its pile to, without a wipe tower.
    Point plate_start_point() const
    {
        if (m_bed.kind == BedKind::Unbounded)
            return m_bed.centre;
        return m_lower_left ? m_bed.box.min : m_bed.box.centre();
    }

    // The best place of the item on the plate, over the configured turns;
    // `remaining` items are still to come after it, `item_count` in all.
    Placement try_place(const NestItem &item, const Plate &plate, size_t remaining, size_t item_count) const
    {
        const PlateState st = make_state(item, plate, remaining, item_count);
        double best_overfit = std::numeric_limits<double>::max();
        if (is_first_item(plate)) {
            Placement first = place_at_start(item, plate);
            if (first.ok)
                return first;
            best_overfit = first.overfit;
        }
        std::vector<Placement> tries(m_opt.rotations.size());
        for_each_index(tries.size(), [&](size_t k) {
            NestItem probe = item;
            probe.rotation = item.rotation + m_opt.rotations[k];
            if (!std::isfinite(probe.rotation))
                return;
            probe.update_shape();
            if (!(probe.area > 0.))
                return;
            tries[k] = search_turned(probe, plate, st);
        });
        // Combined in the order of the turns: the earlier wins a tie.
        Placement best;
        for (const Placement &p : tries) {
            if (p.ok && (!best.ok || p.score < best.score))
                best = p;
            best_overfit = std::min(best_overfit, p.overfit);
        }
        if (!best.ok)
            best.overfit = best_overfit;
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

    bool is_big(const NestItem &it) const { return it.area / m_bed_area > k_big_item_share; }

private:
    PlateState make_state(const NestItem &item, const Plate &plate, size_t remaining, size_t item_count) const
    {
        PlateState st;
        st.remaining = remaining;
        st.item_count = std::max<size_t>(1, item_count);
        st.growth = plate.has_fixed_group;
        st.reference = plate.has_fixed_group ? plate.start_point : m_reference;
        std::vector<BoxEntry> big;
        std::vector<BoxEntry> small;
        for (const Obstacle &o : plate.obstacles) {
            if (o.item == nullptr || o.item->is_virtual)
                continue;
            const unsigned idx = unsigned(st.real.size());
            st.real.push_back(&o);
            st.extruders.insert(o.item->extruder_ids.begin(), o.item->extruder_ids.end());
            if (is_big(*o.item)) {
                big.emplace_back(to_bg(o.box), idx);
                st.big_bounds = box_union(st.big_bounds, o.box);
            }
            small.emplace_back(to_bg(o.box), idx);
        }
        if (!m_opt.is_seq_print)
            for (const Obstacle *o : st.real) {
                st.pull_centres.push_back(o->box.centre());
                st.pull_weights.push_back(1. -
                                          std::abs(item.height - o->item->height) / double(m_opt.printable_height));
                if (!temp_classes_compatible(item.temp_class, o->item->temp_class)) {
                    st.temp_penalty = k_temp_penalty;
                    break;
                }
            }
        st.extruder_terms = extruder_terms(item, st.extruders);
        st.big = BoxTree(big.begin(), big.end());
        st.small = BoxTree(small.begin(), small.end());
        return st;
    }

    // No packed item that counts: only virtual regions, and no wipe tower.
    static bool is_first_item(const Plate &plate)
    {
        return std::all_of(plate.obstacles.begin(), plate.obstacles.end(), [](const Obstacle &o) {
            return o.item == nullptr || (o.item->is_virtual && !o.item->is_prime_tower);
        });
    }

    // Turns and moves the item to the start corner of the plate; takes the
    // first turn (entry turn first) that fits the bed there clear of the
    // plate's regions. Score 0.2 marks such a place.
    Placement place_at_start(const NestItem &item, const Plate &plate) const
    {
        Placement out;
        double best_value = std::numeric_limits<double>::max();
        auto try_turn = [&](double extra) {
            NestItem probe = item;
            probe.rotation = item.rotation + extra;
            if (!std::isfinite(probe.rotation))
                return;
            probe.update_shape();
            if (!(probe.area > 0.))
                return;
            const Point t = start_translation(probe);
            ConvexShape placed = probe.shape;
            for (Point &p : placed)
                p += t;
            double value = shape_overfit(placed, true);
            bool clear = on_bed(probe.shape, t);
            const NestBox b = probe.box.translated(t);
            for (const Obstacle &o : plate.obstacles)
                if (clear && o.box.overlaps(b) && interiors_overlap(o.shape, placed))
                    clear = false;
            // A start on a discouraged region is left to the search, which
            // weighs the region's cost.
            if (clear && discouraged_penalty(probe, plate, t) > 0.)
                clear = false;
            value += clear ? 0. : 1.;
            if (value < best_value) {
                best_value = value;
                out.translation = t;
                out.rotation = probe.rotation;
            }
        };
        try_turn(0.);
        for (double a : m_opt.rotations)
            try_turn(a);
        if (best_value <= 0.) {
            out.ok = true;
            out.score = k_first_item_score;
        } else
            out.overfit = best_value;
        return out;
    }

    // Translation of a turned item at the start corner, 10 units inside.
    Point start_translation(const NestItem &probe) const
    {
        if (m_bed.kind == BedKind::Unbounded)
            return m_bed.centre - probe.box.centre();
        const NestBox bin{m_bed.box.min + Point(k_start_inset, k_start_inset),
                          m_bed.box.max - Point(k_start_inset, k_start_inset), true};
        return m_lower_left ? bin.min - probe.box.min : bin.max - probe.box.max;
    }

    // How far a shape misses the bed when moved to its best spot there
    // (box: by size; circle: by its enclosing circle; irregular: centred);
    // 0 or less when it fits. Unless `exact`, a fitting shape may report any
    // value of 0 or less.
    double shape_overfit(const ConvexShape &shape, bool exact = false) const
    {
        switch (m_bed.kind) {
        case BedKind::Unbounded: return -1.;
        case BedKind::Box: {
            const NestBox b = box_of_points(shape);
            return double(std::max<coord_t>(0, b.width() - m_bed.box.width())) +
                   double(std::max<coord_t>(0, b.height() - m_bed.box.height()));
        }
        case BedKind::Circle: {
            // The circle search starts at the centre of the shape's box and
            // never ends worse than there: when the start already fits, the
            // search cannot report a miss and is skipped.
            const Point c = box_of_points(shape).centre();
            double r2 = 0.;
            for (const Point &p : shape) {
                const double dx = double(p.x) - double(c.x);
                const double dy = double(p.y) - double(c.y);
                r2 = std::max(r2, dx * dx + dy * dy);
            }
            const double start_miss = std::sqrt(r2) - m_bed.radius;
            if (!exact && start_miss <= 0.)
                return start_miss;
            return enclosing_circle(shape).radius - m_bed.radius;
        }
        case BedKind::Irregular: {
            const Point d = m_bed.box.centre() - box_of_points(shape).centre();
            ConvexShape moved = shape;
            for (Point &p : moved)
                p += d;
            return convex_within_polygon(moved, m_bed.outline.points) ? -1. : 1.;
        }
        }
        return 1.;
    }

    // Hull of the plate's pile together with the placed item.
    static ConvexShape pile_with(const Plate &plate, const ConvexShape &placed)
    {
        if (plate.pile_hull.empty())
            return placed;
        Points pts = plate.pile_hull;
        pts.insert(pts.end(), placed.begin(), placed.end());
        return convex_hull_of(pts);
    }

    // The miss of a candidate's pile (0 or less passes): whether the pile
    // hull lies on the bed as it stands without final alignment, else whether
    // it would after aligning. The item itself must lie on the bed as well,
    // so that a blocked final alignment never leaves it off the bed.
    double boundary_miss(const NestItem &probe, const Plate &plate, const Point &t) const
    {
        if (!on_bed(probe.shape, t))
            return 1.;
        ConvexShape placed = probe.shape;
        for (Point &p : placed)
            p += t;
        const ConvexShape hull = pile_with(plate, placed);
        if (m_bed.kind == BedKind::Irregular)
            return -1.; // the item lies on the bed: see the objective
        if (m_opt.do_final_align)
            return shape_overfit(hull);
        if (m_bed.kind == BedKind::Unbounded)
            return -1.;
        const NestBox hb = box_of_points(hull);
        const NestBox &bb = m_bed.box;
        if (!(hb.min.x >= bb.min.x && hb.max.x <= bb.max.x && hb.min.y >= bb.min.y && hb.max.y <= bb.max.y))
            return 1.;
        return on_bed(hull, Point(0, 0)) ? -1. : 1.;
    }

    // Best place of one turn of the item: local searches along the boundary
    // of the region where its translation keeps it on the bed's box and clear
    // of everything on the plate.
    Placement search_turned(const NestItem &probe, const Plate &plate, const PlateState &st) const
    {
        Placement out;
        const NestBox &box = m_search_box;
        const NestBox ifr{box.min - probe.box.min, box.max - probe.box.max, true};
        if (ifr.min.x > ifr.max.x || ifr.min.y > ifr.max.y)
            return out;
        Polygons nfps;
        nfps.reserve(plate.obstacles.size());
        for (const Obstacle &o : plate.obstacles) {
            if (o.shape.size() < 3)
                continue;
            ConvexShape nfp = no_fit_polygon(o.shape, probe.shape);
            if (nfp.size() >= 3 && box_of_points(nfp).overlaps(ifr))
                nfps.emplace_back(std::move(nfp));
        }
        const Polygon ifr_poly(Points{ifr.min, Point(ifr.max.x, ifr.min.y), ifr.max, Point(ifr.min.x, ifr.max.y)});
        const ExPolygons region = expolygons_difference(Polygons{ifr_poly}, nfps);

        double best_score = std::numeric_limits<double>::max();
        for (const ExPolygon &piece : region) {
            // The contours are walked closed, so their last sides are searched too.
            ExPolygon closed = piece;
            closed.contour.points.push_back(closed.contour.points.front());
            for (Polygon &h : closed.holes)
                h.points.push_back(h.points.front());
            ArcLengthCache cache(closed);
            cache.set_accuracy(double(m_accuracy));
            for (size_t c = 0; c <= cache.number_of_holes(); ++c) {
                auto point = [&](double p) { return c == 0 ? cache.point_at(p) : cache.point_on_hole(c - 1, p); };
                const std::vector<double> starts =
                    c == 0 ? cache.start_positions() : cache.start_positions_of_hole(c - 1);
                std::vector<double> slot_pos(starts.size(), 0.);
                std::vector<double> slot_val(starts.size(), std::numeric_limits<double>::quiet_NaN());
                for_each_index(starts.size(), [&](size_t k) {
                    // Near its end a search keeps landing on the same whole
                    // point: the last few values are kept.
                    std::array<std::pair<Point, double>, k_search_memo> memo;
                    size_t memo_used = 0;
                    const std::function<double(const std::vector<double> &)> f = [&](const std::vector<double> &x) {
                        const Point v = point(x[0]);
                        for (size_t m = 0; m < std::min(memo_used, memo.size()); ++m)
                            if (memo[m].first == v)
                                return memo[m].second;
                        const double value = objective(probe, plate, st, v);
                        memo[memo_used++ % memo.size()] = {v, value};
                        return value;
                    };
                    try {
                        const SolverResult r = minimise(f, {starts[k]}, {{0., 1.}}, m_limits);
                        slot_pos[k] = r.optimum[0];
                        slot_val[k] = r.score;
                    } catch (const CanceledException &) {
                        throw;
                    } catch (const std::exception &) {
                        // A failed search gives no candidate.
                    }
                });
                size_t pick = starts.size();
                for (size_t k = 0; k < starts.size(); ++k)
                    if (!std::isnan(slot_val[k]) && (pick == starts.size() || slot_val[k] < slot_val[pick]))
                        pick = k;
                if (pick == starts.size() || !(slot_val[pick] < best_score))
                    continue;
                const Point t = point(slot_pos[pick]);
                const double miss = boundary_miss(probe, plate, t);
                if (miss <= 0.) {
                    best_score = slot_val[pick];
                    out.translation = t;
                } else
                    out.overfit = std::min(out.overfit, miss);
            }
        }
        // Rejected scores never count as a place.
        if (best_score >= 0. && best_score < k_reject_score) {
            out.ok = true;
            out.score = best_score;
            out.rotation = probe.rotation;
        }
        return out;
    }

    // The value the searches minimise for the item at translation t.
    double objective(const NestItem &probe, const Plate &plate, const PlateState &st, const Point &t) const
    {
        const ScoreResult sc = score_candidate(probe, st, plate.pile, t);
        double s = sc.score + discouraged_penalty(probe, plate, t);
        if (st.growth)
            return score_with_bed_growth(sc.full, s, m_bed.box);
        switch (m_bed.kind) {
        case BedKind::Unbounded: return s;
        case BedKind::Box: {
            const double dw = double(std::max<coord_t>(0, sc.full.width() - m_bed.box.width()));
            const double dh = double(std::max<coord_t>(0, sc.full.height() - m_bed.box.height()));
            const double x = (dw + dh) * (dw + dh) + s;
            return x > k_reject_score ? k_box_rejected_score : x;
        }
        case BedKind::Circle:
            if (is_big(probe)) {
                const double o = shape_overfit(pile_with(plate, placed(probe, t)));
                s += std::max(0., o) * std::max(0., o);
            }
            return s;
        case BedKind::Irregular:
            // The item itself, not the pile's hull: a pile may reach around
            // a notch of the outline, and the centre of the outline's box
            // need not lie on the bed at all.
            if (on_bed(probe.shape, t))
                return s;
            return m_lower_left ? s + k_reject_score : s + 1.;
        }
        return s;
    }

    static ConvexShape placed(const NestItem &probe, const Point &t)
    {
        ConvexShape out = probe.shape;
        for (Point &p : out)
            p += t;
        return out;
    }

    double discouraged_penalty(const NestItem &probe, const Plate &plate, const Point &t) const
    {
        double s = 0.;
        const NestBox ibb = probe.box.translated(t);
        for (const Obstacle &d : plate.discouraged)
            if (d.box.overlaps(ibb) && interiors_overlap(d.shape, placed(probe, t)))
                s += k_discouraged_penalty;
        return s;
    }

    struct ScoreResult
    {
        NestBox full;
        double score = 0.;
    };

    // Compactness of the pile with the item at t, its distance from the
    // plate's reference point, and the penalties of plate compatibility.
    ScoreResult score_candidate(const NestItem &item, const PlateState &st, const NestBox &pile, const Point &t) const
    {
        const NestBox ibb = item.box.translated(t);
        const NestBox full = box_union(pile, ibb);
        const NestBox bigbb = st.big_bounds.defined ? st.big_bounds : full;
        const bool big = is_big(item);
        const bool lead = big || !st.big_bounds.defined;
        const Point &p = st.reference;
        const double n = m_norm;
        double s = 0.;
        if (!lead || (m_opt.is_seq_print && st.remaining > 0)) {
            // A small item keeps near the big ones and the reference point.
            if (m_lower_left)
                s = corner_distance(ibb, p);
            else
                s = k_near_pile_weight * point_distance(ibb.centre(), bigbb.centre()) / n +
                    k_reference_weight * point_distance(ibb.centre(), p) / n;
        } else if (st.remaining == 0) {
            // The last item closes up on the pile.
            if (m_lower_left)
                s = corner_distance(ibb, p);
            else
                s = k_last_weight * point_distance(ibb.centre(), pile.defined ? pile.centre() : p) / n;
        } else {
            const Point c = full.centre();
            const double m = std::min({point_distance(c, ibb.min), point_distance(c, ibb.max),
                                       point_distance(c, ibb.centre()), point_distance(c, Point(ibb.min.x, ibb.max.y)),
                                       point_distance(c, Point(ibb.max.x, ibb.min.y))}) /
                             n;
            if (m_lower_left)
                s = k_near_pile_weight * corner_distance(ibb, p) + k_reference_weight * m;
            else {
                const double dist = k_near_pile_weight * m + k_reference_weight * anchor_distance(ibb, p);
                double align = 1.;
                bool hit = false;
                std::vector<BoxEntry> hits;
                (big ? st.big : st.small).query(bgi::intersects(to_bg(ibb)), std::back_inserter(hits));
                for (const BoxEntry &h : hits) {
                    hit = true;
                    const Obstacle &q = *st.real[h.second];
                    if (std::abs(1. - q.item->area / item.area) < k_equal_area_tolerance) {
                        const NestBox u = box_union(q.box, ibb);
                        align = std::min(align, 1. - (item.area + q.item->area) / u.area());
                    }
                }
                const double density = std::sqrt(double(full.width()) / n * (double(full.height()) / n));
                if (!hit)
                    s = k_distance_weight * dist + k_density_weight * density;
                else {
                    const double r = double(st.remaining) / double(st.item_count);
                    const double g = std::max(k_fill_weight * item.area / ibb.area(), k_fill_floor);
                    s = k_reference_weight * (1. - r) * density + (k_near_pile_weight - g) * dist + g * align;
                }
            }
        }
        s += compatibility_penalty(item, st, ibb);
        return ScoreResult{full, s};
    }

    double compatibility_penalty(const NestItem &item, const PlateState &st, const NestBox &ibb) const
    {
        double s = 0.;
        if (m_opt.is_seq_print) {
            bool rod = false;
            bool lid = false;
            for (const Obstacle *o : st.real) {
                const NestBox &qb = o->box;
                if (ibb.max.y < qb.min.y)
                    rod = rod || item.height > double(m_opt.clearance_height_to_rod);
                else if (std::min(qb.max.y, ibb.max.y) - std::max(ibb.min.y, qb.min.y) > 0) {
                    const double left = ibb.min.x < qb.min.x ? item.height : o->item->height;
                    rod = rod || left > double(m_opt.clearance_height_to_rod);
                }
                lid = lid || o->item->height > double(m_opt.clearance_height_to_lid);
                if (!temp_classes_compatible(item.temp_class, o->item->temp_class))
                    s += k_seq_temp_penalty;
            }
            s += (rod ? k_clearance_penalty : 0.) + (lid ? k_clearance_penalty : 0.);
        } else {
            // Pulled toward packed items of similar height.
            const size_t n = st.pull_centres.size();
            const Point c = ibb.centre();
            double sum = 0.;
            for (size_t k = 0; k < n; ++k)
                sum += point_distance(st.pull_centres[k], c) / m_norm * st.pull_weights[k];
            if (n > 0)
                s += sum / double(n);
            s += st.temp_penalty;
        }
        return s + st.extruder_terms;
    }

    // A plate that already uses other extruders costs one per new extruder;
    // sets that do not nest are refused unless several materials may share
    // a plate.
    double extruder_terms(const NestItem &item, const std::set<int> &used) const
    {
        double s = 0.;
        const std::set<int> mine(item.extruder_ids.begin(), item.extruder_ids.end());
        if (!used.empty()) {
            const bool nests = std::includes(used.begin(), used.end(), mine.begin(), mine.end()) ||
                               std::includes(mine.begin(), mine.end(), used.begin(), used.end());
            if (!m_opt.allow_multi_materials_on_same_plate && !nests)
                s += k_extruder_penalty;
        }
        if (!m_opt.is_seq_print)
            for (int e : mine)
                if (used.count(e) == 0)
                    s += 1.;
        return s;
    }

    double corner_distance(const NestBox &b, const Point &p) const { return nesting::corner_distance(b, p) / m_norm; }

    // Distance of the reference point from the box's corner that the start
    // corner names (its centre for the centre start).
    double anchor_distance(const NestBox &b, const Point &p) const
    {
        const Point a = m_bed.kind == BedKind::Unbounded ? b.centre() : m_lower_left ? b.min : b.max;
        return point_distance(p, a) / m_norm;
    }

    const Bed &m_bed;
    const PackOptions &m_opt;
    double m_norm;
    double m_bed_area;
    NestBox m_search_box;
    float m_accuracy = 1.f;
    SolverLimits m_limits;
    bool m_lower_left = false;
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

// The box the searches run in: the bed's box, or, on an unbounded bed, a box
// around its centre wide enough to hold every item in a row beside the fixed
// ones (the clipping stays far from its coordinate limits).
NestBox search_box_of(const Bed &bed, const std::vector<NestItem> &movable, const std::vector<NestItem> &fixed)
{
    if (bed.kind != BedKind::Unbounded)
        return bed.box;
    coord_t half = k_unbounded_search_margin;
    for (const NestItem &it : movable)
        half = std::min(k_unbounded_search_limit, half + std::max(it.box.width(), it.box.height()));
    for (const NestItem &it : fixed) {
        const NestBox b = it.placed_box();
        for (const Point &p : {b.min, b.max})
            half = std::min(k_unbounded_search_limit, std::max({half, std::abs(p.x - bed.centre.x) + half / 2,
                                                                std::abs(p.y - bed.centre.y) + half / 2}));
    }
    return NestBox{bed.centre - Point(half, half), bed.centre + Point(half, half), true};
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

// Moves the plate's movable items together so that their pile's box centre
// lands on the alignment point, or, where the plate's fixed regions are in
// the way, on the nearest translation that keeps the pile's hull clear of
// them inside the bed's box. Fixed items never move; nothing moves when no
// such translation exists or when an item would leave a round or irregular
// bed.
void align_pile(Plate &plate, const Bed &bed, const PackOptions &opt, const Packer &packer)
{
    if (plate.packed.empty() || !plate.pile.defined || !opt.do_final_align)
        return;
    const NestBox &bb = bed.box;
    Point goal = bed.kind == BedKind::Unbounded ? bed.centre : bb.centre();
    if (opt.align_custom && bed.kind != BedKind::Unbounded)
        goal = Point(bb.min.x + round_half_away(double(bb.width()) * opt.align_point[0]),
                     bb.min.y + round_half_away(double(bb.height()) * opt.align_point[1]));
    const Point aligned = goal - plate.pile.centre();
    Point shift = aligned;
    if (bed.kind != BedKind::Unbounded) {
        // Translations of the pile's hull inside the bed's box, clear of
        // every region that stays.
        const ConvexShape &hull = plate.pile_hull;
        if (hull.size() < 3)
            return;
        const NestBox hb = box_of_points(hull);
        const NestBox ifr{bb.min - hb.min, bb.max - hb.max, true};
        if (ifr.min.x > ifr.max.x || ifr.min.y > ifr.max.y)
            return;
        Polygons nfps;
        for (const Obstacle &o : plate.obstacles)
            if (!o.movable && o.shape.size() >= 3)
                nfps.emplace_back(no_fit_polygon(o.shape, hull));
        const Polygon ifr_poly(Points{ifr.min, Point(ifr.max.x, ifr.min.y), ifr.max, Point(ifr.min.x, ifr.max.y)});
        const ExPolygons region = expolygons_difference(Polygons{ifr_poly}, nfps);
        if (region.empty())
            return;
        const bool inside =
            std::any_of(region.begin(), region.end(), [&](const ExPolygon &e) { return e.contains(aligned, true); });
        if (!inside)
            shift = ExPolygon::point_projection(region, aligned);
    }
    if (shift == Point(0, 0))
        return;
    for (const NestItem *it : plate.packed)
        if (!packer.on_bed(it->shape, it->translation + shift))
            return;
    for (NestItem *it : plate.packed)
        it->translation += shift;
    for (Obstacle &o : plate.obstacles)
        if (o.movable) {
            for (Point &p : o.shape)
                p += shift;
            o.box = o.box.translated(shift);
        }
    for (Point &p : plate.pile_hull)
        p += shift;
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
    Packer packer(bed, options, bed_norm(bed, movable), search_box_of(bed, movable, fixed));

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
        bool has_tower = false;
        for (const NestItem *b : exclusions)
            add_obstacle(p, *b, false);
        if (idx < groups.size())
            for (const NestItem *f : groups[idx]) {
                add_obstacle(p, *f, false);
                if (!p.has_fixed_group) {
                    p.has_fixed_group = true;
                    p.start_point = packer.plate_start_point();
                }
                // The first wipe tower draws the pile.
                if (f->is_prime_tower && !has_tower) {
                    has_tower = true;
                    p.start_point = f->placed_box().centre();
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

    const size_t item_count = movable.size() + fixed.size();
    // Items that fit no plate even with the exclusions alone are dropped first.
    const Plate bare = new_plate(groups.size());
    std::vector<char> packable(movable.size(), 0);
    if (options.cancel_check && options.cancel_check())
        return;
    packer.for_each_index(movable.size(), [&](size_t i) {
        packable[i] = movable[i].area > 0. && packer.try_place(movable[i], bare, 0, item_count).ok;
    });
    for (size_t i = 0; i < movable.size(); ++i)
        if (!packable[i])
            movable[i].bed_id = -1;

    // Items still to come after each position of the order.
    std::vector<size_t> remaining(order.size() + 1, 0);
    for (size_t k = order.size(); k-- > 0;)
        remaining[k] = remaining[k + 1] + (packable[order[k]] ? 1 : 0);

    std::vector<Plate> plates;
    unsigned counter = 0;
    for (size_t pos = 0; pos < order.size(); ++pos) {
        if (options.cancel_check && options.cancel_check())
            break;
        NestItem &it = movable[order[pos]];
        if (!packable[order[pos]])
            continue;
        const size_t rest = remaining[pos + 1];
        std::vector<Placement> tries(plates.size());
        packer.for_each_index(plates.size(),
                              [&](size_t k) { tries[k] = packer.try_place(it, plates[k], rest, item_count); });
        Placement best;
        size_t best_plate = 0;
        for (size_t k = 0; k < tries.size(); ++k)
            if (tries[k].ok && (!best.ok || tries[k].score < best.score)) {
                best = tries[k];
                best_plate = k;
            }
        while (!best.ok && plates.size() < size_t(k_max_num_plates)) {
            plates.push_back(new_plate(plates.size()));
            const Placement p = packer.try_place(it, plates.back(), rest, item_count);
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
        Points hull_points = plate.pile_hull;
        const ConvexShape placed = it.placed_shape();
        hull_points.insert(hull_points.end(), placed.begin(), placed.end());
        plate.pile_hull = convex_hull_of(hull_points);
        add_obstacle(plate, it, true);
        if (options.on_packed)
            options.on_packed(counter, it);
    }
    for (Plate &p : plates)
        align_pile(p, bed, options, packer);
}

} // namespace nesting
} // namespace Lamvex
