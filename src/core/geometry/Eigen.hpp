#ifndef LAMVEX_CORE_GEOMETRY_EIGEN_HPP
#define LAMVEX_CORE_GEOMETRY_EIGEN_HPP

// The linear-algebra vocabulary of the core: vectors, matrices and affine
// transforms. Kept out of Point.hpp so plain integer geometry stays light.
#include <Eigen/Core>
#include <Eigen/Geometry>

namespace Lamvex {

using Vector2d = Eigen::Matrix<double, 2, 1, Eigen::DontAlign>;
using Vector2f = Eigen::Matrix<float, 2, 1, Eigen::DontAlign>;
using Vector3d = Eigen::Matrix<double, 3, 1, Eigen::DontAlign>;
using Vector3f = Eigen::Matrix<float, 3, 1, Eigen::DontAlign>;
using Vector3i = Eigen::Matrix<int32_t, 3, 1, Eigen::DontAlign>;
using Vector4f = Eigen::Matrix<float, 4, 1, Eigen::DontAlign>;
using Matrix3d = Eigen::Matrix<double, 3, 3, Eigen::DontAlign>;
using Matrix3f = Eigen::Matrix<float, 3, 3, Eigen::DontAlign>;
using Matrix4d = Eigen::Matrix<double, 4, 4, Eigen::DontAlign>;
using Affine3d = Eigen::Transform<double, 3, Eigen::Affine, Eigen::DontAlign>;
using Affine3f = Eigen::Transform<float, 3, Eigen::Affine, Eigen::DontAlign>;
using Transform3d = Affine3d;

} // namespace Lamvex

#endif
