#ifndef LAMVEX_CORE_GCODEGEN_INTERNALSURFACEINDEX_HPP
#define LAMVEX_CORE_GCODEGEN_INTERNALSURFACEINDEX_HPP

// Whether a travel lies inside one internal surface of a layer: an area that
// infill will cover, where oozing stays hidden and the travel needs no
// retraction.

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Polyline.hpp"

#include <cstddef>
#include <vector>

namespace Lamvex {

class Layer;

class InternalSurfaceIndex
{
public:
    // True when the polyline lies inside the region of one internal surface (neither top, bottom nor bottom
    // bridge) of the layer's slices; a travel through a hole of the surface is not covered. The index follows
    // the layer it was last asked about and is rebuilt for another one. The layer must stay alive while it is
    // the index's layer.
    bool covers_travel(const Layer &layer, const Polyline &travel);
    // How often the index was built; for tests.
    size_t build_count() const { return m_builds; }

private:
    void rebuild(const Layer &layer);

    const Layer *m_layer = nullptr;
    std::vector<const ExPolygon *> m_surfaces;
    // Boxes of the surfaces' contours grown by a margin, same order. A layer holds few surfaces, so a flat
    // list checked in turn answers as fast as a tree would.
    std::vector<BoundingBox> m_boxes;
    size_t m_builds = 0;
};

} // namespace Lamvex

#endif
