#include "core/config/ConfigOptionLists.hpp"

namespace Lamvex {

static std::string point_item_text(const Vector2d &v)
{
    return ConfigText::double_to_text(v.x()) + "x" + ConfigText::double_to_text(v.y());
}

std::string ConfigOptionPoints::serialize() const { return this->join_item_texts(point_item_text); }

std::vector<std::string> ConfigOptionPoints::serialize_items() const { return this->item_texts(point_item_text); }

// The number at the start of `s` (white space skipped), 0 when none or not finite.
static double leading_number_or_zero(const std::string &s)
{
    double v;
    return ConfigText::text_to_double(s, v) ? v : 0.;
}

bool ConfigOptionPoints::deserialize(const std::string &str, bool append)
{
    if (!append)
        this->values.clear();
    if (str.empty())
        return true;
    size_t start = 0;
    for (;;) {
        size_t comma = str.find(',', start);
        std::string piece = str.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (comma != std::string::npos || !piece.empty()) {
            size_t xpos = piece.find('x');
            double x = leading_number_or_zero(piece.substr(0, xpos));
            double y = 0.;
            if (xpos != std::string::npos) {
                std::string rest = piece.substr(xpos + 1);
                size_t x2 = rest.find('x');
                y = leading_number_or_zero(rest.substr(0, x2));
            }
            this->values.emplace_back(x, y);
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

} // namespace Lamvex
