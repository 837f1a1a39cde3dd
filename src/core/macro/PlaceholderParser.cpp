#include "core/macro/PlaceholderParser.hpp"

#include "core/config/ConfigOptionEnums.hpp"
#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/macro/MacroValue.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/Version.hpp"
#include "core/printconfig/StartupTables.hpp"

#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

extern char **environ;

namespace Lamvex {

namespace client {

namespace {

// Largest vector a template may build in one step.
constexpr int32_t max_vector_elements = 1 << 20;
// Bytes charged for a number or bool element of a vector.
constexpr size_t vector_element_bytes = sizeof(double);
// Half-width of the snap band at both ends of an interpolation table.
constexpr double interpolation_end_tolerance = 1e-4;

// A missing item at an expectation point: the tag of what was expected and
// the byte position where it was missing.
struct ExpectationFailure
{
    std::string tag;
    size_t pos;
};

struct OptWithPos
{
    const ConfigOption *opt = nullptr;
    bool writable = false;
    int32_t index = -1;
    size_t start = 0;
    size_t end = 0;
};

struct TablePoint
{
    double x;
    size_t x_start;
    size_t x_end;
    double y;
};

bool is_reserved_word(std::string_view word)
{
    static constexpr std::string_view words[] = {
        "and",   "digits", "zdigits",           "empty", "if",  "int",    "is_nil", "local", "else", "elsif",  "endif",
        "false", "global", "interpolate_table", "min",   "max", "random", "repeat", "round", "not",  "one_of", "or",
        "size",  "true"};
    for (std::string_view w : words)
        if (w == word)
            return true;
    return false;
}

bool is_word_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool ends_with(const std::string &s, const char *suffix)
{
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The line as a UTF-8 to UTF-16 round trip gives it: each invalid sequence
// becomes U+FFFD.
std::string sanitize_utf8(const std::string &in)
{
    static const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        auto c = static_cast<unsigned char>(in[i]);
        size_t n = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            n = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4;
            cp = c & 0x07;
        }
        size_t k = 1;
        for (; n != 0 && k < n && i + k < in.size(); ++k) {
            auto cc = static_cast<unsigned char>(in[i + k]);
            if ((cc & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const uint32_t min_cp[] = {0, 0, 0x80, 0x800, 0x10000};
        bool ok = n != 0 && k == n && cp >= min_cp[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok)
            out.append(in, i, n);
        else
            out += replacement;
        i += ok ? n : std::max<size_t>(1, k);
    }
    return out;
}

} // namespace

class MyContext : public ConfigOptionResolver
{
public:
    const DynamicConfig *external_config = nullptr;
    const DynamicConfig *config = nullptr;
    const DynamicConfig *config_override = nullptr;
    DynamicConfig *config_outputs = nullptr;
    mutable DynamicConfig local_variables;
    uint64_t current_extruder_id = 0;
    ContextData *context_data = nullptr;
    bool just_boolean_expression = false;
    mutable std::string error_message;
    mutable int32_t suppressed_depth = 0;
    // Bytes of text and vectors the call may still build (see macro_max_built_bytes).
    mutable size_t build_budget = macro_max_built_bytes;

    const ConfigOption *optptr(const std::string &key) const override
    {
        const ConfigOption *opt = nullptr;
        if (config_override != nullptr)
            opt = config_override->optptr(key);
        if (opt == nullptr)
            opt = config->optptr(key);
        if (opt == nullptr && external_config != nullptr)
            opt = external_config->optptr(key);
        return opt;
    }
};

namespace {

class MacroParser
{
public:
    MacroParser(const std::string &text, MyContext &ctx) : m_text(text), m_ctx(ctx) {}

    // Runs the start rule; an error leaves its report in the context.
    std::string run()
    {
        std::string out;
        try {
            this->parse_start(out);
        } catch (const ExpectationFailure &f) {
            this->report_parse_error(f.tag, f.pos);
        } catch (const MacroSemanticError &e) {
            this->report_parse_error("*" + e.message(), e.start());
        }
        return out;
    }

private:
    const std::string &m_text;
    MyContext &m_ctx;
    size_t m_pos = 0;
    int m_depth = 0;

    class DepthGuard
    {
    public:
        explicit DepthGuard(MacroParser &p) : m_parser(p)
        {
            if (++m_parser.m_depth > macro_max_nesting_depth)
                throw MacroSemanticError("Expressions or conditional blocks nested too deeply (more than " +
                                             std::to_string(macro_max_nesting_depth) + " levels)",
                                         m_parser.m_pos, m_parser.m_pos);
        }
        ~DepthGuard() { --m_parser.m_depth; }
        DepthGuard(const DepthGuard &) = delete;
        DepthGuard &operator=(const DepthGuard &) = delete;

    private:
        MacroParser &m_parser;
    };

    // ---------------------------------------------------------------- errors

    void report_parse_error(const std::string &tag, size_t pos)
    {
        pos = std::min(pos, m_text.size());
        size_t line_start = m_text.rfind('\n', pos == 0 ? std::string::npos : pos - 1);
        line_start = (pos == 0 || line_start == std::string::npos) ? 0 : line_start + 1;
        size_t line_end = m_text.find('\n', pos);
        if (line_end == std::string::npos)
            line_end = m_text.size();
        size_t line_no = 1;
        for (size_t k = 0; k < pos; ++k)
            if (m_text[k] == '\n')
                ++line_no;
        std::string &msg = m_ctx.error_message;
        msg += "Parsing error at line " + std::to_string(line_no);
        msg += syntax_error_continuation(tag);
        msg += '\n';
        msg += sanitize_utf8(m_text.substr(line_start, line_end - line_start));
        msg += '\n';
        msg.append(pos - line_start, ' ');
        msg += "^\n";
    }

    [[noreturn]] static void expected(const char *tag, size_t pos) { throw ExpectationFailure{tag, pos}; }
    [[noreturn]] static void fail(const std::string &message, size_t start, size_t end)
    {
        throw MacroSemanticError(message, start, end);
    }

    bool skipping() const { return m_ctx.suppressed_depth > 0; }

    // Counts bytes of built text and vectors against the call's budget, so
    // that doubling a string or copying big vectors cannot exhaust memory.
    void charge(size_t bytes, size_t start, size_t end) const
    {
        if (bytes > m_ctx.build_budget)
            fail("Template builds more than " + std::to_string(macro_max_built_bytes) + " bytes of text and vectors",
                 start, end);
        m_ctx.build_budget -= bytes;
    }
    bool at_end() const { return m_pos >= m_text.size(); }
    char cur() const { return m_text[m_pos]; }

    // ------------------------------------------------------------ characters

    // One UTF-8 character at p; returns the position behind it.
    size_t utf8_char_end(size_t p) const
    {
        auto b = static_cast<unsigned char>(m_text[p]);
        if (b < 0x80)
            return p + 1;
        if ((b & 0xC0) == 0x80)
            fail("Invalid utf8 sequence", p, m_text.size());
        int n = 0;
        for (unsigned char t = b; (t & 0x80) != 0; t = static_cast<unsigned char>(t << 1))
            ++n;
        n = std::min(n, 4);
        for (int k = 1; k < n; ++k) {
            if (p + size_t(k) >= m_text.size() || (static_cast<unsigned char>(m_text[p + size_t(k)]) & 0xC0) != 0x80)
                fail("Invalid utf8 sequence", p, m_text.size());
        }
        return p + size_t(n);
    }

    void skip_ws()
    {
        while (!at_end()) {
            char c = cur();
            if (static_cast<unsigned char>(c) >= 0x80) {
                size_t e = utf8_char_end(m_pos);
                fail("Non-ASCII7 characters are only allowed inside text blocks and string literals, not inside code "
                     "blocks.",
                     m_pos, e);
            }
            if (c != '\t' && c != '\n' && c != '\r' && c != ' ')
                return;
            ++m_pos;
        }
    }

    // A literal character after white space; on failure nothing is consumed.
    bool lit(char c)
    {
        size_t save = m_pos;
        skip_ws();
        if (!at_end() && cur() == c) {
            ++m_pos;
            return true;
        }
        m_pos = save;
        return false;
    }
    // A literal string (no white space inside it).
    bool lit(std::string_view s)
    {
        size_t save = m_pos;
        skip_ws();
        if (!at_end() && cur() == s.front() && this->rest().substr(0, s.size()) == s) {
            m_pos += s.size();
            return true;
        }
        m_pos = save;
        return false;
    }
    std::string_view rest() const { return std::string_view(m_text).substr(m_pos); }
    // An expected literal character: missing, it is reported behind the white space.
    void expect_lit(char c)
    {
        skip_ws();
        if (at_end() || cur() != c)
            expected("literal-char", m_pos);
        ++m_pos;
    }
    bool keyword(std::string_view w)
    {
        size_t save = m_pos;
        skip_ws();
        size_t n = w.size();
        // The first byte rejects almost every miss before a full compare.
        if (!at_end() && cur() == w.front() && this->rest().substr(0, n) == w &&
            (m_pos + n == m_text.size() || !is_word_char(m_text[m_pos + n]))) {
            m_pos += n;
            return true;
        }
        m_pos = save;
        return false;
    }
    bool followed_by_keyword(std::string_view w)
    {
        size_t save = m_pos;
        bool ok = keyword(w);
        m_pos = save;
        return ok;
    }
    template<class T> bool followed_by(T c)
    {
        size_t save = m_pos;
        bool ok = lit(c);
        m_pos = save;
        return ok;
    }

    // Identifier: not a reserved word; a letter or "_", then letters, digits, "_".
    bool parse_identifier(size_t &start, size_t &end)
    {
        size_t save = m_pos;
        skip_ws();
        if (at_end() || !is_word_char(cur()) || (cur() >= '0' && cur() <= '9')) {
            m_pos = save;
            return false;
        }
        size_t e = m_pos + 1;
        while (e < m_text.size() && is_word_char(m_text[e]))
            ++e;
        if (is_reserved_word(std::string_view(m_text).substr(m_pos, e - m_pos))) {
            m_pos = save;
            return false;
        }
        start = m_pos;
        end = e;
        m_pos = e;
        return true;
    }

    // ------------------------------------------------------------- literals

    bool parse_real(double &value)
    {
        size_t save = m_pos;
        skip_ws();
        size_t p = m_pos;
        size_t int_digits = 0;
        while (p < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[p]))) {
            ++p;
            ++int_digits;
        }
        bool point = false;
        size_t frac_digits = 0;
        if (p < m_text.size() && m_text[p] == '.') {
            point = true;
            ++p;
            while (p < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[p]))) {
                ++p;
                ++frac_digits;
            }
        }
        if (int_digits + frac_digits == 0) {
            m_pos = save;
            return false;
        }
        bool exponent = false;
        int64_t exp_value = 0;
        size_t mantissa_end = p;
        if (p < m_text.size() && (m_text[p] == 'e' || m_text[p] == 'E')) {
            size_t q = p + 1;
            bool negative = false;
            if (q < m_text.size() && (m_text[q] == '+' || m_text[q] == '-')) {
                negative = m_text[q] == '-';
                ++q;
            }
            size_t digits_start = q;
            while (q < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[q]))) {
                // Saturate: a huge exponent is out of range anyway.
                if (exp_value < 100000)
                    exp_value = exp_value * 10 + (m_text[q] - '0');
                ++q;
            }
            if (q > digits_start) {
                exponent = true;
                if (negative)
                    exp_value = -exp_value;
                p = q;
            }
        }
        if (!point && !exponent) {
            m_pos = save;
            return false;
        }
        int64_t decimal_exponent = exp_value - int64_t(frac_digits);
        if (decimal_exponent > 308 || decimal_exponent < -614) {
            m_pos = save;
            return false;
        }
        std::string number = m_text.substr(m_pos, mantissa_end - m_pos);
        if (number.front() == '.')
            number.insert(number.begin(), '0');
        if (exponent)
            number += "e" + std::to_string(exp_value);
        auto res = std::from_chars(number.data(), number.data() + number.size(), value);
        if (res.ec == std::errc::result_out_of_range)
            value = decimal_exponent + int64_t(int_digits) > 0 ? std::numeric_limits<double>::infinity() : 0.;
        m_pos = p;
        return true;
    }

    bool parse_int_literal(int32_t &value)
    {
        size_t save = m_pos;
        skip_ws();
        size_t p = m_pos;
        int64_t v = 0;
        while (p < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[p]))) {
            v = v * 10 + (m_text[p] - '0');
            if (v > std::numeric_limits<int32_t>::max()) {
                m_pos = save;
                return false;
            }
            ++p;
        }
        if (p == m_pos) {
            m_pos = save;
            return false;
        }
        value = int32_t(v);
        m_pos = p;
        return true;
    }

    // A quoted lexeme: the delimiter, items, the delimiter. Returns the range
    // including both delimiters.
    bool parse_quoted(char delim, size_t &start, size_t &end)
    {
        size_t save = m_pos;
        skip_ws();
        if (at_end() || cur() != delim) {
            m_pos = save;
            return false;
        }
        start = m_pos++;
        for (;;) {
            if (at_end())
                expected("literal-char", m_pos);
            char c = cur();
            if (c == delim)
                break;
            if (c == '\\') {
                ++m_pos;
                if (at_end())
                    expected("char", m_pos);
                ++m_pos;
            } else {
                m_pos = utf8_char_end(m_pos);
            }
        }
        end = ++m_pos;
        return true;
    }

    bool parse_string_literal(MacroValue &out)
    {
        size_t start = 0;
        size_t end = 0;
        if (!parse_quoted('"', start, end))
            return false;
        out.reset();
        if (!skipping()) {
            std::string decoded;
            decoded.reserve(end - start - 2);
            for (size_t k = start + 1; k + 1 < end; ++k) {
                char c = m_text[k];
                if (c != '\\') {
                    decoded += c;
                    continue;
                }
                char n = m_text[k + 1];
                switch (n) {
                case '"': decoded += '"'; break;
                case '\\': decoded += '\\'; break;
                case 'n': decoded += '\n'; break;
                case 'r': decoded += '\r'; break;
                default: fail("Invalid escape sequence", k, k + 2);
                }
                ++k;
            }
            out.set_string(std::move(decoded));
        }
        out.start = start;
        out.end = end;
        return true;
    }

    // ------------------------------------------------------------- template

    void parse_start(std::string &out)
    {
        if (!m_ctx.just_boolean_expression) {
            // Leading white space is dropped; any other character, ASCII or
            // not, begins the text.
            while (!at_end() && (cur() == '\t' || cur() == '\n' || cur() == '\r' || cur() == ' '))
                ++m_pos;
            this->parse_text_block(out);
        } else {
            MacroValue v;
            if (!this->parse_conditional(v))
                return; // Quiet failure: the condition is false.
            if (v.kind != MacroValue::TYPE_BOOL)
                v.throw_error("Not a boolean expression");
            out = v.b ? "true" : "false";
        }
        skip_ws();
        if (!at_end())
            expected("eoi", m_pos);
    }

    void parse_text_block(std::string &out)
    {
        for (;;) {
            if (this->parse_text(out))
                continue;
            size_t save = m_pos;
            if (lit('{')) {
                std::string macro;
                if (this->parse_macro(macro, 0)) {
                    expect_lit('}');
                    out += macro;
                    continue;
                }
                m_pos = save;
            }
            if (lit('[')) {
                size_t p = m_pos;
                if (!this->parse_legacy_variable_expansion(out))
                    expected("legacy_variable_expansion", p);
                expect_lit(']');
                continue;
            }
            return;
        }
    }

    bool parse_text(std::string &out)
    {
        size_t p = m_pos;
        while (p < m_text.size() && m_text[p] != '{' && m_text[p] != '[')
            p = utf8_char_end(p);
        if (p == m_pos)
            return false;
        out.append(m_text, m_pos, p - m_pos);
        m_pos = p;
        return true;
    }

    // mode 0: a macro in braces (one or more items, a statement ends at "}");
    // mode 1: the statements of an if/elsif "then" branch; mode 2: of an else branch.
    bool parse_macro(std::string &out, int mode)
    {
        bool any = false;
        for (;;) {
            std::string text;
            if (this->parse_block(text)) {
                out += text;
                any = true;
                continue;
            }
            if (this->parse_statement(text)) {
                size_t p = m_pos;
                if (lit(';')) {
                    while (lit(';')) {}
                } else {
                    bool end_ok = mode == 0   ? followed_by('}')
                                  : mode == 1 ? (followed_by_keyword("elsif") || followed_by_keyword("else") ||
                                                 followed_by_keyword("endif"))
                                              : followed_by_keyword("endif");
                    if (!end_ok)
                        expected("alternative", p);
                }
                out += text;
                any = true;
                continue;
            }
            if (lit(';')) {
                while (lit(';')) {}
                any = true;
                continue;
            }
            return any;
        }
    }

    bool parse_block(std::string &out)
    {
        if (!keyword("if"))
            return false;
        DepthGuard guard(*this);
        this->parse_if_else_output(out);
        return true;
    }

    void block_enter(bool condition)
    {
        if (skipping() || !condition)
            ++m_ctx.suppressed_depth;
    }
    void block_exit(bool condition, bool &branch_not_taken, std::string &branch, std::string &out)
    {
        if (skipping()) {
            --m_ctx.suppressed_depth;
        } else if (condition && branch_not_taken) {
            out = std::move(branch);
            branch_not_taken = false;
        }
    }

    void parse_branch_body(std::string &text, bool else_branch)
    {
        size_t p = m_pos;
        if (this->parse_if_text_block(text))
            return;
        if (else_branch ? this->parse_macro(text, 2) : this->parse_if_macros(text))
            return;
        expected("alternative", p);
    }

    void parse_if_else_output(std::string &out)
    {
        skip_ws();
        bool branch_not_taken = true;
        size_t p = m_pos;
        bool c = false;
        if (!this->parse_bool_expr_eval(c))
            expected("expect_operator", p);
        {
            block_enter(c);
            std::string text;
            this->parse_branch_body(text, false);
            block_exit(c, branch_not_taken, text, out);
        }
        while (keyword("elsif")) {
            p = m_pos;
            bool c2 = false;
            if (!this->parse_bool_expr_eval(c2))
                expected("bool_expr_eval", p);
            block_enter(c2 && branch_not_taken);
            std::string text;
            this->parse_branch_body(text, false);
            block_exit(c2, branch_not_taken, text, out);
        }
        if (keyword("else")) {
            skip_ws();
            bool take = branch_not_taken;
            block_enter(take);
            std::string text;
            this->parse_branch_body(text, true);
            block_exit(take, branch_not_taken, text, out);
        }
        if (!keyword("endif"))
            expected("distinct", m_pos);
    }

    bool parse_if_text_block(std::string &out)
    {
        if (!lit('}'))
            return false;
        this->parse_text_block(out);
        expect_lit('{');
        return true;
    }

    bool parse_if_macros(std::string &out)
    {
        if (!keyword("then"))
            return false;
        this->parse_macro(out, 1);
        return true;
    }

    bool parse_statement(std::string &out)
    {
        size_t save = m_pos;
        OptWithPos target;
        if (this->parse_variable_reference(target)) {
            if (lit('=')) {
                this->parse_assignment_rhs(target);
                return true;
            }
        }
        m_pos = save;
        if (this->parse_new_variable_statement())
            return true;
        MacroValue v;
        if (this->parse_conditional(v)) {
            if (!v.empty()) {
                out = v.to_string();
                this->charge(out.size(), v.start, v.end);
            }
            return true;
        }
        m_pos = save;
        return false;
    }

    bool parse_initializer_list(std::vector<MacroValue> &list)
    {
        if (!lit('('))
            return false;
        skip_ws();
        size_t p = m_pos;
        if (lit(')'))
            return true;
        MacroValue v;
        if (!this->parse_conditional(v))
            expected("alternative", p);
        append_list_value(list, std::move(v));
        while (lit(',')) {
            MacroValue w;
            this->expect_conditional(w);
            append_list_value(list, std::move(w));
        }
        expect_lit(')');
        return true;
    }

    static void append_list_value(std::vector<MacroValue> &list, MacroValue &&v)
    {
        if (!v.empty())
            list.emplace_back(std::move(v));
    }

    // "repeat" "(" count "," value ")", after the keyword.
    void parse_repeat_args(MacroValue &count, MacroValue &value)
    {
        expect_lit('(');
        size_t p = m_pos;
        if (!this->parse_additive(count))
            expected("additive_expression", p);
        expect_lit(',');
        this->expect_conditional(value);
        expect_lit(')');
    }

    void parse_assignment_rhs(const OptWithPos &target)
    {
        size_t p = m_pos;
        std::vector<MacroValue> list;
        if (this->parse_initializer_list(list)) {
            this->assign_from_list(target, list);
            return;
        }
        if (!skipping() && target.opt != nullptr && target.opt->is_vector() && target.index == -1) {
            OptWithPos source;
            if (this->parse_variable_reference(source)) {
                this->assign_whole_vector(target, source);
                return;
            }
        }
        MacroValue v;
        if (this->parse_conditional(v)) {
            this->assign_value(target, v);
            return;
        }
        if (keyword("repeat")) {
            MacroValue count;
            MacroValue value;
            this->parse_repeat_args(count, value);
            this->assign_by_repeat(target, count, value);
            return;
        }
        expected("alternative", p);
    }

    bool parse_new_variable_statement()
    {
        bool global = false;
        if (keyword("local"))
            global = false;
        else if (keyword("global"))
            global = true;
        else
            return false;
        size_t p = m_pos;
        size_t s = 0;
        size_t e = 0;
        if (!parse_identifier(s, e))
            expected("identifier", p);
        std::string name = m_text.substr(s, e - s);
        DynamicConfig *scope = nullptr;
        if (!skipping())
            scope = this->declare_variable(global, name, s, e);
        expect_lit('=');
        p = m_pos;
        std::vector<MacroValue> list;
        if (this->parse_initializer_list(list)) {
            if (scope != nullptr)
                this->define_from_list(*scope, name, s, e, list);
            return true;
        }
        MacroValue v;
        if (this->parse_conditional(v)) {
            if (scope != nullptr)
                this->define_from_value(*scope, name, v);
            return true;
        }
        if (keyword("repeat")) {
            MacroValue count;
            MacroValue value;
            this->parse_repeat_args(count, value);
            if (scope != nullptr)
                this->define_by_repeat(*scope, name, count, value);
            return true;
        }
        expected("alternative", p);
    }

    bool parse_legacy_variable_expansion(std::string &out)
    {
        size_t s = 0;
        size_t e = 0;
        if (!parse_identifier(s, e))
            return false;
        if (followed_by(']')) {
            if (!skipping())
                out += this->expand_legacy_variable(s, e);
            return true;
        }
        expect_lit('[');
        size_t p = m_pos;
        size_t is = 0;
        size_t ie = 0;
        if (!parse_identifier(is, ie))
            expected("identifier", p);
        expect_lit(']');
        if (!skipping())
            out += this->expand_legacy_indexed_variable(s, e, is, ie);
        return true;
    }

    // ----------------------------------------------------------- expressions

    void expect_conditional(MacroValue &out)
    {
        size_t p = m_pos;
        if (!this->parse_conditional(out))
            expected("conditional_expression", p);
    }

    bool parse_bool_expr_eval(bool &c)
    {
        MacroValue v;
        if (!this->parse_conditional(v))
            return false;
        c = false;
        v.to_condition(c);
        return true;
    }

    bool parse_conditional(MacroValue &out)
    {
        if (!this->parse_logical_or(out))
            return false;
        if (!lit('?'))
            return true;
        DepthGuard guard(*this);
        bool flag = false;
        out.to_condition(flag);
        for (int branch = 0; branch < 2; ++branch) {
            if (branch == 1)
                expect_lit(':');
            bool take = branch == 0 ? flag : !flag;
            if (skipping() || !take)
                ++m_ctx.suppressed_depth;
            MacroValue v;
            this->expect_conditional(v);
            if (skipping())
                --m_ctx.suppressed_depth;
            else if (take)
                out = std::move(v);
        }
        return true;
    }

    bool parse_logical_or(MacroValue &out)
    {
        if (!this->parse_logical_and(out))
            return false;
        while (keyword("or") || lit("||")) {
            MacroValue r;
            size_t p = m_pos;
            if (!this->parse_logical_and(r))
                expected("logical_and_expression", p);
            out.logical(r, '|');
        }
        return true;
    }

    bool parse_logical_and(MacroValue &out)
    {
        if (!this->parse_bool_expression(out))
            return false;
        while (keyword("and") || lit("&&")) {
            MacroValue r;
            size_t p = m_pos;
            if (!this->parse_bool_expression(r))
                expected("bool expression", p);
            out.logical(r, '&');
        }
        return true;
    }

    bool parse_bool_expression(MacroValue &out)
    {
        if (!this->parse_relational(out))
            return false;
        for (;;) {
            bool invert = false;
            if (lit("==") || (invert = lit("!=")) || (invert = lit("<>"))) {
                MacroValue r;
                size_t p = m_pos;
                if (!this->parse_relational(r))
                    expected("relational_expression", p);
                out.compare(r, '=', invert);
            } else if (lit("=~") || (invert = lit("!~"))) {
                skip_ws();
                size_t s = 0;
                size_t e = 0;
                if (!parse_quoted('/', s, e))
                    expected("regular_expression", m_pos);
                this->regex_op(out, s, e, invert);
            } else {
                return true;
            }
        }
    }

    bool parse_relational(MacroValue &out)
    {
        if (!this->parse_additive(out))
            return false;
        for (;;) {
            char op = 0;
            bool invert = false;
            if (lit("<=")) {
                op = '>';
                invert = true;
            } else if (lit(">=")) {
                op = '<';
                invert = true;
            } else if (!this->followed_by("<>") && lit('<')) {
                op = '<';
            } else if (lit('>')) {
                op = '>';
            } else {
                return true;
            }
            MacroValue r;
            size_t p = m_pos;
            if (!this->parse_additive(r))
                expected("additive_expression", p);
            out.compare(r, op, invert);
        }
    }

    bool parse_additive(MacroValue &out)
    {
        if (!this->parse_multiplicative(out))
            return false;
        for (;;) {
            char op = lit('+') ? '+' : lit('-') ? '-' : 0;
            if (op == 0)
                return true;
            MacroValue r;
            size_t p = m_pos;
            if (!this->parse_multiplicative(r))
                expected("multiplicative_expression", p);
            if (op == '+') {
                out.add(r);
                if (out.kind == MacroValue::TYPE_STRING)
                    this->charge(out.s.size(), out.start, out.end);
            } else {
                out.sub(r);
            }
        }
    }

    bool parse_multiplicative(MacroValue &out)
    {
        if (!this->parse_unary(out))
            return false;
        for (;;) {
            char op = lit('*') ? '*' : lit('/') ? '/' : lit('%') ? '%' : 0;
            if (op == 0)
                return true;
            MacroValue r;
            size_t p = m_pos;
            if (!this->parse_unary(r))
                expected("unary_expression", p);
            if (op == '*')
                out.mul(r);
            else if (op == '/')
                out.div(r);
            else
                out.mod(r);
        }
    }

    void expect_unary(MacroValue &out)
    {
        size_t p = m_pos;
        if (!this->parse_unary(out))
            expected("unary_expression", p);
    }

    // "(" a "," b ")" of min, max and random, after the keyword.
    void parse_two_args(MacroValue &a, MacroValue &b)
    {
        expect_lit('(');
        this->expect_conditional(a);
        expect_lit(',');
        this->expect_conditional(b);
        expect_lit(')');
    }

    void expect_variable_reference(OptWithPos &ref)
    {
        size_t p = m_pos;
        if (!this->parse_variable_reference(ref))
            expected("variable reference", p);
    }

    bool parse_unary(MacroValue &out)
    {
        DepthGuard guard(*this);
        size_t save = m_pos;
        skip_ws();
        size_t start = m_pos;
        OptWithPos ref;
        if (this->parse_variable_reference(ref)) {
            out = this->read_variable(ref);
            return true;
        }
        if (lit('(')) {
            this->expect_conditional(out);
            expect_lit(')');
            skip_ws();
            out.start = start;
            out.end = m_pos;
            return true;
        }
        if (lit('-')) {
            this->expect_unary(out);
            out.unary_minus(start);
            return true;
        }
        if (lit('+')) {
            this->expect_unary(out);
            skip_ws();
            out.start = start;
            out.end = m_pos;
            return true;
        }
        if (keyword("not") || lit('!')) {
            this->expect_unary(out);
            out.logical_not(start);
            skip_ws();
            out.end = m_pos;
            return true;
        }
        // Function calls begin with a lower-case keyword; other tokens skip their tests.
        if (!at_end() && cur() >= 'a' && cur() <= 'z' && this->parse_function_call(out, start))
            return true;

        double dv = 0.;
        if (this->parse_real(dv)) {
            skip_ws();
            out = skipping() ? MacroValue() : MacroValue::make_double(dv);
            out.start = start;
            out.end = m_pos;
            return true;
        }
        int32_t iv = 0;
        if (this->parse_int_literal(iv)) {
            skip_ws();
            out = skipping() ? MacroValue() : MacroValue::make_int(iv);
            out.start = start;
            out.end = m_pos;
            return true;
        }
        bool is_true = keyword("true");
        if (is_true || keyword("false")) {
            skip_ws();
            out = skipping() ? MacroValue() : MacroValue::make_bool(is_true);
            out.start = start;
            out.end = m_pos;
            return true;
        }
        if (this->parse_string_literal(out))
            return true;
        m_pos = save;
        return false;
    }

    // The built-in functions and the keywords true/false are tried by parse_unary in this order.
    bool parse_function_call(MacroValue &out, size_t start)
    {
        OptWithPos ref;
        if (keyword("min") || keyword("max")) {
            bool is_min = m_text.compare(start, 3, "min") == 0;
            MacroValue b;
            this->parse_two_args(out, b);
            this->min_max(out, b, is_min);
            return true;
        }
        if (keyword("random")) {
            MacroValue b;
            this->parse_two_args(out, b);
            this->random(out, b);
            return true;
        }
        bool zero_pad = keyword("zdigits");
        if (zero_pad || keyword("digits")) {
            expect_lit('(');
            this->expect_conditional(out);
            expect_lit(',');
            MacroValue width;
            this->expect_conditional(width);
            MacroValue decimals;
            size_t p = m_pos;
            if (!this->parse_optional_parameter(decimals))
                expected("optional_parameter", p);
            this->digits(out, width, decimals, zero_pad);
            return true;
        }
        bool is_round = keyword("round");
        if (is_round || keyword("int")) {
            expect_lit('(');
            this->expect_conditional(out);
            expect_lit(')');
            this->to_int(out, start, is_round);
            return true;
        }
        if (keyword("is_nil")) {
            expect_lit('(');
            this->expect_variable_reference(ref);
            expect_lit(')');
            out = this->is_nil(ref);
            return true;
        }
        if (keyword("one_of")) {
            expect_lit('(');
            size_t p = m_pos;
            if (!this->parse_one_of(out))
                expected("one_of", p);
            expect_lit(')');
            out.start = start;
            out.end = m_pos;
            return true;
        }
        bool is_empty = keyword("empty");
        if (is_empty || keyword("size")) {
            expect_lit('(');
            this->expect_variable_reference(ref);
            expect_lit(')');
            out = this->vector_size(ref, is_empty);
            return true;
        }
        if (keyword("interpolate_table")) {
            expect_lit('(');
            size_t p = m_pos;
            if (!this->parse_interpolate_table(out))
                expected("interpolate_table", p);
            expect_lit(')');
            out.start = start;
            out.end = m_pos;
            return true;
        }
        return false;
    }

    bool parse_optional_parameter(MacroValue &out)
    {
        size_t save = m_pos;
        skip_ws();
        size_t start = m_pos;
        if (lit(')')) {
            out.reset();
            out.start = out.end = start;
            return true;
        }
        if (lit(',')) {
            this->expect_conditional(out);
            expect_lit(')');
            return true;
        }
        m_pos = save;
        return false;
    }

    bool parse_variable_reference(OptWithPos &ref)
    {
        if (!this->parse_variable_name(ref))
            return false;
        if (lit('[')) {
            MacroValue idx;
            size_t p = m_pos;
            if (!this->parse_additive(idx))
                expected("additive_expression", p);
            int32_t index = -1;
            if (idx.kind == MacroValue::TYPE_INT)
                index = idx.i;
            else if (!idx.empty())
                idx.throw_error("Non-integer index is not allowed to address a vector variable.");
            expect_lit(']');
            skip_ws();
            if (!skipping() && !idx.empty()) {
                if (!ref.opt->is_vector())
                    fail("Cannot index a scalar variable", ref.start, ref.end);
                if (index < 0)
                    fail("Referencing a vector variable with a negative index", ref.start, ref.end);
                ref.index = index;
            }
        } else {
            skip_ws();
        }
        return true;
    }

    bool parse_variable_name(OptWithPos &ref)
    {
        size_t s = 0;
        size_t e = 0;
        if (!parse_identifier(s, e))
            return false;
        ref = OptWithPos();
        ref.start = s;
        ref.end = e;
        if (!skipping())
            this->lookup_variable(ref);
        return true;
    }

    bool parse_one_of(MacroValue &out)
    {
        MacroValue subject;
        if (!this->parse_unary(subject))
            return false;
        out.set_bool(false);
        if (!lit(','))
            return true;
        for (;;) {
            MacroValue pattern;
            size_t s = 0;
            size_t e = 0;
            if (this->parse_unary(pattern)) {
                this->one_of_test(out, subject, &pattern, false, 0, 0);
            } else if (lit('~')) {
                this->expect_unary(pattern);
                this->one_of_test(out, subject, &pattern, true, 0, 0);
            } else if (this->parse_quoted('/', s, e)) {
                this->one_of_test(out, subject, nullptr, false, s, e);
            } else {
                return true;
            }
            lit(',');
        }
    }

    bool parse_interpolate_table(MacroValue &out)
    {
        MacroValue x;
        if (!this->parse_unary(x))
            return false;
        expect_lit(',');
        if (!x.empty() && !x.numeric())
            x.throw_error("Interpolation value must be a number.");
        std::vector<TablePoint> table;
        while (lit('(')) {
            MacroValue px;
            MacroValue py;
            this->expect_unary(px);
            expect_lit(',');
            this->expect_unary(py);
            expect_lit(')');
            if (!px.empty()) {
                if (!px.numeric())
                    px.throw_error("X value of a table point must be a number.");
                if (!py.numeric())
                    py.throw_error("Y value of a table point must be a number.");
                table.push_back({px.as_double(), px.start, px.end, py.as_double()});
            }
            lit(',');
        }
        this->interpolate(out, x, table);
        return true;
    }

    // ------------------------------------------------------------- functions

    static bool regex_full_match(const std::string &subject, const char *pattern, size_t pattern_len, size_t err_start,
                                 size_t err_end, bool with_description)
    {
        const char *compile_failed = "Regular expression compilation failed";
        if (pattern_len > macro_max_regex_pattern_bytes)
            fail(std::string(compile_failed) + (with_description ? ": " : " (") + "pattern longer than " +
                     std::to_string(macro_max_regex_pattern_bytes) + " bytes" + (with_description ? "" : ")"),
                 err_start, err_end);
        boost::regex re;
        try {
            re.assign(pattern, pattern + pattern_len);
        } catch (const std::exception &ex) {
            fail(with_description ? std::string(compile_failed) + ": " + ex.what() : std::string(compile_failed),
                 err_start, err_end);
        }
        if (subject.size() > macro_max_regex_subject_bytes)
            fail("Regular expression matching failed: text longer than " +
                     std::to_string(macro_max_regex_subject_bytes) + " bytes",
                 err_start, err_end);
        try {
            // Boost.Regex bounds the work of one match and throws when a
            // pattern backtracks catastrophically.
            return boost::regex_match(subject, re);
        } catch (const std::exception &ex) {
            fail(std::string("Regular expression matching failed: ") + ex.what(), err_start, err_end);
        }
    }

    void regex_op(MacroValue &lhs, size_t s, size_t e, bool invert)
    {
        if (lhs.empty())
            return;
        if (lhs.kind != MacroValue::TYPE_STRING)
            lhs.throw_error("Left hand side of a regex match must be a string.");
        bool m = regex_full_match(lhs.s, m_text.data() + s + 1, e - s - 2, s, e, true);
        lhs.set_bool(invert ? !m : m);
    }

    void one_of_test(MacroValue &result, const MacroValue &subject, const MacroValue *pattern, bool is_regex, size_t s,
                     size_t e)
    {
        if (subject.empty()) {
            result.reset();
            return;
        }
        if (result.kind == MacroValue::TYPE_BOOL && result.b)
            return;
        if (subject.kind != MacroValue::TYPE_STRING)
            subject.throw_error("one_of(): First parameter (the string to match against) has to be a string value");
        bool m = false;
        if (pattern == nullptr) {
            m = regex_full_match(subject.s, m_text.data() + s + 1, e - s - 2, s, e, true);
        } else {
            if (pattern->kind != MacroValue::TYPE_STRING)
                subject.throw_error("one_of(): Pattern has to be a string value");
            m = is_regex ? regex_full_match(subject.s, pattern->s.data(), pattern->s.size(), pattern->start,
                                            pattern->end, false)
                         : subject.s == pattern->s;
        }
        result.set_bool(m);
    }

    static void min_max(MacroValue &a, const MacroValue &b, bool is_min)
    {
        if (a.empty())
            return;
        if (!a.numeric())
            a.throw_error("Not a numeric type.");
        if (!b.numeric())
            b.throw_error("Not a numeric type.");
        if (a.kind == MacroValue::TYPE_INT && b.kind == MacroValue::TYPE_INT) {
            if (is_min ? b.i < a.i : a.i < b.i)
                a.i = b.i;
        } else {
            double x = a.as_double();
            double y = b.as_double();
            a.set_double(is_min ? (y < x ? y : x) : (y > x ? y : x));
        }
    }

    void random(MacroValue &lo, const MacroValue &hi)
    {
        if (skipping())
            return;
        if (m_ctx.context_data == nullptr)
            fail("Random number generator not available in this context.", lo.start, hi.end);
        if (lo.empty())
            return;
        if (!lo.numeric())
            lo.throw_error("Not a numeric type.");
        if (!hi.numeric())
            hi.throw_error("Not a numeric type.");
        std::mt19937 &rng = m_ctx.context_data->rng;
        if (lo.kind == MacroValue::TYPE_DOUBLE || hi.kind == MacroValue::TYPE_DOUBLE) {
            uint64_t a = rng();
            uint64_t b = rng();
            // 53 random bits scaled into [0, 1).
            constexpr double inv_two_pow_53 = 1.0 / 9007199254740992.0;
            double u = double((b << 21) + (a >> 11)) * inv_two_pow_53;
            double l = lo.as_double();
            lo.set_double(l + u * (hi.as_double() - l));
            return;
        }
        // Lemire's multiply-and-reject draw of an offset in [0, r].
        uint32_t r = uint32_t(hi.i) - uint32_t(lo.i);
        uint32_t offset = 0;
        if (r == std::numeric_limits<uint32_t>::max()) {
            offset = uint32_t(rng());
        } else {
            uint32_t n = r + 1;
            uint64_t m = uint64_t(uint32_t(rng())) * n;
            if (uint32_t(m) < n) {
                uint32_t t = uint32_t(-n) % n;
                while (uint32_t(m) < t)
                    m = uint64_t(uint32_t(rng())) * n;
            }
            offset = uint32_t(m >> 32);
        }
        lo.i = int32_t(uint32_t(lo.i) + offset);
    }

    // A double rounded or truncated into the int range; NaN and values outside
    // the range are errors instead of an undefined conversion.
    static int32_t checked_int(const MacroValue &x, double v, const char *what)
    {
        if (!(v >= -2147483648.0 && v <= 2147483647.0))
            x.throw_error(std::string(what) + ": value outside the integer range (" + macro_double_to_string(v) + ")");
        return int32_t(v);
    }

    static void to_int(MacroValue &x, size_t call_start, bool is_round)
    {
        if (x.empty()) {
            x.start = x.end = 0;
            return;
        }
        if (x.kind == MacroValue::TYPE_DOUBLE) {
            double v = is_round ? std::round(x.d) : std::trunc(x.d);
            x.set_int(checked_int(x, v, is_round ? "round" : "int"));
        } else if (x.kind != MacroValue::TYPE_INT) {
            x.throw_error(is_round ? "Cannot round a non-numeric value." : "Cannot convert to integer.");
        }
        x.start = call_start;
    }

    static void digits(MacroValue &x, const MacroValue &width, const MacroValue &decimals, bool zero_pad)
    {
        if (x.empty())
            return;
        if (!x.numeric())
            x.throw_error("Not a numeric type.");
        if (width.kind != MacroValue::TYPE_INT)
            width.throw_error("digits: second parameter must be integer");
        if (!decimals.empty() && decimals.kind != MacroValue::TYPE_INT)
            decimals.throw_error("digits: third parameter must be integer");
        constexpr int max_field = 64;
        int w = std::clamp(width.i, 0, max_field);
        std::string text;
        if (!decimals.empty()) {
            text = macro_format_digits(x, w, std::clamp(decimals.i, 0, max_field), zero_pad);
        } else {
            MacroValue n =
                MacroValue::make_int(x.kind == MacroValue::TYPE_INT ? x.i : checked_int(x, std::round(x.d), "digits"));
            text = macro_format_digits(n, w, -1, zero_pad);
        }
        x.set_string(std::move(text));
    }

    MacroValue is_nil(const OptWithPos &ref) const
    {
        MacroValue out;
        out.start = ref.start;
        out.end = ref.end;
        if (skipping())
            return out;
        if (ref.opt->is_vector()) {
            auto *vec = static_cast<const ConfigOptionVectorBase *>(ref.opt);
            if (ref.index == -1)
                fail("Referencing a vector variable when scalar is expected", ref.start, ref.end);
            if (vec->empty())
                fail("Indexing an empty vector variable", ref.start, ref.end);
            size_t idx = size_t(ref.index) < vec->size() ? size_t(ref.index) : 0;
            out.set_bool(vec->is_nil(idx));
        } else {
            out.set_bool(ref.opt->is_nil());
        }
        return out;
    }

    MacroValue vector_size(const OptWithPos &ref, bool is_empty) const
    {
        MacroValue out;
        out.start = ref.start;
        out.end = ref.end;
        if (skipping())
            return out;
        if (ref.index != -1 || !ref.opt->is_vector())
            fail(is_empty ? "parameter of empty() is not a vector variable"
                          : "parameter of size() is not a vector variable",
                 ref.start, ref.end);
        size_t n = static_cast<const ConfigOptionVectorBase *>(ref.opt)->size();
        if (is_empty)
            out.set_bool(n == 0);
        else
            out.set_int(int32_t(std::min<size_t>(n, size_t(std::numeric_limits<int32_t>::max()))));
        return out;
    }

    static void interpolate(MacroValue &out, const MacroValue &x, const std::vector<TablePoint> &t)
    {
        out.reset();
        if (x.empty())
            return;
        double v = x.as_double();
        bool found = false;
        double result = 0.;
        for (size_t i = 1; i < t.size(); ++i) {
            if (t[i - 1].x > t[i].x)
                fail("X coordinates of the table must be increasing", t[i - 1].x_start, t[i].x_end);
            if (!found && t[i - 1].x <= v && v <= t[i].x) {
                found = true;
                if (v == t[i - 1].x) {
                    result = t[i - 1].y;
                } else if (v == t[i].x) {
                    result = t[i].y;
                } else if (std::abs(t[i - 1].x - t[i].x) < interpolation_end_tolerance) {
                    result = 0.5 * (t[i - 1].y + t[i].y);
                } else {
                    double f = (v - t[i - 1].x) / (t[i].x - t[i - 1].x);
                    result = (1. - f) * t[i - 1].y + f * t[i].y;
                }
            }
        }
        if (!found) {
            if (!t.empty() && t.front().x - interpolation_end_tolerance < v && v < t.front().x)
                result = t.front().y;
            else if (!t.empty() && t.back().x < v && v < t.back().x + interpolation_end_tolerance)
                result = t.back().y;
            else if (t.size() == 1 && v == t.front().x)
                result = t.front().y;
            else
                x.throw_error("Interpolation value is outside the table range");
        }
        out.set_double(result);
    }

    // ------------------------------------------------------------- variables

    void lookup_variable(OptWithPos &ref) const
    {
        std::string name = m_text.substr(ref.start, ref.end - ref.start);
        ref.opt = m_ctx.optptr(name);
        if (ref.opt == nullptr && m_ctx.config_outputs != nullptr) {
            ref.opt = m_ctx.config_outputs->optptr(name);
            ref.writable = ref.opt != nullptr;
        }
        if (ref.opt == nullptr && m_ctx.context_data != nullptr && m_ctx.context_data->global_variables) {
            ref.opt = m_ctx.context_data->global_variables->optptr(name);
            ref.writable = ref.opt != nullptr;
        }
        if (ref.opt == nullptr) {
            ref.opt = m_ctx.local_variables.optptr(name);
            ref.writable = ref.opt != nullptr;
        }
        if (ref.opt == nullptr)
            fail("Not a variable name", ref.start, ref.end);
    }

    double resolve_float_or_percent(const OptWithPos &ref) const
    {
        auto *fp = static_cast<const ConfigOptionFloatOrPercent *>(ref.opt);
        if (!fp->percent)
            return fp->value;
        double v = fp->value / 100.;
        std::string key = m_text.substr(ref.start, ref.end - ref.start);
        // The chain of ratio_over keys is finite in the option table; the cap
        // guards against a cycle.
        constexpr int max_ratio_chain = 64;
        for (int step = 0; step < max_ratio_chain; ++step) {
            const ConfigOptionDef *def = print_config_def().get(key);
            const ConfigOption *other =
                (def == nullptr || def->ratio_over.empty()) ? nullptr : m_ctx.optptr(def->ratio_over);
            if (other == nullptr)
                break;
            if (other->type() == coFloat)
                return v * other->getFloat();
            if (other->type() == coFloatOrPercent) {
                auto *ofp = static_cast<const ConfigOptionFloatOrPercent *>(other);
                v *= ofp->value;
                if (!ofp->percent)
                    return v;
                v *= 0.01;
            }
            key = def->ratio_over;
        }
        fail("FloatOrPercent variable failed to resolve the \"ratio_over\" dependencies", ref.start, ref.end);
    }

    MacroValue read_variable(const OptWithPos &ref) const
    {
        MacroValue out;
        out.start = ref.start;
        out.end = ref.end;
        if (skipping() || ref.opt == nullptr)
            return out;
        const ConfigOption *opt = ref.opt;
        if (opt->is_scalar()) {
            if (opt->is_nil())
                fail("Trying to reference an undefined (nil) optional variable", ref.start, ref.end);
            switch (opt->type()) {
            case coFloat:
            case coPercent: out.set_double(opt->getFloat()); break;
            case coInt: out.set_int(opt->getInt()); break;
            case coString:
                out.set_string(static_cast<const ConfigOptionString *>(opt)->value);
                this->charge(out.s.size(), ref.start, ref.end);
                break;
            case coFloatOrPercent: out.set_double(this->resolve_float_or_percent(ref)); break;
            case coBool: out.set_bool(opt->getBool()); break;
            case coEnum:
            case coPoint: out.set_string(opt->serialize()); break;
            default: fail("Unsupported scalar variable type", ref.start, ref.end);
            }
            return out;
        }
        auto *vec = static_cast<const ConfigOptionVectorBase *>(opt);
        if (ref.index == -1)
            fail("Referencing a vector variable when scalar is expected", ref.start, ref.end);
        if (vec->empty())
            fail("Indexing an empty vector variable", ref.start, ref.end);
        size_t idx = size_t(ref.index) < vec->size() ? size_t(ref.index) : 0;
        if (vec->is_nil(idx))
            fail("Trying to reference an undefined (nil) element of vector of optional values", ref.start, ref.end);
        switch (opt->type()) {
        case coFloats:
        case coPercents: out.set_double(static_cast<const ConfigOptionVector<double> *>(opt)->values[idx]); break;
        case coInts:
        case coEnums: out.set_int(static_cast<const ConfigOptionVector<int> *>(opt)->values[idx]); break;
        case coStrings:
            out.set_string(static_cast<const ConfigOptionStrings *>(opt)->values[idx]);
            this->charge(out.s.size(), ref.start, ref.end);
            break;
        case coBools:
            out.set_bool(static_cast<const ConfigOptionVector<unsigned char> *>(opt)->values[idx] != 0);
            break;
        case coPoints: {
            const Vector2d &p = static_cast<const ConfigOptionPoints *>(opt)->values[idx];
            out.set_string("[" + float_to_string_decimal_point(p.x()) + ", " + float_to_string_decimal_point(p.y()) +
                           "]");
            break;
        }
        default: fail("Unsupported vector variable type", ref.start, ref.end);
        }
        return out;
    }

    DynamicConfig *declare_variable(bool global, const std::string &name, size_t s, size_t e) const
    {
        if (m_ctx.optptr(name) != nullptr)
            fail("Symbol is already defined in read-only system dictionary", s, e);
        if (m_ctx.config_outputs != nullptr && m_ctx.config_outputs->optptr(name) != nullptr)
            fail("Symbol is already defined as system output variable", s, e);
        DynamicConfig *globals = m_ctx.context_data != nullptr ? m_ctx.context_data->global_variables.get() : nullptr;
        if (global) {
            if (globals == nullptr)
                fail("Global variables are not available in this context", s, e);
            if (m_ctx.local_variables.optptr(name) != nullptr)
                fail("Variable name already defined in local scope", s, e);
            return globals;
        }
        if (globals != nullptr && globals->optptr(name) != nullptr)
            fail("Variable name already defined in global scope", s, e);
        return &m_ctx.local_variables;
    }

    static OptWithPos writable_ref(ConfigOption *opt, size_t s, size_t e)
    {
        OptWithPos ref;
        ref.opt = opt;
        ref.writable = true;
        ref.start = s;
        ref.end = e;
        return ref;
    }

    void define_from_value(DynamicConfig &scope, const std::string &name, const MacroValue &v) const
    {
        ConfigOption *existing = scope.optptr(name, false);
        if (existing != nullptr) {
            if (existing->is_vector())
                v.throw_error("Cannot assign a scalar value to a vector variable.");
            this->assign_value(writable_ref(existing, v.start, v.end), v);
            return;
        }
        switch (v.kind) {
        case MacroValue::TYPE_BOOL: scope.set_key_value(name, new ConfigOptionBool(v.b)); break;
        case MacroValue::TYPE_INT: scope.set_key_value(name, new ConfigOptionInt(v.i)); break;
        case MacroValue::TYPE_DOUBLE: scope.set_key_value(name, new ConfigOptionFloat(v.d)); break;
        case MacroValue::TYPE_STRING: scope.set_key_value(name, new ConfigOptionString(v.s)); break;
        case MacroValue::TYPE_EMPTY: break;
        }
    }

    // The element count of a "repeat", charged with the bytes it will build.
    int32_t checked_count(const MacroValue &count, const MacroValue &value) const
    {
        if (count.kind != MacroValue::TYPE_INT)
            count.throw_error("Expected number of elements to fill a vector with.");
        if (count.i < 0)
            count.throw_error("Negative number of elements specified.");
        if (count.i > max_vector_elements)
            count.throw_error("Too many elements specified (more than " + std::to_string(max_vector_elements) + ").");
        this->charge(size_t(count.i) * std::max(vector_element_bytes, value.s.size()), count.start, count.end);
        return count.i;
    }

    void define_by_repeat(DynamicConfig &scope, const std::string &name, const MacroValue &count,
                          const MacroValue &value) const
    {
        ConfigOption *existing = scope.optptr(name, false);
        if (existing != nullptr) {
            if (!existing->is_vector())
                value.throw_error("Cannot assign a vector value to a scalar variable.");
            this->assign_by_repeat(writable_ref(existing, value.start, value.end), count, value);
            return;
        }
        size_t n = size_t(checked_count(count, value));
        switch (value.kind) {
        case MacroValue::TYPE_BOOL: scope.set_key_value(name, new ConfigOptionBools(n, value.b)); break;
        case MacroValue::TYPE_INT: scope.set_key_value(name, new ConfigOptionInts(n, value.i)); break;
        case MacroValue::TYPE_DOUBLE: scope.set_key_value(name, new ConfigOptionFloats(n, value.d)); break;
        case MacroValue::TYPE_STRING: scope.set_key_value(name, new ConfigOptionStrings(n, value.s)); break;
        case MacroValue::TYPE_EMPTY: break;
        }
    }

    void define_from_list(DynamicConfig &scope, const std::string &name, size_t s, size_t e,
                          const std::vector<MacroValue> &list) const
    {
        ConfigOption *existing = scope.optptr(name, false);
        if (existing != nullptr) {
            this->assign_from_list(writable_ref(existing, s, e), list);
            return;
        }
        if (list.empty())
            fail("Cannot create vector variable from an empty initializer list, because its type cannot be deduced.", s,
                 e);
        bool any_string = false;
        bool any_bool = false;
        bool any_double = false;
        bool any_int = false;
        for (const MacroValue &v : list) {
            any_string |= v.kind == MacroValue::TYPE_STRING;
            any_bool |= v.kind == MacroValue::TYPE_BOOL;
            any_double |= v.kind == MacroValue::TYPE_DOUBLE;
            any_int |= v.kind == MacroValue::TYPE_INT;
        }
        ConfigOption *opt = nullptr;
        if (any_string) {
            opt = new ConfigOptionStrings();
        } else if (any_bool) {
            if (any_int || any_double)
                fail("Right side is not valid: Mixing numeric and boolean types.", list.front().start, list.back().end);
            opt = new ConfigOptionBools();
        } else if (any_double) {
            opt = new ConfigOptionFloats();
        } else {
            opt = new ConfigOptionInts();
        }
        scope.set_key_value(name, opt);
        this->assign_from_list(writable_ref(opt, s, e), list);
    }

    static void check_writable(const OptWithPos &ref)
    {
        if (!ref.writable)
            fail("Cannot modify a read-only variable", ref.start, ref.end);
    }

    // Stores v into a scalar option or one vector element of a user-writable kind.
    void store_scalar(ConfigOption *opt, size_t idx, const MacroValue &v, const OptWithPos &ref, bool element) const
    {
        this->charge(std::max(vector_element_bytes, v.s.size()), v.start, v.end);
        OptionTypeCode t = opt->type();
        OptionTypeCode base = OptionTypeCode(t & ~coVectorType);
        if (base == coFloat || base == coInt || base == coPercent) {
            if (!v.numeric())
                v.throw_error("Right side is not a numeric expression");
        } else if (base == coBool) {
            if (v.kind != MacroValue::TYPE_BOOL)
                v.throw_error("Right side is not a boolean expression");
        } else if (base != coString || t == coEnums) {
            fail(element ? "Unsupported output vector variable type" : "Unsupported output scalar variable type",
                 ref.start, ref.end);
        }
        auto as_int = [&v](double d) -> int32_t {
            if (v.kind == MacroValue::TYPE_INT)
                return v.i;
            if (!(d > -2147483649.0 && d < 2147483648.0))
                v.throw_error("Right side is outside the integer range (" + macro_double_to_string(d) + ")");
            return int32_t(d);
        };
        switch (t) {
        case coFloat:
        case coPercent: static_cast<ConfigOptionFloat *>(opt)->value = v.as_double(); break;
        case coInt: static_cast<ConfigOptionInt *>(opt)->value = as_int(v.as_double()); break;
        case coString: static_cast<ConfigOptionString *>(opt)->value = v.to_string(); break;
        case coBool: static_cast<ConfigOptionBool *>(opt)->value = v.b; break;
        case coFloats:
        case coPercents: static_cast<ConfigOptionVector<double> *>(opt)->values[idx] = v.as_double(); break;
        case coInts: static_cast<ConfigOptionVector<int> *>(opt)->values[idx] = as_int(v.as_double()); break;
        case coStrings: static_cast<ConfigOptionStrings *>(opt)->values[idx] = v.to_string(); break;
        case coBools: static_cast<ConfigOptionVector<unsigned char> *>(opt)->values[idx] = v.b ? 1 : 0; break;
        default:
            fail(element ? "Unsupported output vector variable type" : "Unsupported output scalar variable type",
                 ref.start, ref.end);
        }
    }

    void assign_value(const OptWithPos &ref, const MacroValue &v) const
    {
        if (skipping())
            return;
        check_writable(ref);
        auto *opt = const_cast<ConfigOption *>(ref.opt);
        if (opt->is_vector()) {
            auto *vec = static_cast<ConfigOptionVectorBase *>(opt);
            if (ref.index == -1)
                fail("Referencing an output vector variable when scalar is expected", ref.start, ref.end);
            if (vec->empty())
                fail("Indexing an empty vector variable", ref.start, ref.end);
            if (size_t(ref.index) >= vec->size())
                fail("Index out of range", ref.start, ref.end);
            store_scalar(opt, size_t(ref.index), v, ref, true);
        } else {
            store_scalar(opt, 0, v, ref, false);
        }
    }

    // Resizes a user-writable vector to n; false for other kinds (left unchanged).
    static bool resize_vector(ConfigOption *opt, size_t n)
    {
        switch (opt->type()) {
        case coFloats:
        case coPercents: static_cast<ConfigOptionVector<double> *>(opt)->values.assign(n, 0.); return true;
        case coInts: static_cast<ConfigOptionVector<int> *>(opt)->values.assign(n, 0); return true;
        case coStrings: static_cast<ConfigOptionStrings *>(opt)->values.assign(n, std::string()); return true;
        case coBools: static_cast<ConfigOptionVector<unsigned char> *>(opt)->values.assign(n, 0); return true;
        default: return false;
        }
    }

    void assign_by_repeat(const OptWithPos &ref, const MacroValue &count, const MacroValue &value) const
    {
        if (skipping())
            return;
        check_writable(ref);
        auto *opt = const_cast<ConfigOption *>(ref.opt);
        if (!opt->is_vector())
            value.throw_error("Cannot assign a vector value to a scalar variable.");
        size_t n = size_t(checked_count(count, value));
        // Check the value's kind before the vector changes.
        OptWithPos probe = ref;
        if (n == 0) {
            resize_vector(opt, 0);
            return;
        }
        std::unique_ptr<ConfigOption> copy(opt->clone());
        if (!resize_vector(copy.get(), n))
            return;
        for (size_t k = 0; k < n; ++k)
            store_scalar(copy.get(), k, value, probe, true);
        opt->set(copy.get());
    }

    void assign_from_list(const OptWithPos &ref, const std::vector<MacroValue> &list) const
    {
        if (skipping())
            return;
        check_writable(ref);
        auto *opt = const_cast<ConfigOption *>(ref.opt);
        if (!opt->is_vector()) {
            if (list.size() != 1)
                fail("Cannot assign a vector value to a scalar variable.", ref.start, ref.end);
            this->assign_value(ref, list.front());
            return;
        }
        std::unique_ptr<ConfigOption> copy(opt->clone());
        if (!resize_vector(copy.get(), list.size()))
            return;
        for (size_t k = 0; k < list.size(); ++k)
            store_scalar(copy.get(), k, list[k], ref, true);
        opt->set(copy.get());
    }

    void assign_whole_vector(const OptWithPos &target, const OptWithPos &source) const
    {
        if (skipping())
            return;
        check_writable(target);
        if (source.opt == nullptr || !source.opt->is_vector() || source.index != -1)
            fail("Cannot assign scalar to a vector", target.start, target.end);
        auto *src = static_cast<const ConfigOptionVectorBase *>(source.opt);
        for (size_t k = 0; k < src->size(); ++k)
            if (src->is_nil(k))
                fail("Some elements of the right hand side vector variable of optional values are undefined (nil)",
                     source.start, source.end);
        auto *opt = const_cast<ConfigOption *>(target.opt);
        OptionTypeCode tt = opt->type();
        OptionTypeCode st = source.opt->type();
        if (tt == st) {
            size_t bytes = src->size() * vector_element_bytes;
            if (st == coStrings)
                for (const std::string &item : static_cast<const ConfigOptionStrings *>(source.opt)->values)
                    bytes += item.size();
            this->charge(bytes, source.start, source.end);
            if (opt != source.opt)
                opt->set(source.opt);
            return;
        }
        switch (tt) {
        case coFloats:
            fail("Left hand side is a float vector, while the right hand side is not.", target.start, target.end);
        case coInts:
            fail("Left hand side is an int vector, while the right hand side is not.", target.start, target.end);
        case coStrings:
            fail("Left hand side is a string vector, while the right hand side is not.", target.start, target.end);
        case coBools:
            fail("Left hand side is a bool vector, while the right hand side is not.", target.start, target.end);
        default: fail("Left hand side / right hand side vectors are not compatible.", target.start, target.end);
        }
    }

    // ------------------------------------------------------ legacy expansion

    std::string expand_legacy_variable(size_t s, size_t e) const
    {
        std::string name = m_text.substr(s, e - s);
        const ConfigOption *opt = m_ctx.optptr(name);
        size_t idx = size_t(m_ctx.current_extruder_id);
        if (opt == nullptr) {
            size_t us = name.rfind('_');
            if (us == std::string::npos)
                fail("Variable does not exist", s, e);
            opt = m_ctx.optptr(name.substr(0, us));
            if (opt == nullptr)
                fail("Variable does not exist", s, e);
            if (!opt->is_vector())
                fail("Trying to index a scalar variable", s, e);
            std::string digits = name.substr(us + 1);
            uint64_t v = 0;
            for (char c : digits) {
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    fail("Invalid vector index", s + us + 1, e);
                // Saturates: any index past the end reads element 0.
                v = std::min<uint64_t>(v * 10 + uint64_t(c - '0'), uint64_t(1) << 40);
            }
            idx = size_t(v);
        }
        if (opt->is_scalar()) {
            if (opt->is_nil())
                fail("Trying to reference an undefined (nil) optional variable", s, e);
            return opt->serialize();
        }
        return this->legacy_element(opt, idx, s, e);
    }

    std::string legacy_element(const ConfigOption *opt, size_t idx, size_t s, size_t e) const
    {
        auto *vec = static_cast<const ConfigOptionVectorBase *>(opt);
        if (vec->empty())
            fail("Indexing an empty vector variable", s, e);
        if (idx >= vec->size())
            idx = 0;
        if (vec->is_nil(idx))
            fail("Trying to reference an undefined (nil) element of vector of optional values", s, e);
        return vec->serialize_items()[idx];
    }

    std::string expand_legacy_indexed_variable(size_t s, size_t e, size_t is, size_t ie) const
    {
        std::string name = m_text.substr(s, e - s);
        const ConfigOption *opt = m_ctx.optptr(name);
        if (opt == nullptr && ends_with(name, "_"))
            opt = m_ctx.optptr(name.substr(0, name.size() - 1));
        if (opt == nullptr)
            fail("Variable does not exist", s, e);
        if (!opt->is_vector())
            fail("Trying to index a scalar variable", s, e);
        if (static_cast<const ConfigOptionVectorBase *>(opt)->empty())
            fail("Indexing an empty vector variable", s, e);
        const ConfigOption *index_opt = m_ctx.optptr(m_text.substr(is, ie - is));
        if (index_opt == nullptr)
            fail("Variable does not exist", s, e);
        if (index_opt->type() != coInt)
            fail("Indexing variable has to be integer", s, e);
        int idx = index_opt->getInt();
        if (idx < 0)
            fail("Negative vector index", s, e);
        return this->legacy_element(opt, size_t(idx), s, e);
    }
};

