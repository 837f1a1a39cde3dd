// Primitive solids, each closed with outward faces.

#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/Exception.hpp"

#include <cmath>
#include <string>

namespace Lamvex {

namespace {

constexpr double k_two_pi = 2. * PI;
// Beyond this a maker would allocate without bound for a tiny angular step.
constexpr double MAX_SEGMENTS = 1 << 20;

void check_length(const char *fn, double v)
{
    if (!std::isfinite(v))
        throw InvalidArgument(std::string(fn) + " failed: a length is not a finite number (" + std::to_string(v) + ")");
}

// Number of steps of size fa in `span`; rejects steps that are not positive
// finite numbers or that would need an unbounded number of segments.
size_t steps_for(const char *fn, double span, double fa)
{
    if (!(fa > 0.) || !std::isfinite(fa))
        throw InvalidArgument(std::string(fn) + " failed: the angular step must be a positive number (" +
                              std::to_string(fa) + ")");
    double n = std::ceil(span / fa);
    if (n > MAX_SEGMENTS)
        throw InvalidArgument(std::string(fn) + " failed: the angular step is too small (" + std::to_string(fa) + ")");
    return size_t(std::max(1., n));
}

} // namespace

indexed_triangle_set its_make_cube(double xd, double yd, double zd)
{
    check_length("its_make_cube", xd);
    check_length("its_make_cube", yd);
    check_length("its_make_cube", zd);
    const float x = float(xd), y = float(yd), z = float(zd);
    indexed_triangle_set m({{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {0, 4, 7}, {0, 7, 1},
                            {1, 7, 6}, {1, 6, 2}, {2, 6, 5}, {2, 5, 3}, {4, 0, 3}, {4, 3, 5}},
                           {{x, y, 0}, {x, 0, 0}, {0, 0, 0}, {0, y, 0}, {x, y, z}, {0, y, z}, {0, 0, z}, {x, 0, z}});
    return m;
}

indexed_triangle_set its_make_wedge(float x, float y, float z)
{
    check_length("its_make_wedge", x);
    check_length("its_make_wedge", y);
    check_length("its_make_wedge", z);
    const float A = x / 2.f, B = y / 2.f;
    return indexed_triangle_set({{0, 1, 2}, {4, 3, 5}, {1, 4, 2}, {2, 4, 5}, {0, 2, 5}, {0, 5, 3}, {3, 4, 1}, {3, 1, 0}},
                                {{-A, -B, 0}, {A, -B, 0}, {0, -B, z}, {-A, B, 0}, {A, B, 0}, {0, B, z}});
}

indexed_triangle_set its_make_pyramid(float base, float height)
{
    check_length("its_make_pyramid", base);
    check_length("its_make_pyramid", height);
    const float A = base / 2.f;
    return indexed_triangle_set({{0, 2, 1}, {0, 3, 2}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}},
                                {{-A, -A, 0}, {A, -A, 0}, {A, A, 0}, {-A, A, 0}, {0, 0, height}});
}

indexed_triangle_set its_make_cone(double r, double h, double fa)
{
    check_length("its_make_cone", r);
    check_length("its_make_cone", h);
    steps_for("its_make_cone", k_two_pi, fa);
    indexed_triangle_set m;
    m.vertices.reserve(2 * size_t(k_two_pi / fa) + 3);
    m.vertices.emplace_back(0.f, 0.f, 0.f);
    m.vertices.emplace_back(0.f, 0.f, float(h));
    for (double a = 0.; a < k_two_pi; a += fa) {
        m.vertices.emplace_back(float(r * std::cos(a)), float(r * std::sin(a)), 0.f);
        if (m.vertices.size() > 3) {
            int k = int(m.vertices.size()) - 1;
            m.indices.emplace_back(0, k, k - 1);
            m.indices.emplace_back(1, k - 1, k);
        }
    }
    int L = int(m.vertices.size()) - 1;
    m.indices.emplace_back(0, 2, L);
    m.indices.emplace_back(1, L, 2);
    return m;
}

static indexed_triangle_set make_cylinder_like(const char *fn, double r, double h, double fa, bool frustum)
{
    check_length(fn, r);
    check_length(fn, h);
    const size_t n = steps_for(fn, k_two_pi, fa);
    indexed_triangle_set m;
    m.vertices.reserve(2 * n + 2);
    m.indices.reserve(4 * n);
    m.vertices.emplace_back(0.f, 0.f, 0.f);
    m.vertices.emplace_back(0.f, 0.f, float(h));
    const double t = frustum ? r / 2. : r;
    for (size_t i = 0; i < n; ++i) {
        const float a = float(double(i) * (k_two_pi / double(n)));
        const float sa = std::sin(a), ca = std::cos(a);
        m.vertices.emplace_back(float(-r * sa), float(r * ca), 0.f);
        m.vertices.emplace_back(float(-t * sa), float(t * ca), float(h));
        if (i >= 1) {
            int k = int(m.vertices.size());
            m.indices.emplace_back(0, k - 2, k - 4);
            m.indices.emplace_back(k - 1, 1, k - 3);
            m.indices.emplace_back(k - 1, k - 3, k - 4);
            m.indices.emplace_back(k - 1, k - 4, k - 2);
        }
    }
    int k = int(m.vertices.size());
    int l = k - 1;
    m.indices.emplace_back(0, 2, k - 2);
    m.indices.emplace_back(3, 1, l);
    m.indices.emplace_back(l, 2, 3);
    m.indices.emplace_back(l, l - 1, 2);
    return m;
}

indexed_triangle_set its_make_cylinder(double r, double h, double fa) { return make_cylinder_like("its_make_cylinder", r, h, fa, false); }
indexed_triangle_set its_make_frustum(double r, double h, double fa) { return make_cylinder_like("its_make_frustum", r, h, fa, true); }

indexed_triangle_set its_make_bipyramid(double r, double h, int sides)
{
    check_length("its_make_bipyramid", r);
    check_length("its_make_bipyramid", h);
    if (sides < 3 || sides > (1 << 20))
        throw InvalidArgument("its_make_bipyramid failed: the number of sides must lie in [3, 2^20] (" +
                              std::to_string(sides) + ")");
    indexed_triangle_set m;
    m.vertices.reserve(size_t(sides) + 2);
    const float step = float(PI / 2.);
    auto a = [step](int i) { return PI / 2. - double(i) * double(step); };
    m.vertices.emplace_back(float(r * std::cos(a(0))), 0.f, float(h * std::sin(a(0))));
    const float bstep = float(k_two_pi / double(sides));
    for (int j = 0; j < sides; ++j) {
        double b = double(j) * double(bstep) + PI / 4.;
        m.vertices.emplace_back(float(r * std::cos(a(1)) * std::cos(b)), float(r * std::cos(a(1)) * std::sin(b)),
                                float(r * std::sin(a(1))));
    }
    m.vertices.emplace_back(float(r * std::cos(a(2))), 0.f, float(h * std::sin(a(2))));
    m.indices.reserve(size_t(2 * sides));
    for (int k = 1; k <= sides; ++k)
        m.indices.emplace_back(0, k, k == sides ? 1 : k + 1);
    for (int k = 1; k <= sides; ++k)
        m.indices.emplace_back(k, sides + 1, k == sides ? 1 : k + 1);
    return m;
}

indexed_triangle_set its_make_sphere(double r, double fa)
{
    check_length("its_make_sphere", r);
    const size_t n = steps_for("its_make_sphere", k_two_pi, fa);
    const size_t m = std::max<size_t>(2, steps_for("its_make_sphere", PI, fa));
    indexed_triangle_set out;
    out.vertices.reserve(n * (m - 1) + 2);
    out.indices.reserve(2 * n * (m - 1));
    const float lat_step = float(PI / double(m));
    const float lon_step = float(k_two_pi / double(n));
    for (size_t i = 0; i <= m; ++i) {
        const double a = PI / 2. - double(i) * double(lat_step);
        const double e = r * std::cos(a), z = r * std::sin(a);
        if (i == 0 || i == m)
            out.vertices.emplace_back(float(e), 0.f, float(z));
        else
            for (size_t j = 0; j < n; ++j) {
                const double b = double(j) * double(lon_step);
                out.vertices.emplace_back(float(e * std::cos(b)), float(e * std::sin(b)), float(z));
            }
    }
    const int N = int(n);
    const int south = int(out.vertices.size()) - 1;
    auto row = [N](size_t i, int k) { return int(N * int(i - 1) + 1 + (k % N)); };
    for (size_t i = 0; i < m; ++i)
        for (int k = 0; k < N; ++k) {
            if (i == 0)
                out.indices.emplace_back(0, row(1, k), row(1, k + 1));
            else if (i + 1 < m) {
                out.indices.emplace_back(row(i, k), row(i + 1, k), row(i, k + 1));
                out.indices.emplace_back(row(i, k + 1), row(i + 1, k), row(i + 1, k + 1));
            } else
                out.indices.emplace_back(row(i, k), south, row(i, k + 1));
        }
    return out;
}

indexed_triangle_set its_make_torus(double major_r, double minor_r, double fa)
{
    check_length("its_make_torus", major_r);
    check_length("its_make_torus", minor_r);
    const size_t n = steps_for("its_make_torus", k_two_pi, fa);
    if (double(n) * double(n) > double(MAX_SEGMENTS) * 16.)
        throw InvalidArgument("its_make_torus failed: the angular step is too small (" + std::to_string(fa) + ")");
    const double f = k_two_pi / double(n);
    indexed_triangle_set m;
    m.vertices.reserve(n * n);
    m.indices.reserve(2 * n * n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            const double rr = std::cos(double(j) * f) * minor_r + major_r;
            m.vertices.emplace_back(float(rr * std::cos(double(i) * f)), float(rr * std::sin(double(i) * f)),
                                    float(std::sin(double(j) * f) * minor_r));
        }
    const int N = int(n);
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            int i1 = (i + 1) % N, j1 = (j + 1) % N;
            m.indices.emplace_back(N * i + j, N * i1 + j, N * i1 + j1);
            m.indices.emplace_back(N * i + j, N * i1 + j1, N * i + j1);
        }
    return m;
}

