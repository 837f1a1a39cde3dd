#ifndef LAMVEX_TESTS_SUPPORT_GCODECHECKER_HPP
#define LAMVEX_TESTS_SUPPORT_GCODECHECKER_HPP

// A small G-code reader for tests, written from the RS274/NGC word rules and
// the RepRap extrusion conventions (G0-G3, G90/G91, G92, M82/M83). It shares
// nothing with the program's own G-code processor so that it can check it.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace test_gcode {

struct Move
{
    int line = 0; // 1-based line number
    int g = 0;    // 0, 1, 2 or 3
    double x0 = 0, y0 = 0, z0 = 0;
    double x = 0, y = 0, z = 0;
    double de = 0; // extruder advance of this move (mm of filament)
    double f = 0;  // feed rate in force (mm/min)
    bool extruding() const { return de > 0 && (x != x0 || y != y0); }
    double xy_length() const { return std::hypot(x - x0, y - y0); }
};

struct Summary
{
    std::vector<Move> moves;
    std::vector<std::string> errors;    // malformed words, unknown modes
    std::set<long> extruding_layers_um; // Z (micrometres) of layers that extrude
    double net_e = 0;                   // sum of all E advances (retractions included)
    double extruded_e = 0;              // sum of E advances of extruding moves
    double min_x = std::numeric_limits<double>::max(), min_y = min_x;
    double max_x = std::numeric_limits<double>::lowest(), max_y = max_x;
    bool z_fell_while_extruding = false; // an extruding move below an earlier extruding layer
    int negative_extrusion_moves = 0;    // XY moves with E < 0 beyond a retraction's size
    size_t extruding_layer_count() const { return extruding_layers_um.size(); }
};

// Words of one line without its comment: letter -> value.
inline bool parse_words(const std::string &raw, std::map<char, double> &words, std::string &error)
{
    std::string line;
    bool in_paren = false;
    for (char c : raw) {
        if (c == ';')
            break;
        if (c == '(') {
            in_paren = true;
            continue;
        }
        if (c == ')') {
            in_paren = false;
            continue;
        }
        if (!in_paren)
            line.push_back(c);
    }
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        const char letter = char(std::toupper(static_cast<unsigned char>(line[i])));
        if (!std::isalpha(static_cast<unsigned char>(letter))) {
            error = "not a word letter";
            return false;
        }
        ++i;
        const char *begin = line.c_str() + i;
        char *end = nullptr;
        const double v = std::strtod(begin, &end);
        if (end == begin) {
            // Words without a number (such as a bare "T" or a string argument) are not moves.
            words[letter] = std::numeric_limits<double>::quiet_NaN();
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                ++i;
            continue;
        }
        words[letter] = v;
        i += size_t(end - begin);
    }
    return true;
}

inline Summary read_gcode(const std::string &text)
{
    Summary s;
    std::istringstream in(text);
    std::string raw;
    int line_no = 0;
    bool abs_xyz = true, abs_e = true;
    double x = 0, y = 0, z = 0, e = 0, f = 0;
    long top_extruding_z_um = std::numeric_limits<long>::min();
    while (std::getline(in, raw)) {
        ++line_no;
        std::map<char, double> w;
        std::string err;
        if (!parse_words(raw, w, err)) {
            s.errors.push_back("line " + std::to_string(line_no) + ": " + err);
            continue;
        }
        if (w.empty())
            continue;
        if (w.count('G') != 0 && !std::isnan(w['G'])) {
            const int g = int(w['G']);
            if (g == 90) {
                abs_xyz = true;
                abs_e = true;
            } else if (g == 91) {
                abs_xyz = false;
                abs_e = false;
            } else if (g == 92) {
                if (w.count('E') != 0)
                    e = w['E'];
                if (w.count('X') != 0)
                    x = w['X'];
                if (w.count('Y') != 0)
                    y = w['Y'];
                if (w.count('Z') != 0)
                    z = w['Z'];
            } else if (g >= 0 && g <= 3) {
                Move m;
                m.line = line_no;
                m.g = g;
                m.x0 = x, m.y0 = y, m.z0 = z;
                auto axis = [&](char c, double &v) {
                    if (w.count(c) != 0 && !std::isnan(w[c]))
                        v = abs_xyz ? w[c] : v + w[c];
                };
                axis('X', x);
                axis('Y', y);
                axis('Z', z);
                if (w.count('E') != 0 && !std::isnan(w['E'])) {
                    const double ne = abs_e ? w['E'] : e + w['E'];
                    m.de = ne - e;
                    e = ne;
                }
                if (w.count('F') != 0)
                    f = w['F'];
                m.x = x, m.y = y, m.z = z, m.f = f;
                s.net_e += m.de;
                if (m.extruding()) {
                    s.extruded_e += m.de;
                    const long z_um = std::lround(z * 1000.);
                    if (z_um < top_extruding_z_um)
                        s.z_fell_while_extruding = true;
                    top_extruding_z_um = std::max(top_extruding_z_um, z_um);
                    s.extruding_layers_um.insert(z_um);
                    s.min_x = std::min({s.min_x, m.x0, m.x});
                    s.max_x = std::max({s.max_x, m.x0, m.x});
                    s.min_y = std::min({s.min_y, m.y0, m.y});
                    s.max_y = std::max({s.max_y, m.y0, m.y});
                } else if (m.de < 0 && m.xy_length() > 0 && m.g != 0) {
                    ++s.negative_extrusion_moves;
                }
                s.moves.push_back(m);
            }
        } else if (w.count('M') != 0 && !std::isnan(w['M'])) {
            const int mcode = int(w['M']);
            if (mcode == 82)
                abs_e = true;
            else if (mcode == 83)
                abs_e = false;
        }
    }
    return s;
}

} // namespace test_gcode

#endif
