#include "core/walls/FuzzySkin.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <libnoise/noise.h>

namespace Lamvex {
namespace Feature {
namespace FuzzySkin {

namespace {

// Displacement of the Voronoi noise's cell values.
constexpr double voronoi_displacement = 1.0;

// Uniform noise in [-1, 1), ignoring the position: the classic fuzzy skin.
class UniformNoise : public noise::module::Module
{
public:
    explicit UniformNoise(FuzzyRandomEngine &engine) : noise::module::Module(0), m_engine(&engine) {}
    int GetSourceModuleCount() const override { return 0; }
    double GetValue(double, double, double) const override { return 2. * uniform_random_unit(*m_engine) - 1.; }

private:
    FuzzyRandomEngine *m_engine;
};

uint64_t mix64(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

template<class T> void hash_into(size_t &seed, const T &v)
{
    seed ^= std::hash<T>()(v) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
}

} // namespace

FuzzySkinSettings::FuzzySkinSettings(const PrintRegionConfig &config)
    : type(config.fuzzy_skin.value), thickness(scaled(config.fuzzy_skin_thickness.value)),
      point_distance(scaled(config.fuzzy_skin_point_distance.value)), first_layer(config.fuzzy_skin_first_layer.value),
      noise_type(config.fuzzy_skin_noise_type.value), scale(config.fuzzy_skin_scale.value),
      octaves(config.fuzzy_skin_octaves.value), persistence(config.fuzzy_skin_persistence.value),
      mode(config.fuzzy_skin_mode.value)
{}

bool FuzzySkinSettings::operator==(const FuzzySkinSettings &rhs) const
{
    return type == rhs.type && thickness == rhs.thickness && point_distance == rhs.point_distance &&
           first_layer == rhs.first_layer && noise_type == rhs.noise_type && scale == rhs.scale &&
           octaves == rhs.octaves && persistence == rhs.persistence && mode == rhs.mode;
}

size_t FuzzySkinSettingsHash::operator()(const FuzzySkinSettings &s) const
{
    size_t seed = 0;
    hash_into(seed, int(s.type));
    hash_into(seed, s.thickness);
    hash_into(seed, s.point_distance);
    hash_into(seed, s.first_layer);
    hash_into(seed, int(s.noise_type));
    hash_into(seed, s.scale);
    hash_into(seed, s.octaves);
    hash_into(seed, s.persistence);
    hash_into(seed, int(s.mode));
    return seed;
}

bool FuzzySkinSettings::applies(int layer_id, size_t perimeter_idx, bool is_contour) const
{
    if (type == fstNone)
        return false;
    if (!first_layer && layer_id < 1)
        return false;
    if (perimeter_idx != 0 && type != fstAllWalls)
        return false;
    if (type == fstAll || type == fstAllWalls)
        return true;
    return is_contour;
}

bool FuzzySkinSettings::usable(double resolution_mm) const
{
    const double least = std::max(min_fuzzy_feature_mm, resolution_mm);
    if (!(double(point_distance) * SCALE_UNIT_MM() >= least))
        return false;
    if (noise_type != ntClassic && !(std::isfinite(scale) && scale >= least))
        return false;
    // The octave noises throw on counts outside their range.
    if ((noise_type == ntPerlin || noise_type == ntBillow || noise_type == ntRidgedMulti) &&
        (octaves < 1 || octaves > max_noise_octaves))
        return false;
    return true;
}

uint32_t fuzzy_skin_seed(uint64_t object_id, uint64_t layer_id, uint64_t region_id)
{
    const uint64_t h = mix64(mix64(mix64(object_id) ^ layer_id) ^ region_id);
    return uint32_t(h ^ (h >> 32));
}

double uniform_random_unit(FuzzyRandomEngine &engine)
{
    const uint64_t a = uint64_t(engine()) >> 5;
    const uint64_t b = uint64_t(engine()) >> 6;
    return (double(a) * 67108864.0 + double(b)) * (1.0 / 9007199254740992.0);
}

std::vector<WallSplitPoint> split_wall_by_areas(const Points &path, const ExPolygons &areas, bool closed)
{
    const Lines edges = to_lines(areas);
    std::vector<WallSplitPoint> out;
    const size_t n = path.size();
    const size_t segments = closed ? n : (n == 0 ? 0 : n - 1);
    std::vector<std::pair<double, Point>> cuts;
    for (size_t i = 0; i < segments; ++i) {
        const Point a = path[i], b = path[(i + 1) % n];
        cuts.clear();
        const double dx = double(b.x - a.x), dy = double(b.y - a.y);
        for (const Line &e : edges) {
            const double ex = double(e.b.x - e.a.x), ey = double(e.b.y - e.a.y);
            const double den = dx * ey - dy * ex;
            if (den == 0.)
                continue;
            const double wx = double(e.a.x - a.x), wy = double(e.a.y - a.y);
            const double t = (wx * ey - wy * ex) / den;
            const double u = (wx * dy - wy * dx) / den;
            if (t > 0. && t < 1. && u >= 0. && u <= 1.)
                cuts.emplace_back(t, Point(a.x + coord_t(std::llround(t * dx)), a.y + coord_t(std::llround(t * dy))));
        }
        std::sort(cuts.begin(), cuts.end(), [](const std::pair<double, Point> &l, const std::pair<double, Point> &r) {
            return l.first < r.first;
        });
        Point from = a;
        int64_t index = int64_t(i);
        auto classify = [&](const Point &to) {
            const Point mid((from.x + to.x) / 2, (from.y + to.y) / 2);
            const bool inside =
                std::any_of(areas.begin(), areas.end(), [&](const ExPolygon &ex) { return ex.contains(mid, true); });
            out.push_back({from, inside, index});
        };
        for (const auto &cut : cuts) {
            if (cut.second == from || cut.second == b)
                continue;
            classify(cut.second);
            from = cut.second;
            index = ~int64_t(i);
        }
        classify(b);
    }
    if (!closed && n > 0)
        out.push_back({path.back(), false, int64_t(n - 1)});
    return out;
}

std::unique_ptr<noise::module::Module> make_fuzzy_noise_module(const FuzzySkinSettings &settings,
                                                               FuzzyRandomEngine &engine)
{
    switch (settings.noise_type) {
    case ntPerlin: {
        auto m = std::make_unique<noise::module::Perlin>();
        m->SetFrequency(1. / settings.scale);
        m->SetOctaveCount(settings.octaves);
        m->SetPersistence(settings.persistence);
        return m;
    }
    case ntBillow: {
        auto m = std::make_unique<noise::module::Billow>();
        m->SetFrequency(1. / settings.scale);
        m->SetOctaveCount(settings.octaves);
        m->SetPersistence(settings.persistence);
        return m;
    }
    case ntRidgedMulti: {
        auto m = std::make_unique<noise::module::RidgedMulti>();
        m->SetFrequency(1. / settings.scale);
        m->SetOctaveCount(settings.octaves);
        return m;
    }
    case ntVoronoi: {
        auto m = std::make_unique<noise::module::Voronoi>();
        m->SetFrequency(1. / settings.scale);
        m->SetDisplacement(voronoi_displacement);
        return m;
    }
    default: return std::make_unique<UniformNoise>(engine);
    }
}

FuzzyNoise::FuzzyNoise(const FuzzySkinSettings &settings, FuzzyRandomEngine &engine)
    : m_module(make_fuzzy_noise_module(settings, engine))
{}

FuzzyNoise::~FuzzyNoise() = default;

double FuzzyNoise::value(double x, double y, double z) const { return m_module->GetValue(x, y, z); }

void fuzzify_points(Points &points, bool closed, double z, const FuzzySkinSettings &settings, FuzzyRandomEngine &engine)
{
    // A zero distance would never advance the sampler.
    if (points.size() < 2 || settings.point_distance <= 0)
        return;
    const double pd = double(settings.point_distance);
    const double min_dist = pd * fuzzy_min_gap_ratio;
    const double range = pd * fuzzy_gap_range_ratio;
    const double t = double(settings.thickness);
    std::unique_ptr<noise::module::Module> module = make_fuzzy_noise_module(settings, engine);
    double dist = uniform_random_unit(engine) * min_dist * 0.5;
    Points out;
    out.reserve(points.size());
    const size_t n = points.size();
    Point q = closed ? points.back() : points.front();
    for (size_t i = closed ? 0 : 1; i < n; ++i) {
        const Point p = points[i];
        const double dx = double(p.x - q.x), dy = double(p.y - q.y);
        const double len = std::sqrt(dx * dx + dy * dy);
        while (dist < len) {
            const Point s(q.x + coord_t(dist / len * dx), q.y + coord_t(dist / len * dy));
            const double r = t * module->GetValue(double(s.x) * SCALE_UNIT_MM(), double(s.y) * SCALE_UNIT_MM(), z);
            const double nx = -dy / len, ny = dx / len;
            out.emplace_back(coord_t(nx * r) + s.x, coord_t(ny * r) + s.y);
            dist += uniform_random_unit(engine) * range + min_dist;
        }
        dist -= len;
        q = p;
    }
    for (size_t idx = n - 2; out.size() < 3; --idx) {
        out.push_back(points[idx]);
        if (idx == 0)
            break;
    }
    if (out.size() >= 3)
        points = std::move(out);
}

Polygon fuzzify_wall_polygon(const Polygon &polygon, const FuzzySkinAreas &areas, int layer_id, double slice_z,
                             size_t perimeter_idx, bool is_contour, FuzzyRandomEngine &engine)
{
    if (polygon.points.size() < 2)
        return polygon;
    if (areas.size() == 1) {
        Polygon out = polygon;
        if (areas.front().first.applies(layer_id, perimeter_idx, is_contour))
            fuzzify_points(out.points, true, slice_z, areas.front().first, engine);
        return out;
    }
    Points current = polygon.points;
    for (const auto &group : areas) {
        const FuzzySkinSettings &settings = group.first;
        const ExPolygons &area = group.second;
        if (!settings.applies(layer_id, perimeter_idx, is_contour) || area.empty())
            continue;
        const std::vector<WallSplitPoint> split = split_wall_by_areas(current, area, true);
        if (split.empty())
            continue;
        if (std::all_of(split.begin(), split.end(), [](const WallSplitPoint &s) { return s.inside; })) {
            fuzzify_points(current, true, slice_z, settings, engine);
            continue;
        }
        Points out, run;
        auto finish_run = [&]() {
            out.push_back(run.front());
            const Point last = run.back();
            fuzzify_points(run, false, slice_z, settings, engine);
            out.insert(out.end(), run.begin(), run.end());
            out.push_back(last);
            run.clear();
        };
        for (const WallSplitPoint &s : split) {
            if (s.inside) {
                run.push_back(s.position);
            } else if (run.empty()) {
                out.push_back(s.position);
            } else {
                run.push_back(s.position);
                finish_run();
            }
        }
        if (!run.empty()) {
            run.push_back(split.front().position);
            finish_run();
        }
        current = std::move(out);
    }
    return Polygon(std::move(current));
}

} // namespace FuzzySkin
} // namespace Feature
} // namespace Lamvex
