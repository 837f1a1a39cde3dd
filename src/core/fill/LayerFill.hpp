#ifndef LAMVEX_CORE_FILL_LAYERFILL_HPP
#define LAMVEX_CORE_FILL_LAYERFILL_HPP

#include "core/fill/FillAdaptive.hpp"
#include "core/geometry/BoundingBox.hpp"
#include "core/slicing/Layer.hpp"

namespace Lamvex {

namespace FillLightning {
class Generator;
}

// The infill step of one layer: groups the fill surfaces of its regions by
// fill parameters and fills each group into the regions' `fills`.
// The patterns are aligned to a box centred on the origin that holds the layer.
// @pre walls made (fill_surfaces typed); touches only this layer
void make_fills(Layer &layer);
// The same with the object's box centred on the origin, so that every layer
// of the object shares one pattern grid; the object's octrees for the
// adaptive and support cubic patterns (null: they lay plain cubic lines); and
// the object's lightning trees, handed to lightning fillers (null: they lay
// nothing).
void make_fills(Layer &layer, const BoundingBox &object_box, const FillAdaptive::OctreePair *octrees = nullptr,
                const FillLightning::Generator *lightning = nullptr);

} // namespace Lamvex

#endif
