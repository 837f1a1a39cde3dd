#ifndef LAMVEX_TESTS_SUPPORT_GCODECHECKER_HPP
#define LAMVEX_TESTS_SUPPORT_GCODECHECKER_HPP

// A whole-file summary of G-code for tests, over the moves of the test
// reader (support/TinyGCodeReader.hpp), which shares nothing with the
// program's own G-code processor: extruding layers, extents of the
// extrusions, whether Z ever falls while extruding, and the filament pushed.

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TinyGCodeReader.hpp"

namespace test_gcode {

struct Summary
{
    std::vector<std::string> errors;    // lines the reader refused
    std::set<long> extruding_layers_um; // Z (micrometres) of layers that extrude
    double net_e = 0;                   // sum of all E changes (retractions included)
    double extruded_e = 0;              // E pushed while moving in XY
    double min_x = std::numeric_limits<double>::max(), min_y = min_x;
    double max_x = std::numeric_limits<double>::lowest(), max_y = max_x;
    bool z_fell_while_extruding = false; // an extruding move below an earlier extruding layer
    size_t extruding_layer_count() const { return extruding_layers_um.size(); }
};

inline Summary read_gcode(const std::string &text)
{
    Summary s;
    Lamvex::Testing::TinyGCodeReader reader;
    try {
        reader.read(text);
    } catch (const std::runtime_error &e) {
        s.errors.emplace_back(e.what());
    }
    double x = 0, y = 0;
    long top_z_um = std::numeric_limits<long>::min();
    for (const Lamvex::Testing::TinyMove &m : reader.moves) {
        s.net_e += m.de;
        const bool moved = m.x != x || m.y != y;
        if (m.de > 0 && moved) {
            s.extruded_e += m.de;
            const long z_um = std::lround(m.z * 1000.);
            s.z_fell_while_extruding |= z_um < top_z_um;
            top_z_um = std::max(top_z_um, z_um);
            s.extruding_layers_um.insert(z_um);
            s.min_x = std::min({s.min_x, x, m.x});
            s.max_x = std::max({s.max_x, x, m.x});
            s.min_y = std::min({s.min_y, y, m.y});
            s.max_y = std::max({s.max_y, y, m.y});
        }
        x = m.x;
        y = m.y;
    }
    return s;
}

} // namespace test_gcode

#endif
