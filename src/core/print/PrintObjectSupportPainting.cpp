// Support enforcers and blockers painted on an object's parts, projected
// onto its layers for the support generators.

#include <iterator>
#include <string>

#include "core/mesh/MeshSlicer.hpp"
#include "core/model/Model.hpp"
#include "core/print/PrintObject.hpp"
#include "core/slicing/VolumeSlicing.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

void PrintObject::project_painted_support_facets(EnforcerBlockerType state, std::vector<Polygons> &per_layer,
                                                 std::vector<VerticalFacet> *vertical_facets) const
{
    if (!per_layer.empty() && per_layer.size() != m_layers.size())
        throw InvalidArgument("Projecting painted supports failed: the output has " + std::to_string(per_layer.size()) +
                              " layers, the object " + std::to_string(m_layers.size()));
    if (m_model_object == nullptr || m_layers.empty())
        return;
    LayerPtrs layers;
    layers.reserve(m_layers.size());
    for (const auto &layer : m_layers)
        layers.push_back(layer.get());
    const std::vector<float> zs = layer_slice_heights(layers);
    const Transform3d object_trafo = this->trafo_centered();
    for (const ModelVolume *volume : m_model_object->volumes) {
        // Painting left on modifiers, negative volumes or support volumes has no surface to support.
        if (!volume->is_model_part() || volume->paint_supports.empty())
            continue;
        const indexed_triangle_set facets = volume->paint_supports.get_facets_strict(*volume, state);
        if (facets.indices.empty())
            continue;
        std::vector<Polygons> projected;
        slice_mesh_slabs(facets, zs, object_trafo * volume->get_transformation(), nullptr, &projected, vertical_facets);
        if (per_layer.empty()) {
            per_layer = std::move(projected);
            continue;
        }
        for (size_t i = 0; i < per_layer.size(); ++i) {
            if (per_layer[i].empty())
                per_layer[i] = std::move(projected[i]);
            else
                per_layer[i].insert(per_layer[i].end(), std::make_move_iterator(projected[i].begin()),
                                    std::make_move_iterator(projected[i].end()));
        }
    }
}

} // namespace Lamvex
