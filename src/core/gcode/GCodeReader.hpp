#ifndef LAMVEX_CORE_GCODE_GCODEREADER_HPP
#define LAMVEX_CORE_GCODE_GCODEREADER_HPP

// Turns G-code text into parsed lines: the command word, the eight axis words
// and a small model of the machine position that follows G0-G3, G90, G91 and
// G92. The reader knows nothing about what the commands mean.

#include "core/printconfig/PrintConfig.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Lamvex {

class GCodeReader
{
public:
    enum Axis { X = 0, Y, Z, E, F, I, J, P, NUM_AXES };
    // Bit of GCodeLine::present set when a parameter letter other than the axes carried a number.
    static constexpr uint32_t other_letter_bit = 1u << 8;
    // Read block of the file loops (640 KiB).
    static constexpr size_t read_block_bytes = 655360;
    // A line longer than this is not G-code; a file without line ends would
    // otherwise grow the carry buffer until memory runs out (16 MiB).
    static constexpr size_t max_line_bytes = size_t(16) << 20;

    class GCodeLine
    {
    public:
        void clear();
        const std::string &text() const { return m_raw; }
        // The first word: up to a space, tab, CR, LF, NUL or ';'. Empty for a comment-only line.
        std::string_view command() const;
        bool has_axis(Axis axis) const { return (m_present & (1u << axis)) != 0; }
        float axis_value(Axis axis) const { return m_values[axis]; }
        uint32_t present() const { return m_present; }
        // A parameter word after the command beginning with `letter` (case-sensitive), before any ';'.
        bool has_letter(char letter) const;
        // Value of the first word of `letter` whose number parses; "S" alone gives 0 and true.
        bool letter_value(char letter, float &value) const;
        // Rewrites the line with a new value for X, Y, Z, E, F, I or J.
        // @pre axis < P
        void set_axis_value(Axis axis, float value, int decimals);

    private:
        friend class GCodeReader;
        std::string m_raw;
        std::array<float, NUM_AXES> m_values{};
        uint32_t m_present = 0;
    };

    using LineCallback = std::function<void(GCodeReader &, const GCodeLine &)>;
    using RawLineCallback = std::function<void(GCodeReader &, const char *, const char *)>;

    GCodeReader();

    void configure(const GCodeConfig &config);
    void configure(const DynamicPrintConfig &config);
    const GCodeConfig &gcode_options() const { return m_options; }

    void stop() { m_keep_parsing = false; }
    bool keep_parsing() const { return m_keep_parsing; }
    void start_parsing() { m_keep_parsing = true; }

    float position(Axis axis) const { return m_position[axis]; }
    void set_position(Axis axis, float value) { m_position[axis] = value; }
    bool relative_xyz() const { return m_relative_xyz; }
    // Clears the position and the relative mode (between two passes over one file).
    void reset_position();

    // Reads a file line by line. False (logged) when it cannot be opened, a
    // read fails or a line is longer than max_line_bytes (then
    // line_too_long() tells so); the lines before stay handed on.
    bool parse_file(const std::string &path, const LineCallback &callback, std::vector<uint64_t> &line_ends);
    bool read_raw_lines(const std::string &path, const RawLineCallback &callback);
    // Whether the last file loop ended at an over-long line.
    bool line_too_long() const { return m_line_too_long; }
    // Walks a text in memory; it ends at its size or at a NUL.
    void parse_text(std::string_view text, const LineCallback &callback);

    // Splits [begin, end) into `line` (the line-number word is not skipped here)
    // and returns the position after the terminator.
    const char *parse_line(const char *begin, const char *end, GCodeLine &line);
    // Follows G90, G91, G92 and G0-G3 of a parsed line.
    void update_position(const GCodeLine &line);

private:
    bool file_loop(const std::string &path, bool parse, const LineCallback &callback,
                   const RawLineCallback &raw_callback, std::vector<uint64_t> *line_ends);

    GCodeConfig m_options;
    std::array<float, NUM_AXES> m_position{};
    bool m_relative_xyz = false;
    bool m_keep_parsing = true;
    bool m_line_too_long = false;
    GCodeLine m_line;
};

// A G-code number: decimal, general notation, "." as point, locale-free; NaN
// and infinities count as no number. Returns the characters consumed (0 for none).
size_t parse_gcode_number(const char *begin, const char *end, double &value);

// Truncates toward zero into an int, saturating at the int range; NaN gives 0.
// Times and temperatures of hostile files reach any float value.
int saturating_int(double value);

} // namespace Lamvex

#endif
