// Adaptive layer heights from facet slopes, and profile smoothing: heights
// stay within the minimum and maximum layer height, flatter slopes get
// thinner layers, layer ranges win, and smoothing keeps the profile's ends.

#include <gtest/gtest.h>

#include <cmath>

#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelConfig.hpp"
#include "core/slicing/LayerHeightEditing.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;

namespace {

ObjectSlicingParams plain_params(double height)
{
    PrintConfig print;
    PrintObjectConfig object;
    print.nozzle_diameter.values = {0.4};
    print.min_layer_height.values = {0.07};
    print.max_layer_height.values = {0.3};
    print.initial_layer_print_height.value = 0.2;
    object.layer_height.value = 0.2;
    object.raft_layers.value = 0;
    object.enable_support.value = false;
    object.enforce_support_layers.value = 0;
    return make_object_slicing_params(print, object, height, {1});
}

// One facet rising from z 0 to 10 at `degrees` from the horizontal.
indexed_triangle_set slope(double degrees)
{
    const double run = 10. / std::tan(degrees * M_PI / 180.);
    indexed_triangle_set its;
    its.vertices = {Vector3f(0.f, 0.f, 0.f), Vector3f(float(run), 0.f, 10.f), Vector3f(0.f, 10.f, 0.f)};
    its.indices = {Vector3i(0, 1, 2)};
    return its;
}

ModelConfig range_config(double height)
{
    ModelConfig c;
    c.set("layer_height", height);
    return c;
}

void expect_heights_within(const ObjectSlicingParams &p, const LayerHeightProfileValues &profile)
{
    ASSERT_EQ(profile.size() % 2, 0u);
    for (size_t i = 1; i < profile.size(); i += 2) {
        EXPECT_GE(profile[i], p.min_layer_height - 1e-6) << i;
        EXPECT_LE(profile[i], p.max_layer_height + 1e-6) << i;
    }
}

} // namespace

TEST(AdaptiveLayerHeights, SlopeHeightOfWallsSlopesAndFlats)
{
    using F = AdaptiveLayerHeights::FacetSpan;
    const float d = 0.2f;
    // 45 degrees: 1.44 times the deviation; a wall only by d / 0.184; a flat allows nothing.
    EXPECT_NEAR(AdaptiveLayerHeights::slope_layer_height(F{0, 1, 0.70710678f, 0.70710678f}, d), 1.44f * d, 1e-5f);
    EXPECT_NEAR(AdaptiveLayerHeights::slope_layer_height(F{0, 1, 0.f, 1.f}, d), d / 0.184f, 1e-6f);
    EXPECT_EQ(AdaptiveLayerHeights::slope_layer_height(F{0, 1, 1.f, 0.f}, d), 0.f);
}

TEST(AdaptiveLayerHeights, QualityPicksTheDeviationAndHeightsStayInRange)
{
    const ObjectSlicingParams p = plain_params(10.);
    AdaptiveLayerHeights model(p);
    model.load_mesh(slope(45.));
    ASSERT_EQ(model.facets().size(), 1u);
    // clang-format off
    struct Case { float quality; float expected; };
    const Case cases[] = {
        { 0.f,  1.44f * 0.07f },  // the minimum layer height as deviation
        { 0.5f, 1.44f * 0.2f },   // the base layer height
        { 1.f,  0.3f },           // the maximum layer height caps 1.44 * 0.3
    };
    // clang-format on
    for (const Case &c : cases) {
        size_t cursor = 0;
        const float h = model.next_height(5.f, c.quality, cursor);
        EXPECT_NEAR(h, c.expected, 1e-4f) << c.quality;
        EXPECT_GE(h, float(p.min_layer_height));
        EXPECT_LE(h, float(p.max_layer_height));
    }
}

TEST(AdaptiveLayerHeights, FlatterSlopesGetThinnerLayers)
{
    const ObjectSlicingParams p = plain_params(10.);
    float previous = 0.f;
    for (double degrees : {15., 30., 45., 60., 75.}) {
        AdaptiveLayerHeights model(p);
        model.load_mesh(slope(degrees));
        size_t cursor = 0;
        const float h = model.next_height(5.f, 0.3f, cursor);
        EXPECT_GE(h, previous) << degrees;
        previous = h;
    }
    AdaptiveLayerHeights flat(p), steep(p);
    flat.load_mesh(slope(20.));
    steep.load_mesh(slope(70.));
    size_t a = 0, b = 0;
    EXPECT_LT(flat.next_height(5.f, 0.5f, a), steep.next_height(5.f, 0.5f, b));
    // Too flat for even the thinnest layer: the minimum layer height.
    AdaptiveLayerHeights almost_flat(p);
    almost_flat.load_mesh(slope(1.));
    size_t c = 0;
    EXPECT_FLOAT_EQ(almost_flat.next_height(0.1f, 0.f, c), float(p.min_layer_height));
}

