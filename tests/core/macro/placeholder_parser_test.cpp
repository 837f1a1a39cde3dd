// The macro language: one table of templates with their variables and the
// expected output or error (what follows "Parsing error at line N", the line
// and the caret column), then the cases that need their own set-up.
// Expected numbers and their texts were computed once with Python using C
// semantics (32-bit wrap-around, printf "%g" and "%*.*f").

#include "core/config/ConfigOptionEnums.hpp"
#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/macro/PlaceholderParser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using namespace Lamvex;

namespace {

struct ErrorParts
{
    int line = 0;
    std::string what; // the rest of the first line after the line number
    std::string source_line;
    int caret = -1;
};

ErrorParts split_error(const std::string &msg)
{
    ErrorParts p;
    const std::string head = "Parsing error at line ";
    if (msg.compare(0, head.size(), head) != 0)
        return p;
    size_t nl1 = msg.find('\n');
    size_t nl2 = msg.find('\n', nl1 + 1);
    size_t nl3 = msg.find('\n', nl2 + 1);
    if (nl1 == std::string::npos || nl2 == std::string::npos || nl3 == std::string::npos)
        return p;
    size_t digits_end = msg.find_first_not_of("0123456789", head.size());
    p.line = std::atoi(msg.substr(head.size(), digits_end - head.size()).c_str());
    p.what = msg.substr(digits_end, nl1 - digits_end);
    p.source_line = msg.substr(nl1 + 1, nl2 - nl1 - 1);
    std::string caret_line = msg.substr(nl2 + 1, nl3 - nl2 - 1);
    if (!caret_line.empty() && caret_line.back() == '^' && caret_line.find_first_not_of(' ') == caret_line.size() - 1)
        p.caret = int(caret_line.size()) - 1;
    return p;
}

class MacroFixture : public ::testing::Test
{
protected:
    MacroFixture()
    {
        static const EnumNameMap colours{{"red", 0}, {"green", 1}};
        DynamicConfig &c = m_parser.config_writable();
        c.set_key_value("layer_num", new ConfigOptionInt(5));
        c.set_key_value("layer_z", new ConfigOptionFloat(0.2));
        c.set_key_value("current_extruder", new ConfigOptionInt(1));
        c.set_key_value("neg_index", new ConfigOptionInt(-1));
        c.set_key_value("float_index", new ConfigOptionFloat(1.));
        c.set_key_value("temperature", new ConfigOptionInts({200, 210}));
        c.set_key_value("first_layer_temperature", new ConfigOptionInts({215, 220}));
        c.set_key_value("filament_type", new ConfigOptionStrings({"PLA", "PETG"}));
        c.set_key_value("speeds", new ConfigOptionFloats({10., 20.5, 30.}));
        c.set_key_value("no_speeds", new ConfigOptionFloats());
        c.set_key_value("nil_speeds", new ConfigOptionFloatsNullable({std::nan(""), 2.}));
        c.set_key_value("bed_shape", new ConfigOptionPoints({Vector2d(1., 2.5)}));
        c.set_key_value("enabled", new ConfigOptionBool(true));
        c.set_key_value("colour", new ConfigOptionEnumGeneric(&colours, 1));
        c.set_key_value("colours", new ConfigOptionEnumsGeneric(&colours, std::vector<int>{0, 1}));
        c.set_key_value("name", new ConfigOptionString("PLA-CF"));
        c.set_key_value("overhang_reverse_threshold", new ConfigOptionFloatOrPercent(50., true));
        c.set_key_value("line_width", new ConfigOptionFloatOrPercent(0.4, false));
        c.set_key_value("min_width_top_surface", new ConfigOptionFloatOrPercent(300., true));
        c.set_key_value("big", new ConfigOptionFloat(3e9));
    }

    // Output of a template, or the error report when it fails.
    std::string run(const std::string &templ, ContextData *data = nullptr, DynamicConfig *outputs = nullptr,
                    unsigned extruder = 0)
    {
        try {
            return m_parser.process(templ, extruder, nullptr, outputs, data);
        } catch (const PlaceholderParserError &e) {
            return std::string("ERROR:") + e.what();
        }
    }

