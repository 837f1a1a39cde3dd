#include "core/slicing/LayerHeightEditing.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {

namespace {

// Facets flatter than this (|n.z|) count as vertical walls.
constexpr float vertical_normal_z = 0.00001f;
// Stair-step model: a slope allows sqrt(tan) * 1.44 deviations, a wall at most deviation / 0.184.
constexpr double slope_height_factor = 1.44;
constexpr float wall_deviation_share = 0.184f;
// z tolerance of the facet scan (mm).
constexpr float facet_z_epsilon = 0.0001f;
// Passes of the Gaussian profile smoothing.
constexpr int smoothing_passes = 6;
// Profile values of a fixed first layer: two (z, height) points.
constexpr size_t fixed_first_layer_values = 4;
// Fewer values than this after the first layer are left unsmoothed.
constexpr size_t min_smoothed_values = 6;

std::vector<double> gaussian_kernel(unsigned r)
{
    const double sigma = 0.3 * (double(r) - 1.) + 0.8;
    const double q = 2. * sigma * sigma;
    std::vector<double> k(2 * size_t(r) + 1);
    for (size_t i = 0; i < k.size(); ++i) {
        const double x = double(i) - double(r);
        k[i] = std::exp(-x * x / q) / std::sqrt(PI * q);
    }
    return k;
}

LayerHeightProfileValues gaussian_pass(const ObjectSlicingParams &params, const LayerHeightProfileValues &p,
                                       const HeightProfileSmoothingParams &smoothing)
{
    const size_t n = p.size();
    const size_t skip = params.object_first_layer_fixed() ? fixed_first_layer_values : 0;
    if (n < skip || n - skip < min_smoothed_values)
        return p;
    const unsigned r = std::max(smoothing.radius, 1u);
    const std::vector<double> kernel = gaussian_kernel(r);
    const double min_h = params.min_layer_height, max_h = params.max_layer_height;
    const double inv = max_h == min_h ? 1. : 1. / (max_h - min_h);
    const double band = double(r) * params.layer_height;
    LayerHeightProfileValues out(p.begin(), p.begin() + long(skip));
    out.reserve(n);
    for (size_t i = skip; i + 1 < n; i += 2) {
        const double zi = p[i], hi = p[i + 1];
        out.push_back(zi);
        double sum = 0., total = 0.;
        const size_t j0 = std::max(i >= 2 * size_t(r) ? i - 2 * size_t(r) : 0, skip);
        const size_t j1 = std::min(i + 2 * size_t(r), n - 2);
        for (size_t j = j0; j <= j1; j += 2) {
            if (std::abs(zi - p[j]) * params.layer_height > band)
                continue;
            const long offset = (long(j) - long(i)) / 2;
            const double w = kernel[size_t(long(r) + offset)] * std::sqrt(std::abs(max_h - p[j + 1]) * inv);
            sum += w * p[j + 1];
            total += w;
        }
        double h = total > 0. ? sum / total : hi;
        if (h < min_h)
            h = min_h;
        if (h > max_h)
            h = max_h;
        if (smoothing.only_lower)
            h = std::min(h, hi);
        out.push_back(h);
    }
    return out;
}

// The profile's height at z: interpolated between the points around it, the
// first point's height below the first point and the last one's beyond the last.
double profile_height_at(const LayerHeightProfileValues &p, double z, double base)
{
    if (p.size() < 2)
        return base;
    if (z >= p[p.size() - 2])
        return p.back();
    size_t j = 0;
    while (j < p.size() && p[j] <= z)
        j += 2;
    if (j == 0)
        return p[1];
    const double z0 = p[j - 2], z1 = p[j];
    const double t = z1 > z0 ? (z - z0) / (z1 - z0) : 0.;
    return p[j - 1] + t * (p[j + 1] - p[j - 1]);
}

double clamp_height(double h, double min_h, double max_h)
{
    if (h < min_h)
        h = min_h;
    if (h > max_h)
        h = max_h;
    return h;
}

// Texture cells per thinnest layer of the object's height.
constexpr double cells_per_min_layer = 16.;
// Layer shading: cos(0.7 * pi * distance from the layer's middle / its height).
constexpr double layer_shading = 0.7;

struct Rgb
{
    double r, g, b;
};

// clang-format off
constexpr Rgb layer_palette[8] = {
    { 26, 152, 80 }, { 102, 189, 99 }, { 166, 217, 106 }, { 217, 241, 235 },
    { 254, 230, 235 }, { 253, 174, 97 }, { 244, 109, 67 }, { 215, 48, 39 },
};
// clang-format on

unsigned char texel_channel(double v) { return (unsigned char)std::clamp(std::floor(v + 0.5), 0., 255.); }

// One level of the texture: `cells` cells over the height, `cols` texels a row starting at `base`.
void paint_level(const ObjectSlicingParams &params, const ObjectLayerList &layers, unsigned char *base, int cols,
                 int cells, double object_height, bool shaded)
{
    if (cells < 2 || cols < 2)
        return;
    const double L = params.layer_height;
    double scale = 2. * std::max(L - params.min_layer_height, params.max_layer_height - L);
    if (scale == 0.)
        scale = L;
    const double cell_scale = double(cells - 1) / object_height;
    auto clamp_cell = [cells](double c) { return std::clamp(c, 0., double(cells - 1)); };
    for (size_t i = 0; i + 1 < layers.size(); i += 2) {
        const double bottom = layers[i], top = layers[i + 1];
        const double mid = 0.5 * (bottom + top), h = top - bottom;
        const int c0 = int(clamp_cell(std::ceil(bottom * cell_scale)));
        const int c1 = int(clamp_cell(std::floor(std::min(top, object_height) * cell_scale)));
        const double x = (h - L + 0.5 * scale) * 7. / scale;
        const int i1 = int(std::clamp(std::floor(x), 0., 7.));
        const int i2 = std::min(i1 + 1, 7);
        const double f = x - double(i1);
        const Rgb &a = layer_palette[i1];
        const Rgb &b = layer_palette[i2];
        const Rgb colour{a.r * (1. - f) + b.r * f, a.g * (1. - f) + b.g * f, a.b * (1. - f) + b.b * f};
        for (int c = c0; c <= c1; ++c) {
            const double shade =
                shaded && h > 0. ? std::cos(layer_shading * PI * (mid - double(c) / cell_scale) / h) : 1.;
            const unsigned char rgba[4] = {texel_channel(colour.r * shade), texel_channel(colour.g * shade),
                                           texel_channel(colour.b * shade), 255};
            const int row = c / (cols - 1), col = c % (cols - 1);
            unsigned char *texel = base + 4 * (size_t(row) * size_t(cols) + size_t(col));
            std::copy(rgba, rgba + 4, texel);
            if (col == 0 && row > 0)
                std::copy(rgba, rgba + 4, texel - 4);
        }
    }
}

} // namespace

