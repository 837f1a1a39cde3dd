#ifndef LAMVEX_TESTS_SUPPORT_TINYGCODEREADER_HPP
#define LAMVEX_TESTS_SUPPORT_TINYGCODEREADER_HPP

// A small G-code reader written from the RepRap rules alone, independent of the program's own reader: it
// follows absolute and relative extrusion (M82/M83), G92 resets and firmware retraction, and sorts every E
// change into extrusion, retraction and priming so that tests can check the generator's amounts.

#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Lamvex::Testing {

struct TinyMove
{
    std::string command;
    double x = 0., y = 0., z = 0.; // position after the move
    double de = 0.;                // filament change of the move (mm)
    double f = 0.;                 // feed rate in force (mm/min)
    bool has_e = false, has_f = false, has_xy = false, has_z = false;
};

struct TinyGCodeReader
{
    bool relative_e = false;
    double x = 0., y = 0., z = 0., e = 0., f = 0.;
    double extruded = 0.;  // E pushed while the head moves in XY
    double wiped = 0.;     // E pulled while the head moves in XY (wipe)
    double retracted = 0.; // E pulled on the spot
    double primed = 0.;    // E pushed on the spot
    int firmware_retracts = 0, firmware_unretracts = 0;
    std::vector<TinyMove> moves;

    // Reads one line; throws std::runtime_error for a word that is no number.
    void read_line(std::string line)
    {
        const size_t semicolon = line.find(';');
        if (semicolon != std::string::npos)
            line.resize(semicolon);
        std::istringstream in(line);
        std::string cmd;
        if (!(in >> cmd))
            return;
        if (cmd == "M82" || cmd == "M83") {
            relative_e = cmd == "M83";
            return;
        }
        if (cmd == "G10" || cmd == "G11") {
            ++(cmd == "G10" ? firmware_retracts : firmware_unretracts);
            return;
        }
        // Other commands (temperatures, messages, fans) take no part in motion and may carry free text.
        if (cmd != "G0" && cmd != "G1" && cmd != "G2" && cmd != "G3" && cmd != "G92")
            return;
        TinyMove m;
        m.command = cmd;
        std::string word;
        double vx = x, vy = y, vz = z, ve = 0.;
        bool ex = false;
        while (in >> word) {
            const char letter = word[0];
            double v = 0.;
            const auto res = std::from_chars(word.data() + 1, word.data() + word.size(), v);
            if (res.ec != std::errc() || res.ptr != word.data() + word.size())
                throw std::runtime_error("not a number: " + word);
            switch (letter) {
            case 'X':
                vx = v;
                m.has_xy = true;
                break;
            case 'Y':
                vy = v;
                m.has_xy = true;
                break;
            case 'Z':
                vz = v;
                m.has_z = true;
                break;
            case 'E':
                ve = v;
                ex = true;
                break;
            case 'F':
                f = v;
                m.has_f = true;
                break;
            default: break;
            }
        }
        if (cmd == "G92") {
            if (ex)
                e = ve;
        } else {
            const bool moved_xy = m.has_xy && (vx != x || vy != y);
            double de = 0.;
            if (ex) {
                de = relative_e ? ve : ve - e;
                e = relative_e ? e + ve : ve;
            }
            if (de > 0.)
                (moved_xy ? extruded : primed) += de;
            else if (de < 0.)
                (moved_xy ? wiped : retracted) -= de;
            x = vx;
            y = vy;
            z = vz;
            m.x = x;
            m.y = y;
            m.z = z;
            m.de = de;
            m.f = f;
            m.has_e = ex;
            moves.push_back(m);
        }
    }

    // The first move that goes somewhere in XY; @pre there is one (else std::runtime_error)
    const TinyMove &first_xy_move() const
    {
        for (const TinyMove &m : moves)
            if (m.has_xy)
                return m;
        throw std::runtime_error("no XY move");
    }

    void read(const std::string &text)
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            read_line(line);
    }
};

} // namespace Lamvex::Testing

#endif
