#ifndef LAMVEX_CORE_PRINT_PRINTAPPLY_HPP
#define LAMVEX_CORE_PRINT_PRINTAPPLY_HPP

#include "core/printconfig/PrintConfig.hpp"

namespace Lamvex {

class Model;
class Print;

// Makes `print` the print of `model` with `config`: a copy of the model, the
// print, object and region configurations, and one print object per model
// object that has a printable copy. Every step is invalidated.
// @pre no processing runs on `print`
void apply_model_to_print(Print &print, const Model &model, const DynamicPrintConfig &config);

} // namespace Lamvex

#endif
