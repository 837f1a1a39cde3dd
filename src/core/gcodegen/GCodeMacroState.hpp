#ifndef LAMVEX_CORE_GCODEGEN_GCODEMACROSTATE_HPP
#define LAMVEX_CORE_GCODEGEN_GCODEMACROSTATE_HPP

// The macro-language state of one G-code export: the parser with its
// read-only variables, the variables a custom G-code block may write (the
// nozzle position and each filament's E state), and the templates that
// failed. A block that changes a writable variable moves the writer's state.

#include "core/config/DynamicConfig.hpp"
#include "core/gcode/GCodeWriter.hpp"
#include "core/macro/PlaceholderParser.hpp"

#include <map>
#include <string>
#include <vector>

namespace Lamvex {

class GCodeMacroState
{
public:
    GCodeMacroState();

    PlaceholderParser &parser() { return m_parser; }
    const PlaceholderParser &parser() const { return m_parser; }
    ContextData &context() { return m_context; }
    DynamicConfig &output_config() { return m_output_config; }
    const DynamicConfig &output_config() const { return m_output_config; }
    // Highest filament id of the writer plus one; 0 without filaments.
    size_t filament_count() const { return m_filament_count; }
    // Template name -> the first error text of that template, in name order.
    const std::map<std::string, std::string> &failed_templates() const { return m_failed_templates; }
    // Keeps the first error of each template name.
    void record_failure(const std::string &name, const std::string &error);

    // Starts an export: forgets failures and creates the writable variables, one entry per filament.
    // @pre the writer knows its filaments
    void reset(const GCodeEmitter &writer);
    // Copies the writer's position and E state into the variables; before every template.
    void sync_from_writer(const GCodeEmitter &writer);

    // What a template changed, checked and ready to apply.
    struct Changes
    {
        bool position_changed = false;
        Vector3d position = Vector3d::Zero();
    };
    // Checks the writable variables after a template and hands changed E states to the writer's filaments.
    // Throws RuntimeError for a resized list or a position that is not finite.
    Changes apply_to_writer(GCodeEmitter &writer) const;

private:
    PlaceholderParser m_parser;
    ContextData m_context;
    DynamicConfig m_output_config;
    std::map<std::string, std::string> m_failed_templates;
    size_t m_filament_count = 0;
    bool m_has_e_position = false;
    std::vector<double> m_saved_position;
    std::vector<double> m_saved_e_position;
    std::vector<double> m_saved_e_retracted;
    std::vector<double> m_saved_e_restart_extra;
};

// Adds the options of `source` that `target` lacks; an option of another value type is replaced, one of the
// same type keeps the target's value.
void merge_absent_options(DynamicConfig &target, const DynamicConfig &source);

// Whether a custom G-code text selects `filament` itself: a line starting (after blanks) with the tool prefix
// followed by a number; the last such line decides.
bool custom_gcode_selects_tool(const std::string &text, const std::string &prefix, unsigned int filament);

} // namespace Lamvex

#endif
