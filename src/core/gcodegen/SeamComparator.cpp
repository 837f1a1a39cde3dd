#include <cmath>
#include <vector>

#include "core/gcodegen/SeamPlacer.hpp"

namespace Lamvex {

namespace {

constexpr float angle_falloff = 3.f;
constexpr float distance_falloff_per_mm2 = 0.005f;
constexpr float hidden_embedding_mm = -0.5f;
constexpr float overhang_tolerance_share = 0.1f; // of the flow width
constexpr float back_tolerance_mm = 1.5f;
constexpr float penalty_tolerance = 0.3f;
constexpr float angle_importance_nearest = 1.0f;
constexpr float angle_importance_other = 0.6f;

bool aligned_mode(SeamPosition mode) { return mode == spAligned || mode == spAlignedBack; }

} // namespace

float seam_gauss(float value, float mean, float peak, float falloff)
{
    const float e = std::exp(1.f);
    const float d = value - mean;
    return peak * (std::exp(1.f / (falloff * d * d + 1.f)) - 1.f) / (e - 1.f);
}

float seam_angle_penalty(float angle)
{
    return seam_gauss(angle, 0.f, 1.f, angle_falloff) + 1.f / (2.f + std::exp(-angle));
}

SeamComparator SeamComparator::for_mode(SeamPosition mode)
{
    return SeamComparator(mode, mode == spNearest ? angle_importance_nearest : angle_importance_other);
}

float SeamComparator::penalty(const SeamCandidate &c, const Vector2f *preferred) const
{
    float distance_term = 0.f;
    if (preferred != nullptr && mode == spNearest) {
        const float d = (Vector2f(c.position.x(), c.position.y()) - *preferred).norm();
        distance_term = 1.f - seam_gauss(d, 0.f, 1.f, distance_falloff_per_mm2);
    }
    return seam_angle_penalty(c.local_ccw_angle) * angle_importance + c.overhang + c.visibility + distance_term;
}

bool SeamComparator::is_better(const SeamCandidate &a, const SeamCandidate &b, const Vector2f &preferred) const
{
    if (aligned_mode(mode) && a.central_enforcer != b.central_enforcer)
        return a.central_enforcer;
    if (a.type != b.type)
        return int(a.type) > int(b.type);
    if (a.overhang > 0.f || b.overhang > 0.f)
        return a.overhang < b.overhang;
    if (a.embedded_distance < hidden_embedding_mm && b.embedded_distance > hidden_embedding_mm)
        return true;
    if (b.embedded_distance < hidden_embedding_mm && a.embedded_distance > hidden_embedding_mm)
        return false;
    if (mode == spRear && a.position.y() != b.position.y())
        return a.position.y() > b.position.y();
    return this->penalty(a, &preferred) < this->penalty(b, &preferred);
}

bool SeamComparator::is_not_much_worse(const SeamCandidate &a, const SeamCandidate &b) const
{
    if (aligned_mode(mode) && a.central_enforcer != b.central_enforcer)
        return a.central_enforcer;
    if (a.type == SeamPointType::Enforced)
        return true;
    if (a.type == SeamPointType::Blocked)
        return false;
    if (a.type != b.type)
        return int(a.type) > int(b.type);
    if ((a.overhang > 0.f || b.overhang > 0.f) &&
        std::abs(a.overhang - b.overhang) > overhang_tolerance_share * a.loop->flow_width)
        return a.overhang < b.overhang;
    if (a.embedded_distance < hidden_embedding_mm && b.embedded_distance > hidden_embedding_mm)
        return true;
    if (b.embedded_distance < hidden_embedding_mm && a.embedded_distance > hidden_embedding_mm)
        return false;
    if (mode == spRandom)
        return true;
    if (mode == spRear)
        return a.position.y() + back_tolerance_mm > b.position.y();
    const float pa = this->penalty(a, nullptr);
    const float pb = this->penalty(b, nullptr);
    return pa <= pb || pa - pb < penalty_tolerance;
}

void pick_best_seam(std::vector<SeamCandidate> &candidates, size_t start, const SeamComparator &comparator)
{
    SeamLoop &loop = *candidates[start].loop;
    size_t best = start;
    for (size_t i = start; i < loop.end_index; ++i)
        if (comparator.is_better(candidates[i], candidates[best], Vector2f::Zero()))
            best = i;
    loop.seam_index = best;
}

size_t pick_nearest_seam(const std::vector<SeamCandidate> &candidates, size_t start, const Vector2f &preferred)
{
    const SeamComparator nearest(spNearest, angle_importance_nearest);
    const SeamLoop &loop = *candidates[start].loop;
    size_t best = start;
    for (size_t i = start; i < loop.end_index; ++i)
        if (nearest.is_better(candidates[i], candidates[best], preferred))
            best = i;
    return best;
}

void pick_random_seam(std::vector<SeamCandidate> &candidates, size_t start)
{
    const SeamComparator comparator(spRandom, angle_importance_other);
    SeamLoop &loop = *candidates[start].loop;
    // A fraction drawn from the loop's first position: the same loop always
    // gets the same seam.
    const Vector3f &p = candidates[start].position;
    const float s = std::sin(p.y() * 78.233f + p.z() * 133.3333f + p.x() * 12.9898f);
    const float h = std::abs(s * 43758.547f);
    const float r = h - std::trunc(h);

    struct Viable
    {
        size_t index;
        Vector3f edge;
        float length;
    };
    std::vector<Viable> viable;
    auto entry = [&](size_t i) {
        const size_t next = i + 1 == loop.end_index ? loop.start_index : i + 1;
        const Vector3f edge = candidates[next].position - candidates[i].position;
        return Viable{i, edge, edge.norm()};
    };
    size_t example = start;
    for (size_t i = start; i < loop.end_index; ++i) {
        if (comparator.is_similar(candidates[i], candidates[example])) {
            viable.push_back(entry(i));
        } else if (comparator.is_not_much_worse(candidates[example], candidates[i])) {
            continue;
        } else {
            example = i;
            viable.clear();
            viable.push_back(entry(i));
        }
    }
    if (viable.empty())
        viable.push_back(entry(start));
    float total = 0.f;
    for (const Viable &v : viable)
        total += v.length;
    float remaining = total * r;
    size_t k = 0;
    while (k + 1 < viable.size() && remaining - viable[k].length > 0.f) {
        remaining -= viable[k].length;
        ++k;
    }
    const Viable &chosen = viable[k];
    const Vector3f dir = chosen.length > 0.f ? Vector3f(chosen.edge / chosen.length) : chosen.edge;
    loop.seam_index = chosen.index;
    loop.final_seam_position = candidates[chosen.index].position + dir * remaining;
    loop.finalized = true;
}

} // namespace Lamvex