TEST(AdaptiveLayerHeights, ProfileOverAVerticalWallClimbsByAtMostTheStep)
{
    const ObjectSlicingParams p = plain_params(10.);
    AdaptiveLayerHeights model(p);
    model.load_mesh(its_make_cube(20., 20., 10.));
    const LayerHeightProfileValues profile = adaptive_layer_profile(p, model, {}, 0.5f);
    expect_heights_within(p, profile);
    ASSERT_GE(profile.size(), 8u);
    // The fixed first layer, then at most 0.04 mm more per layer up to the maximum.
    EXPECT_DOUBLE_EQ(profile[1], p.object_first_layer_height);
    EXPECT_DOUBLE_EQ(profile[3], p.object_first_layer_height);
    for (size_t i = 5; i < profile.size() - 2; i += 2)
        EXPECT_LE(std::abs(profile[i] - profile[i - 2]), adaptive_height_step_mm + 1e-6) << i;
    EXPECT_NEAR(profile[5], 0.24, 1e-6);
    EXPECT_NEAR(profile[7], 0.28, 1e-6);
    EXPECT_NEAR(profile[9], p.max_layer_height, 1e-6);
    // z ascends and the profile ends at the object's height.
    for (size_t i = 2; i < profile.size(); i += 2)
        EXPECT_GE(profile[i], profile[i - 2]);
    EXPECT_DOUBLE_EQ(profile[profile.size() - 2], p.object_height());
    EXPECT_EQ(profile, adaptive_layer_profile(p, model, {}, 0.5f)); // deterministic
}

TEST(AdaptiveLayerHeights, LayerRangeForcesItsHeightUpToItsUpperBound)
{
    const ObjectSlicingParams p = plain_params(10.);
    AdaptiveLayerHeights model(p);
    model.load_mesh(its_make_cube(20., 20., 10.));
    LayerConfigRanges ranges;
    ranges.emplace(std::make_pair(4., 6.), range_config(0.1));
    const LayerHeightProfileValues profile = adaptive_layer_profile(p, model, ranges, 0.5f);
    size_t inside = 0;
    for (size_t i = 0; i + 1 < profile.size() - 2; i += 2)
        if (profile[i] >= 4. && profile[i] <= 6.) {
            EXPECT_NEAR(profile[i + 1], 0.1, 1e-6) << profile[i];
            ++inside;
        }
    EXPECT_GE(inside, 19u);
}

TEST(SmoothLayerProfile, KeepsEndsAndRangeAndOnlyLowerNeverRaises)
{
    const ObjectSlicingParams p = plain_params(10.);
    // A jagged profile: the fixed first layer, then heights alternating 0.08 / 0.3.
    LayerHeightProfileValues profile{0., 0.2, 0.2, 0.2};
    double z = 0.2;
    for (int i = 0; z < 10.; ++i) {
        const double h = i % 2 == 0 ? 0.08 : 0.3;
        profile.push_back(z);
        profile.push_back(h);
        z += h;
    }
    for (bool only_lower : {false, true}) {
        const LayerHeightProfileValues out = smooth_layer_profile(p, profile, {3, only_lower});
        ASSERT_EQ(out.size(), profile.size());
        expect_heights_within(p, out);
        // The z values and the fixed first layer stay where they were.
        for (size_t i = 0; i < out.size(); i += 2)
            EXPECT_DOUBLE_EQ(out[i], profile[i]) << i;
        EXPECT_DOUBLE_EQ(out[1], profile[1]);
        EXPECT_DOUBLE_EQ(out[3], profile[3]);
        if (only_lower) {
            for (size_t i = 1; i < out.size(); i += 2)
                EXPECT_LE(out[i], profile[i] + 1e-12) << i;
        }
        // The jag is evened out: thin layers weigh more, so the 0.3 ones come down.
        EXPECT_LT(out[out.size() / 2 + 1], 0.3);
        EXPECT_EQ(out, smooth_layer_profile(p, profile, {3, only_lower}));
    }
}

TEST(SmoothLayerProfile, ShortProfileIsReturnedUnchanged)
{
    const ObjectSlicingParams p = plain_params(1.);
    const LayerHeightProfileValues profile{0., 0.2, 0.2, 0.2, 0.2, 0.3, 0.5, 0.08};
    EXPECT_EQ(smooth_layer_profile(p, profile, {0, false}), profile);
}