void AdaptiveLayerHeights::load_object(const ModelObject &object)
{
    indexed_triangle_set mesh = object.raw_indexed_triangle_set();
    if (!object.instances.empty()) {
        const Affine3d &t = object.instances.front()->transformation;
        its_transform(mesh, t, t.linear().determinant() < 0.);
    }
    this->load_mesh(mesh);
}

void AdaptiveLayerHeights::load_mesh(const indexed_triangle_set &mesh)
{
    m_facets.clear();
    m_facets.reserve(mesh.indices.size());
    const size_t nv = mesh.vertices.size();
    for (const Vector3i &tri : mesh.indices) {
        if (size_t(tri[0]) >= nv || size_t(tri[1]) >= nv || size_t(tri[2]) >= nv || tri.minCoeff() < 0)
            continue; // a broken index names no facet
        const Vector3f &a = mesh.vertices[size_t(tri[0])];
        const Vector3f &b = mesh.vertices[size_t(tri[1])];
        const Vector3f &c = mesh.vertices[size_t(tri[2])];
        Vector3f n = (b - a).cross(c - b);
        if (n.squaredNorm() > 0.f)
            n /= n.norm();
        FacetSpan f;
        f.z_min = std::min({a.z(), b.z(), c.z()});
        f.z_max = std::max({a.z(), b.z(), c.z()});
        f.normal_z = std::abs(n.z());
        f.normal_xy = std::sqrt(n.x() * n.x() + n.y() * n.y());
        m_facets.push_back(f);
    }
    std::sort(m_facets.begin(), m_facets.end(), [](const FacetSpan &l, const FacetSpan &r) {
        return l.z_min < r.z_min || (l.z_min == r.z_min && l.z_max < r.z_max);
    });
}

float AdaptiveLayerHeights::slope_layer_height(const FacetSpan &facet, float max_deviation)
{
    float h = FLT_MAX;
    if (facet.normal_z > vertical_normal_z)
        h = float(std::sqrt(double(facet.normal_xy) / double(facet.normal_z)) *
                  (double(max_deviation) * slope_height_factor));
    return std::min(h, max_deviation / wall_deviation_share);
}

