#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/utils/Exception.hpp"
#include "core/geometry/Transform.hpp"

using namespace Lamvex;
using namespace Lamvex::Geometry;

namespace {

void expect_vec_near(const Vector3d &a, const Vector3d &b, double tol = 1e-9)
{
    EXPECT_NEAR(a.x(), b.x(), tol);
    EXPECT_NEAR(a.y(), b.y(), tol);
    EXPECT_NEAR(a.z(), b.z(), tol);
}

void expect_mat_near(const Matrix3d &a, const Matrix3d &b, double tol = 1e-9)
{
    EXPECT_LT((a - b).cwiseAbs().maxCoeff(), tol) << "\n" << a << "\nvs\n" << b;
}

bool translation_bits_equal(const Affine3d &a, const Affine3d &b)
{
    return std::memcmp(a.translation().data(), b.translation().data(), 3 * sizeof(double)) == 0;
}

const Matrix3d diag(double a, double b, double c) { return Eigen::Vector3d(a, b, c).asDiagonal().toDenseMatrix(); }

} // namespace

TEST(Transform, IdentityDecomposes)
{
    const Affine3d m = Affine3d::Identity();
    expect_vec_near(transform_rotation_angles(m), Vector3d(0, 0, 0));
    expect_vec_near(transform_scaling_factors(m), Vector3d(1, 1, 1));
    expect_vec_near(transform_mirror_signs(m), Vector3d(1, 1, 1));
}

TEST(Transform, ComposeDecomposeRoundTrip)
{
    // Angles inside the extraction's ranges come back; factors always do.
    const Vector3d angles[] = {{0.1, 0.2, 0.3}, {-2.5, 1.2, 3.0}, {3.0, -1.4, 0.2}, {0.0, 0.0, 1.5}};
    const Vector3d scales[] = {{1, 1, 1}, {2, 3, 4}, {0.5, 7, 0.25}};
    for (const Vector3d &a : angles)
        for (const Vector3d &s : scales) {
            const Affine3d m = compose_transform(Vector3d(1, 2, 3), a, s, Vector3d(1, 1, 1));
            expect_vec_near(transform_scaling_factors(m), s, 1e-9);
            expect_vec_near(transform_rotation_angles(m), a, 1e-9);
            expect_vec_near(transform_mirror_signs(m), Vector3d(1, 1, 1));
            // R * S gives back the linear part.
            const auto rs = transform_rotation_and_scaling(m);
            expect_mat_near(rs.first.linear() * rs.second.linear(), m.linear());
            EXPECT_NEAR(rs.first.linear().determinant(), 1., 1e-12);
        }
}

TEST(Transform, AnglesOutsideRangeComeBackEquivalent)
{
    const Affine3d m = rotation_transform(Vector3d(0.3, 0.2, -0.1));
    expect_vec_near(transform_rotation_angles(m), Vector3d(0.3 - M_PI, M_PI - 0.2, M_PI - 0.1), 1e-9);
    expect_vec_near(transform_rotation_angles(rotation_transform(Vector3d(0, M_PI / 2, 0))), Vector3d(0, M_PI / 2, 0),
                    1e-7);
    const Vector3d rz = transform_rotation_angles(rotation_transform(Vector3d(0, 0, M_PI)));
    EXPECT_NEAR(rz.x(), 0, 1e-9);
    EXPECT_NEAR(std::abs(rz.y()), 0, 1e-9);
    EXPECT_NEAR(rz.z(), M_PI, 1e-9);
}

TEST(Transform, MirrorCarriedByLargestFactor)
{
    const Affine3d mx = compose_transform(Vector3d(0, 0, 0), Vector3d(0, 0, 0), Vector3d(1, 1, 1), Vector3d(-1, 1, 1));
    expect_vec_near(transform_mirror_signs(mx), Vector3d(-1, 1, 1));
    expect_vec_near(transform_scaling_factors(mx), Vector3d(1, 1, 1));
    expect_vec_near(transform_rotation_angles(mx), Vector3d(0, 0, 0));

    const Affine3d m = scale_transform(Vector3d(-1, 2, 3));
    expect_vec_near(transform_scaling_factors(m), Vector3d(1, 2, 3));
    expect_vec_near(transform_mirror_signs(m), Vector3d(1, 1, -1));
    expect_mat_near(transform_rotation_matrix(m).linear(), diag(-1, 1, -1));
}

TEST(Transform, DegenerateScaleGivesNaNSign)
{
    const Affine3d m = scale_transform(Vector3d(1, 0, 2));
    const Vector3d f = transform_scaling_factors(m);
    EXPECT_NEAR(f.y(), 0., 1e-12);
    EXPECT_TRUE(std::isnan(transform_mirror_signs(m).y()));
}

