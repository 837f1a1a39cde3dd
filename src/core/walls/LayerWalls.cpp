#include "core/walls/LayerWalls.hpp"

#include "core/utils/Exception.hpp"

namespace Lamvex {

void make_perimeters(Layer &) { throw LogicError("Generating walls failed: the wall step is not built yet"); }

} // namespace Lamvex