std::string run_template(const std::string &templ, MyContext &ctx)
{
    MacroParser parser(templ, ctx);
    std::string out = parser.run();
    if (!ctx.error_message.empty()) {
        char last = ctx.error_message.back();
        if (last != '\n' && last != '\r')
            ctx.error_message += '\n';
        throw PlaceholderParserError(ctx.error_message);
    }
    return out;
}

} // namespace
} // namespace client

PlaceholderParser::PlaceholderParser(const DynamicConfig *external_config) : m_external_config(external_config)
{
    m_config.set_key_value("version", new ConfigOptionString(LAMVEX_VERSION));
    this->import_environment();
    store_time_stamp(m_config);
    store_user_name(m_config);
}

void PlaceholderParser::import_environment()
{
    static const char prefix[] = "LAMVEX_";
    for (char **env = environ; env != nullptr && *env != nullptr; ++env) {
        const char *entry = *env;
        if (std::strncmp(entry, prefix, sizeof(prefix) - 1) != 0)
            continue;
        const char *eq = std::strchr(entry, '=');
        if (eq == nullptr)
            continue;
        const char *v = eq + 1;
        auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
        while (*v != '\0' && is_space(*v))
            ++v;
        const char *ve = v;
        while (*ve != '\0' && !is_space(*ve))
            ++ve;
        m_config.set_key_value(std::string(entry, eq), new ConfigOptionString(std::string(v, ve)));
    }
}