TEST(AdaptiveLayerHeights, LayerEndsWhereASteepFacetBegins)
{
    ObjectSlicingParams p = plain_params(10.);
    p.min_layer_height = 0.01;
    // A vertical wall over the whole height, and a nearly flat facet from z 5.05 up.
    const float run = float(0.95 / std::tan(5. * M_PI / 180.));
    indexed_triangle_set its;
    its.vertices = {Vector3f(0.f, 0.f, 0.f),    Vector3f(10.f, 0.f, 0.f), Vector3f(0.f, 0.f, 10.f),
                    Vector3f(0.f, 20.f, 5.05f), Vector3f(run, 20.f, 6.f), Vector3f(0.f, 30.f, 5.05f)};
    its.indices = {Vector3i(0, 1, 2), Vector3i(3, 4, 5)};
    AdaptiveLayerHeights model(p);
    model.load_mesh(its);
    size_t cursor = 0;
    // The wall allows 0.01 / 0.184 mm; the flat facet far less, so the layer stops at its bottom.
    EXPECT_NEAR(model.next_height(5.f, 0.f, cursor), 0.05f, 1e-5f);
    EXPECT_EQ(cursor, 0u);
}

namespace {

LayerHeightProfileValues flat_profile(double height) { return {0., 0.2, 0.2, 0.2, height, 0.2}; }

double height_at(const LayerHeightProfileValues &p, double z)
{
    for (size_t i = 2; i < p.size(); i += 2)
        if (p[i] >= z) {
            const double t = p[i] > p[i - 2] ? (z - p[i - 2]) / (p[i] - p[i - 2]) : 0.;
            return p[i - 1] + t * (p[i + 1] - p[i - 1]);
        }
    return p.back();
}

} // namespace

TEST(EditLayerProfileBand, IncreaseRaisesTheCentreAndFadesToTheBandEdges)
{
    const ObjectSlicingParams p = plain_params(10.);
    LayerHeightProfileValues profile = flat_profile(10.);
    edit_layer_profile_band({}, p, profile, 5., 0.05, 2., LayerEditAction::Increase);
    expect_heights_within(p, profile);
    EXPECT_NEAR(height_at(profile, 5.), 0.25, 1e-6);
    EXPECT_NEAR(height_at(profile, 4.5), 0.225, 1e-6);
    EXPECT_NEAR(height_at(profile, 3.), 0.2, 1e-9);
    EXPECT_NEAR(height_at(profile, 7.), 0.2, 1e-9);
    // z ascending, the ends kept, a point every 0.1 mm inside the band.
    for (size_t i = 2; i < profile.size(); i += 2)
        EXPECT_GT(profile[i], profile[i - 2]);
    EXPECT_DOUBLE_EQ(profile[profile.size() - 2], 10.);
    EXPECT_NEAR(double(profile.size() / 2), 2. + 20. + 1., 1.);
}

TEST(EditLayerProfileBand, LimitsRangesAndOutsideLeaveTheProfileAlone)
{
    const ObjectSlicingParams p = plain_params(10.);
    // clang-format off
    struct Case { const char *name; double z; double delta; LayerEditAction action; bool with_range; double height; };
    const Case cases[] = {
        { "below the fixed first layer", 0.1,  0.05, LayerEditAction::Increase, false, 0.2 },
        { "above the object",            10.5, 0.05, LayerEditAction::Increase, false, 0.2 },
        { "inside a layer range",        5.,   0.05, LayerEditAction::Increase, true,  0.2 },
        { "next to a layer range",       6.15, 0.05, LayerEditAction::Increase, true,  0.2 },
        { "already at the maximum",      5.,   0.05, LayerEditAction::Increase, false, 0.3 },
        { "already at the minimum",      5.,   0.05, LayerEditAction::Decrease, false, 0.07 },
        { "reduce at the base height",   5.,   0.05, LayerEditAction::Reduce,   false, 0.2 },
    };
    // clang-format on
    for (const Case &c : cases) {
        LayerConfigRanges ranges;
        if (c.with_range)
            ranges.emplace(std::make_pair(4., 6.), range_config(0.1));
        LayerHeightProfileValues profile{0., 0.2, 0.2, 0.2, 10., c.height};
        profile[3] = c.height;
        const LayerHeightProfileValues before = profile;
        edit_layer_profile_band(ranges, p, profile, c.z, c.delta, 2., c.action);
        EXPECT_EQ(profile, before) << c.name;
    }
}

TEST(EditLayerProfileBand, ReduceMovesTowardTheBaseHeightWithoutOvershoot)
{
    const ObjectSlicingParams p = plain_params(10.);
    LayerHeightProfileValues profile{0., 0.2, 0.2, 0.2, 3., 0.3, 10., 0.3};
    edit_layer_profile_band({}, p, profile, 5., 1., 2., LayerEditAction::Reduce);
    expect_heights_within(p, profile);
    // At the centre the full 0.1 mm difference goes; nothing drops below the base.
    EXPECT_NEAR(height_at(profile, 5.), 0.2, 1e-6);
    for (size_t i = 5; i < profile.size(); i += 2)
        EXPECT_GE(profile[i], 0.2 - 1e-9) << i;
    EXPECT_NEAR(height_at(profile, 8.), 0.3, 1e-9);
}