    PlaceholderParser m_parser;
};

struct Case
{
    const char *templ;
    const char *output; // expected output, or nullptr when an error is expected
    const char *error;  // the first line of the report after "Parsing error at line N"
    int line;
    int caret;
};

// clang-format off
const Case cases[] = {
    // Text, braces and white space.
    {"", "", nullptr, 0, 0},
    {"G1 X10 Y20", "G1 X10 Y20", nullptr, 0, 0},
    {"a}b\\]", "a}b\\]", nullptr, 0, 0},
    {"\n  G28", "G28", nullptr, 0, 0},
    {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", nullptr, 0, 0},
    {"A{1}B {;}C", "A1B C", nullptr, 0, 0},
    {"{}", nullptr, ". Unknown syntax error", 1, 0},
    {"{else}", nullptr, ". Unknown syntax error", 1, 0},
    {"M117 [1]", nullptr, ". Expecting a legacy variable expansion format", 1, 6},
    {"[foo bar]", nullptr, ". Expecting tag literal-char", 1, 5},
    {"[layer_num] [ layer_num ]", "5 5", nullptr, 0, 0},
    // Statements and separators.
    {"{local a = 1 local b = 2}", nullptr, ". Expecting tag alternative", 1, 13},
    {"{local a = 1; local b = 2}", "", nullptr, 0, 0},
    {"{local a = 1; a}", "1", nullptr, 0, 0},
    {"{local a = 1 if true}x{endif}", nullptr, ". Expecting tag alternative", 1, 13},
    {"{local a = 1; if true}x{endif}", "x", nullptr, 0, 0},
    {"{if true then 7 endif 8}", "78", nullptr, 0, 0},
    {"{local x = 0; x == 1}", nullptr, ". Expecting tag alternative", 1, 17},
    {"{local x = 0; (x == 1)}", "false", nullptr, 0, 0},
    {"{local v = (5); size(v)}", "1", nullptr, 0, 0},
    {"{local x = 0; x = (1 + 2) * 3}", nullptr, ". Expecting tag alternative", 1, 25},
    {"{local v = (1, 2 x}", nullptr, ". Expecting tag literal-char", 1, 17},
    {"{local v = ( ;}", nullptr, ". Expecting tag alternative", 1, 13},
    {"{local v = (1,)}", nullptr, ". Expecting a conditional expression.", 1, 14},
    {"{local v = (1.0, 2.0); local w = (3.0, 4.5); v = w; v[1]}", "4.5", nullptr, 0, 0},
    {"{local v = (1.0, 2.0); local w = (3.0, 4.5); v = w + 1}", nullptr, ". Expecting tag alternative", 1, 51},
    {"{local v = (1.0); if false}{v = speeds + 1}{endif}ok", "ok", nullptr, 0, 0},
    {"{local u = speeds}", nullptr, ": Referencing a vector variable when scalar is expected", 1, 11},
    {"{iffy}", nullptr, ": Not a variable name", 1, 1},
    {"{local iffy = 1; local size2 = 2; local then = 3; iffy + size2 + then}", "6", nullptr, 0, 0},
    {"{local if = 1}", nullptr, ". Expecting an identifier.", 1, 6},
    // Conditional blocks.
    {"{if true}A{else}B{endif}", "A", nullptr, 0, 0},
    {"{if false}A{else}B{endif}", "B", nullptr, 0, 0},
    {"{if false}A{elsif true}C{else}B{endif}", "C", nullptr, 0, 0},
    {"{if false}A{endif}", "", nullptr, 0, 0},
    {"{if}", nullptr, ". Expecting tag expect_operator", 1, 3},
    {"{if }", nullptr, ". Expecting tag expect_operator", 1, 4},
    {"{if true}A{elsif}B{endif}", nullptr, ". Expecting a boolean expression.", 1, 16},
    {"{if true x}", nullptr, ". Expecting tag alternative", 1, 9},
    {"{if 1}A{endif}", nullptr, ": Not a boolean expression", 1, 4},
    {"{if true}A{elsif u}B{endif}", nullptr, ": Not a variable name", 1, 17},
    {"{local x = 0; if false}{u}{x = 1}[u]{\"\\t\"}{endif}{x}", "0", nullptr, 0, 0},
    {"{if false}{1 + }{endif}", nullptr, ". Expecting an expression.", 1, 14},
    {"{if false then 1 elsif true then 2 else 3 endif}", "2", nullptr, 0, 0},
    {"{if false then 1 elsif false then 2 else 3; endif}", "3", nullptr, 0, 0},
    {"{if true then}A{endif}", nullptr, ". Expecting tag distinct", 1, 13},
    {"{if true then 1 else 2;}", nullptr, ". Expecting tag distinct", 1, 23},
    {"{if true}A", nullptr, ". Expecting tag literal-char", 1, 10},
    {"{if true}{if false}X{else}Y{endif}{endif}", "Y", nullptr, 0, 0},
    {"x\n\ny\n{nope}", nullptr, ": Not a variable name", 4, 1},
    // Legacy expansions.
    {"[temperature]", "200", nullptr, 0, 0},
    {"[temperature_1]", "210", nullptr, 0, 0},
    {"[temperature_7]", "200", nullptr, 0, 0},
    {"[temperature_]", "200", nullptr, 0, 0},
    {"[temperature_x]", nullptr, ": Invalid vector index", 1, 13},
    {"[first_layer_temperature_[current_extruder]]", "220", nullptr, 0, 0},
    {"[temperature[float_index]]", nullptr, ": Indexing variable has to be integer", 1, 1},
    {"[temperature[neg_index]]", nullptr, ": Negative vector index", 1, 1},
    {"[layer_num[current_extruder]]", nullptr, ": Trying to index a scalar variable", 1, 1},
    {"[nothing]", nullptr, ": Variable does not exist", 1, 1},
    {"[colours]", "red", nullptr, 0, 0},
    // Arithmetic: 32-bit ints wrap around, doubles print like "%g".
    {"{1 + 2}", "3", nullptr, 0, 0},
    {"{1 + 2.0}", "3", nullptr, 0, 0},
    {"{7 / 2} {-7 / 2} {7 / 2.0} {-7 % 3} {7.5 % 2}", "3 -3 3.5 -1 1.5", nullptr, 0, 0},
    {"{2147483647 + 1}", "-2147483648", nullptr, 0, 0},
    {"{46341 * 46341}", "-2147479015", nullptr, 0, 0},
    {"{100000 * 100000}", "1410065408", nullptr, 0, 0},
    {"{-2147483647 - 1}", "-2147483648", nullptr, 0, 0},
    {"{(-2147483647 - 1) / -1}", "-2147483648", nullptr, 0, 0},
    {"{(-2147483647 - 1) % -1}", "0", nullptr, 0, 0},
    {"{-(-2147483647 - 1)}", "-2147483648", nullptr, 0, 0},
    {"{1/3.0} {2/3.0} {999999.5} {1234567.0} {0.1 + 0.2}", "0.333333 0.666667 1e+06 1.23457e+06 0.3", nullptr, 0, 0},
    {"{0.0001} {0.00001} {123456.0} {1e15/7} {2.5e-7} {-0.0}", "0.0001 1e-05 123456 1.42857e+14 2.5e-07 -0", nullptr, 0, 0},
    {"{1.0} {100.0} {1000000.0} {true}", "1 100 1e+06 true", nullptr, 0, 0},
    {"{1e300 * 1e300}", "inf", nullptr, 0, 0},
    {"{1 - 2 - 3} {2 * 3 % 4} {2 + 3 * 4} {(2 + 3) * 4}", "-4 2 14 20", nullptr, 0, 0},
    {"{-2 * 3} {- -2} {+ 2} {-(2)}", "-6 2 2 -2", nullptr, 0, 0},
    {"{1 / 0}", nullptr, ": Division by zero", 1, 5},
    {"{1 / 0.0}", nullptr, ": Division by zero", 1, 5},
    {"{1 % 0}", nullptr, ": Division by zero", 1, 5},
    {"{\"a\" + 1} {1 + \"a\"} {1.5 + \"x\"} {true + \"x\"}", "a1 1a 1.5x truex", nullptr, 0, 0},
    {"{true + 1}", nullptr, ": Cannot add non-numeric types.", 1, 1},
    {"{1 + true}", nullptr, ": Cannot add non-numeric types.", 1, 5},
    {"{\"a\" - 1}", nullptr, ": Cannot subtract non-numeric types.", 1, 1},
    {"{\"a\" * 2}", nullptr, ": Cannot multiply with non-numeric type.", 1, 1},
    {"{\"a\" / 2}", nullptr, ": Cannot divide a non-numeric type.", 1, 1},
    {"{2 / \"a\"}", nullptr, ": Cannot divide with a non-numeric type.", 1, 5},
    // Comparisons and logic.
    {"{0.1 + 0.2 == 0.3} {1 == 1.000000001} {1 < 1.000000001} {1 >= 1.000000001} {1 == 1.00000002}",
     "true true true false false", nullptr, 0, 0},
    {"{10 < \"9\"} {2.0 == \"2\"} {true == \"true\"} {\"abc\" < \"abd\"} {\"ab\" < \"abc\"}",
     "true true true true true", nullptr, 0, 0},
    {"{true == true} {true != false} {1 <> 2} {1 <> 1}", "true true true false", nullptr, 0, 0},
    {"{true < false}", nullptr, ": Cannot compare the types.", 1, 1},
    {"{true == 1}", nullptr, ": Cannot compare the types.", 1, 1},
    {"{1 < >2}", nullptr, ". Expecting an expression.", 1, 4},
    {"{true and false} {true or false and false} {1 < 2 == true}", "false true true", nullptr, 0, 0},
    {"{true && true} {false || true}", "true true", nullptr, 0, 0},
    {"{1 and true}", nullptr, ": Cannot apply logical operation to non-boolean operators.", 1, 1},
    {"{false and 1 / 0 == 1}", nullptr, ": Division by zero", 1, 15},
    {"{not true} {!true} {not true == false} {not (true == false)}", "false false true true", nullptr, 0, 0},
    {"{not 1}", nullptr, ": Cannot apply a not operator.", 1, 5},
    {"{-\"a\"}", nullptr, ": Cannot apply unary minus operator.", 1, 2},
    {"{+\"a\"}", "a", nullptr, 0, 0},
    {"{true ? 1 : \"x\"} {false ? 1 : \"x\"} {false ? 1 / 0 : 2} {true ? 1 : no_such_variable}", "1 x 2 1",
     nullptr, 0, 0},
    {"{true ? false ? 1 : 2 : 3} {true ? 1 : false ? 2 : 3} {false ? 1 : false ? 2 : 3}", "2 1 3", nullptr, 0, 0},
    {"{1 ? 2 : 3}", nullptr, ": Not a boolean expression", 1, 1},
    {"{true ? 1 2}", nullptr, ". Expecting tag literal-char", 1, 10},
    {"{true ? 1 : (2 + )}", nullptr, ". Expecting an expression.", 1, 16},
    {"{1 + }", nullptr, ". Expecting an expression.", 1, 4},
    {"{layer_num == }", nullptr, ". Expecting tag alternative", 1, 12},
    {"{(layer_num == )}", nullptr, ". Expecting an expression.", 1, 14},
    {"{(name =~ b)}", nullptr, ". Expecting a regular expression.", 1, 10},
    // Literals.
    {"{1.5} {1.} {.5} {1e3} {1E-3} {1.e5} {15} {007}", "1.5 1 0.5 1000 0.001 100000 15 7", nullptr, 0, 0},
    {"{2147483647}", "2147483647", nullptr, 0, 0},
    {"{2147483648}", nullptr, ". Unknown syntax error", 1, 0},
    {"{2147483648.0}", "2.14748e+09", nullptr, 0, 0},
    {"{1e400}", nullptr, ". Expecting tag alternative", 1, 2},
    {"{0x10}", nullptr, ". Expecting tag alternative", 1, 2},
    {"{True}", nullptr, ": Not a variable name", 1, 1},
    {"{\"a\\\"b\"}", "a\"b", nullptr, 0, 0},
    {"{\"a\\tb\"}", nullptr, ": Invalid escape sequence", 1, 3},
    {"{\"\"}", "", nullptr, 0, 0},
    {"{\"abc", nullptr, ". Expecting tag literal-char", 1, 5},
    {"{\"abc\\", nullptr, ". Expecting tag char", 1, 6},
    {"{1 +\t\r\n2}", "3", nullptr, 0, 0},
    {"{1 +\f2}", nullptr, ". Expecting an expression.", 1, 4},
    // UTF-8 and non-ASCII code.
    {"{1 + \xC3\xA9}", nullptr, ": Non-ASCII7 characters are only allowed inside text blocks and string literals, not "
                              "inside code blocks.", 1, 5},
    {"a\xC3{1}", nullptr, ": Invalid utf8 sequence", 1, 1},
    {"a\xA9", nullptr, ": Invalid utf8 sequence", 1, 1},
    {"\xE2\x82", nullptr, ": Invalid utf8 sequence", 1, 0},
    {"x\xE2\x41\xAC", nullptr, ": Invalid utf8 sequence", 1, 1},
    {"\xC0\x80", "\xC0\x80", nullptr, 0, 0},
    {"{\"\xC3\"}", nullptr, ": Invalid utf8 sequence", 1, 2},
    {"\xC3\xA9{nope}", nullptr, ": Not a variable name", 1, 3},
    // Variables.
    {"{temperature[5]}", "200", nullptr, 0, 0},
    {"{temperature[-1]}", nullptr, ": Referencing a vector variable with a negative index", 1, 1},
    {"{temperature[1.5]}", nullptr, ": Non-integer index is not allowed to address a vector variable.", 1, 13},
    {"{temperature + 1}", nullptr, ": Referencing a vector variable when scalar is expected", 1, 1},
    {"{layer_num[0]}", nullptr, ": Cannot index a scalar variable", 1, 1},
    {"{colour} {colours[1]} {bed_shape[0]} {enabled} {filament_type[1]}", "green 1 [1, 2.5] true PETG",
     nullptr, 0, 0},
    {"{overhang_reverse_threshold}", "0.2", nullptr, 0, 0},
    {"{min_width_top_surface}", nullptr,
     ": FloatOrPercent variable failed to resolve the \"ratio_over\" dependencies", 1, 1},
    {"{no_speeds[0]}", nullptr, ": Indexing an empty vector variable", 1, 1},
    {"{nil_speeds[0]}", nullptr, ": Trying to reference an undefined (nil) element of vector of optional values", 1,
     1},
    {"{local x = 2.7; local y = 0; y = x; y} {local z = 0; z = -2.7; z}", "2 -2", nullptr, 0, 0},
    {"{local x = 1; local x = 2.5; x}", "2", nullptr, 0, 0},
    {"{local v = (1, 2.5); v[0]} {local w = (1, \"a\"); w[0] + w[1]}", "1 1a", nullptr, 0, 0},
    {"{local v = (true, 1)}", nullptr, ": Right side is not valid: Mixing numeric and boolean types.", 1, 12},
    {"{local v = ()}", nullptr,
     ": Cannot create vector variable from an empty initializer list, because its type cannot be deduced.", 1, 7},
    {"{global g = 1}", nullptr, ": Global variables are not available in this context", 1, 8},
    {"{local layer_num = 1}", nullptr, ": Symbol is already defined in read-only system dictionary", 1, 7},
    {"{layer_num = 1}", nullptr, ": Cannot modify a read-only variable", 1, 1},
    {"{local v = (1, 2); v[5] = 1}", nullptr, ": Index out of range", 1, 19},
    {"{local v = repeat(3, 1.5); v[2]} {local s = repeat(2, \"a\"); s[1]}", "1.5 a", nullptr, 0, 0},
    {"{local v = repeat(-1, 1)}", nullptr, ": Negative number of elements specified.", 1, 18},
    {"{local v = repeat(2000000000, 1)}", nullptr, ": Too many elements specified (more than 1048576).", 1, 18},
    {"{local v = (1, 2); v = repeat(4, 7); size(v)} {v[3]}", "4 7", nullptr, 0, 0},
    {"{local v = (1, 2); v = (3, 4, 5); v[2]}", "5", nullptr, 0, 0},
    {"{local v = (1, 2); local w = (\"a\"); v = w}", nullptr,
     ": Left hand side is an int vector, while the right hand side is not.", 1, 36},
    {"{local x = 1; x = true}", nullptr, ": Right side is not a numeric expression", 1, 18},
    {"{local x = true; x = 1}", nullptr, ": Right side is not a boolean expression", 1, 21},
    {"{local x = 0; x = 3e9}", nullptr, ": Right side is outside the integer range (3e+09)", 1, 18},
    // Functions.
    {"{min(1, 2)} {min(3, 2.5)} {max(2, 2.0)} {max(1, 2)}", "1 2.5 2 2", nullptr, 0, 0},
    {"{min(1)}", nullptr, ". Expecting tag literal-char", 1, 6},
    {"{min(1, 2 }", nullptr, ". Expecting tag literal-char", 1, 10},
    {"{min}", nullptr, ". Expecting tag literal-char", 1, 4},
    {"{min(\"a\", 1)}", nullptr, ": Not a numeric type.", 1, 5},
    {"{round(2.5)} {round(-2.5)} {round(7)} {int(-2.7)} {int(2.7)}", "3 -3 7 -2 2", nullptr, 0, 0},
    {"{int(\"a\")}", nullptr, ": Cannot convert to integer.", 1, 5},
    {"{round(\"a\")}", nullptr, ": Cannot round a non-numeric value.", 1, 7},
    {"{round(big)}", nullptr, ": round: value outside the integer range (3e+09)", 1, 7},
    {"{int(1e300 * 1e300 - 1e300 * 1e300)}", nullptr, ": int: value outside the integer range (-nan)", 1, 5},
    {"{int(-2147483648.9)} {round(2147483647.4)}", "-2147483648 2147483647", nullptr, 0, 0},
    {"[{digits(3.14159, 8, 2)}] [{zdigits(3.14159, 8, 2)}] [{zdigits(2.5, 3)}] [{zdigits(-42, 5)}]",
     nullptr, ". Expecting a legacy variable expansion format", 1, 1},
    {"{\"[\" + digits(3.14159, 8, 2) + \"]\"} {zdigits(3.14159, 8, 2)} {zdigits(2.5, 3)} {zdigits(-42, 5)}",
     "[    3.14] 00003.14 003 -0042", nullptr, 0, 0},
    {"{digits(7, -5)}|{digits(5, 4, 1)}|{zdigits(-1.5, 7, 2)}", "7| 5.0|-001.50", nullptr, 0, 0},
    {"{size(digits(1, 100))}", nullptr, ". Expecting a variable reference.", 1, 6},
    {"{local s = digits(1, 100); s}", "                                                               1", nullptr, 0,
     0},
    {"{digits(1e20, 3, 3)}", "100000000000000000000.000", nullptr, 0, 0},
    {"{digits(big * 1e20, 0)}", nullptr, ": digits: value outside the integer range (3e+29)", 1, 8},
    {"{digits(7, 2.0)}", nullptr, ": digits: second parameter must be integer", 1, 11},
    {"{digits(7, 2, 1.0)}", nullptr, ": digits: third parameter must be integer", 1, 14},
    {"{digits(1, 2,)}", nullptr, ". Expecting a conditional expression.", 1, 13},
    {"{digits(1, 2", nullptr, ". Expecting a closing brace or an optional parameter.", 1, 12},
    {"{size(speeds)} {empty(speeds)} {empty(no_speeds)}", "3 false true", nullptr, 0, 0},
    {"{size(speeds[0])}", nullptr, ": parameter of size() is not a vector variable", 1, 6},
    {"{empty(layer_num)}", nullptr, ": parameter of empty() is not a vector variable", 1, 7},
    {"{size(1)}", nullptr, ". Expecting a variable reference.", 1, 6},
    {"{is_nil(nil_speeds[0])} {is_nil(nil_speeds[1])} {is_nil(nil_speeds[9])} {is_nil(layer_num)}",
     "true false true false", nullptr, 0, 0},
    {"{is_nil(nil_speeds)}", nullptr, ": Referencing a vector variable when scalar is expected", 1, 8},
    {"{is_nil(no_speeds[0])}", nullptr, ": Indexing an empty vector variable", 1, 8},
    {"{one_of(\"PLA\", \"ABS\", \"PLA\")} {one_of(name, /PLA/)} {one_of(name, ~\"PLA.*\")} {one_of(name)}",
     "true false true false", nullptr, 0, 0},
    {"{one_of(name, \"x\" \"PLA-CF\",)} {one_of(1)} {one_of(\"a\", \"a\", 1)}", "true false true", nullptr, 0, 0},
    {"{one_of(1, \"a\")}", nullptr,
     ": one_of(): First parameter (the string to match against) has to be a string value", 1, 8},
    {"{one_of(name, 1)}", nullptr, ": one_of(): Pattern has to be a string value", 1, 8},
    {"{one_of(name, ~\"(\")}", nullptr, ": Regular expression compilation failed", 1, 15},
    {"{one_of(name, \"a\",, \"b\")}", nullptr, ". Expecting tag literal-char", 1, 18},
    {"{one_of(name + \"a\", \"b\")}", nullptr, ". Expecting tag literal-char", 1, 13},
    {"{\"abc\" =~ /b/} {\"abc\" =~ /.*b.*/} {\"abc\" !~ /a.c/} {\"a/b\" =~ /a\\/b/}", "false true false true",
     nullptr, 0, 0},
    {"{1 =~ /1/}", nullptr, ": Left hand side of a regex match must be a string.", 1, 1},
    {"{\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!\" "
     "=~ /(a*)*(a*)*(a*)*b/}", nullptr, nullptr, 1, 222},
    {"{interpolate_table(15, (10, 100), (20, 200))} {interpolate_table(10, (10, 100) (20, 200),)}", "150 100",
     nullptr, 0, 0},
    {"{interpolate_table(20, (10, 100), (20, 200))} {interpolate_table(9.99995, (10, 100), (20, 200))}", "200 100",
     nullptr, 0, 0},
    {"{interpolate_table(20.00005, (10, 100), (20, 200))}", "200", nullptr, 0, 0},
    {"{interpolate_table(21, (10, 100), (20, 200))}", nullptr, ": Interpolation value is outside the table range",
     1, 19},
    {"{interpolate_table(5, (1, 1), (10, 2), (5, 3))}", nullptr, ": X coordinates of the table must be increasing", 1,
     31},
    {"{interpolate_table(10, (10, 1), (10, 3))} {interpolate_table(10.00002, (10, 1), (10.00005, 3))}", "1 2",
     nullptr, 0, 0},
    {"{interpolate_table(7, (7, 42))} {interpolate_table(7.00005, (7, 42))}", "42 42", nullptr, 0, 0},
    {"{interpolate_table(7)}", nullptr, ". Expecting tag literal-char", 1, 20},
    {"{interpolate_table(7,)}", nullptr, ": Interpolation value is outside the table range", 1, 19},
    {"{interpolate_table()}", nullptr, ". Expecting tag interpolate_table", 1, 19},
    {"{interpolate_table(\"a\", (x, 1))}", nullptr, ": Interpolation value must be a number.", 1, 19},
    {"{interpolate_table(1, (\"a\", 1))}", nullptr, ": X value of a table point must be a number.", 1, 23},
    {"{interpolate_table(1, (1, \"a\"))}", nullptr, ": Y value of a table point must be a number.", 1, 26},
    {"{random(1, 6)}", nullptr, ": Random number generator not available in this context.", 1, 8},
    {"{if false}{random(1, 6)}{endif}", "", nullptr, 0, 0},
    {"{min ( 1 , 2 )}", "1", nullptr, 0, 0},
    {"{1 < = 2}", nullptr, ". Expecting an expression.", 1, 4},
    {"{speeds[layer_num - 4]}", "20.5", nullptr, 0, 0},
    {"{speeds[layer_num == 1]}", nullptr, ". Expecting tag literal-char", 1, 18},
    {"{if false}{temperature[-1]}{layer_num = 3}{speeds[0.5]}{random(1, 2)}{endif}{layer_num}", "5", nullptr, 0, 0},
    {"{(1 / (1e300 * 1e300 - 1e300 * 1e300)) == 0}", "false", nullptr, 0, 0},
    {"x\xE2\x82\x41", nullptr, ": Invalid utf8 sequence", 1, 1},
    {"{local nottrue = 1; nottrue + 1}", "2", nullptr, 0, 0},
    {"{local _a1 = 1; _a1}", "1", nullptr, 0, 0},
    {"{local v = (1, 2); v[1] = 2.9; v[1]} {local b = (true, false); b[1] = true; b[1]}", "2 true", nullptr, 0, 0},
    {"{local s = (\"a\"); s[0] = 1.5; s[0]}", "1.5", nullptr, 0, 0},
    {"{local x = \"\"; x = 1 + 1; x}", "2", nullptr, 0, 0},
    {"{local v = (1, 2); v = (1, \"a\")}", nullptr, ": Right side is not a numeric expression", 1, 27},
    {"{local v = (1, 2); v = 1}", nullptr, ": Referencing an output vector variable when scalar is expected", 1, 19},
    {"{local x = 1; x = (1, 2)}", nullptr, ": Cannot assign a vector value to a scalar variable.", 1, 14},
    {"{local x = 1; x = repeat(2, 1)}", nullptr, ": Cannot assign a vector value to a scalar variable.", 1, 28},
    {"{local v = (1, 2); v = speeds[0]}", nullptr, ": Cannot assign scalar to a vector", 1, 19},
    {"{local v = (1.5); v = nil_speeds}", nullptr,
     ": Some elements of the right hand side vector variable of optional values are undefined (nil)", 1, 22},
    {"{local v = (1.5); v = speeds; size(v)} {v[2]}", "3 30", nullptr, 0, 0},
    {"{local v = (1.5); local v = 7}", nullptr, ": Cannot assign a scalar value to a vector variable.", 1, 28},
    {"{local x = 1; local x = repeat(2, 1)}", nullptr, ": Cannot assign a vector value to a scalar variable.", 1, 34},
    {"{local v = repeat(1.5, 1)}", nullptr, ": Expected number of elements to fill a vector with.", 1, 18},
    {"[layer_z] [enabled] [filament_type_1] [name]", "0.2 1 PETG PLA-CF", nullptr, 0, 0},
    {"[nil_speeds_0]", nullptr, ": Trying to reference an undefined (nil) element of vector of optional values", 1, 1},
    {"[no_speeds]", nullptr, ": Indexing an empty vector variable", 1, 1},
};
// clang-format on

TEST_F(MacroFixture, TableOfTemplates)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.templ);
        std::string got = this->run(c.templ);
        if (c.output != nullptr) {
            EXPECT_EQ(got, c.output);
            continue;
        }
        ASSERT_EQ(got.compare(0, 6, "ERROR:"), 0) << got;
        ErrorParts p = split_error(got.substr(6));
        if (c.error != nullptr) {
            EXPECT_EQ(p.what, c.error) << got;
        }
        EXPECT_EQ(p.line, c.line) << got;
        EXPECT_EQ(p.caret, c.caret) << got;
    }
}

