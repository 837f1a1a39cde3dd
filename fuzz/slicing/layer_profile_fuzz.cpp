// Feeds arbitrary doubles as an object's layer heights, height and stored
// layer-height profile through the layer planner: it must either throw one of
// the documented errors or return contiguous ascending layers, at most
// height / floor + 2 of them.

#include "core/slicing/SlicingParameters.hpp"
#include "core/utils/Exception.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Objects taller than this (mm) only make the run slower, not more thorough.
constexpr double max_fuzz_object_height_mm = 50.;

double read_double(const uint8_t *&data, size_t &size)
{
    double v = 0.;
    if (size >= sizeof(double)) {
        std::memcpy(&v, data, sizeof(double));
        data += sizeof(double);
        size -= sizeof(double);
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Lamvex;
    if (size < 1)
        return 0;
    const bool align_top = (data[0] & 1) != 0;
    const int raft_layers = (data[0] >> 1) & 3;
    ++data;
    --size;
    PrintConfig print;
    PrintObjectConfig object;
    print.nozzle_diameter.values = {0.4};
    object.layer_height.value = read_double(data, size);
    print.initial_layer_print_height.value = read_double(data, size);
    print.min_layer_height.values = {read_double(data, size)};
    print.max_layer_height.values = {read_double(data, size)};
    object.raft_layers.value = raft_layers;
    double height = read_double(data, size);
    if (!std::isfinite(height))
        height = 1.;
    height = std::min(std::abs(height), max_fuzz_object_height_mm);
    std::vector<double> profile;
    while (size >= sizeof(double))
        profile.push_back(read_double(data, size));

    ObjectSlicingParams params;
    try {
        params = make_object_slicing_params(print, object, height, {1});
    } catch (const ConfigurationError &) {
        return 0;
    }
    ObjectLayerList layers;
    try {
        layers = object_layers_from_profile(params, profile, align_top);
    } catch (const SlicingError &) {
        return 0;
    }
    if (layers.size() % 2 != 0)
        __builtin_trap();
    const double hc = params.object_height();
    if (double(layers.size() / 2) > std::max(0., hc) / params.height_floor() + 2.)
        __builtin_trap();
    for (size_t i = 0; i < layers.size(); i += 2) {
        if (!(layers[i + 1] > layers[i]) || !std::isfinite(layers[i + 1]))
            __builtin_trap();
        if (i > 0 && layers[i] != layers[i - 1])
            __builtin_trap();
    }
    return 0;
}
