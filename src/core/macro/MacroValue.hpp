#ifndef LAMVEX_CORE_MACRO_MACROVALUE_HPP
#define LAMVEX_CORE_MACRO_MACROVALUE_HPP

// The run-time value of an expression of the macro language and the
// operators over it. A value remembers the byte range of the template text it
// came from, so that a type error can point at the offending operand.

#include "core/utils/Exception.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Lamvex {
namespace client {

// Raised by a semantic action: the message and the byte range it blames.
// The template parser turns it into the user's "Parsing error at line" report.
class MacroSemanticError
{
public:
    MacroSemanticError(std::string message, size_t start, size_t end)
        : m_message(std::move(message)), m_start(start), m_end(end)
    {}
    const std::string &message() const { return m_message; }
    size_t start() const { return m_start; }
    size_t end() const { return m_end; }

private:
    std::string m_message;
    size_t m_start;
    size_t m_end;
};

// Absolute tolerance of the equality of two numbers when one is a double.
constexpr double macro_equality_tolerance = 1e-8;

struct MacroValue
{
    enum Kind : int32_t { TYPE_EMPTY = 0, TYPE_BOOL = 1, TYPE_INT = 2, TYPE_DOUBLE = 3, TYPE_STRING = 4 };

    // Byte offsets into the template: first character and one past the last.
    size_t start = 0;
    size_t end = 0;
    Kind kind = TYPE_EMPTY;
    bool b = false;
    int32_t i = 0;
    double d = 0.;
    std::string s;

    static MacroValue make_bool(bool v, size_t s0 = 0, size_t s1 = 0);
    static MacroValue make_int(int32_t v, size_t s0 = 0, size_t s1 = 0);
    static MacroValue make_double(double v, size_t s0 = 0, size_t s1 = 0);
    static MacroValue make_string(std::string v, size_t s0 = 0, size_t s1 = 0);

    bool empty() const { return kind == TYPE_EMPTY; }
    bool numeric() const { return kind == TYPE_INT || kind == TYPE_DOUBLE; }
    double as_double() const { return kind == TYPE_INT ? double(i) : d; }
    void reset();
    void set_bool(bool v);
    void set_int(int32_t v);
    void set_double(double v);
    void set_string(std::string v);

    // "true"/"false", decimal ints, doubles as a default output stream prints them.
    std::string to_string() const;

    // Binary operators update this (the left operand) in place.
    MacroValue &add(const MacroValue &rhs);
    MacroValue &sub(const MacroValue &rhs);
    MacroValue &mul(const MacroValue &rhs);
    MacroValue &div(const MacroValue &rhs);
    MacroValue &mod(const MacroValue &rhs);
    // op: '=' equality, '<' less, '>' greater; invert negates the outcome.
    MacroValue &compare(const MacroValue &rhs, char op, bool invert);
    // op: '&' and, '|' or. No short-circuit: both sides are already evaluated.
    MacroValue &logical(const MacroValue &rhs, char op);
    // Unary operators; [op_start] is where the operator (or parenthesis) stands.
    MacroValue &unary_minus(size_t op_start);
    MacroValue &logical_not(size_t op_start);

    // Converts this into a condition flag: empty leaves the flag, bool copies it,
    // any other kind raises "Not a boolean expression".
    void to_condition(bool &flag) const;

    [[noreturn]] void throw_error(const std::string &message) const;
};

// The text of a double in the classic stream form (6 significant digits).
std::string macro_double_to_string(double v);
// The text of x formatted like printf "%*.*f" / "%0*.*f" (decimals >= 0) or
// "%*d" / "%0*d" of x rounded to an int (decimals < 0); no fixed buffer.
// @pre 0 <= width <= 64, decimals <= 64
std::string macro_format_digits(const MacroValue &x, int width, int decimals, bool zero_pad);

} // namespace client
} // namespace Lamvex

#endif // LAMVEX_CORE_MACRO_MACROVALUE_HPP
