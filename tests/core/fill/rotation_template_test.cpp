#include <gtest/gtest.h>

#include <cmath>

#include "core/fill/RotationTemplate.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;

namespace {

RotationTemplateObject object_of(size_t layers, double h = 0.2)
{
    RotationTemplateObject o;
    for (size_t i = 0; i < layers; ++i)
        o.layers.push_back({h * double(i + 1), h});
    o.height_mm = h * double(layers);
    o.layer_height = h;
    o.bottom_shell_layers = 3;
    o.top_shell_layers = 4;
    return o;
}

double degrees(const RotationTemplateObject &o, size_t layer, const std::string &t, double direction = 0.)
{
    return infill_rotation_angle(o, layer, direction, t) * 180. / 3.141592653589793;
}

} // namespace

TEST(RotationTemplate, Table)
{
    const RotationTemplateObject o = object_of(40);
    struct Case
    {
        std::string text;
        size_t layer;
        double expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"", 3, 30.},             // the direction itself
        {"0,90", 3, 90.}, {"0,90", 4, 0.}, {"0,30,60,90", 6, 60.},
        {"90", 17, 90.}, {"+0", 9, 0.},
        {"-30", 0, -30.}, {"-30", 2, -90.},
        {"10%", 5, 36.}, {"+10%", 1, 72.},
        {"+5", 0, 5.}, {"+5", 7, 40.},
        {"+90/10", 0, 9.}, {"+90/10", 4, 45.}, {"+90/10", 9, 90.}, {"+90/10", 10, 99.},
        {"+90/-10", 0, 81.},
        {"45!,+10", 0, 45.}, {"45!,+10", 1, 55.}, {"45!,+10", 2, 65.},
        {"+5#5", 0, 5.}, {"+5#5", 4, 5.}, {"+5#5", 5, 10.},
        {"+5B", 0, 5.}, {"+5B", 2, 15.},
        {"+90*2/10", 9, 90.}, {"+90*2/10", 10, 9.}, {"+90*2/10", 20, 99.},
        {"+90/10*2", 0, 90.}, {"+90/10*2", 1, 90.}, {"+90/10*2", 2, 180.},
        {"+30/2mm", 0, 3.},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_NEAR(degrees(o, c.layer, c.text, 30.), c.expected, 1e-6) << c.text << " layer " << c.layer;
}

TEST(RotationTemplate, RandomModesAreReproducible)
{
    RotationTemplateObject o = object_of(20);
    o.seed = 12345;
    const double a = degrees(o, 15, "+90~5");
    EXPECT_EQ(a, degrees(o, 15, "+90~5"));
    EXPECT_TRUE(std::isfinite(a));
}

TEST(RotationTemplate, OddInputs)
{
    const RotationTemplateObject o = object_of(5);
    EXPECT_NEAR(degrees(o, 2, "   ", 15.), 15., 1e-9);
    for (const char *t : {",", "+", "*", "!", "/", "+90*0", "1e308*99999999999", "+5m", "+5'", "+5\"", "+5c", "+5qx"})
        EXPECT_TRUE(std::isfinite(infill_rotation_angle(o, 4, 0., t))) << t;
    EXPECT_THROW(degrees(o, 5, "+5"), OutOfRange);
}
