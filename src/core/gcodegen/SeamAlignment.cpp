#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "core/gcodegen/SeamPlacer.hpp"

namespace Lamvex::seam_detail {

namespace {

constexpr float search_radius_per_flow_width = 4.f;
constexpr float central_enforcer_reach = 3.f; // in search radii
constexpr size_t alternative_string_spacing = 20;
constexpr size_t shortest_string = 6;
constexpr float weight_offset = 0.1f;
constexpr float enforcer_weight_bonus = 3.f;
constexpr float bend_length_share = -0.8f;
constexpr float back_length_factor = 0.3f;
constexpr float segments_per_mm = 0.25f; // one curve segment per 4 mm of string
constexpr float corner_blend_reference = 0.9599311f;
constexpr float enforcer_blend_floor = 0.4f;

using SeamRef = std::pair<size_t, size_t>; // (layer index, candidate index)

const SeamCandidate &candidate(const ObjectSeamData &data, const SeamRef &ref)
{
    return data.layers[ref.first].candidates[ref.second];
}

float bspline_kernel(float s)
{
    if (s <= 1.f)
        return 2.f / 3.f - s * s + s * s * s / 2.f;
    if (s < 2.f)
        return (2.f - s) * (2.f - s) * (2.f - s) / 6.f;
    return 0.f;
}

std::optional<SeamRef> find_seam_in_layer(const ObjectSeamData &data, const Vector3f &projected, size_t layer_idx,
                                          float radius, const SeamComparator &comparator)
{
    const LayerSeamData &layer = data.layers[layer_idx];
    if (!layer.candidate_tree)
        return std::nullopt;
    const std::vector<size_t> near = layer.candidate_tree->points_within(projected, radius);
    if (near.empty())
        return std::nullopt;
    const Vector2f xy(projected.x(), projected.y());
    size_t best = near.front(), nearest = near.front();
    for (size_t i : near) {
        const SeamCandidate &c = layer.candidates[i];
        if (c.loop->finalized)
            continue;
        if (comparator.is_better(c, layer.candidates[best], xy) || layer.candidates[best].loop->finalized)
            best = i;
        if ((c.position - projected).squaredNorm() < (layer.candidates[nearest].position - projected).squaredNorm() ||
            layer.candidates[nearest].loop->finalized)
            nearest = i;
    }
    const SeamCandidate &near_c = layer.candidates[nearest];
    if (near_c.loop->finalized)
        return std::nullopt;
    const size_t seam_idx = near_c.loop->seam_index;
    const SeamCandidate &seam = layer.candidates[seam_idx];
    const float reach = central_enforcer_reach * radius;
    if (seam.central_enforcer && (seam.position - projected).squaredNorm() < reach * reach)
        return SeamRef(layer_idx, seam_idx);
    if (comparator.is_not_much_worse(near_c, seam))
        return SeamRef(layer_idx, nearest);
    if (comparator.is_not_much_worse(layer.candidates[best], seam))
        return SeamRef(layer_idx, best);
    return std::nullopt;
}

std::vector<SeamRef> trace_seam_string(const SeamObjectInput &object, const ObjectSeamData &data, const SeamRef &start,
                                       const SeamComparator &comparator)
{
    std::vector<SeamRef> string{start};
    const float radius = search_radius_per_flow_width * candidate(data, start).loop->flow_width;
    SeamRef prev = start;
    for (size_t l = start.first + 1; l < data.layers.size(); ++l) {
        const Vector3f &p = candidate(data, prev).position;
        const auto found =
            find_seam_in_layer(data, Vector3f(p.x(), p.y(), float(object.layers[l]->slice_z)), l, radius, comparator);
        if (!found)
            break;
        string.push_back(*found);
        prev = *found;
    }
    prev = start;
    for (size_t l = start.first; l-- > 0;) {
        const Vector3f &p = candidate(data, prev).position;
        const auto found =
            find_seam_in_layer(data, Vector3f(p.x(), p.y(), float(object.layers[l]->slice_z)), l, radius, comparator);
        if (!found)
            break;
        string.push_back(*found);
        prev = *found;
    }
    return string;
}

void fit_string(const SeamObjectInput &, ObjectSeamData &data, std::vector<SeamRef> string,
                const SeamComparator &comparator)
{
    std::sort(string.begin(), string.end(), [](const SeamRef &a, const SeamRef &b) { return a.first < b.first; });
    std::vector<Vector2f> observations;
    std::vector<float> heights, weights;
    float weighted_length = 0.f;
    for (size_t i = 0; i < string.size(); ++i) {
        const SeamCandidate &c = candidate(data, string[i]);
        observations.emplace_back(c.position.x(), c.position.y());
        heights.push_back(c.position.z());
        float bend = 0.f;
        if (i > 0 && i + 1 < string.size()) {
            Vector3f u = c.position - candidate(data, string[i - 1]).position;
            Vector3f v = candidate(data, string[i + 1]).position - c.position;
            if (u.norm() > 0)
                u /= u.norm();
            if (v.norm() > 0)
                v /= v.norm();
            bend = std::abs(std::acos(std::clamp(u.dot(v), -1.f, 1.f)));
        }
        const bool enforced = c.type == SeamPointType::Enforced;
        float weight = 1.f / (seam_angle_penalty(c.local_ccw_angle) + weight_offset);
        if (enforced)
            weight += enforcer_weight_bonus;
        weights.push_back(weight);
        const float share = enforced ? 1.f : (bend > 2.f * std::abs(c.local_ccw_angle) ? bend_length_share : 1.f);
        if (i > 0)
            weighted_length += (c.position - candidate(data, string[i - 1]).position).norm() * share;
    }
    if (comparator.mode == spRear)
        weighted_length *= back_length_factor;
    const size_t segments = std::max<size_t>(1, size_t(std::floor(std::max(0.f, weighted_length) * segments_per_mm)));
    const FittedCurve curve = fit_bspline_curve(observations, heights, weights, segments, 0);
    for (const SeamRef &ref : string) {
        SeamCandidate &c = data.layers[ref.first].candidates[ref.second];
        float t = std::min(1.f, std::pow(std::abs(c.local_ccw_angle) / corner_blend_reference, 3.f));
        if (c.type == SeamPointType::Enforced)
            t = std::max(t, enforcer_blend_floor);
        const Vector2f fitted = curve.evaluate(c.position.z());
        SeamLoop &loop = *c.loop;
        loop.seam_index = ref.second;
        loop.final_seam_position =
            Vector3f(t * c.position.x() + (1.f - t) * fitted.x(), t * c.position.y() + (1.f - t) * fitted.y(),
                     t * c.position.z() + (1.f - t) * c.position.z());
        loop.finalized = true;
    }
}

} // namespace

Vector2f FittedCurve::evaluate(float z) const
{
    const float m_f = std::floor((z - start) / segment_length);
    const auto P = long(coefficients.cols());
    if (!std::isfinite(m_f) || std::abs(m_f) > float(std::numeric_limits<int>::max() / 2))
        return Vector2f::Zero();
    const long m = long(m_f);
    Vector2f out = Vector2f::Zero();
    for (long k = m - 1; k <= m + 2; ++k) {
        const float s = std::abs((start + float(k) * segment_length - z) / segment_length);
        const long col = std::clamp(k + long(end_freedom), 0L, P - 1);
        out += bspline_kernel(s) * Vector2f(coefficients(0, col), coefficients(1, col));
    }
    return out;
}

FittedCurve fit_bspline_curve(const std::vector<Vector2f> &observations, const std::vector<float> &heights,
                              const std::vector<float> &weights, size_t segments, size_t end_freedom)
{
    FittedCurve curve;
    const size_t n = observations.size();
    const size_t P = segments + 1 + 2 * end_freedom;
    curve.end_freedom = end_freedom;
    curve.start = n > 0 ? heights.front() : 0.f;
    const float span = n > 0 ? heights.back() - heights.front() : 0.f;
    curve.segment_length = span > 0.f ? span / float(segments) : 1.f;
    Eigen::MatrixXf T = Eigen::MatrixXf::Zero(Eigen::Index(n), Eigen::Index(P));
    Eigen::MatrixXf D(Eigen::Index(n), 2);
    for (size_t i = 0; i < n; ++i) {
        const float sw = std::sqrt(weights[i]);
        D(Eigen::Index(i), 0) = observations[i].x() * sw;
        D(Eigen::Index(i), 1) = observations[i].y() * sw;
        const long m = long(std::floor((heights[i] - curve.start) / curve.segment_length));
        for (long k = m - 1; k <= m + 2; ++k) {
            const long col = std::clamp(k + long(end_freedom), 0L, long(P) - 1);
            const float s =
                std::abs((curve.start + float(k) * curve.segment_length - heights[i]) / curve.segment_length);
            T(Eigen::Index(i), Eigen::Index(col)) += bspline_kernel(s) * sw;
        }
    }
    const Eigen::MatrixXf X = T.fullPivHouseholderQr().solve(D);
    curve.coefficients = X.transpose();
    return curve;
}

void align_seam_points(const SeamObjectInput &object, ObjectSeamData &data, const SeamComparator &comparator)
{
    std::vector<SeamRef> refs;
    for (size_t l = 0; l < data.layers.size(); ++l)
        for (const SeamLoop &loop : data.layers[l].loops)
            refs.emplace_back(l, loop.seam_index);
    std::stable_sort(refs.begin(), refs.end(), [&](const SeamRef &a, const SeamRef &b) {
        return comparator.is_better(candidate(data, a), candidate(data, b), Vector2f::Zero());
    });
    for (size_t r = 0; r < refs.size(); ++r) {
        const SeamRef &ref = refs[r];
        const SeamLoop *own_loop = candidate(data, ref).loop;
        // A reference is looked at again until its own loop is fitted or its
        // string stays short; every fit finalizes at least six loops that
        // were open, so this ends.
        while (!own_loop->finalized) {
            std::vector<SeamRef> string = trace_seam_string(object, data, ref, comparator);
            const size_t step = string.size() / alternative_string_spacing + 1;
            for (size_t k = 0; k < string.size(); k += step) {
                const SeamRef alt_start(string[k].first, candidate(data, string[k]).loop->seam_index);
                std::vector<SeamRef> alternative = trace_seam_string(object, data, alt_start, comparator);
                if (alternative.size() > string.size())
                    string = std::move(alternative);
            }
            if (string.size() < shortest_string)
                break;
            fit_string(object, data, std::move(string), comparator);
        }
    }
}

} // namespace Lamvex::seam_detail
