#include "core/fill/RotationTemplate.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <random>

#include "core/utils/Exception.hpp"
#include "core/utils/LocalesUtils.hpp"

namespace Lamvex {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double mm_per_inch = 25.4;
constexpr double inches_per_foot = 12.;
constexpr double mm_per_cm = 10.;
constexpr double mm_per_m = 1000.;
constexpr double degrees_per_percent = 3.6;
// Characters that select the advanced form.
constexpr const char *advanced_chars = "+-%*'cm/NnZz$LlUuQq~^|#@\"";
constexpr const char *mode_chars = "/NnZz$LlUuQq~^|#";

bool is_separator(char c) { return c == ',' || std::isspace(static_cast<unsigned char>(c)) != 0; }

std::vector<std::string> split_tokens(const std::string &text)
{
    std::vector<std::string> out;
    size_t i = 0;
    if (!text.empty() && is_separator(text[0]))
        out.emplace_back(); // a leading separator reads as a relative step of 0
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i]))
            ++i;
        if (i >= text.size())
            break;
        const size_t start = i;
        while (i < text.size() && !is_separator(text[i]))
            ++i;
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

// An integer the way strtol with base detection reads it.
long read_long(const std::string &s, size_t &pos)
{
    const char *begin = s.c_str() + pos;
    char *end = nullptr;
    const long v = std::strtol(begin, &end, 0);
    pos += size_t(end - begin);
    return v;
}

// A number the way strtod reads it (a leading "+" included), locale-independent.
double read_double(const std::string &s, size_t &pos)
{
    size_t used = 0;
    if (pos < s.size() && s[pos] == '+') {
        const double v = parse_double_decimal_point(std::string_view(s).substr(pos + 1), &used);
        if (used > 0)
            pos += used + 1;
        return v;
    }
    const double v = parse_double_decimal_point(std::string_view(s).substr(pos), &used);
    pos += used;
    return v;
}

struct Token
{
    bool absolute = false;
    double angle = 0.;
    bool has_star = false;
    long repeat = 1;
    bool shell = false;
    char shell_kind = 0;
    char mode = 0;
    bool reverse = false;
    double length = 0.;
    std::string unit;
    bool once = false;
};

Token parse_token(const std::string &t)
{
    Token k;
    k.absolute = !t.empty() && std::isdigit(static_cast<unsigned char>(t[0])) != 0;
    size_t pos = 0;
    k.angle = read_double(t, pos);
    if (pos < t.size() && t[pos] == '%') {
        ++pos;
        k.angle *= degrees_per_percent;
    }
    if (const size_t star = t.find('*'); star != std::string::npos) {
        k.has_star = true;
        pos = star + 1;
        k.repeat = read_long(t, pos);
    }
    if (pos < t.size() && (t[pos] == 'B' || t[pos] == 'T')) {
        k.shell = true;
        k.shell_kind = t[pos];
    } else {
        if (pos < t.size() && std::string(mode_chars).find(t[pos]) != std::string::npos)
            k.mode = t[pos++];
        if (pos < t.size() && t[pos] == '-') {
            k.reverse = true;
            ++pos;
        }
        k.length = std::abs(read_double(t, pos));
        k.unit = t.substr(pos);
    }
    k.once = t.find('!') != std::string::npos;
    return k;
}

double shape(char mode, double f, bool reverse, std::mt19937_64 &rng)
{
    std::uniform_real_distribution<double> unit(0., 1.);
    switch (mode) {
    case 'N': return f - std::sin(2. * pi * f) / (2. * pi);
    case 'n': return f - std::sin(2. * pi * f) / (4. * pi);
    case 'Z': return f + std::sin(2. * pi * f) / (2. * pi);
    case 'z': return f + std::sin(2. * pi * f) / (4. * pi);
    case '$': return std::asin(std::clamp(2. * f - 1., -1., 1.)) / pi + 0.5;
    case 'L': return std::sin(pi * f / 2.);
    case 'l': return 1. - std::cos(pi * f / 2.);
    case 'U': return 1. - (1. - f) * (1. - f);
    case 'u': return (1. - f) * (1. - f);
    case 'Q': return 1. - (1. - f) * (1. - f) * (1. - f);
    case 'q': return (1. - f) * (1. - f) * (1. - f);
    case '~': return unit(rng);
    case '^': return unit(rng) - 0.5 + f;
    case '|': return 0.5;
    case '#': return reverse ? 0. : 1.;
    default: return f;
    }
}

} // namespace