float AdaptiveLayerHeights::next_height(float z, float quality, size_t &current) const
{
    const float min_h = float(m_params.min_layer_height);
    const float max_h = float(m_params.max_layer_height);
    const float base = float(m_params.layer_height);
    const float d = quality < 0.5f ? (1.f - 2.f * quality) * min_h + 2.f * quality * base
                                   : (1.f - 2.f * (1.f - quality)) * max_h + 2.f * (1.f - quality) * base;
    float h = max_h;
    const float z_eps = z + facet_z_epsilon;
    size_t i = current;
    bool first_cut = true;
    for (; i < m_facets.size() && m_facets[i].z_min < z; ++i) {
        const FacetSpan &f = m_facets[i];
        if (z < f.z_max) {
            if (first_cut) {
                current = i;
                first_cut = false;
            }
            if (z_eps <= f.z_max)
                h = std::min(h, slope_layer_height(f, d));
        }
    }
    float r = std::max(min_h, h);
    if (r == min_h)
        return r;
    // Facets starting above: a steep one ends the layer where it begins.
    for (; i < m_facets.size(); ++i) {
        const FacetSpan &f = m_facets[i];
        const float m = f.z_min;
        if (m >= r + z)
            break;
        if (z_eps <= f.z_max) {
            const float u = std::min(slope_layer_height(f, d), d / wall_deviation_share);
            const float gap = m - z;
            if (u < gap)
                r = gap;
            else if (u < r)
                r = u;
        }
    }
    return std::max(min_h, r);
}

LayerHeightProfileValues adaptive_layer_profile(const ObjectSlicingParams &params, const AdaptiveLayerHeights &model,
                                                const LayerConfigRanges &ranges, float quality)
{
    const double first = params.object_first_layer_height;
    LayerHeightProfileValues profile{0., first};
    if (params.object_first_layer_fixed()) {
        profile.push_back(first);
        profile.push_back(first);
    }
    const double hc = params.object_height();
    double print_z = first;
    size_t cursor = 0;
    while (hc > print_z + slicing_z_epsilon_mm) {
        float h = std::min(float(params.max_layer_height), model.next_height(float(print_z), quality, cursor));
        const float last = float(profile.back());
        const float step = float(adaptive_height_step_mm);
        if (h > last + step)
            h = last + step;
        else if (h < last - step)
            h = last - step;
        // Layer ranges win, even over the step limit.
        for (const auto &range : ranges)
            if (range.first.first <= print_z && print_z <= range.first.second) {
                const ConfigOption *opt = range.second.option("layer_height");
                if (opt != nullptr && std::isfinite(opt->getFloat()) && opt->getFloat() > 0.)
                    h = float(opt->getFloat());
                break;
            }
        profile.push_back(print_z);
        profile.push_back(double(h));
        print_z += double(h);
    }
    const double gap = hc - profile[profile.size() - 2];
    if (gap > 0.) {
        double h = gap;
        if (h < params.min_layer_height)
            h = params.min_layer_height;
        if (h > params.max_layer_height)
            h = params.max_layer_height;
        profile.push_back(hc);
        profile.push_back(h);
    }
    return profile;
}

LayerHeightProfileValues adaptive_layer_profile(const ObjectSlicingParams &params, const ModelObject &object,
                                                float quality)
{
    AdaptiveLayerHeights model(params);
    model.load_object(object);
    return adaptive_layer_profile(params, model, object.layer_config_ranges, quality);
}

LayerHeightProfileValues smooth_layer_profile(const ObjectSlicingParams &params,
                                              const LayerHeightProfileValues &profile,
                                              const HeightProfileSmoothingParams &smoothing)
{
    LayerHeightProfileValues out = profile;
    for (int pass = 0; pass < smoothing_passes; ++pass)
        out = gaussian_pass(params, out, smoothing);
    return out;
}

int render_layer_height_texture(const ObjectSlicingParams &params, const ObjectLayerList &layers,
                                std::vector<unsigned char> &texture, int rows, int cols, bool second_level)
{
    const size_t first_bytes = 4 * size_t(std::max(rows, 0)) * size_t(std::max(cols, 0));
    const size_t needed = first_bytes + (second_level ? 4 * size_t(std::max(rows, 0)) * size_t(cols / 2) : 0);
    if (texture.size() < needed)
        throw InvalidArgument("Layer height texture: " + std::to_string(texture.size()) + " bytes for " +
                              std::to_string(needed) + " bytes of texels");
    const double height = params.object_height();
    if (!(height > 0.) || !(params.min_layer_height > 0.) || rows < 1 || cols < 2)
        return 0;
    const double wanted = std::ceil(cells_per_min_layer * height / params.min_layer_height);
    const int cells = int(std::min(wanted, double(rows) * double(cols - 1)));
    paint_level(params, layers, texture.data(), cols, cells, height, true);
    if (second_level)
        paint_level(params, layers, texture.data() + first_bytes, cols / 2, cells / 2, height, false);
    return cells;
}

