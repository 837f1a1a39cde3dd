#include "core/config/ConfigOptionScalars.hpp"

namespace Lamvex {

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads `count` numbers separated by `sep` (with optional white space), and
// nothing but white space behind them.
static bool parse_point_form(const std::string &str, char sep, double *out, int count)
{
    const char *p = str.c_str();
    for (int i = 0; i < count; ++i) {
        while (is_space(*p))
            ++p;
        double v;
        size_t n = ConfigText::strtod_c(p, v);
        if (n == 0)
            return false;
        out[i] = v;
        p += n;
        while (is_space(*p))
            ++p;
        if (i + 1 < count) {
            if (*p != sep)
                return false;
            ++p;
        }
    }
    while (is_space(*p))
        ++p;
    return *p == 0 && size_t(p - str.c_str()) == str.size();
}

std::string ConfigOptionPoint::serialize() const
{
    return ConfigText::double_to_text(this->value.x()) + "," + ConfigText::double_to_text(this->value.y());
}

bool ConfigOptionPoint::deserialize(const std::string &str, bool /* append */)
{
    double v[2];
    if (parse_point_form(str, ',', v, 2) || parse_point_form(str, 'x', v, 2)) {
        this->value = Vector2d(v[0], v[1]);
        return true;
    }
    return false;
}

std::string ConfigOptionPoint3::serialize() const
{
    return ConfigText::double_to_text(this->value.x()) + "," + ConfigText::double_to_text(this->value.y()) + "," +
           ConfigText::double_to_text(this->value.z());
}

bool ConfigOptionPoint3::deserialize(const std::string &str, bool /* append */)
{
    double v[3];
    if (parse_point_form(str, ',', v, 3) || parse_point_form(str, 'x', v, 3)) {
        this->value = Vector3d(v[0], v[1], v[2]);
        return true;
    }
    return false;
}

} // namespace Lamvex
