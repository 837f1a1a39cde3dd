#include "core/print/PrintObject.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

// Cuts the object into layers with their region slices, through the slicing
// area. @pre the object's regions are set
std::vector<std::unique_ptr<Layer>> slice_object_layers(PrintObject &object)
{
    (void)object;
    throw LogicError("Slicing an object failed: slicing into layers is not available in this build");
}

} // namespace Lamvex