TEST(Transform, BuildersAndViews)
{
    Affine3d t = translation_transform(Vector3d(10, 20, 30));
    const Affine3d s = scaled_keeping_xy_offset(t, Vector3d(2, 2, 2));
    expect_vec_near(s.translation(), Vector3d(10, 20, 60));
    expect_mat_near(s.linear(), diag(2, 2, 2));

    const Affine3d ax = transform_from_axes(Vector3d(2, 0, 0), Vector3d(0, 0, 0), Vector3d(0, 0, 5), Vector3d(1, 1, 1));
    expect_mat_near(ax.linear(), diag(1, 0, 1));
    expect_vec_near(ax.translation(), Vector3d(1, 1, 1));
    EXPECT_EQ(ax.matrix().row(3), Eigen::RowVector4d(0, 0, 0, 1));
}

TEST(TransformSetters, RotationAxisNormalisation)
{
    struct Case { double in, expected; };
    const Case cases[] = {{-M_PI / 2, 3 * M_PI / 2}, {2 * M_PI - 0.00005, 0.}, {2 * M_PI, 0.}, {2 * M_PI + 0.00005, 0.00005}};
    for (const Case &c : cases)
        EXPECT_NEAR(normalize_rotation_angle(c.in), c.expected, 1e-9) << c.in;
    // Huge finite angles terminate and stay in range.
    const double huge = normalize_rotation_angle(1e300);
    EXPECT_GE(huge, 0.);
    EXPECT_LE(huge, 2 * M_PI);
    EXPECT_THROW(normalize_rotation_angle(std::numeric_limits<double>::infinity()), InvalidArgument);
    EXPECT_THROW(normalize_rotation_angle(std::numeric_limits<double>::quiet_NaN()), InvalidArgument);
    Affine3d m = Affine3d::Identity();
    EXPECT_THROW(set_rotation_axis(m, 2, -std::numeric_limits<double>::infinity()), InvalidArgument);
    EXPECT_THROW(set_rotation_axis(m, 3, 0.1), InvalidArgument);

    set_rotation_axis(m, 2, -M_PI / 2);
    expect_mat_near(m.linear(), rotation_transform(Vector3d(0, 0, -M_PI / 2)).linear());
}

TEST(TransformSetters, KeepTranslationBitForBit)
{
    const Affine3d base = compose_transform(Vector3d(0.1, 1e10 / 3., -7.3), Vector3d(0.3, -0.2, 1.1),
                                            Vector3d(1, 2, 3), Vector3d(1, -1, 1));
    auto check = [&](auto fn) {
        Affine3d m = base;
        fn(m);
        EXPECT_TRUE(translation_bits_equal(m, base));
        EXPECT_EQ(m.matrix().row(3), Eigen::RowVector4d(0, 0, 0, 1));
    };
    check([](Affine3d &m) { set_rotation(m, Vector3d(0.5, 0.5, 0.5)); });
    check([](Affine3d &m) { set_rotation_axis(m, 0, 1.0); });
    check([](Affine3d &m) { set_scaling_factors(m, Vector3d(4, 5, 6)); });
    check([](Affine3d &m) { set_scaling_factor_axis(m, 1, 3.0); });
    check([](Affine3d &m) { set_mirror(m, Vector3d(-1, -1, 1)); });
    check([](Affine3d &m) { set_mirror_axis(m, 2, -1); });
    check([](Affine3d &m) { clear_rotation(m); });
    check([](Affine3d &m) { clear_scaling(m); });
    check([](Affine3d &m) { clear_skew(m); });
}

TEST(TransformSetters, MirrorAndScale)
{
    Affine3d m = Affine3d::Identity();
    set_mirror(m, Vector3d(0, 2, -3)); // reduced to (1, 1, -1)
    expect_mat_near(m.linear(), diag(1, 1, -1));

    Affine3d d = scale_transform(Vector3d(-1, 2, 3));
    set_mirror(d, Vector3d(-1, 1, 1));
    expect_mat_near(d.linear(), diag(1, 2, -3));

    Affine3d mx = scale_transform(Vector3d(-1, 1, 1));
    set_scaling_factors(mx, Vector3d(2, 2, 2));
    EXPECT_GT(mx.linear().determinant(), 0.);
    expect_vec_near(transform_scaling_factors(mx), Vector3d(2, 2, 2));

    Affine3d r = compose_transform(Vector3d(0, 0, 0), Vector3d(0.4, -0.7, 2.0), Vector3d(1, 2, 3), Vector3d(1, 1, 1));
    set_rotation(r, Vector3d(0, 0, 0));
    expect_mat_near(r.linear(), diag(1, 2, 3), 1e-9);
}

