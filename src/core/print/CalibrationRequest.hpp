#ifndef LAMVEX_CORE_PRINT_CALIBRATIONREQUEST_HPP
#define LAMVEX_CORE_PRINT_CALIBRATIONREQUEST_HPP

// The record of a calibration print that the print and the plater hold.

namespace Lamvex {

enum class CalibrationMode : int {
    None = 0,
    // Straight lines written by the G-code export before the first layer.
    PressureAdvanceLine = 1,
    // Chevrons given to the print as custom G-code per print height.
    PressureAdvancePattern = 2,
};

struct CalibrationRequest
{
    // The pressure-advance sweep; @pre step > 0 and end >= start when a mode is set.
    double start = 0.;
    double end = 0.;
    double step = 0.;
    // Label the values with digits (line test).
    bool print_numbers = true;
    CalibrationMode mode = CalibrationMode::None;
};

} // namespace Lamvex

#endif