TEST_F(MacroFixture, ErrorReportFormat)
{
    std::string got = this->run("G1\n{nope}");
    EXPECT_EQ(got, "ERROR:Parsing error at line 2: Not a variable name\n{nope}\n ^\n");
    // Invalid UTF-8 in the quoted line becomes U+FFFD; the caret counts bytes.
    got = this->run("\xC3\xA9\xFF{nope}");
    EXPECT_NE(got.find("\xEF\xBF\xBD"), std::string::npos) << got;
}

TEST_F(MacroFixture, DeepNestingFailsWithAParseError)
{
    for (const char *open : {"(", "-", "!", "true ? ", "{if true}"}) {
        SCOPED_TRACE(open);
        std::string templ = open[0] == '{' ? "" : "{";
        for (int i = 0; i < 100000; ++i)
            templ += open;
        std::string got = this->run(templ);
        EXPECT_NE(got.find("nested too deeply"), std::string::npos) << got.substr(0, 200);
    }
    // 150 levels stay within the cap.
    std::string templ = "{" + std::string(150, '(') + "1" + std::string(150, ')') + "}";
    EXPECT_EQ(this->run(templ), "1");
}

TEST_F(MacroFixture, DoublingAStringHitsTheBuildBudget)
{
    std::string templ = "{local s = \"ab\"";
    for (int i = 0; i < 40; ++i)
        templ += "; s = s + s";
    templ += "}";
    EXPECT_NE(this->run(templ).find(": Template builds more than"), std::string::npos);
    // A big vector of big strings is charged as a whole.
    EXPECT_NE(this->run("{local s = digits(1, 64, 64); local v = repeat(1048576, s)}").find("Template builds"),
              std::string::npos);
    // Each call has its own budget.
    EXPECT_EQ(this->run("{local v = repeat(1000000, 1); size(v)}"), "1000000");
    EXPECT_EQ(this->run("{local v = repeat(1000000, 1); size(v)}"), "1000000");
}

