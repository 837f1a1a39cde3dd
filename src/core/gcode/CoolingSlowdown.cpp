// Slow-down planner of layer cooling: levels the feed rates of the fastest extrusion paths
// until every tool's layer takes its minimum time.

#include "core/gcode/CoolingBuffer.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Lamvex {

namespace {

// A layer is slowed to its target times this factor, so that rounding never leaves it just short.
constexpr float target_factor = 1.001f;
// Speeds closer than this (mm/s) are one level.
constexpr double level_tolerance_mm_s = 0.0001;
// Iterations of the common-speed solver and its tolerance (mm/s).
constexpr int solver_iterations = 20;
constexpr double solver_tolerance_mm_s = 0.0001;

bool is_stretchable(const LayerLine &l) { return l.has(lk_stretchable) && l.seconds_limit > l.seconds; }

float sum_seconds(const ExtruderSlowdown &g)
{
    float s = 0.f;
    for (const LayerLine &l : g.records)
        s += l.seconds;
    return s;
}

void update_total(ExtruderSlowdown &g) { g.total_seconds = sum_seconds(g); }

template<class F> void for_leading_stretchable(const std::vector<ExtruderSlowdown *> &groups, size_t first, F f)
{
    for (size_t k = first; k < groups.size(); ++k) {
        ExtruderSlowdown &g = *groups[k];
        for (size_t i = 0; i < g.stretchable_count && i < g.records.size(); ++i)
            f(g.records[i]);
    }
}

// Slows the leading stretchable records of groups `first`.. that are faster than `v` to `v`.
void slow_to(const std::vector<ExtruderSlowdown *> &groups, size_t first, float v)
{
    for_leading_stretchable(groups, first, [v](LayerLine &l) {
        if (l.speed_mm_s > v) {
            l.seconds = std::max(l.speed_mm_s / v, 1.f) * l.seconds;
            l.speed_mm_s = v;
            l.was_slowed = true;
        }
    });
    for (size_t k = first; k < groups.size(); ++k)
        update_total(*groups[k]);
}

} // namespace

float speed_for_extra_time(const std::vector<ExtruderSlowdown *> &groups, float floor_speed, float extra_seconds,
                           int iterations)
{
    float a = floor_speed;
    float v = a;
    for (int it = 0; it < iterations; ++it) {
        double path = 0.;
        double time = extra_seconds;
        for_leading_stretchable(groups, 0, [&](LayerLine &l) {
            if (l.speed_mm_s > a) {
                path += double(l.speed_mm_s) * double(l.seconds);
                time += l.seconds;
            }
        });
        // No time to spread over: the floor stands.
        if (!(time > 0.))
            return a;
        v = float(path / time);
        if (double(a) + solver_tolerance_mm_s > double(v))
            return v;
        bool below = false;
        for_leading_stretchable(groups, 0, [&](LayerLine &l) { below |= a < l.speed_mm_s && l.speed_mm_s < v; });
        if (!below)
            return v;
        a = v;
    }
    return v;
}

