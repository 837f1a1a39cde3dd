#include "core/clipping/clipper/clipper.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <queue>
#include <vector>

#include "core/utils/Exception.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {
namespace ClipperLib {

#include "core/clipping/clipper/clipper_impl.inc"

} // namespace ClipperLib
} // namespace Lamvex
