#include "core/utils/Exception.hpp"
#include "core/utils/PressureAdvanceModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Lamvex;

namespace {

constexpr double curve_tolerance = 1e-12;

const char *const example_model = "0.04,3.96,3000\n0.033,3.96,10000\n0.029,7.91,3000\n0.026,7.91,10000";

struct ReferencePoint
{
    double t;
    double value;
};

struct ReferenceCurve
{
    std::vector<double> x;
    std::vector<double> y;
    std::vector<ReferencePoint> points;
};

} // namespace

// Monotone cubic Hermite (PCHIP) values computed once in Python with the
// Fritsch-Carlson interior slopes; on intervals between interior nodes they
// equal SciPy's PchipInterpolator, whose end slopes differ from ours.
TEST(PchipCurve, MatchesPchipOnInteriorIntervals)
{
    // clang-format off
    const std::vector<ReferenceCurve> cases = {
        {{0., 1., 2.5, 4., 7.}, {0.05, 0.045, 0.03, 0.028, 0.02},
         {{1.25, 0.04283834185848252}, {1.75, 0.036718350383631713}, {2.0, 0.03368712702472293},
          {3.0, 0.0291490818549642}, {3.5, 0.028638032990974168}}},
        // Not monotone: flat and turning nodes get slope 0.
        {{1., 2., 3., 5., 6.}, {0., 1., 1., 3., 2.},
         {{2.25, 1.0}, {2.5, 1.0}, {3.5, 1.3125}, {4.0, 2.0}, {4.75, 2.9140625}}},
    };
    // clang-format on
    for (const ReferenceCurve &c : cases) {
        const PchipCurve curve(c.x, c.y);
        for (const ReferencePoint &p : c.points)
            EXPECT_NEAR(curve.value_at(p.t), p.value, curve_tolerance) << "t = " << p.t;
    }
}

TEST(PchipCurve, EndIntervalsUseEndSecantsAndClampOutside)
{
    const PchipCurve curve({0., 1., 2.5, 4., 7.}, {0.05, 0.045, 0.03, 0.028, 0.02});
    EXPECT_NEAR(curve.value_at(4.5), 0.026997354497354496, curve_tolerance);
    EXPECT_NEAR(curve.value_at(6.5), 0.021399470899470904, curve_tolerance);
    EXPECT_DOUBLE_EQ(curve.value_at(-10.), 0.05);
    EXPECT_DOUBLE_EQ(curve.value_at(100.), 0.02);
}

TEST(PchipCurve, ThreePointsDecreasing)
{
    const PchipCurve curve({4., 1., 2.}, {0.03, 0.05, 0.04}); // sorted on construction
    ASSERT_EQ(curve.slopes().size(), 3u);
    EXPECT_NEAR(curve.slopes()[0], -0.01, curve_tolerance);
    EXPECT_NEAR(curve.slopes()[1], 9. / (5. / -0.01 + 4. / -0.005), curve_tolerance);
    EXPECT_NEAR(curve.slopes()[2], -0.005, curve_tolerance);
    EXPECT_NEAR(curve.value_at(3.), 0.0345192, 1e-7);
}

TEST(PchipCurve, TwoPointsIsTheStraightLine)
{
    const PchipCurve curve({1., 3.}, {2., 6.});
    for (double t : {1.5, 2., 2.7})
        EXPECT_NEAR(curve.value_at(t), 2. * t, curve_tolerance);
}

TEST(PchipCurve, RejectsMismatchedOrTooFewPoints)
{
    EXPECT_THROW(PchipCurve({1.}, {1.}), InvalidArgument);
    EXPECT_THROW(PchipCurve({1., 2.}, {1.}), InvalidArgument);
}

TEST(PchipCurve, RepeatedAbscissaKeepsSlopesFinite)
{
    const PchipCurve curve({1., 2., 2., 3.}, {0., 1., 2., 3.});
    for (double s : curve.slopes())
        EXPECT_TRUE(std::isfinite(s));
    for (double t : {1.5, 2., 2.5})
        EXPECT_TRUE(std::isfinite(curve.value_at(t))) << t;
}