TEST_F(MacroFixture, CatastrophicRegexBecomesAParseError)
{
    std::string subject(64, 'a');
    std::string got = this->run("{\"" + subject + "!\" =~ /(a*)*(a*)*(a*)*(a*)*b/}");
    EXPECT_EQ(got.compare(0, 6, "ERROR:"), 0) << got;
    got = this->run("{\"a\" =~ /(/}");
    EXPECT_NE(got.find(": Regular expression compilation failed: "), std::string::npos) << got;
    // Texts and patterns beyond the limits are refused before any matching.
    std::string long_text(macro_max_regex_subject_bytes + 1, 'a');
    got = this->run("{\"" + long_text + "\" =~ /a*/}");
    EXPECT_NE(got.find(": Regular expression matching failed: text longer than"), std::string::npos);
    std::string long_pattern(macro_max_regex_pattern_bytes + 1, 'a');
    got = this->run("{\"a\" =~ /" + long_pattern + "/}");
    EXPECT_NE(got.find(": Regular expression compilation failed: pattern longer than"), std::string::npos);
    got = this->run("{one_of(\"a\", ~\"" + long_pattern + "\")}");
    EXPECT_NE(got.find(": Regular expression compilation failed (pattern longer than"), std::string::npos);
    // Within the limits a plain pattern still matches.
    EXPECT_EQ(this->run("{\"" + std::string(1000, 'a') + "\" =~ /a*/}"), "true");
}

