#ifndef LAMVEX_CORE_GEOMETRY_TRANSFORM_HPP
#define LAMVEX_CORE_GEOMETRY_TRANSFORM_HPP

// Building placements from their components, taking them apart again, changing
// one component in place and classifying what a transform does.
//
// Angles (x, y, z) stand for R = Rz(z) * Ry(y) * Rx(x) about fixed axes. A
// reflection is carried by the axis of the largest singular value.

#include <utility>

#include "core/geometry/Eigen.hpp"

namespace Lamvex {
namespace Geometry {

// --- builders ---------------------------------------------------------------
Affine3d compose_transform(const Vector3d &translation, const Vector3d &rotation,
                           const Vector3d &scaling, const Vector3d &mirror);
Affine3d rotation_transform(const Vector3d &rotation);
Affine3d scale_transform(const Vector3d &scale);
Affine3d uniform_scale_transform(double scale);
Affine3d translation_transform(const Vector3d &translation);
Affine3d transform_from_axes(const Vector3d &e0, const Vector3d &e1, const Vector3d &e2,
                             const Vector3d &origin);
Affine3d compose_four_transforms(const Affine3d &a, const Affine3d &b, const Affine3d &c,
                                 const Affine3d &d);

// The rotation matrix R(x, y, z) alone.
Matrix3d rotation_matrix(const Vector3d &rotation);

// --- views and decompositions -------------------------------------------------
Affine3d transform_linear_part(const Affine3d &m);
Affine3d transform_translation_part(const Affine3d &m);
Affine3d scaled_keeping_xy_offset(const Affine3d &m, const Vector3d &scale);

// L = R * S with R a proper rotation and S symmetric.
void rotation_scaling_decomposition(const Matrix3d &linear, Matrix3d &rotation, Matrix3d &scaling);

Affine3d transform_rotation_matrix(const Affine3d &m);
Affine3d transform_scaling_matrix(const Affine3d &m);
std::pair<Affine3d, Affine3d> transform_rotation_and_scaling(const Affine3d &m);
Vector3d transform_scaling_factors(const Affine3d &m);
Affine3d transform_abs_scaling_matrix(const Affine3d &m);
Vector3d transform_mirror_signs(const Affine3d &m);
Affine3d transform_mirror_matrix(const Affine3d &m);
Vector3d transform_rotation_angles(const Affine3d &m);

// --- angle extraction --------------------------------------------------------
Vector3d euler_xyz_from_rotation(const Matrix3d &m);
Vector3d euler_xyz_from_linear_part(const Affine3d &m);
Vector3d euler_xyz_via_quaternion(const Matrix3d &m);

// --- setters (translation kept exactly) ---------------------------------------
void set_rotation(Affine3d &m, const Vector3d &rotation);
// Throws InvalidArgument for a non-finite angle; huge angles are reduced by a
// remainder first so the whole-turn stepping always ends.
void set_rotation_axis(Affine3d &m, int axis, double angle);
void set_scaling_factors(Affine3d &m, const Vector3d &scaling);
void set_scaling_factor_axis(Affine3d &m, int axis, double value);
void set_mirror(Affine3d &m, const Vector3d &mirror);
void set_mirror_axis(Affine3d &m, int axis, double value);

// Angle normalisation of set_rotation_axis, exposed for reuse: [0, 2pi].
double normalize_rotation_angle(double angle);

// --- analysis and resets -------------------------------------------------------
struct TransformAnalysis
{
    Matrix3d u = Matrix3d::Identity();
    Matrix3d s = Matrix3d::Identity();
    Matrix3d v = Matrix3d::Identity();
    bool mirrored = false;
    bool scaled = false;
    bool anisotropic = false;
    bool rotated = false;
    bool axis_aligned_scale = false;
    bool skewed = false;

    TransformAnalysis() = default;
    explicit TransformAnalysis(const Affine3d &m);

    // diag(-1, 1, 1) when mirrored, the identity otherwise.
    Matrix3d mirror_matrix() const;
};

void clear_rotation(Affine3d &m);
void clear_scaling(Affine3d &m);
void clear_skew(Affine3d &m);
Affine3d transform_without_scaling(const Affine3d &m);
bool transform_has_skew(const Affine3d &m);

// --- rotation utilities ---------------------------------------------------------
double rotation_difference_about_z(const Vector3d &from, const Vector3d &to);
Eigen::Quaterniond rotation_difference_quaternion(const Vector3d &from, const Vector3d &to);
void rotation_between_vectors(const Vector3d &from, const Vector3d &to, Vector3d &axis, double &angle,
                              Matrix3d *rotation_matrix = nullptr);
Affine3d rotate_transform_about_axis(const Affine3d &m, const Vector3d &center, const Vector3d &axis,
                                     float angle);

} // namespace Geometry
} // namespace Lamvex

#endif