TEST(PressureAdvanceModel, ExampleModel)
{
    PressureAdvanceModel model;
    ASSERT_EQ(model.parse(example_model), 0);
    EXPECT_TRUE(model.ready);
    EXPECT_EQ(model.accelerations, (std::vector<double>{3000., 10000.}));
    EXPECT_DOUBLE_EQ(model.value_at(3.96, 3000.), 0.04);
    EXPECT_DOUBLE_EQ(model.value_at(7.91, 10000.), 0.026);
    EXPECT_DOUBLE_EQ(model.value_at(5.5, 6500.), 0.033);
    EXPECT_DOUBLE_EQ(model.value_at(1., 3000.), 0.04);     // below the lowest flow
    EXPECT_DOUBLE_EQ(model.value_at(7.91, 50000.), 0.026); // above the highest acceleration
}

TEST(PressureAdvanceModel, DefaultTextAnswersZero)
{
    PressureAdvanceModel model;
    ASSERT_EQ(model.parse("0,0,0\n0,0,0"), 0);
    EXPECT_DOUBLE_EQ(model.value_at(5., 1000.), 0.);
    EXPECT_DOUBLE_EQ(model.value_at(-5., 0.), 0.);
}

TEST(PressureAdvanceModel, SingleAccelerationAnswersEveryAcceleration)
{
    PressureAdvanceModel model;
    ASSERT_EQ(model.parse("0.05,1\n0.04,2\n0.03,4\n"), 0); // two fields: acceleration 0
    EXPECT_EQ(model.accelerations, std::vector<double>{0.});
    EXPECT_DOUBLE_EQ(model.value_at(3., 0.), 0.035);
    EXPECT_DOUBLE_EQ(model.value_at(3., 20000.), 0.035);
}

TEST(PressureAdvanceModel, RoundsHalfAwayFromZero)
{
    PressureAdvanceModel model;
    ASSERT_EQ(model.parse("0.0404,1,0\n0.0404,2,0\n0.0406,1,5\n0.0406,2,5"), 0);
    EXPECT_DOUBLE_EQ(model.value_at(1., 0.), 0.04);
    EXPECT_DOUBLE_EQ(model.value_at(1., 5.), 0.041);
}

TEST(PressureAdvanceModel, NoCurveGivesNoValue)
{
    PressureAdvanceModel model;
    EXPECT_EQ(model.value_at(1., 1.), PressureAdvanceModel::no_value); // never parsed
    ASSERT_EQ(model.parse("0.04,3.96,3000\n0.033,3.96,10000"), 0);     // one point per acceleration
    EXPECT_TRUE(model.ready);
    EXPECT_EQ(model.value_at(3.96, 3000.), PressureAdvanceModel::no_value);
    ASSERT_EQ(model.parse(""), 0);
    EXPECT_EQ(model.value_at(3.96, 3000.), PressureAdvanceModel::no_value);
}

TEST(PressureAdvanceModel, FieldsReadLikeStrtod)
{
    PressureAdvanceModel model;
    // Carriage returns end a number; leading blanks and '+' are skipped; a fourth field is ignored.
    ASSERT_EQ(model.parse("0.04,3.96,3000\r\n 0.029, +7.91,3000xyz,junk\r\n"), 0);
    EXPECT_DOUBLE_EQ(model.value_at(7.91, 3000.), 0.029);
    // An empty line is the pair (0, 0) at acceleration 0.
    ASSERT_EQ(model.parse("\n0.02,2"), 0);
    EXPECT_DOUBLE_EQ(model.value_at(1., 0.), 0.01);
}

TEST(PressureAdvanceModel, MalformedNumbersFailAndClear)
{
    // clang-format off
    const char *const bad[] = {
        "0.04,,3000\n0.03,2,3000",  // empty field between commas
        "0.04,1,3000\n   \n",       // a line of blanks
        "0.04,1,3000\r\n\r\n",      // a blank line of a CR-LF text
        "abc,1,2\n0.03,2,2",
        "0.04,1e999,0\n0.03,2,0",   // beyond the double range
        ",1,2",
    };
    // clang-format on
    for (const char *text : bad) {
        PressureAdvanceModel model;
        ASSERT_EQ(model.parse(example_model), 0);
        EXPECT_EQ(model.parse(text), -1) << text;
        EXPECT_FALSE(model.ready) << text;
        EXPECT_TRUE(model.curves.empty()) << text;
        EXPECT_EQ(model.value_at(3.96, 3000.), PressureAdvanceModel::no_value) << text;
    }
}
