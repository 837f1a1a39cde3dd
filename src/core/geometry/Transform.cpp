#include "core/geometry/Transform.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <Eigen/SVD>

#include "core/utils/Exception.hpp"

namespace Lamvex {
namespace Geometry {

namespace {

constexpr double TWO_PI = 6.283185307179586;

Matrix3d linear_of(const Affine3d &m) { return m.linear(); }

Affine3d from_linear(const Matrix3d &l)
{
    Affine3d out = Affine3d::Identity();
    out.linear() = l;
    return out;
}

// Rebuilds M from a new linear part while keeping its translation bit for bit.
void replace_linear(Affine3d &m, const Matrix3d &l)
{
    const Vector3d t = m.translation();
    m.linear() = l;
    m.translation() = t;
    m.matrix().row(3) << 0., 0., 0., 1.;
}

double sign_reduced(double f)
{
    if (f == 0.)
        return 1.;
    if (std::abs(f) != 1.)
        return f / std::abs(f);
    return f;
}

void check_axis(int axis)
{
    if (axis < 0 || axis > 2)
        throw InvalidArgument("Transform axis index " + std::to_string(axis) + " is out of range (0..2)");
}

} // namespace

Matrix3d rotation_matrix(const Vector3d &r)
{
    Eigen::Quaterniond q = Eigen::AngleAxisd(r.z(), Eigen::Vector3d::UnitZ()) *
                           Eigen::AngleAxisd(r.y(), Eigen::Vector3d::UnitY()) *
                           Eigen::AngleAxisd(r.x(), Eigen::Vector3d::UnitX());
    return q.toRotationMatrix();
}

Affine3d compose_transform(const Vector3d &t, const Vector3d &r, const Vector3d &s, const Vector3d &m)
{
    Affine3d out = Affine3d::Identity();
    out.translation() = t;
    out.linear() = out.linear() * rotation_matrix(r);
    out.linear().col(0) *= s.x() * m.x();
    out.linear().col(1) *= s.y() * m.y();
    out.linear().col(2) *= s.z() * m.z();
    return out;
}

Affine3d rotation_transform(const Vector3d &r) { return from_linear(rotation_matrix(r)); }

Affine3d scale_transform(const Vector3d &s)
{
    return from_linear(Eigen::Vector3d(s.x(), s.y(), s.z()).asDiagonal().toDenseMatrix());
}

Affine3d uniform_scale_transform(double f) { return scale_transform(Vector3d(f, f, f)); }

Affine3d translation_transform(const Vector3d &t)
{
    Affine3d out = Affine3d::Identity();
    out.translation() = t;
    return out;
}

Affine3d transform_from_axes(const Vector3d &e0, const Vector3d &e1, const Vector3d &e2, const Vector3d &o)
{
    auto unit = [](const Vector3d &v) -> Vector3d {
        const double n2 = v.squaredNorm();
        return n2 > 0. ? Vector3d(v / std::sqrt(n2)) : v;
    };
    Affine3d out = Affine3d::Identity();
    out.linear().col(0) = unit(e0);
    out.linear().col(1) = unit(e1);
    out.linear().col(2) = unit(e2);
    out.translation() = o;
    return out;
}

Affine3d compose_four_transforms(const Affine3d &a, const Affine3d &b, const Affine3d &c, const Affine3d &d)
{
    return a * b * c * d;
}

Affine3d transform_linear_part(const Affine3d &m) { return from_linear(linear_of(m)); }

Affine3d transform_translation_part(const Affine3d &m) { return translation_transform(m.translation()); }

Affine3d scaled_keeping_xy_offset(const Affine3d &m, const Vector3d &s)
{
    Affine3d out = Affine3d::Identity();
    out.linear() = Eigen::Vector3d(s.x(), s.y(), s.z()).asDiagonal() * linear_of(m);
    const Vector3d t = m.translation();
    out.translation() = Vector3d(t.x(), t.y(), s.z() * t.z());
    return out;
}

void rotation_scaling_decomposition(const Matrix3d &linear, Matrix3d &rotation, Matrix3d &scaling)
{
    const Eigen::Matrix3d l = linear;
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(l, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Matrix3d &u = svd.matrixU();
    const Eigen::Matrix3d &v = svd.matrixV();
    const double d = (u * v.transpose()).determinant();
    Eigen::Vector3d sv = svd.singularValues();
    // The reflection goes to the largest singular value, so that a mirrored
    // object keeps its rotation angles small in the GUI.
    sv(0) *= d;
    scaling = v * sv.asDiagonal() * v.transpose();
    Eigen::Matrix3d up = u;
    up.col(0) /= d;
    rotation = up * v.transpose();
}

Affine3d transform_rotation_matrix(const Affine3d &m)
{
    Matrix3d r, s;
    rotation_scaling_decomposition(linear_of(m), r, s);
    return from_linear(r);
}

Affine3d transform_scaling_matrix(const Affine3d &m)
{
    Matrix3d r, s;
    rotation_scaling_decomposition(linear_of(m), r, s);
    return from_linear(s);
}

std::pair<Affine3d, Affine3d> transform_rotation_and_scaling(const Affine3d &m)
{
    Matrix3d r, s;
    rotation_scaling_decomposition(linear_of(m), r, s);
    return {from_linear(r), from_linear(s)};
}

Vector3d transform_scaling_factors(const Affine3d &m)
{
    Matrix3d r, s;
    rotation_scaling_decomposition(linear_of(m), r, s);
    return Vector3d(std::abs(s(0, 0)), std::abs(s(1, 1)), std::abs(s(2, 2)));
}

Affine3d transform_abs_scaling_matrix(const Affine3d &m)
{
    Matrix3d r, s;
    rotation_scaling_decomposition(linear_of(m), r, s);
    for (int i = 0; i < 3; ++i)
        s(i, i) = std::abs(s(i, i));
    return from_linear(s);
}

Vector3d transform_mirror_signs(const Affine3d &m)
{
    Matrix3d r, s;
    rotation_scaling_decomposition(linear_of(m), r, s);
    return Vector3d(s(0, 0) / std::abs(s(0, 0)), s(1, 1) / std::abs(s(1, 1)), s(2, 2) / std::abs(s(2, 2)));
}

Affine3d transform_mirror_matrix(const Affine3d &m)
{
    Matrix3d r, s;
    rotation_scaling_decomposition(linear_of(m), r, s);
    for (int i = 0; i < 3; ++i)
        s(i, i) = s(i, i) / std::abs(s(i, i));
    return from_linear(s);
}

Vector3d euler_xyz_from_rotation(const Matrix3d &m)
{
    double z = std::atan2(m(1, 0), m(0, 0));
    const double c2 = std::sqrt(m(2, 2) * m(2, 2) + m(2, 1) * m(2, 1));
    double y;
    if (z < 0.) {
        z += M_PI;
        y = std::atan2(-m(2, 0), -c2);
    } else {
        y = std::atan2(-m(2, 0), c2);
    }
    const double s = std::sin(z), c = std::cos(z);
    const double x = std::atan2(s * m(0, 2) - c * m(1, 2), c * m(1, 1) - s * m(0, 1));
    return Vector3d(x, y, z);
}

Vector3d euler_xyz_from_linear_part(const Affine3d &m)
{
    Matrix3d l = linear_of(m);
    for (int i = 0; i < 3; ++i) {
        const double n2 = l.col(i).squaredNorm();
        if (n2 > 0.)
            l.col(i) /= std::sqrt(n2);
    }
    return euler_xyz_from_rotation(l);
}

Vector3d euler_xyz_via_quaternion(const Matrix3d &m)
{
    Eigen::Quaterniond q{Eigen::Matrix3d(m)};
    if (q.squaredNorm() > 0.)
        q.normalize();
    return euler_xyz_from_rotation(q.toRotationMatrix());
}

Vector3d transform_rotation_angles(const Affine3d &m)
{
    return euler_xyz_from_linear_part(transform_rotation_matrix(m));
}

// --- setters ----------------------------------------------------------------

void set_rotation(Affine3d &m, const Vector3d &rotation)
{
    Matrix3d r, s;
    rotation_scaling_decomposition(linear_of(m), r, s);
    replace_linear(m, rotation_matrix(rotation) * s);
}

double normalize_rotation_angle(double angle)
{
    if (!std::isfinite(angle))
        throw InvalidArgument("Rotation angle is not a finite number");
    // Far outside a few turns the whole-turn steps below would not change the
    // value any more; reduce by a remainder first.
    if (std::abs(angle) > 64. * TWO_PI)
        angle = std::fmod(angle, TWO_PI);
    while (angle < 0.)
        angle += TWO_PI;
    while (angle > TWO_PI)
        angle -= TWO_PI;
    if (std::abs(std::abs(angle) - TWO_PI) < 0.0001)
        angle = 0.;
    return angle;
}

void set_rotation_axis(Affine3d &m, int axis, double angle)
{
    check_axis(axis);
    angle = normalize_rotation_angle(angle);
    Matrix3d r, s;
    rotation_scaling_decomposition(linear_of(m), r, s);
    Vector3d a = euler_xyz_from_linear_part(from_linear(r));
    a(axis) = angle;
    replace_linear(m, rotation_matrix(a) * s);
}

void set_scaling_factors(Affine3d &m, const Vector3d &f)
{
    Matrix3d r, s;
    rotation_scaling_decomposition(linear_of(m), r, s);
    replace_linear(m, r * Eigen::Vector3d(f.x(), f.y(), f.z()).asDiagonal());
}

void set_scaling_factor_axis(Affine3d &m, int axis, double value)
{
    check_axis(axis);
    Matrix3d r, s;
    rotation_scaling_decomposition(linear_of(m), r, s);
    s(axis, axis) = value;
    replace_linear(m, r * s);
}

void set_mirror(Affine3d &m, const Vector3d &mirror)
{
    Matrix3d r, s;
    rotation_scaling_decomposition(linear_of(m), r, s);
    for (int k = 0; k < 3; ++k)
        if (s(k, k) * sign_reduced(mirror(k)) < 0.)
            s(k, k) = -s(k, k);
    replace_linear(m, r * s);
}

void set_mirror_axis(Affine3d &m, int axis, double value)
{
    check_axis(axis);
    Matrix3d r, s;
    rotation_scaling_decomposition(linear_of(m), r, s);
    if (s(axis, axis) * sign_reduced(value) < 0.)
        s(axis, axis) = -s(axis, axis);
    replace_linear(m, r * s);
}

// --- analysis -------------------------------------------------------------------

TransformAnalysis::TransformAnalysis(const Affine3d &m)
{
    const Eigen::Matrix3d l = linear_of(m);
    mirrored = l.determinant() < 0.;
    Eigen::Matrix3d lp = l;
    if (mirrored)
        lp.col(0) = -lp.col(0);
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(lp, Eigen::ComputeFullU | Eigen::ComputeFullV);
    u = svd.matrixU();
    v = svd.matrixV();
    const Eigen::Vector3d sv = svd.singularValues();
    s = sv.asDiagonal().toDenseMatrix();
    const double eps12 = 1e-12 * 1e-12;
    scaled = !((s - Matrix3d::Identity()).squaredNorm() <= eps12 * std::min(s.squaredNorm(), 3.));
    anisotropic = !(std::abs(sv(0) - sv(1)) < 0.0001 && std::abs(sv(1) - sv(2)) < 0.0001);
    rotated = !((v - u).squaredNorm() <= eps12 * std::min(v.squaredNorm(), u.squaredNorm()));
    if (anisotropic) {
        axis_aligned_scale = true;
        for (int row = 0; row < 3; ++row) {
            int zeros = 0, ones = 0;
            for (int col = 0; col < 3; ++col) {
                const double a = std::abs(v(row, col));
                if (a < 0.0001)
                    ++zeros;
                else if (std::abs(a - 1.) < 0.0001)
                    ++ones;
            }
            if (zeros != 2 || ones != 1)
                axis_aligned_scale = false;
        }
        const Eigen::Vector3d e0 = l.col(0), e1 = l.col(1), e2 = l.col(2);
        skewed = std::abs(e0.dot(e1)) > 0.0001 || std::abs(e1.dot(e2)) > 0.0001 || std::abs(e0.dot(e2)) > 0.0001;
    }
}

Matrix3d TransformAnalysis::mirror_matrix() const
{
    Matrix3d d = Matrix3d::Identity();
    if (mirrored)
        d(0, 0) = -1.;
    return d;
}

void clear_rotation(Affine3d &m)
{
    const TransformAnalysis a(m);
    replace_linear(m, a.v * a.s * a.v.transpose() * a.mirror_matrix());
}

void clear_scaling(Affine3d &m)
{
    const TransformAnalysis a(m);
    replace_linear(m, a.u * a.v.transpose() * a.mirror_matrix());
}

void clear_skew(Affine3d &m)
{
    const TransformAnalysis a(m);
    const double c = std::pow(a.s(0, 0) * a.s(1, 1) * a.s(2, 2), 0.3333333333333333);
    replace_linear(m, a.u * (c * Matrix3d::Identity()) * a.v.transpose() * a.mirror_matrix());
}

Affine3d transform_without_scaling(const Affine3d &m)
{
    Affine3d out = m;
    clear_scaling(out);
    return out;
}

bool transform_has_skew(const Affine3d &m)
{
    const Matrix3d l = linear_of(m);
    Matrix3d r, s;
    rotation_scaling_decomposition(l, r, s);
    double max_diag = -1.;
    for (int i = 0; i < 3; ++i)
        max_diag = std::max(max_diag, std::abs(s(i, i)));
    bool diagonal = true;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i != j && std::abs(s(i, j)) > 1e-12 * max_diag)
                diagonal = false;
    if (diagonal)
        return false;
    if (s.determinant() >= 0.)
        return true;
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto &p : pairs) {
        const double rij = s(p[0], p[1]) / l(p[0], p[1]);
        const double rji = s(p[1], p[0]) / l(p[1], p[0]);
        if (!std::isnan(rij) && !std::isnan(rji) && std::abs(rij * rji - 1.) > 0.0001)
            return true;
    }
    return false;
}

// --- rotation utilities -------------------------------------------------------------

Eigen::Quaterniond rotation_difference_quaternion(const Vector3d &from, const Vector3d &to)
{
    using AA = Eigen::AngleAxisd;
    const Eigen::Vector3d X = Eigen::Vector3d::UnitX(), Y = Eigen::Vector3d::UnitY(), Z = Eigen::Vector3d::UnitZ();
    return Eigen::Quaterniond(AA(to.z(), Z)) * AA(to.y(), Y) * AA(to.x(), X) * AA(-from.x(), X) *
           AA(-from.y(), Y) * AA(-from.z(), Z);
}

double rotation_difference_about_z(const Vector3d &from, const Vector3d &to)
{
    const Eigen::AngleAxisd aa(rotation_difference_quaternion(from, to));
    return aa.axis().z() < 0. ? -aa.angle() : aa.angle();
}

void rotation_between_vectors(const Vector3d &from, const Vector3d &to, Vector3d &axis, double &angle,
                              Matrix3d *rotation_matrix)
{
    const Eigen::Quaterniond q = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d(from), Eigen::Vector3d(to));
    const Eigen::Matrix3d r = q.toRotationMatrix();
    const Eigen::AngleAxisd aa{Eigen::Quaterniond(r)};
    axis = aa.axis();
    angle = aa.angle();
    if (rotation_matrix)
        *rotation_matrix = r;
}

Affine3d rotate_transform_about_axis(const Affine3d &m, const Vector3d &center, const Vector3d &axis, float angle)
{
    Eigen::Quaterniond q{Eigen::AngleAxisd(double(angle), Eigen::Vector3d(axis))};
    if (q.squaredNorm() > 0.)
        q.normalize();
    const Eigen::Matrix3d r = q.toRotationMatrix();
    Affine3d out = Affine3d::Identity();
    out.linear() = r * linear_of(m);
    out.translation() = center + r * (Vector3d(m.translation()) - center);
    return out;
}

} // namespace Geometry
} // namespace Lamvex