TEST(EditLayerProfileBand, SmoothEvensTheBandOnly)
{
    const ObjectSlicingParams p = plain_params(10.);
    LayerHeightProfileValues profile{0., 0.2, 0.2, 0.2};
    for (int i = 0; i < 49; ++i) {
        profile.push_back(0.2 + 0.2 * i);
        profile.push_back(i % 2 == 0 ? 0.1 : 0.3);
    }
    profile.push_back(10.);
    profile.push_back(0.3);
    edit_layer_profile_band({}, p, profile, 5., 0.1, 2., LayerEditAction::Smooth);
    expect_heights_within(p, profile);
    double spread_in = 0.;
    for (size_t i = 0; i + 3 < profile.size(); i += 2)
        if (profile[i] > 4.8 && profile[i + 2] < 5.2)
            spread_in = std::max(spread_in, std::abs(profile[i + 3] - profile[i + 1]));
    EXPECT_LT(spread_in, 0.05);
    EXPECT_DOUBLE_EQ(profile[profile.size() - 2], 10.);
}

TEST(LayerHeightTexture, CellsColoursAndRowWrap)
{
    const ObjectSlicingParams p = plain_params(10.);
    // Thin layers up to 2 mm, base-height layers above.
    ObjectLayerList layers;
    double z = 0.;
    while (z < 10. - 1e-9) {
        const double h = z < 2. - 1e-9 ? p.min_layer_height : p.layer_height;
        layers.push_back(z);
        layers.push_back(std::min(z + h, 10.));
        z = layers.back();
    }
    constexpr int rows = 64, cols = 64;
    std::vector<unsigned char> texture(4 * rows * cols + 4 * rows * (cols / 2), 0);
    const int cells = render_layer_height_texture(p, layers, texture, rows, cols, true);
    EXPECT_EQ(cells, int(std::ceil(16. * 10. / 0.07)));
    auto texel = [&](int c) { return &texture[4 * size_t((c / (cols - 1)) * cols + c % (cols - 1))]; };
    // Every cell is painted, and so is the repeated last texel of each row.
    for (int c = 0; c < cells; ++c)
        ASSERT_EQ(texel(c)[3], 255) << c;
    for (int row = 1; row * (cols - 1) < cells; ++row)
        EXPECT_EQ(std::vector<unsigned char>(&texture[4 * size_t(row * cols - 1)], &texture[4 * size_t(row * cols)]),
                  std::vector<unsigned char>(texel(row * (cols - 1)), texel(row * (cols - 1)) + 4));
    // Thin layers are green; a base-height layer is the palette's pale middle at its centre.
    const unsigned char *thin = texel(int(1.035 * (cells - 1) / 10.));
    EXPECT_GT(thin[1], thin[0]);
    double mid = 0.;
    for (size_t i = 0; i < layers.size(); i += 2)
        if (layers[i] <= 5. && 5. < layers[i + 1])
            mid = 0.5 * (layers[i] + layers[i + 1]);
    const unsigned char *base = texel(int(std::lround(mid * (cells - 1) / 10.)));
    EXPECT_NEAR(base[0], 236, 3);
    EXPECT_NEAR(base[1], 236, 3);
    // The second level is painted too, without shading.
    EXPECT_EQ(texture[4 * size_t(rows * cols) + 3], 255);
    // Deterministic, and a texture too small for its levels is refused.
    std::vector<unsigned char> again(texture.size(), 0);
    render_layer_height_texture(p, layers, again, rows, cols, true);
    EXPECT_EQ(again, texture);
    std::vector<unsigned char> small(4 * rows * cols, 0);
    EXPECT_THROW(render_layer_height_texture(p, layers, small, rows, cols, true), InvalidArgument);
}

TEST(AdaptiveLayerHeights, ProfileFromAModelObjectReadsItsMeshAndRanges)
{
    Model model;
    ModelObject *object = model.add_object();
    object->add_instance();
    object->add_volume(TriangleMesh(its_make_cube(20., 20., 10.)), VolumeKind::NormalPart, false);
    object->layer_config_ranges.emplace(std::make_pair(4., 6.), range_config(0.1));
    const ObjectSlicingParams p = plain_params(10.);
    AdaptiveLayerHeights facets(p);
    facets.load_object(*object);
    EXPECT_EQ(facets.facets().size(), 12u);
    for (size_t i = 1; i < facets.facets().size(); ++i)
        EXPECT_LE(facets.facets()[i - 1].z_min, facets.facets()[i].z_min);
    AdaptiveLayerHeights same(p);
    same.load_mesh(its_make_cube(20., 20., 10.));
    EXPECT_EQ(adaptive_layer_profile(p, *object, 0.5f),
              adaptive_layer_profile(p, same, object->layer_config_ranges, 0.5f));
}