TEST_F(MacroFixture, RandomDrawsFromTheRunData)
{
    ContextData data;
    data.rng.seed(42);
    for (int i = 0; i < 200; ++i) {
        int v = std::stoi(this->run("{random(1, 6)}", &data));
        EXPECT_GE(v, 1);
        EXPECT_LE(v, 6);
        double d = std::stod(this->run("{random(0, 1.0)}", &data));
        EXPECT_GE(d, 0.);
        EXPECT_LT(d, 1.);
    }
    EXPECT_EQ(this->run("{random(1, 1)}", &data), "1");
    // The draws of the default-seeded generator (5489): its first outputs are
    // 3499211612 and 581869302 (values computed in Python).
    ContextData fresh;
    EXPECT_EQ(this->run("{random(0, 9)}", &fresh), "8");
    ContextData fresh2;
    EXPECT_EQ(this->run("{digits(random(0.0, 1), 0, 15)}", &fresh2), "0.135477004296780");
    EXPECT_EQ(this->run("{random(-2147483647 - 1, 2147483647) * 0}", &data), "0");
    // Same seed, same sequence.
    ContextData a;
    ContextData b;
    a.rng.seed(7);
    b.rng.seed(7);
    EXPECT_EQ(this->run("{random(0, 1000000)} {random(0.0, 1)}", &a),
              this->run("{random(0, 1000000)} {random(0.0, 1)}", &b));
}

