#include "core/geometry/GeometryUtils.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <boost/multiprecision/cpp_int.hpp>

#include "core/utils/Exception.hpp"
#include "core/geometry/MultiPoint.hpp"
#include "core/geometry/Angles.hpp"
#include "core/geometry/Transform.hpp"
#include "core/utils/LocalesUtils.hpp"

namespace Lamvex {

namespace {
// Area integrals of the region bounded by a ring, taken with the sign
// `sign` (+1 adds the ring's inside, -1 removes it), whatever the ring's own
// orientation. Coordinates are relative to `ref` so that regions far from the
// origin keep their precision.
struct AreaIntegrals
{
    double a = 0., sx = 0., sy = 0., sxx = 0., syy = 0.;
};

void add_ring(const Polygon &ring, const Point &ref, double sign, AreaIntegrals &acc)
{
    const Points &pts = ring.points;
    if (pts.size() < 3)
        return;
    AreaIntegrals r;
    for (size_t i = 0; i < pts.size(); ++i) {
        const Point &p = pts[i], &q = pts[(i + 1) % pts.size()];
        const double x0 = double(p.x - ref.x), y0 = double(p.y - ref.y);
        const double x1 = double(q.x - ref.x), y1 = double(q.y - ref.y);
        const double cr = x0 * y1 - x1 * y0;
        r.a += cr;
        r.sx += (x0 + x1) * cr;
        r.sy += (y0 + y1) * cr;
        r.sxx += (x0 * x0 + x0 * x1 + x1 * x1) * cr;
        r.syy += (y0 * y0 + y0 * y1 + y1 * y1) * cr;
    }
    if (r.a == 0.)
        return;
    // Orientation-independent: make the ring's own area positive, then apply the sign.
    const double s = (r.a > 0. ? 1. : -1.) * sign;
    acc.a += s * r.a / 2.;
    acc.sx += s * r.sx / 6.;
    acc.sy += s * r.sy / 6.;
    acc.sxx += s * r.sxx / 12.;
    acc.syy += s * r.syy / 12.;
}
} // namespace

bool region_second_moments(const ExPolygons &regions, double &ix, double &iy)
{
    const Point *ref = nullptr;
    for (const ExPolygon &ex : regions)
        if (!ex.contour.points.empty()) {
            ref = &ex.contour.points.front();
            break;
        }
    if (!ref)
        return false;
    const Point origin = *ref;
    AreaIntegrals acc;
    for (const ExPolygon &ex : regions) {
        add_ring(ex.contour, origin, 1., acc);
        for (const Polygon &h : ex.holes)
            add_ring(h, origin, -1., acc);
    }
    if (!(acc.a > 0.) || !std::isfinite(acc.sxx) || !std::isfinite(acc.syy))
        return false;
    const double cx = acc.sx / acc.a, cy = acc.sy / acc.a;
    // Parallel-axis shift to the centroid; rounding may leave a tiny negative.
    ix = std::max(0., acc.syy - acc.a * cy * cy);
    iy = std::max(0., acc.sxx - acc.a * cx * cx);
    return true;
}

namespace Geometry {

namespace {
// The fixed divisor of the method's load-to-stiffness ratio (mm^2 * mm^2 /
// mm^4 is unitless: the result is in millimetres through h).
constexpr double inertia_width_divisor = 1920.;
// The result's range in millimetres; a region without stiffness gets the top.
constexpr double inertia_width_min_mm = 1.;
constexpr double inertia_width_max_mm = 10.;
} // namespace

double inertia_scaled_width(const ExPolygon &region, double k, double h)
{
    if (h <= 0. || k <= 0. || std::isnan(h) || std::isnan(k))
        return 0.;
    double ix = 0., iy = 0.;
    if (!region_second_moments(ExPolygons{region}, ix, iy) || ix <= 0. || iy <= 0.)
        return inertia_width_max_mm;
    const double mm = SCALE_UNIT_MM();
    const double mm4 = mm * mm * mm * mm;
    ix *= mm4;
    iy *= mm4;
    const Point size = region.contour.bounding_box().size();
    const double sx = double(size.x) * mm, sy = double(size.y) * mm;
    const double e = std::max(sx * (h / iy), sy * (h / ix)) * h / inertia_width_divisor * k;
    if (std::isnan(e))
        return inertia_width_max_mm;
    return std::max(std::min(e, inertia_width_max_mm), inertia_width_min_mm);
}

Affine3d transform_from_text(const std::string &text)
{
    Affine3d out = Affine3d::Identity();
    if (text.empty())
        return out;
    std::vector<std::string> tokens;
    size_t start = 0;
    for (;;) {
        const size_t sp = text.find(' ', start);
        tokens.push_back(text.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
        if (sp == std::string::npos)
            break;
        start = sp + 1;
    }
    if (tokens.size() != 16)
        return out;
    Matrix4d m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const double v = parse_double_decimal_point(tokens[size_t(4 * r + c)]);
            // A matrix with an infinite or undefined entry would poison every
            // placement computed from it.
            if (!std::isfinite(v))
                return out;
            m(r, c) = v;
        }
    out.matrix() = m;
    return out;
}

int32_t gcd_of_components(int32_t x, int32_t y)
{
    uint32_t a = x < 0 ? 0u - uint32_t(x) : uint32_t(x);
    uint32_t b = y < 0 ? 0u - uint32_t(y) : uint32_t(y);
    if (a == 0)
        return int32_t(b);
    if (b == 0)
        return int32_t(a);
    const int k = std::min(__builtin_ctz(a), __builtin_ctz(b));
    a >>= __builtin_ctz(a);
    for (;;) {
        b >>= __builtin_ctz(b);
        if (a > b)
            std::swap(a, b);
        b -= a;
        if (b == 0)
            break;
    }
    return int32_t(a << k);
}

int32_t gcd_of_components(const Eigen::Matrix<int32_t, 2, 1, Eigen::DontAlign> &v) { return gcd_of_components(v.x(), v.y()); }

bool arrange_grid_positions(size_t n, const Vector2d &part, double gap, const BoundingBox2d *area,
                            std::vector<Vector2d> &positions)
{
    positions.clear();
    const Vector2d c(part.x() + gap, part.y() + gap);
    if (!(std::isfinite(c.x()) && std::isfinite(c.y()) && c.x() > 0. && c.y() > 0.))
        throw InvalidArgument("arrange_grid_positions: the part size plus the gap must be positive on both axes");
    if (n == 0)
        return true;
    const bool use_box = area && area->defined;
    const Vector2d A = use_box ? Vector2d(area->max - area->min) : Vector2d(c.x() * double(n), c.y() * double(n));
    const double fcols = std::floor((A.x() + gap) / c.x()), frows = std::floor((A.y() + gap) / c.y());
    if (!(fcols >= 0.) || !(frows >= 0.))
        return false;
    if (fcols * frows < double(n))
        return false;
    // Every cell of the grid is ranked; refuse grids too large to rank.
    constexpr double max_cells = double(1 << 24);
    if (fcols * frows > max_cells)
        throw InvalidArgument("arrange_grid_positions: the area holds too many cells for the part size");
    const uint64_t cols = uint64_t(fcols), rows = uint64_t(frows);
    const Vector2d g0((A.x() - double(cols) * c.x()) / 2., (A.y() - double(rows) * c.y()) / 2.);
    struct Cell
    {
        double   key;
        uint64_t order;
        uint64_t i, j;
    };
    std::vector<Cell> cells;
    cells.reserve(size_t(cols * rows));
    uint64_t order = 0;
    for (uint64_t i = 0; i < cols; ++i)
        for (uint64_t j = 0; j < rows; ++j) {
            const Vector2d centre(g0.x() + (double(i) + 0.5) * c.x(), g0.y() + (double(j) + 0.5) * c.y());
            const double dx = A.x() / 2. - centre.x(), dy = A.y() / 2. - centre.y();
            const double key = dx * dx + dy * dy - std::abs(std::floor(double(cols) / 2.) - (double(i) + 0.5));
            cells.push_back({key, order++, i, j});
        }
    // Ascending keys; a later cell goes before an earlier one of equal key.
    std::sort(cells.begin(), cells.end(),
              [](const Cell &a, const Cell &b) { return a.key < b.key || (a.key == b.key && a.order > b.order); });
    cells.resize(n);
    uint64_t imin = cells.front().i, jmin = cells.front().j;
    for (const Cell &cl : cells) {
        imin = std::min(imin, cl.i);
        jmin = std::min(jmin, cl.j);
    }
    positions.reserve(n);
    for (const Cell &cl : cells) {
        Vector2d p(double(cl.i - imin) * c.x(), double(cl.j - jmin) * c.y());
        if (use_box)
            p += Vector2d(area->min);
        positions.push_back(p);
    }
    return true;
}

Affine3d counter_instance_transform(const Affine3d &m, const BoundingBox3d &box)
{
    Affine3d v = Affine3d::Identity();
    const Vector3d f = transform_scaling_factors(m);
    if (!(f.allFinite() && f.minCoeff() > 0.))
        throw InvalidArgument("counter_instance_transform: the instance transform is degenerate (a zero scaling factor)");
    if (std::abs(f.x() - f.y()) < 1e-8 && std::abs(f.x() - f.z()) < 1e-8) {
        Affine3d lin = transform_linear_part(m);
        v = lin.inverse();
        return v;
    }
    const Vector3d a = transform_rotation_angles(m);
    if (is_right_angle_multiple(a.x()) && is_right_angle_multiple(a.y()) && is_right_angle_multiple(a.z())) {
        using AA = Eigen::AngleAxisd;
        const Eigen::Matrix3d A = (Eigen::Quaterniond(AA(a.z(), Eigen::Vector3d::UnitZ())) * AA(a.y(), Eigen::Vector3d::UnitY()) *
                                   AA(a.x(), Eigen::Vector3d::UnitX())).toRotationMatrix();
        const Eigen::Matrix3d B = (Eigen::Quaterniond(AA(-a.x(), Eigen::Vector3d::UnitX())) * AA(-a.y(), Eigen::Vector3d::UnitY()) *
                                   AA(-a.z(), Eigen::Vector3d::UnitZ())).toRotationMatrix();
        Eigen::Matrix<double, 8, 3> P;
        const Vector3d &mn = box.min, &mx = box.max;
        P << mn.x(), mn.y(), mn.z(), mn.x(), mn.y(), mx.z(), mn.x(), mx.y(), mn.z(), mn.x(), mx.y(), mx.z(),
            mx.x(), mn.y(), mn.z(), mx.x(), mn.y(), mx.z(), mx.x(), mx.y(), mn.z(), mx.x(), mx.y(), mx.z();
        const Vector3d mirror = transform_mirror_signs(m);
        const Eigen::Matrix3d K =
            (A * Eigen::Vector3d(f.x() * mirror.x(), f.y() * mirror.y(), f.z() * mirror.z()).asDiagonal() * B).inverse();
        const Eigen::Matrix<double, 8, 3> Q = P * K.transpose();
        Vector3d g;
        for (int i = 0; i < 3; ++i) {
            const double pp = P.col(i).dot(P.col(i));
            // A box flat on this axis gives no least-squares fit: K maps the
            // axis onto itself (right-angle rotation), so take its factor.
            g(i) = pp > 0. ? P.col(i).dot(Q.col(i)) / pp : K(i, i);
        }
        v.linear() = rotation_transform(euler_xyz_from_rotation(B)).linear();
        set_scaling_factors(v, Vector3d(std::abs(g.x()), std::abs(g.y()), std::abs(g.z())));
        set_mirror(v, Vector3d(g.x() > 0 ? 1. : -1., g.y() > 0 ? 1. : -1., g.z() > 0 ? 1. : -1.));
        return v;
    }
    set_scaling_factors(v, Vector3d(1. / f.x(), 1. / f.y(), 1. / f.z()));
    return v;
}

// --- joining segments --------------------------------------------------------------

Polylines chain_lines(const Lines &lines, double tolerance)
{
    Polylines out;
    if (lines.empty())
        return out;
    const double tol = std::isfinite(tolerance) && tolerance > 0. ? std::min(tolerance, 1e18) : 0.;
    const coord_t r = coord_t(tol);
    int s = 0;
    while ((coord_t(1) << s) <= 2 * r + 4)
        ++s;
    const coord_t cell = coord_t(1) << s;
    struct Entry
    {
        size_t line;
        bool   is_b;
    };
    auto key = [](coord_t cx, coord_t cy) { return std::pair<coord_t, coord_t>(cx, cy); };
    struct KeyHash
    {
        size_t operator()(const std::pair<coord_t, coord_t> &k) const noexcept
        {
            return std::hash<Point>()(Point(k.first, k.second));
        }
    };
    std::unordered_map<std::pair<coord_t, coord_t>, std::vector<Entry>, KeyHash> grid;
    for (size_t i = 0; i < lines.size(); ++i) {
        grid[key(lines[i].a.x >> s, lines[i].a.y >> s)].push_back({i, false});
        grid[key(lines[i].b.x >> s, lines[i].b.y >> s)].push_back({i, true});
    }
    std::vector<char> taken(lines.size(), 0);
    const double r2 = double(r) * double(r), tol2 = tol * tol;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (taken[i])
            continue;
        taken[i] = 1;
        Polyline pl(lines[i].a, lines[i].b);
        for (int pass = 0; pass < 2; ++pass) {
            for (;;) {
                Point &q = pl.points.back();
                const coord_t cx = (q.x + cell / 2) >> s, cy = (q.y + cell / 2) >> s;
                double best = std::numeric_limits<double>::max();
                const Entry *found = nullptr;
                for (coord_t x = cx - 1; x <= cx; ++x)
                    for (coord_t y = cy - 1; y <= cy; ++y) {
                        const auto it = grid.find(key(x, y));
                        if (it == grid.end())
                            continue;
                        for (const Entry &e : it->second) {
                            if (taken[e.line])
                                continue;
                            const Point &p = e.is_b ? lines[e.line].b : lines[e.line].a;
                            const double d = q.squared_distance_to(p);
                            if (d < best) {
                                best = d;
                                found = &e;
                            }
                        }
                    }
                if (found && best < r2 && best < tol2) {
                    const Line &l = lines[found->line];
                    const Point &end = found->is_b ? l.b : l.a, &other = found->is_b ? l.a : l.b;
                    q = Point(coord_t(double(q.x + end.x) * 0.5), coord_t(double(q.y + end.y) * 0.5));
                    taken[found->line] = 1;
                    pl.points.push_back(other);
                    continue;
                }
                pl.reverse();
                break;
            }
        }
        out.push_back(std::move(pl));
    }
    return out;
}

// --- convex polygons -------------------------------------------------------------------

PolygonExtremes find_polygon_extremes(const Polygon &polygon)
{
    PolygonExtremes e;
    e.polygon = &polygon;
    const Points &p = polygon.points;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i].x < p[e.left].x || (p[i].x == p[e.left].x && p[i].y < p[e.left].y))
            e.left = i;
        if (p[i].x > p[e.right].x || (p[i].x == p[e.right].x && p[i].y > p[e.right].y))
            e.right = i;
        if (p[i].y < p[e.bottom].y || (p[i].y == p[e.bottom].y && p[i].x < p[e.bottom].x))
            e.bottom = i;
        if (p[i].y > p[e.top].y || (p[i].y == p[e.top].y && p[i].x > p[e.top].x))
            e.top = i;
    }
    return e;
}

