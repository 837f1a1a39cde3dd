#include "core/clipping/clipper/clipper_z.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <queue>
#include <vector>

#include "core/utils/Exception.hpp"
#include "core/utils/Numeric.hpp"

// The same source as the plain clipper, built for points carrying z.
#define LAMVEX_CLIPPER_Z 1

namespace Lamvex {
namespace ClipperLib_Z {

#include "core/clipping/clipper/clipper_impl.inc"

} // namespace ClipperLib_Z
} // namespace Lamvex

#undef LAMVEX_CLIPPER_Z
