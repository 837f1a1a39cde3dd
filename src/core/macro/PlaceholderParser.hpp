#ifndef LAMVEX_CORE_MACRO_PLACEHOLDERPARSER_HPP
#define LAMVEX_CORE_MACRO_PLACEHOLDERPARSER_HPP

// The macro language of custom G-code, output file names and compatibility
// conditions: text with macro blocks in braces, conditional blocks, legacy
// bracket expansions, variables, expressions and built-in functions. Errors
// are reported as PlaceholderParserError with the line, the source line and
// a caret under the position.

#include "core/config/DynamicConfig.hpp"
#include "core/utils/Exception.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Lamvex {

// Run data of one caller's run (such as one G-code export), shared by many calls.
struct ContextData
{
    // The only random source of the function random(); advances with each draw.
    std::mt19937 rng;
    // Variables defined with "global"; absent when globals are not available.
    std::unique_ptr<DynamicConfig> global_variables;
};

// Deepest nesting of parentheses, unary operators, conditional expressions and
// conditional blocks; deeper templates fail with a parse error instead of
// exhausting the stack.
constexpr int macro_max_nesting_depth = 200;
// Longest regular expression and longest text matched against one, in bytes;
// longer ones are refused so that one match stays cheap.
constexpr size_t macro_max_regex_pattern_bytes = 4096;
constexpr size_t macro_max_regex_subject_bytes = 65536;
// Most bytes of text and vector data one call may build (strings joined, read,
// stored or printed, vectors filled); a template that doubles a string in a
// row of assignments fails with a parse error instead of exhausting memory.
constexpr size_t macro_max_built_bytes = size_t(64) << 20;

class PlaceholderParser
{
public:
    // @pre external, when given, outlives the parser
    explicit PlaceholderParser(const DynamicConfig *external_config = nullptr);

    // Copies changed options of rhs into the own dictionary; true when any changed.
    bool update_config(const DynamicConfig &rhs);
    // The keys update_config would store, in rhs's order.
    std::vector<std::string> changed_keys(const DynamicConfig &rhs) const;

    DynamicConfig &config_writable() { return m_config; }
    const DynamicConfig &config() const { return m_config; }
    const DynamicConfig *external_config() const { return m_external_config; }

    // Expands a template. Throws PlaceholderParserError.
    std::string process(const std::string &templ, unsigned int current_extruder_id = 0,
                        const DynamicConfig *config_override = nullptr, DynamicConfig *config_outputs = nullptr,
                        ContextData *context_data = nullptr) const;

    // Evaluates one boolean expression over config. Throws PlaceholderParserError.
    static bool evaluate_condition(const std::string &templ, const DynamicConfig &config,
                                   const DynamicConfig *config_override = nullptr);

    static void store_time_stamp(DynamicConfig &config);
    static void store_user_name(DynamicConfig &config);
    // Copies environment variables named LAMVEX_* (first word of the value).
    void import_environment();

private:
    DynamicConfig m_config;
    const DynamicConfig *m_external_config = nullptr;
};

} // namespace Lamvex

#endif // LAMVEX_CORE_MACRO_PLACEHOLDERPARSER_HPP
