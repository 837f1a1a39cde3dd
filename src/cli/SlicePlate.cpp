#include "cli/SlicePlate.hpp"

#include "core/config/CliResultCodes.hpp"

#include <iostream>
#include <ostream>

namespace Lamvex {

void PlateProgressPrinter::operator()(int percent, const std::string &text)
{
    if (percent <= m_last_percent)
        return;
    m_last_percent = percent;
    m_out << "plate " << m_plate_number << ": " << percent << "% " << text << std::endl;
}

int slice_plate_to_gcode(Model & /* model */, int plate_index, const DynamicPrintConfig & /* config */,
                         const std::string & /* gcode_path */, const PlateSliceOptions & /* options */,
                         const PlateProgressFn & /* progress */, PlateSliceOutcome & /* outcome */)
{
    // The print pipeline (slicing, paths, G-code export) is not part of this
    // program yet; refuse rather than write a file that is not G-code.
    std::cerr << "plate " << plate_index + 1
              << ": slicing to G-code is not built yet in this program (the print pipeline is missing)" << std::endl;
    return CLI_UNSUPPORTED_OPERATION;
}

} // namespace Lamvex
