#include "core/utils/ConstantTables.hpp"

namespace Lamvex {

namespace {

RgbaColor hex(const char *text)
{
    RgbaColor c(0.f, 0.f, 0.f, 1.f);
    parse_hex_color_rgba(text, c);
    return c;
}

RgbaColor rgb(float r, float g, float b) { return RgbaColor(r, g, b, 1.f); }

// An array of exactly as many colours as are listed, so that a table declared
// with a fixed size does not compile with an entry missing or extra.
template<class... Colors> std::array<RgbaColor, sizeof...(Colors)> exact_colors(Colors... colors)
{
    return {{colors...}};
}

} // namespace

const std::array<RgbaColor, toolpath_role_color_count> toolpath_role_colors =
    exact_colors(rgb(0.90f, 0.70f, 0.70f), rgb(1.00f, 0.90f, 0.30f), rgb(1.00f, 0.49f, 0.22f), rgb(0.12f, 0.12f, 1.00f),
                 rgb(0.69f, 0.19f, 0.16f), rgb(0.59f, 0.33f, 0.80f), rgb(0.94f, 0.25f, 0.25f), rgb(0.40f, 0.36f, 0.78f),
                 rgb(1.00f, 0.55f, 0.41f), rgb(0.30f, 0.40f, 0.63f), rgb(0.30f, 0.50f, 0.73f), rgb(1.00f, 1.00f, 1.00f),
                 rgb(0.00f, 0.53f, 0.43f), rgb(0.00f, 0.23f, 0.43f), rgb(0.00f, 1.00f, 0.00f), rgb(0.00f, 0.50f, 0.00f),
                 rgb(0.00f, 0.25f, 0.00f), rgb(0.70f, 0.89f, 0.67f), rgb(0.37f, 0.82f, 0.58f));

const std::vector<RgbaColor> toolpath_option_colors{
    {0.803f, 0.135f, 0.839f, 1.f}, {0.287f, 0.679f, 0.810f, 1.f}, {0.900f, 0.900f, 0.900f, 1.f},
    {0.758f, 0.744f, 0.389f, 1.f}, {0.856f, 0.582f, 0.546f, 1.f}, {0.322f, 0.942f, 0.512f, 1.f},
    {0.886f, 0.825f, 0.262f, 1.f},
};

const std::vector<RgbaColor> toolpath_travel_colors{
    {0.219f, 0.282f, 0.609f, 1.f}, {0.112f, 0.422f, 0.103f, 1.f}, {0.505f, 0.064f, 0.028f, 1.f},
};

const std::vector<RgbaColor> toolpath_range_colors{
    hex("#0b2c7a"), hex("#135985"), hex("#1c8891"), hex("#04d60f"), hex("#aaf200"),
    hex("#fcf903"), hex("#f5ce0a"), hex("#d16830"), hex("#c2523c"), hex("#942616"),
};

const RgbaColor toolpath_wipe_color{1.f, 1.f, 0.f, 1.f};
const RgbaColor toolpath_neutral_color{0.25f, 0.25f, 0.25f, 1.f};

RgbaColor toolpath_option_color(int move_type)
{
    if (move_type < 1 || move_type > int(toolpath_option_colors.size()))
        return RgbaColor(0.f, 0.f, 0.f, 1.f);
    return toolpath_option_colors[size_t(move_type - 1)];
}

} // namespace Lamvex