void PlaceholderParser::store_time_stamp(DynamicConfig &config)
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    config.set_key_value("timestamp", new ConfigOptionString(buf));
    config.set_key_value("year", new ConfigOptionInt(tm.tm_year + 1900));
    config.set_key_value("month", new ConfigOptionInt(tm.tm_mon + 1));
    config.set_key_value("day", new ConfigOptionInt(tm.tm_mday));
    config.set_key_value("hour", new ConfigOptionInt(tm.tm_hour));
    config.set_key_value("minute", new ConfigOptionInt(tm.tm_min));
    config.set_key_value("second", new ConfigOptionInt(tm.tm_sec));
}

void PlaceholderParser::store_user_name(DynamicConfig &config)
{
    const char *user = std::getenv("USER");
    if (user == nullptr)
        user = std::getenv("USERNAME");
    config.set_key_value("user", new ConfigOptionString(user != nullptr ? user : "unknown"));
}

std::vector<std::string> PlaceholderParser::changed_keys(const DynamicConfig &rhs) const
{
    std::vector<std::string> out;
    for (const std::string &key : rhs.keys()) {
        const ConfigOption *mine = m_config.optptr(key);
        const ConfigOption *theirs = rhs.optptr(key);
        if (mine == nullptr || mine->type() != theirs->type() || !(*mine == *theirs))
            out.push_back(key);
    }
    return out;
}

bool PlaceholderParser::update_config(const DynamicConfig &rhs)
{
    std::vector<std::string> keys = this->changed_keys(rhs);
    for (const std::string &key : keys)
        m_config.set_key_value(key, rhs.optptr(key)->clone());
    return !keys.empty();
}

std::string PlaceholderParser::process(const std::string &templ, unsigned int current_extruder_id,
                                       const DynamicConfig *config_override, DynamicConfig *config_outputs,
                                       ContextData *context_data) const
{
    client::MyContext ctx;
    ctx.external_config = m_external_config;
    ctx.config = &m_config;
    ctx.config_override = config_override;
    ctx.config_outputs = config_outputs;
    ctx.current_extruder_id = current_extruder_id;
    ctx.context_data = context_data;
    return client::run_template(templ, ctx);
}

bool PlaceholderParser::evaluate_condition(const std::string &templ, const DynamicConfig &config,
                                           const DynamicConfig *config_override)
{
    client::MyContext ctx;
    ctx.config = &config;
    ctx.config_override = config_override;
    ctx.just_boolean_expression = true;
    return client::run_template(templ, ctx) == "true";
}

} // namespace Lamvex