TEST_F(MacroFixture, GlobalVariablesLiveAcrossCallsLocalsDoNot)
{
    ContextData data;
    data.global_variables = std::make_unique<DynamicConfig>();
    EXPECT_EQ(this->run("{global g = 41}", &data), "");
    EXPECT_EQ(this->run("{g = g + 1; g}", &data), "42");
    EXPECT_NE(this->run("{local g = 1}", &data).find(": Variable name already defined in global scope"),
              std::string::npos);
    EXPECT_EQ(this->run("{local l = 1; l}"), "1");
    EXPECT_NE(this->run("{l}").find("Not a variable name"), std::string::npos);
}

TEST_F(MacroFixture, OutputVariablesAreWritable)
{
    DynamicConfig outputs;
    outputs.set_key_value("position", new ConfigOptionFloats({0., 0., 0.}));
    outputs.set_key_value("note", new ConfigOptionString(""));
    EXPECT_EQ(this->run("{position[2] = 5; note = \"z\" + position[2]}", nullptr, &outputs), "");
    EXPECT_EQ(outputs.option<ConfigOptionFloats>("position")->values[2], 5.);
    EXPECT_EQ(outputs.option<ConfigOptionString>("note")->value, "z5");
    EXPECT_NE(this->run("{local note = 1}", nullptr, &outputs).find("Symbol is already defined as system output"),
              std::string::npos);
}

