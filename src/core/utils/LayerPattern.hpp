#ifndef LAMVEX_CORE_UTILS_LAYERPATTERN_HPP
#define LAMVEX_CORE_UTILS_LAYERPATTERN_HPP

#include <string>

namespace Lamvex {

// True when the pattern of a layer option ("N", "N#K" or a comma-separated
// list of layers and "N#K" runs; layers 1-based) selects the layer with the
// 0-based index `layer_index`.
bool layer_matches_pattern(const std::string &pattern, int layer_index);

} // namespace Lamvex

#endif
