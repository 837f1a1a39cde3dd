#include "core/slicing/LayerHeightEditing.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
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

} // namespace Lamvex
