#ifndef LAMVEX_CORE_CLIPPING_CLIPPER_CLIPPER_Z_HPP
#define LAMVEX_CORE_CLIPPING_CLIPPER_CLIPPER_Z_HPP

// The same clipper built over points that carry a third value, z. The sweep
// looks at x and y only; z is payload that survives clipping, and a caller
// supplied function fills it in at new crossing vertices.

#include <cstdint>
#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <Eigen/Core>

#define LAMVEX_CLIPPER_Z_DECL 1

namespace Lamvex {
namespace ClipperLib_Z {

using IntPoint = Eigen::Matrix<int64_t, 3, 1, Eigen::DontAlign>;

// Called for a new crossing vertex: bottom and top of the first edge,
// bottom and top of the second edge, and the new point whose z it may set.
using ZFillCallback = std::function<void(const IntPoint &e1bot, const IntPoint &e1top,
                                         const IntPoint &e2bot, const IntPoint &e2top, IntPoint &pt)>;

#include "core/clipping/clipper/clipper_decl.inc"

} // namespace ClipperLib_Z
} // namespace Lamvex

#undef LAMVEX_CLIPPER_Z_DECL

#endif
