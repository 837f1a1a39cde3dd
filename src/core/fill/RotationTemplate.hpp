#ifndef LAMVEX_CORE_FILL_ROTATIONTEMPLATE_HPP
#define LAMVEX_CORE_FILL_ROTATIONTEMPLATE_HPP

// The infill rotation template: a small text language that turns the fill
// direction from layer to layer ("0,90", "+5", "+90/10", "45!,+10", ...).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Lamvex {

// What a template reads of a print object.
struct RotationTemplateObject
{
    struct Layer
    {
        double print_z = 0.; // mm, top of the layer
        double height = 0.;  // mm
    };
    std::vector<Layer> layers; // bottom to top
    double height_mm = 0.;     // the object's size in z
    double layer_height = 0.;  // the object's "layer_height"
    int bottom_shell_layers = 0;
    int top_shell_layers = 0;
    uint64_t seed = 0; // the random modes draw from a generator seeded with it
};

// The fill angle (radians) of layer `layer_index` under the template; an empty
// template (or a plain list without numbers) gives the direction itself.
// @pre layer_index < object.layers.size() (else OutOfRange)
double infill_rotation_angle(const RotationTemplateObject &object, size_t layer_index, double direction_deg,
                             const std::string &rotation_template);

} // namespace Lamvex

#endif