int compare_angles_exact(const Point &reference, const Point &u, const Point &v)
{
    using boost::multiprecision::int256_t;
    const int256_t c = int256_t(reference.x) * u.x + int256_t(reference.y) * u.y;
    const int256_t a = int256_t(reference.x) * v.x + int256_t(reference.y) * v.y;
    const int256_t uu = int256_t(u.x) * u.x + int256_t(u.y) * u.y;
    const int256_t vv = int256_t(v.x) * v.x + int256_t(v.y) * v.y;
    const int256_t d = c * abs(c) * vv - a * abs(a) * uu;
    return d < 0 ? 1 : (d > 0 ? -1 : 0);
}

namespace {
// True when some edge of `p` has every vertex of `q` strictly on its outer side.
bool has_separating_edge(const Polygon &p, const Polygon &q)
{
    const size_t n = p.points.size();
    for (size_t i = 0; i < n; ++i) {
        const Point &a = p.points[i], &b = p.points[(i + 1) % n];
        bool all_outside = true;
        for (const Point &c : q.points) {
            using boost::multiprecision::int256_t;
            const int256_t cr = (int256_t(b.x) - a.x) * (int256_t(c.y) - a.y) - (int256_t(b.y) - a.y) * (int256_t(c.x) - a.x);
            if (cr >= 0) {
                all_outside = false;
                break;
            }
        }
        if (all_outside)
            return true;
    }
    return false;
}
} // namespace

bool convex_polygons_overlap(const Polygon &a, const Polygon &b)
{
    if (a.points.empty() || b.points.empty())
        return false;
    // Two convex polygons are disjoint exactly when an edge of one of them
    // separates them; touching counts as overlapping.
    return !has_separating_edge(a, b) && !has_separating_edge(b, a);
}

} // namespace Geometry
} // namespace Lamvex
