#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/slicing/ObjectSlicing.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

std::vector<std::unique_ptr<Layer>> slice_object_layers(PrintObject &object)
{
    object.refresh_slicing_parameters();
    const Print *print = object.print();
    ObjectSlicingInput input;
    input.model_object = object.model_object();
    input.object_trafo = object.trafo_centered();
    input.regions = &object.region_plan();
    input.slicing_params = &object.slicing_parameters();
    input.context = object.layer_context();
    // Worker threads test the status only; the memory question belongs to
    // the step's own checks.
    input.cancel = [print] {
        if (print->canceled())
            throw CanceledException();
    };
    input.warning = [&object](const std::string &message) { object.active_step_add_warning(1, message); };
    ObjectSlicingResult result = slice_object(input);
    return std::move(result.layers);
}

} // namespace Lamvex
