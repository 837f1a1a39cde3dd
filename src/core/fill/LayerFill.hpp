#ifndef LAMVEX_CORE_FILL_LAYERFILL_HPP
#define LAMVEX_CORE_FILL_LAYERFILL_HPP

#include "core/slicing/Layer.hpp"

namespace Lamvex {

// The infill step of one layer: groups the fill surfaces of its regions by
// fill parameters and fills each group into the regions' `fills`.
// @pre walls made (fill_surfaces typed); touches only this layer
void make_fills(Layer &layer);

} // namespace Lamvex

#endif