void level_feedrates(const std::vector<ExtruderSlowdown *> &groups, float extra_seconds)
{
    float top = 0.f;
    size_t stretchable_total = 0;
    for (ExtruderSlowdown *g : groups) {
        g->level_first = g->level_last = 0;
        g->stretchable_count = std::min(g->stretchable_count, g->records.size());
        stretchable_total += g->stretchable_count;
        if (g->stretchable_count > 0)
            top = std::max(top, g->records.front().speed_mm_s);
    }
    std::vector<ExtruderSlowdown *> ordered(groups);
    std::stable_sort(ordered.begin(), ordered.end(), [](const ExtruderSlowdown *a, const ExtruderSlowdown *b) {
        return a->floor_speed > b->floor_speed;
    });

    float extra = extra_seconds;
    // Each level takes at least one record; the bound only guards against speeds too large for the tolerance.
    for (size_t level = 0; level <= stretchable_total; ++level) {
        for (ExtruderSlowdown *g : groups) {
            g->level_last = g->level_first;
            while (g->level_last<g->stretchable_count &&double(g->records[g->level_last].speed_mm_s)> double(top) -
                   level_tolerance_mm_s)
                ++g->level_last;
        }
        float next = 0.f;
        for (ExtruderSlowdown *g : groups)
            if (g->level_last < g->stretchable_count)
                next = std::max(next, g->records[g->level_last].speed_mm_s);

        for (size_t k = 0; k < ordered.size();) {
            const float floor = ordered[k]->floor_speed;
            if (floor == 0.f) {
                float total = 0.f;
                for_leading_stretchable(ordered, k, [&](LayerLine &l) { total += l.seconds; });
                // Paths that take no time cannot be stretched by a ratio: they stay as they are.
                if (total > 0.f) {
                    const float r = (total + extra) / total;
                    for_leading_stretchable(ordered, k, [r](LayerLine &l) {
                        if (l.seconds > 0.f) {
                            l.seconds = std::min(r * l.seconds, l.seconds_limit);
                            l.speed_mm_s = l.path_mm / l.seconds;
                            l.was_slowed = true;
                        }
                    });
                    for (size_t j = k; j < ordered.size(); ++j)
                        update_total(*ordered[j]);
                }
                return;
            }
            float v = std::max(floor, next);
            float gain = 0.f;
            for_leading_stretchable(ordered, k, [&](LayerLine &l) {
                if (l.speed_mm_s > v)
                    gain += (l.speed_mm_s / v - 1.f) * l.seconds;
            });
            const bool last = gain >= extra;
            if (last)
                v = speed_for_extra_time({ordered.begin() + std::ptrdiff_t(k), ordered.end()}, v, extra,
                                         solver_iterations);
            else
                extra -= gain;
            slow_to(ordered, k, v);
            if (last)
                return;
            ++k;
            while (k < ordered.size() && double(ordered[k]->floor_speed) > double(floor) - level_tolerance_mm_s)
                ++k;
        }
        if (next == 0.f || !(next < top))
            return;
        for (ExtruderSlowdown *g : groups)
            g->level_first = g->level_last;
        top = next;
    }
}

float plan_slowdown(std::vector<ExtruderSlowdown> &groups)
{
    float layer_seconds = 0.f;
    std::vector<ExtruderSlowdown *> candidates;
    for (ExtruderSlowdown &g : groups) {
        g.total_seconds = 0.f;
        g.limit_seconds = 0.f;
        for (const LayerLine &l : g.records) {
            g.total_seconds += l.seconds;
            if (g.limit_seconds != no_seconds_limit) {
                if (!is_stretchable(l))
                    g.limit_seconds += l.seconds;
                else if (l.seconds_limit == no_seconds_limit)
                    g.limit_seconds = no_seconds_limit;
                else
                    g.limit_seconds += l.seconds_limit;
            }
        }
        if (!g.may_slow || g.records.empty()) {
            layer_seconds += g.total_seconds;
            continue;
        }
        candidates.push_back(&g);
        std::stable_sort(g.records.begin(), g.records.end(), [](const LayerLine &a, const LayerLine &b) {
            const bool sa = is_stretchable(a), sb = is_stretchable(b);
            return sa != sb ? sa : a.speed_mm_s > b.speed_mm_s;
        });
        g.stretchable_count =
            size_t(std::find_if_not(g.records.begin(), g.records.end(), is_stretchable) - g.records.begin());
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const ExtruderSlowdown *a, const ExtruderSlowdown *b) {
        return a->target_layer_seconds < b->target_layer_seconds;
    });

    for (size_t i = 0; i < candidates.size(); ++i) {
        const float before = layer_seconds;
        float now = before;
        for (size_t j = i; j < candidates.size(); ++j)
            now += candidates[j]->total_seconds;
        const float target = candidates[i]->target_layer_seconds * target_factor;
        // A target that is not a positive number asks for no slow-down.
        if (target > 0.f && target <= FLT_MAX && !(now > target)) {
            float most = before;
            for (size_t j = i; j < candidates.size(); ++j)
                most = most == no_seconds_limit || candidates[j]->limit_seconds == no_seconds_limit
                           ? no_seconds_limit
                           : most + candidates[j]->limit_seconds;
            const std::vector<ExtruderSlowdown *> rest(candidates.begin() + std::ptrdiff_t(i), candidates.end());
            if (most == no_seconds_limit || target < most) {
                level_feedrates(rest, target - now);
            } else {
                for (ExtruderSlowdown *g : rest) {
                    for (LayerLine &l : g->records)
                        if (is_stretchable(l)) {
                            l.was_slowed = true;
                            l.seconds = l.seconds_limit;
                            l.speed_mm_s = l.path_mm / l.seconds_limit;
                        }
                    update_total(*g);
                }
            }
        }
        layer_seconds += sum_seconds(*candidates[i]);
    }
    return layer_seconds;
}

} // namespace Lamvex