void edit_layer_profile_band(const LayerConfigRanges &ranges, const ObjectSlicingParams &params,
                             LayerHeightProfileValues &profile, double z, double delta, double band_width,
                             LayerEditAction action)
{
    constexpr double eps = slicing_z_epsilon_mm;
    // Only the tail point's gap to the top is compared this finely.
    constexpr double tail_eps = 0.5 * slicing_z_epsilon_mm;
    const double base = params.layer_height;
    const double min_h = params.min_layer_height, max_h = params.max_layer_height;
    const double z_low = params.object_first_layer_fixed() ? params.object_first_layer_height : 0.;
    const double z_high = params.object_height_uncompensated();
    if (z < z_low || z > z_high)
        return;
    const double h = profile_height_at(profile, z, base);
    for (const auto &range : ranges)
        if (z >= range.first.first - h && z <= range.first.second + h)
            return;

    double d = delta;
    if (action == LayerEditAction::Increase || action == LayerEditAction::Decrease) {
        if (action == LayerEditAction::Decrease)
            d = -d;
        if (d > 0.) {
            if (h >= max_h - eps)
                return;
            d = std::min(d, max_h - h);
        } else {
            if (h <= min_h + eps)
                return;
            d = std::max(d, min_h - h);
        }
    } else {
        d = std::min(std::abs(base - h), std::abs(d));
        if (d < eps)
            return;
    }

    const double half = 0.5 * band_width;
    const double lo = std::max(z - half, z_low);
    const double hi = z + half;
    LayerHeightProfileValues out;
    for (size_t i = 0; i + 1 < profile.size() && profile[i] < lo; i += 2) {
        out.push_back(profile[i]);
        out.push_back(profile[i + 1]);
    }
    const size_t band_first = out.size() / 2;
    double zz = lo;
    bool reached_top = false;
    while (zz < hi) {
        double hh = profile_height_at(profile, zz, base);
        const double weight = std::abs(zz - z) < half ? 0.5 + 0.5 * std::cos(2. * PI * (zz - z) / band_width) : 0.;
        if (action == LayerEditAction::Increase || action == LayerEditAction::Decrease) {
            hh += weight * d;
        } else if (action == LayerEditAction::Reduce) {
            const double s = weight * d;
            const double e = hh - base;
            if (std::abs(e) > s)
                hh += e > 0. ? -s : s;
            else
                hh = base;
        }
        hh = clamp_height(hh, min_h, max_h);
        if (zz == z_high) {
            if (!out.empty() && out[out.size() - 2] + eps > zz) {
                out.pop_back();
                out.pop_back();
            }
            out.push_back(zz);
            out.push_back(hh);
            reached_top = true;
            break;
        }
        if (out.empty() || zz > out[out.size() - 2] + eps) {
            out.push_back(zz);
            out.push_back(hh);
        }
        zz = std::min(zz + layer_edit_sample_step_mm, z_high);
    }
    const size_t band_end = out.size() / 2;
    if (!reached_top) {
        bool appended = false;
        for (size_t i = 0; i + 1 < profile.size(); i += 2)
            if (profile[i] >= zz) {
                out.push_back(profile[i]);
                out.push_back(profile[i + 1]);
                appended = true;
            }
        if (!appended && profile.size() >= 2 && (out.empty() || z_high > out[out.size() - 2] + tail_eps)) {
            out.push_back(profile[profile.size() - 2]);
            out.push_back(profile.back());
        }
    }
    profile = std::move(out);

    if (action == LayerEditAction::Smooth) {
        const size_t points = profile.size() / 2;
        // The profile's very last point stays; a point needs both neighbours.
        const size_t last = std::min(band_end, points - 1);
        for (int pass = 0; pass < smoothing_passes; ++pass) {
            const LayerHeightProfileValues snapshot = profile;
            for (size_t l = std::max<size_t>(band_first, 1); l < last; ++l) {
                const double zl = snapshot[2 * l];
                const double t = std::abs(zl - z) < half ? 0.25 + 0.25 * std::cos(2. * PI * (zl - z) / band_width) : 0.;
                profile[2 * l + 1] =
                    (1. - t) * snapshot[2 * l + 1] + 0.5 * t * (snapshot[2 * l - 1] + snapshot[2 * l + 3]);
            }
        }
    }
}

} // namespace Lamvex