TEST_F(MacroFixture, LegacyExpansionUsesTheCurrentTool)
{
    EXPECT_EQ(this->run("[temperature]", nullptr, nullptr, 1), "210");
    EXPECT_EQ(this->run("[temperature]", nullptr, nullptr, 9), "200");
}

TEST(PlaceholderParserObject, ConditionsEvaluateToBool)
{
    DynamicConfig cfg;
    cfg.set_key_value("x", new ConfigOptionInt(3));
    cfg.set_key_value("y", new ConfigOptionBool(true));
    EXPECT_TRUE(PlaceholderParser::evaluate_condition("x > 1 and y", cfg));
    EXPECT_FALSE(PlaceholderParser::evaluate_condition(" x < 1 ", cfg));
    EXPECT_FALSE(PlaceholderParser::evaluate_condition("", cfg));
    EXPECT_THROW(PlaceholderParser::evaluate_condition("5", cfg), PlaceholderParserError);
    EXPECT_THROW(PlaceholderParser::evaluate_condition("x > 1 zz", cfg), PlaceholderParserError);
    try {
        PlaceholderParser::evaluate_condition("x + 1", cfg);
    } catch (const PlaceholderParserError &e) {
        EXPECT_EQ(std::string(e.what()), "Parsing error at line 1: Not a boolean expression\nx + 1\n^\n");
    }
}