double infill_rotation_angle(const RotationTemplateObject &object, size_t layer_index, double direction_deg,
                             const std::string &rotation_template)
{
    if (layer_index >= object.layers.size())
        throw OutOfRange("Evaluating the infill rotation template failed: no such layer (" +
                         std::to_string(layer_index) + ")");
    if (rotation_template.empty())
        return direction_deg * pi / 180.;
    if (rotation_template.find_first_of(advanced_chars) == std::string::npos) {
        std::vector<double> list;
        size_t start = 0;
        while (start <= rotation_template.size()) {
            size_t end = rotation_template.find(',', start);
            if (end == std::string::npos)
                end = rotation_template.size();
            std::string item = rotation_template.substr(start, end - start);
            item.erase(std::remove_if(item.begin(), item.end(),
                                      [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }),
                       item.end());
            size_t used = 0;
            const double v = parse_double_decimal_point(item, &used);
            if (used > 0)
                list.push_back(v);
            start = end + 1;
        }
        if (list.empty())
            return direction_deg * pi / 180.;
        return list[layer_index % list.size()] * pi / 180.;
    }

    const std::vector<std::string> texts = split_tokens(rotation_template);
    if (texts.empty())
        return direction_deg * pi / 180.;
    std::vector<Token> tokens;
    for (const std::string &t : texts)
        tokens.push_back(parse_token(t));
    std::vector<bool> spent(tokens.size(), false);
    std::mt19937_64 rng(object.seed);
    const size_t last = object.layers.size() - 1;

    double k_base = 0., v = 0.;
    char mode = 0;
    bool reverse = false, chaining = false;
    long repeat = 0;
    const double bottom0 = object.layers[0].print_z - object.layers[0].height;
    double start_z = bottom0, end_z = bottom0;
    size_t cursor = 0;
    double f = 0.;

    const auto read_tokens = [&](size_t e, double b, double top) {
        double o = top;
        const auto all_spent = [&] { return std::all_of(spent.begin(), spent.end(), [](bool s) { return s; }); };
        if (all_spent())
            return o;
        for (;;) {
            if (spent[cursor]) {
                // A spent token is passed over; the stop rule below still applies.
                cursor = (cursor + 1) % tokens.size();
                if (all_spent() || !((chaining && cursor != 0) || spent[cursor]))
                    break;
                continue;
            }
            const Token &t = tokens[cursor];
            chaining = false;
            reverse = false;
            k_base += v;
            if (t.once)
                spent[cursor] = true;
            v = t.angle;
            repeat = t.has_star ? t.repeat : 1;
            if (t.has_star && t.repeat == 0) {
                chaining = true;
            } else {
                o = top;
                double s = 0.;
                bool layers_case = false;
                if (t.shell) {
                    s = double(t.shell_kind == 'B' ? object.bottom_shell_layers : object.top_shell_layers);
                    layers_case = s != 0.;
                } else {
                    mode = t.mode;
                    reverse = t.reverse;
                    s = t.length;
                    if (s != 0.) {
                        const std::string &u = t.unit;
                        if (u.empty() || u[0] == '!')
                            layers_case = true;
                        else if (u[0] == '%')
                            o = object.height_mm * s / 100. + b;
                        else if (u[0] == '#')
                            o = s * object.layer_height + b;
                        else if (u[0] == '\'')
                            o = s * inches_per_foot * mm_per_inch + b;
                        else if (u[0] == '"')
                            o = s * mm_per_inch + b;
                        else if (u[0] == 'c')
                            o = s * mm_per_cm + b;
                        else if (u[0] == 'm' && (u.size() < 2 || u[1] != 'm'))
                            o = s * mm_per_m + b;
                        else
                            o = s + b; // millimetres, also for a unit the language does not know
                    }
                }
                if (layers_case) {
                    if (!t.absolute && t.mode == 0)
                        v *= std::floor(s);
                    const double x = std::floor(std::max(0., s - 1.) + double(e));
                    const size_t xi = x > double(last) ? last : size_t(x);
                    o = object.layers[xi].print_z +
                        std::max(0., x - double(object.layers.size())) * object.layer_height;
                }
                repeat = std::max(0L, repeat - 1);
            }
            if (t.absolute) {
                k_base = v;
                v = 0.;
            }
            cursor = (cursor + 1) % tokens.size();
            if (all_spent())
                break;
            if (!((chaining && cursor != 0) || spent[cursor]))
                break;
        }
        return o;
    };

    for (size_t i = 0; i <= layer_index; ++i) {
        const double top = object.layers[i].print_z, b = top - object.layers[i].height;
        if (end_z < top) {
            if (repeat == 0) {
                mode = 0;
                end_z = read_tokens(i, b, top);
                start_z = b;
            } else {
                --repeat;
                end_z = end_z + (end_z - start_z);
                start_z = b;
            }
        }
        const double span = end_z - start_z;
        f = span > 0. ? (reverse ? (end_z - top) / span : (top - start_z) / span) : 1.;
        f = shape(mode, f, reverse, rng);
    }
    const double angle = (f * v + k_base) * (pi / 180.);
    // Angles that overflow (a template of huge numbers) leave the direction as it is.
    return std::isfinite(angle) ? angle : direction_deg * (pi / 180.);
}

} // namespace Lamvex
