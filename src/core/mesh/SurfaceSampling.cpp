#include "core/mesh/SurfaceSampling.hpp"

#include "core/utils/Exception.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace Lamvex {

namespace {

// Seed of the sample draws: fixed, so that every run gives the same samples.
constexpr uint64_t sampling_seed = 27644437;
// A double in [0, 1) from the top 53 bits of a 64-bit draw.
constexpr int unit_draw_shift = 11;
constexpr double unit_draw_scale = 1. / double(uint64_t(1) << 53);

struct CumulativeArea
{
    double key; // running area sum up to and including the face
    size_t face;
};

} // namespace

SurfaceSamples sample_surface_uniformly(size_t sample_count, const indexed_triangle_set &its)
{
    if (!its.indices_valid())
        throw InvalidArgument("Sampling a surface failed: a face refers to a missing vertex (" +
                              std::to_string(its.vertices.size()) + " vertices)");
    const size_t num_faces = its.indices.size();
    auto corner = [&its](size_t face, int i) -> const Vector3f & { return its.vertices[size_t(its.indices[face][i])]; };

    std::vector<double> areas(num_faces, 0.);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, num_faces, 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t f = range.begin(); f < range.end(); ++f) {
            const Vector3f &a = corner(f, 0);
            areas[f] = 0.5 * double((corner(f, 1) - a).cross(corner(f, 2) - a).norm());
        }
    });

    // Keys strictly increase, so the first key above a draw names its face. A face
    // that does not raise the sum (no area, or too little to show in single
    // precision) gets no key and is never chosen.
    std::vector<CumulativeArea> cumulative;
    float running = 0.f;
    for (size_t f = 0; f < num_faces; ++f) {
        if (!std::isfinite(areas[f]))
            continue;
        const float next = float(double(running) + areas[f]);
        if (next > running) {
            running = next;
            cumulative.push_back({double(running), f});
        }
    }

    SurfaceSamples out;
    out.total_area = running;
    if (cumulative.empty() || sample_count == 0)
        return out;

    std::vector<std::array<double, 3>> draws(sample_count);
    std::mt19937_64 rng(sampling_seed);
    for (std::array<double, 3> &r : draws)
        for (double &value : r)
            value = double(rng() >> unit_draw_shift) * unit_draw_scale;

    out.positions.resize(sample_count);
    out.normals.resize(sample_count);
    out.triangle_indices.resize(sample_count);
    const double total = double(out.total_area);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, sample_count, 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t k = range.begin(); k < range.end(); ++k) {
            const std::array<double, 3> &r = draws[k];
            const double at = total * r[0];
            auto it = std::upper_bound(cumulative.begin(), cumulative.end(), at,
                                       [](double v, const CumulativeArea &c) { return v < c.key; });
            // total * r0 may round up to the total itself: that draw belongs to the last face.
            if (it == cumulative.end())
                --it;
            const size_t face = it->face;
            const Vector3f &a = corner(face, 0);
            const Vector3f &b = corner(face, 1);
            const Vector3f &c = corner(face, 2);
            const float s = float(std::sqrt(r[1]));
            const float r2 = float(r[2]);
            out.positions[k] = (1.f - s) * a + s * (1.f - r2) * b + s * r2 * c;
            Vector3f normal = (b - a).cross(c - b);
            const float length = normal.norm();
            if (length > 0.f)
                normal /= length;
            out.normals[k] = normal;
            out.triangle_indices[k] = face;
        }
    });
    return out;
}

} // namespace Lamvex
