#include "core/fill/LayerFill.hpp"

#include "core/utils/Exception.hpp"

namespace Lamvex {

void make_fills(Layer &) { throw LogicError("Filling layers failed: the infill step is not built yet"); }

} // namespace Lamvex