TEST(TransformAnalysis, Classification)
{
    {
        const TransformAnalysis a(Affine3d::Identity());
        EXPECT_FALSE(a.mirrored || a.scaled || a.anisotropic || a.rotated || a.axis_aligned_scale || a.skewed);
    }
    {
        Affine3d m = scale_transform(Vector3d(-1, 1, 1));
        const TransformAnalysis a(m);
        EXPECT_TRUE(a.mirrored);
        EXPECT_FALSE(a.scaled || a.anisotropic || a.rotated);
        Affine3d c1 = m, c2 = m;
        clear_rotation(c1);
        clear_scaling(c2);
        expect_mat_near(c1.linear(), m.linear());
        expect_mat_near(c2.linear(), m.linear());
    }
    {
        Affine3d m = rotation_transform(Vector3d(0, 0, M_PI / 6)) * uniform_scale_transform(2.);
        m.translation() = Vector3d(5, 6, 7);
        const TransformAnalysis a(m);
        EXPECT_TRUE(a.scaled && a.rotated);
        EXPECT_FALSE(a.anisotropic || a.axis_aligned_scale || a.skewed);
        Affine3d cs = m, cr = m, ck = m;
        clear_scaling(cs);
        clear_rotation(cr);
        clear_skew(ck);
        expect_mat_near(cs.linear(), rotation_transform(Vector3d(0, 0, M_PI / 6)).linear());
        expect_mat_near(cr.linear(), diag(2, 2, 2));
        expect_mat_near(ck.linear(), m.linear());
        expect_vec_near(cs.translation(), Vector3d(5, 6, 7));
    }
    {
        const TransformAnalysis a(scale_transform(Vector3d(1, 2, 3)));
        EXPECT_TRUE(a.anisotropic && a.axis_aligned_scale);
        EXPECT_FALSE(a.skewed || a.rotated);
    }
    {
        const Affine3d rot = rotation_transform(Vector3d(0, 0, M_PI / 6));
        const Affine3d sc = scale_transform(Vector3d(1, 2, 3));
        const TransformAnalysis after(rot * sc); // scale first, then rotate
        EXPECT_FALSE(after.skewed);
        EXPECT_TRUE(after.rotated);
        const TransformAnalysis before(sc * rot);
        EXPECT_TRUE(before.skewed);
        EXPECT_TRUE(transform_has_skew(sc * rot));
        EXPECT_FALSE(transform_has_skew(rot * sc));
    }
    {
        Affine3d m = scale_transform(Vector3d(1, 2, 4));
        clear_skew(m);
        expect_mat_near(m.linear(), diag(2, 2, 2), 1e-9);
    }
    {
        const Affine3d m = rotation_transform(Vector3d(0, 0, 0.5)) * scale_transform(Vector3d(2, 3, 4));
        const Affine3d w = transform_without_scaling(m);
        expect_mat_near(w.linear(), rotation_transform(Vector3d(0, 0, 0.5)).linear());
    }
}

TEST(TransformAnalysis, InvariantHolds)
{
    const Affine3d m = scale_transform(Vector3d(1, 2, 3)) * rotation_transform(Vector3d(0.3, 0.1, -0.7)) *
                       scale_transform(Vector3d(-1, 1, 1));
    const TransformAnalysis a(m);
    expect_mat_near(a.u * a.s * a.v.transpose() * a.mirror_matrix(), m.linear(), 1e-9);
}

TEST(RotationUtils, DifferencesAndVectors)
{
    EXPECT_NEAR(rotation_difference_about_z(Vector3d(0, 0, 0.2), Vector3d(0, 0, 0.5)), 0.3, 1e-12);
    EXPECT_NEAR(rotation_difference_about_z(Vector3d(0, 0, 0.5), Vector3d(0, 0, 0.2)), -0.3, 1e-12);
    EXPECT_NEAR(rotation_difference_about_z(Vector3d(0.1, 0.2, 0.3), Vector3d(0.1, 0.2, 0.3)), 0., 1e-15);

    Vector3d axis;
    double angle = 0;
    Matrix3d r;
    rotation_between_vectors(Vector3d(1, 0, 0), Vector3d(0, 1, 0), axis, angle, &r);
    expect_vec_near(axis, Vector3d(0, 0, 1));
    EXPECT_NEAR(angle, M_PI / 2, 1e-12);
    expect_vec_near(r * Vector3d(1, 0, 0), Vector3d(0, 1, 0));

    const Affine3d t = rotate_transform_about_axis(translation_transform(Vector3d(10, 0, 0)), Vector3d(0, 0, 0),
                                                   Vector3d(0, 0, 1), float(M_PI / 2));
    expect_vec_near(t.translation(), Vector3d(0, 10, 0), 1e-5);
    expect_mat_near(t.linear(), rotation_transform(Vector3d(0, 0, M_PI / 2)).linear(), 1e-6);
}