indexed_triangle_set its_make_snap(double r, double h, float gap_ratio, float bulge_ratio)
{
    check_length("its_make_snap", r);
    check_length("its_make_snap", h);
    // Outside [0, 0.5] the arc angles do not exist and the step loop would not end.
    if (!(gap_ratio >= 0.f && gap_ratio <= 0.5f) || !std::isfinite(bulge_ratio) || bulge_ratio <= -1.f)
        throw InvalidArgument(
            "its_make_snap failed: the gap ratio must lie in [0, 0.5] and the bulge ratio above -1 (" +
            std::to_string(gap_ratio) + ", " + std::to_string(bulge_ratio) + ")");
    indexed_triangle_set m;
    m.vertices.reserve(130);
    m.indices.reserve(252);
    const float rf = float(r);
    const float alpha = std::acos(gap_ratio);
    const float beta = std::acos(2.f * gap_ratio);
    const float mm = (rf - (bulge_ratio + 1.f) * rf) / ((bulge_ratio + 1.f) * rf);
    auto rho = [&](float th) {
        const float s = std::sin(th);
        return std::sqrt(rf * rf / ((1.f / ((1.f - mm) * (1.f - mm)) - 1.f) * s * s + 1.f));
    };
    auto rot = [](float q, float th) { return Vector2f(-q * std::sin(th), q * std::cos(th)); };
    auto profile = [&](float th, float ph) {
        Vector2f p0 = rot(rf, th), p1 = rot(rho(th), th), p2 = rot(rf / 2.f, ph);
        m.vertices.emplace_back(p0.x(), p0.y(), 0.f);
        m.vertices.emplace_back(p1.x(), p1.y(), float(h / 2.));
        m.vertices.emplace_back(p2.x(), p2.y(), float(h));
    };
    auto half = [&](float c, float a) {
        const int b = int(m.vertices.size());
        m.vertices.emplace_back(c, 0.f, 0.f);
        m.vertices.emplace_back(c, 0.f, float(h));
        float th = a - alpha, ph = a - beta;
        profile(th, ph);
        int n = int(m.vertices.size());
        m.indices.emplace_back(b, n - 3, n - 2);
        m.indices.emplace_back(b, n - 2, n - 1);
        m.indices.emplace_back(b, n - 1, b + 1);
        for (int guard = 0; std::abs(th - (a + alpha)) >= 0.0001f && guard < 1000; ++guard) {
            th += alpha / 10.f;
            ph += beta / 10.f;
            profile(th, ph);
            n = int(m.vertices.size());
            m.indices.emplace_back(b, n - 3, n - 6);
            m.indices.emplace_back(n - 3, n - 2, n - 6);
            m.indices.emplace_back(n - 2, n - 5, n - 6);
            m.indices.emplace_back(n - 5, n - 2, n - 1);
            m.indices.emplace_back(n - 1, n - 4, n - 5);
            m.indices.emplace_back(n - 1, b + 1, n - 4);
        }
        const int l = int(m.vertices.size()) - 1;
        m.indices.emplace_back(b, b + 1, l);
        m.indices.emplace_back(b, l, l - 1);
        m.indices.emplace_back(b, l - 1, l - 2);
    };
    half(-rf * gap_ratio, 1.5707964f);
    half(rf * gap_ratio, 4.712389f);
    return m;
}

} // namespace Lamvex
