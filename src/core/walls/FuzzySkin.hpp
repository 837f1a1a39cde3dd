#ifndef LAMVEX_CORE_WALLS_FUZZYSKIN_HPP
#define LAMVEX_CORE_WALLS_FUZZYSKIN_HPP

// Fuzzy skin: wall paths re-sampled at random spacing, each new point pushed
// sideways (or, on variable-width walls, its width changed) by a noise value.
// Random draws come from an engine the caller seeds from stable identities,
// so the same input always gives the same walls.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Point.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/printconfig/PrintConfig.hpp"

namespace noise {
namespace module {
class Module;
}
} // namespace noise

namespace Lamvex {
namespace Feature {
namespace FuzzySkin {

// The engine of every random draw of fuzzy skin.
using FuzzyRandomEngine = std::mt19937;

// Below this point distance or feature size (mm) fuzzy skin would never
// advance its sampler or would divide by zero; such a group is switched off.
constexpr double min_fuzzy_feature_mm = 0.01;
// Most octaves the coherent noises accept.
constexpr int max_noise_octaves = 30;
// Share of the point distance that is the least gap between samples, and the
// random range added on top of it.
constexpr double fuzzy_min_gap_ratio = 0.75;
constexpr double fuzzy_gap_range_ratio = 0.5;

struct FuzzySkinSettings
{
    FuzzySkinType type = fstNone;
    coord_t thickness = 0;      // scaled
    coord_t point_distance = 0; // scaled
    bool first_layer = false;
    NoiseType noise_type = ntClassic;
    double scale = 1.; // mm, feature size of coherent noise
    int octaves = 1;
    double persistence = 0.5;
    FuzzySkinMode mode = fsmDisplacement;

    FuzzySkinSettings() = default;
    explicit FuzzySkinSettings(const PrintRegionConfig &config);

    bool operator==(const FuzzySkinSettings &rhs) const;
    bool operator!=(const FuzzySkinSettings &rhs) const { return !(*this == rhs); }