TEST(PlaceholderParserObject, OwnVariablesAndUpdates)
{
    ::setenv("LAMVEX_MACRO_TEST", "  a b", 1);
    ::setenv("LAMVEX_MACRO_EMPTY", "", 1);
    ::setenv("lamvex_macro_lower", "x", 1);
    PlaceholderParser p;
    EXPECT_EQ(p.process("{LAMVEX_MACRO_TEST}|{LAMVEX_MACRO_EMPTY}|{version}"), "a||2.4.1");
    EXPECT_EQ(p.config().optptr("lamvex_macro_lower"), nullptr);
    EXPECT_EQ(p.process("{timestamp}").size(), 15u);
    int month = std::stoi(p.process("{month}"));
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);

    ::unsetenv("USER");
    ::unsetenv("USERNAME");
    DynamicConfig user;
    PlaceholderParser::store_user_name(user);
    EXPECT_EQ(user.option<ConfigOptionString>("user")->value, "unknown");

    DynamicConfig cfg;
    cfg.set_key_value("a", new ConfigOptionInt(1));
    cfg.set_key_value("b", new ConfigOptionString("x"));
    EXPECT_TRUE(p.update_config(cfg));
    EXPECT_FALSE(p.update_config(cfg));
    cfg.set_key_value("a", new ConfigOptionFloat(1.));
    EXPECT_EQ(p.changed_keys(cfg), std::vector<std::string>{"a"});
    EXPECT_TRUE(p.update_config(cfg));
    EXPECT_EQ(p.config().optptr("a")->type(), coFloat);
    // Calls share nothing: a local of one call is gone in the next.
    EXPECT_EQ(p.process("{local q = 1; q}"), "1");
    EXPECT_EQ(p.process("{local q = 2; q}"), "2");
}

TEST(PlaceholderParserObject, OverrideAndExternalLookupOrder)
{
    DynamicConfig external;
    external.set_key_value("e", new ConfigOptionInt(1));
    external.set_key_value("shared", new ConfigOptionInt(1));
    PlaceholderParser p(&external);
    p.config_writable().set_key_value("shared", new ConfigOptionInt(2));
    DynamicConfig override_cfg;
    override_cfg.set_key_value("shared", new ConfigOptionInt(3));
    EXPECT_EQ(p.process("{e} {shared}"), "1 2");
    EXPECT_EQ(p.process("{e} {shared}", 0, &override_cfg), "1 3");
}

} // namespace
