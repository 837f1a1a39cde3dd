#ifndef LAMVEX_CORE_GCODE_PRESSUREADVANCEADJUSTER_HPP
#define LAMVEX_CORE_GCODE_PRESSUREADVANCEADJUSTER_HPP

// The layer stage that turns the generator's pressure-advance markers
// ("; PA_CHANGE:T<tool> MM3MM:<mm3/mm> ACCEL:<mm/s2> BR:<0|1> RC:<0|1> OV:<0|1>")
// into pressure-advance commands: it looks ahead for the coming feed rates,
// asks the tool's adaptive model for the value at that flow and
// acceleration, and writes a command only when the value or the tool changed.

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/utils/PressureAdvanceModel.hpp"

namespace Lamvex {

class DynamicPrintConfig;
class GCodeEmitter;

class PressureAdvanceAdjuster
{
public:
    // Both must outlive the adjuster. One model per tool that has adaptive
    // pressure advance on (a model whose text does not parse is kept, not ready).
    PressureAdvanceAdjuster(const GCodeEmitter &writer, const DynamicPrintConfig &config,
                            const std::vector<unsigned int> &tools);
    ~PressureAdvanceAdjuster();

    // One layer's text in, the text with markers replaced out. Throws
    // RuntimeError for a marker or feed-rate number it cannot read.
    std::string adjust_layer(const std::string &gcode);

private:
    const GCodeEmitter &m_writer;
    const DynamicPrintConfig &m_config;
    std::map<unsigned int, std::unique_ptr<PressureAdvanceModel>> m_models;
    std::regex m_marker;
    double m_last_pressure_advance = 0.;
    double m_max_next_speed = 0.;
    double m_next_speed = 0.;
    double m_current_speed = 0.;
    int m_current_tool = -1;
};

} // namespace Lamvex

#endif