    // Whether the wall of this layer, depth (0 = outer wall) and kind gets the effect.
    bool applies(int layer_id, size_t perimeter_idx, bool is_contour) const;
    // False when the point distance is below max(0.01 mm, resolution_mm), or
    // the feature size of a coherent noise is, or its octave count is out of
    // range; such settings never sample.
    bool usable(double resolution_mm) const;
};

struct FuzzySkinSettingsHash
{
    size_t operator()(const FuzzySkinSettings &s) const;
};

// Settings groups of one layer with the area each covers. A single group has
// an empty area list, which stands for the whole layer. Kept in insertion
// order so that the passes over a wall are the same on every run.
using FuzzySkinAreas = std::vector<std::pair<FuzzySkinSettings, ExPolygons>>;

// Seed of the fuzzy-skin engine of one wall generation.
uint32_t fuzzy_skin_seed(uint64_t object_id, uint64_t layer_id, uint64_t region_id);

// A double in [0, 1) with 53 random bits from two 32-bit draws.
double uniform_random_unit(FuzzyRandomEngine &engine);

// Noise source of the settings; the uniform kind draws from `engine`, which
// must outlive the module.
std::unique_ptr<noise::module::Module> make_fuzzy_noise_module(const FuzzySkinSettings &settings,
                                                               FuzzyRandomEngine &engine);

// The noise source of one resampler call, behind a small handle so that
// callers need no libnoise header.
class FuzzyNoise
{
public:
    FuzzyNoise(const FuzzySkinSettings &settings, FuzzyRandomEngine &engine);
    FuzzyNoise(const FuzzyNoise &) = delete;
    FuzzyNoise &operator=(const FuzzyNoise &) = delete;
    ~FuzzyNoise();
    // Noise at a position in mm, about [-1, 1].
    double value(double x, double y, double z) const;

private:
    std::unique_ptr<noise::module::Module> m_module;
};

// One point of a wall cut by areas: the stretch from it to the next point
// lies inside the areas or not. `index` is k for input point k and ~k for a
// crossing on the segment that starts at point k.
struct WallSplitPoint
{
    Point position;
    bool inside = false;
    int64_t index = 0;
};

// The wall with every crossing of the areas' edges inserted, each stretch
// classified by its midpoint. A closed wall ends with its last segment's
// records (no repeated first point); an open one ends with its last point.
std::vector<WallSplitPoint> split_wall_by_areas(const Points &path, const ExPolygons &areas, bool closed);

// Re-samples a point list in place (z in mm). Lists of fewer than two points,
// and settings that are not `usable`, leave it unchanged.
void fuzzify_points(Points &points, bool closed, double z, const FuzzySkinSettings &settings,
                    FuzzyRandomEngine &engine);

// The wall polygon roughened where an applicable group covers it.
Polygon fuzzify_wall_polygon(const Polygon &polygon, const FuzzySkinAreas &areas, int layer_id, double slice_z,
                             size_t perimeter_idx, bool is_contour, FuzzyRandomEngine &engine);

// Re-samples a variable-width junction list in place. `Junction` has
// `position` (Point), `width` (scaled) and `inset_index`. In the extrusion and
// combined modes no width drops below `min_width` (scaled, the least bead
// width of the wall generator).
template<class Junction>
void fuzzify_junctions(std::vector<Junction> &junctions, double z, const FuzzySkinSettings &settings, coord_t min_width,
                       FuzzyRandomEngine &engine)
{
    if (junctions.size() < 2 || settings.point_distance <= 0)
        return;
    const double pd = double(settings.point_distance);
    const double min_dist = pd * fuzzy_min_gap_ratio;
    const double range = pd * fuzzy_gap_range_ratio;
    const double t = double(settings.thickness);
    const double floor_width = double(std::max<coord_t>(min_width, 1));
    const FuzzyNoise noise(settings, engine);
    double dist = uniform_random_unit(engine) * min_dist * 0.5;
    std::vector<Junction> out;
    out.reserve(junctions.size());
    Point q = junctions.front().position;
    for (const Junction &p : junctions) {
        if (p.position == q) {
            out.push_back(p);
            continue;
        }
        const double dx = double(p.position.x - q.x), dy = double(p.position.y - q.y);
        const double len = std::sqrt(dx * dx + dy * dy);
        while (dist < len) {
            const Point s(q.x + coord_t(dist / len * dx), q.y + coord_t(dist / len * dy));
            const double n = noise.value(double(s.x) * SCALE_UNIT_MM(), double(s.y) * SCALE_UNIT_MM(), z);
            const double r = t * n;
            const double nx = -dy / len, ny = dx / len;
            const double w = double(p.width);
            Junction j = p;
            if (settings.mode == fsmDisplacement) {
                j.position = Point(s.x + coord_t(nx * r), s.y + coord_t(ny * r));
            } else if (settings.mode == fsmExtrusion) {
                j.position = s;
                j.width = decltype(j.width)(std::max(floor_width, w + r));
            } else if (settings.mode == fsmCombined) {
                const double width = std::max(floor_width, w + r);
                const double shift = (width - w) * 0.5;
                j.position = Point(s.x + coord_t(nx * shift), s.y + coord_t(ny * shift));
                j.width = decltype(j.width)(width);
            } else {
                dist += uniform_random_unit(engine) * range + min_dist;
                continue;
            }
            out.push_back(j);
            dist += uniform_random_unit(engine) * range + min_dist;
        }
        dist -= len;
        q = p.position;
    }
    for (size_t idx = junctions.size() - 2; out.size() < 3; --idx) {
        out.push_back(junctions[idx]);
        if (idx == 0)
            break;
    }
    if (junctions.front().position == junctions.back().position && out.size() >= 2) {
        out.front().position = out.back().position;
        out.front().width = out.back().width;
    }
    if (out.size() >= 3)
        junctions = std::move(out);
}

// The variable-width wall line roughened where an applicable group covers
// it. `Line` has `junctions` (of junctions as above) and `inset_index`.
template<class Line>
void fuzzify_wall_line(Line &line, const FuzzySkinAreas &areas, int layer_id, double slice_z, bool is_contour,
                       coord_t min_width, FuzzyRandomEngine &engine)
{
    using Junction = typename std::decay_t<decltype(line.junctions)>::value_type;
    if (line.junctions.size() < 2)
        return;
    const size_t perimeter_idx = size_t(line.inset_index);
    if (areas.size() == 1) {
        if (areas.front().first.applies(layer_id, perimeter_idx, is_contour))
            fuzzify_junctions(line.junctions, slice_z, areas.front().first, min_width, engine);
        return;
    }
    for (const auto &group : areas) {
        const FuzzySkinSettings &settings = group.first;
        if (!settings.applies(layer_id, perimeter_idx, is_contour) || group.second.empty())
            continue;
        Points path;
        path.reserve(line.junctions.size());
        for (const Junction &j : line.junctions)
            path.push_back(j.position);
        const std::vector<WallSplitPoint> split = split_wall_by_areas(path, group.second, false);
        if (split.empty())
            continue;
        if (std::all_of(split.begin(), split.end(), [](const WallSplitPoint &s) { return s.inside; })) {
            fuzzify_junctions(line.junctions, slice_z, settings, min_width, engine);
            continue;
        }
        const std::vector<Junction> input = line.junctions;
        auto junction_of = [&](const WallSplitPoint &s) {
            if (s.index >= 0)
                return input[size_t(s.index)];
            Junction j = input[size_t(~s.index)];
            j.position = s.position;
            return j;
        };
        std::vector<Junction> out, run;
        auto finish_run = [&]() {
            out.push_back(run.front());
            const Junction last = run.back();
            fuzzify_junctions(run, slice_z, settings, min_width, engine);
            out.insert(out.end(), run.begin(), run.end());
            out.push_back(last);
            run.clear();
        };
        for (const WallSplitPoint &s : split) {
            if (s.inside) {
                run.push_back(junction_of(s));
            } else if (run.empty()) {
                out.push_back(junction_of(s));
            } else {
                run.push_back(junction_of(s));
                finish_run();
            }
        }
        if (!run.empty())
            finish_run();
        line.junctions = std::move(out);
    }
}

} // namespace FuzzySkin
} // namespace Feature
} // namespace Lamvex

#endif
