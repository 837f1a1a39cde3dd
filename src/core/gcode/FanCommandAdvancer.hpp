#ifndef LAMVEX_CORE_GCODE_FANCOMMANDADVANCER_HPP
#define LAMVEX_CORE_GCODE_FANCOMMANDADVANCER_HPP

// The layer stage that makes part-cooling fan speed-ups take effect earlier:
// a command raising the speed moves back by a lead time of motion, into the
// move running then (split when it is a G1 move); optionally only on
// overhangs. A kick-start runs the fan at full speed for a time proportional
// to the increase first. Repeated speeds are dropped; custom G-code is never
// reordered.

#include <array>
#include <list>
#include <string>

#include "core/gcode/GCodeReader.hpp"
#include "core/printconfig/ExtrusionRole.hpp"

namespace Lamvex {

class FanCommandAdvancer
{
public:
    // Lead time is raised to at least this when not 0 (s).
    static constexpr float min_lead_seconds = 0.01f;

    FanCommandAdvancer(const GCodeConfig &config, float lead_seconds, bool relative_e, bool overhangs_only,
                       float kickstart_seconds);

    // One layer in, its text out; with flush, nothing stays held.
    std::string run(const std::string &gcode, bool flush);

    // The fan speed (0-255) a line commands, -1 for no part-fan command.
    static int fan_value_of(const std::string &text, GCodeFlavor flavor);

private:
    struct HeldLine
    {
        std::string text;
        float seconds = 0.f;
        int fan_percent = -1;
        bool inserted = false;
        std::array<float, 4> start{}; // X, Y, Z, E before the line
        std::array<float, 4> delta{};
    };

    void handle_line(GCodeReader &reader, const GCodeReader::GCodeLine &line);
    void write_into_front(const HeldLine &oldest, float offset, const std::string &command);
    void insert_into_held(std::list<HeldLine>::iterator held, float offset, HeldLine command);
    void drop_weaker_fan_commands(int percent, double span);
    void hold(HeldLine line);
    void release_front();
    std::string fan_command(int percent) const;
    std::string full_speed_command() const { return fan_command(100); }
    void append_line(const std::string &text);

    GCodeConfig m_config;
    GCodeReader m_reader;
    float m_lead_seconds;
    bool m_relative_e;
    bool m_overhangs_only;
    float m_kickstart_seconds;
    ExtrusionKind m_current_kind = ExtrusionKind::Custom;
    double m_current_speed = 1000. / 60.;
    bool m_in_custom_gcode = false;
    int m_last_fan_written = 0;
    int m_last_fan_seen = 0;
    std::string m_pending_command;
    float m_kick_remaining = -1.f;
    int m_kick_target = 0;
    std::list<HeldLine> m_held;
    double m_held_seconds = 0.;
    std::string m_output;
};

} // namespace Lamvex

#endif
