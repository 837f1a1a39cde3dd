#include "core/gcode/GCodeReader.hpp"

#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"
#include "core/utils/RegularFile.hpp"

#include <fast_float/fast_float.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace Lamvex {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }
bool is_word_end(char c) { return is_blank(c) || is_line_end(c) || c == ';'; }

const char *skip_blanks(const char *p, const char *end)
{
    while (p < end && is_blank(*p))
        ++p;
    return p;
}

const char *skip_word(const char *p, const char *end)
{
    while (p < end && !is_word_end(*p))
        ++p;
    return p;
}

int axis_of_letter(char c)
{
    switch (c) {
    case 'X': return GCodeReader::X;
    case 'Y': return GCodeReader::Y;
    case 'Z': return GCodeReader::Z;
    case 'E': return GCodeReader::E;
    case 'F': return GCodeReader::F;
    case 'I': return GCodeReader::I;
    case 'J': return GCodeReader::J;
    case 'P': return GCodeReader::P;
    default: return -1;
    }
}

} // namespace

size_t parse_gcode_number(const char *begin, const char *end, double &value)
{
    value = 0.;
    if (begin >= end)
        return 0;
    double parsed = 0.;
    const fast_float::from_chars_result res =
        fast_float::from_chars(begin, end, parsed, fast_float::chars_format::general);
    if (res.ec != std::errc() && res.ec != std::errc::result_out_of_range)
        return 0;
    // "nan" and "inf" are words, not coordinates: a machine never goes there.
    if (!std::isfinite(parsed))
        return 0;
    value = parsed;
    return size_t(res.ptr - begin);
}

int saturating_int(double value)
{
    if (!(value == value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

void GCodeReader::GCodeLine::clear()
{
    m_raw.clear();
    m_values.fill(0.f);
    m_present = 0;
}

std::string_view GCodeReader::GCodeLine::command() const
{
    const char *begin = m_raw.data();
    const char *end = begin + m_raw.size();
    const char *p = skip_blanks(begin, end);
    const char *q = skip_word(p, end);
    return std::string_view(p, size_t(q - p));
}

bool GCodeReader::GCodeLine::has_letter(char letter) const
{
    const char *end = m_raw.data() + m_raw.size();
    const char *p = skip_word(skip_blanks(m_raw.data(), end), end);
    for (;;) {
        p = skip_blanks(p, end);
        if (p >= end || is_line_end(*p) || *p == ';')
            return false;
        if (*p == letter)
            return true;
        p = skip_word(p, end);
    }
}

bool GCodeReader::GCodeLine::letter_value(char letter, float &value) const
{
    const char *end = m_raw.data() + m_raw.size();
    const char *p = skip_word(skip_blanks(m_raw.data(), end), end);
    for (;;) {
        p = skip_blanks(p, end);
        if (p >= end || is_line_end(*p) || *p == ';')
            return false;
        if (*p == letter) {
            // Like the C conversion, blanks between the letter and the number are skipped.
            const char *num = skip_blanks(p + 1, end);
            double v = 0.;
            const size_t used = parse_gcode_number(num, end, v);
            const char *after = used > 0 ? num + used : p + 1;
            if (after >= end || is_word_end(*after)) {
                value = float(v);
                return true;
            }
        }
        p = skip_word(p, end);
    }
}

void GCodeReader::GCodeLine::set_axis_value(Axis axis, float value, int decimals)
{
    if (axis >= P)
        throw InvalidArgument("GCodeLine::set_axis_value: axis has no letter (" + std::to_string(int(axis)) + ")");
    static constexpr char letters[] = "XYZEFIJ";
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.*f", decimals, double(value));
    const char letter = letters[axis];
    const std::string search = std::string(" ") + letter;
    const size_t found = has_axis(axis) ? m_raw.find(search) : std::string::npos;
    if (found != std::string::npos) {
        const size_t from = found + 2;
        const size_t to = m_raw.find(' ', from);
        m_raw.replace(from, (to == std::string::npos ? m_raw.size() : to) - from, buf);
    } else {
        // Also when a present word is separated by a tab: a second word is
        // added, and the first one found wins when the line is read again.
        const std::string word = " " + std::string(1, letter) + buf;
        const size_t space = m_raw.find(' ');
        if (space == std::string::npos)
            m_raw += word;
        else
            m_raw.insert(space, word);
    }
    m_values[axis] = value;
    m_present |= 1u << axis;
}

GCodeReader::GCodeReader() = default;

void GCodeReader::configure(const GCodeConfig &config) { m_options = config; }

void GCodeReader::configure(const DynamicPrintConfig &config) { m_options.apply(config, true); }

void GCodeReader::reset_position()
{
    m_position.fill(0.f);
    m_relative_xyz = false;
}

const char *GCodeReader::parse_line(const char *begin, const char *end, GCodeLine &line)
{
    const char *p = skip_blanks(begin, end);
    const char *cmd_begin = p;
    p = skip_word(p, end);
    for (;;) {
        p = skip_blanks(p, end);
        if (p >= end || is_line_end(*p) || *p == ';')
            break;
        const char c = *p;
        const int axis = axis_of_letter(c);
        if (axis >= 0 || (c >= 'A' && c <= 'Z')) {
            double v = 0.;
            const size_t used = parse_gcode_number(p + 1, end, v);
            const char *after = p + 1 + used;
            if (used > 0 && (after >= end || is_word_end(*after))) {
                if (axis >= 0) {
                    line.m_values[size_t(axis)] = float(v);
                    line.m_present |= 1u << axis;
                } else {
                    line.m_present |= other_letter_bit;
                }
                p = after;
                continue;
            }
        }
        p = skip_word(p, end);
    }
    if (line.has_axis(E) && m_options.use_relative_e_distances.value)
        m_position[E] = 0.f;
    while (p < end && !is_line_end(*p))
        ++p;
    if (p > cmd_begin)
        line.m_raw.assign(cmd_begin, size_t(p - cmd_begin));
    if (p < end) {
        if (*p == '\r' && p + 1 < end && p[1] == '\n')
            p += 2;
        else
            ++p;
    }
    return p;
}

void GCodeReader::update_position(const GCodeLine &line)
{
    const std::string_view cmd = line.command();
    if (cmd.empty() || cmd[0] != 'G')
        return;
    if (cmd == "G90") {
        m_relative_xyz = false;
        return;
    }
    if (cmd == "G91") {
        m_relative_xyz = true;
        return;
    }
    const bool set_position = cmd == "G92";
    if (!set_position && !(cmd.size() == 2 && cmd[1] >= '0' && cmd[1] <= '3'))
        return;
    for (size_t a = 0; a < NUM_AXES; ++a) {
        if (!line.has_axis(Axis(a)))
            continue;
        if (a <= Z && !set_position && m_relative_xyz)
            m_position[a] += line.m_values[a];
        else
            m_position[a] = line.m_values[a];
    }
}

void GCodeReader::parse_text(std::string_view text, const LineCallback &callback)
{
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    m_keep_parsing = true;
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end && m_keep_parsing) {
        m_line.clear();
        p = parse_line(p, end, m_line);
        callback(*this, m_line);
        update_position(m_line);
    }
}

bool GCodeReader::parse_file(const std::string &path, const LineCallback &callback, std::vector<uint64_t> &line_ends)
{
    BOOST_LOG_TRIVIAL(info) << "Lamvex::GCodeReader::parse_file"
                            << ":  before parse_file " << path;
    const bool ok = file_loop(path, true, callback, RawLineCallback(), &line_ends);
    BOOST_LOG_TRIVIAL(info) << "Lamvex::GCodeReader::parse_file"
                            << ":  finished parse_file " << path;
    return ok;
}

bool GCodeReader::read_raw_lines(const std::string &path, const RawLineCallback &callback)
{
    return file_loop(path, false, LineCallback(), callback, nullptr);
}

bool GCodeReader::file_loop(const std::string &path, bool parse, const LineCallback &callback,
                            const RawLineCallback &raw_callback, std::vector<uint64_t> *line_ends)
{
    FilePtr file;
    try {
        file = open_regular_file(path, "Opening G-code file failed");
    } catch (const FileIOError &ex) {
        BOOST_LOG_TRIVIAL(error) << "GCodeReader::parse_file_raw_internal: " << ex.what();
        return false;
    }
    std::vector<char> buffer(read_block_bytes);
    std::string carry;
    m_keep_parsing = true;
    uint64_t block_start = 0;
    // A CR ended the previous block: an LF at the start of this one belongs to it.
    bool pending_cr = false;
    uint64_t line_count = 0;

    // Hands one complete line [b, e) (without terminator) on.
    auto deliver = [&](const char *b, const char *e) {
        ++line_count;
        if (!parse) {
            raw_callback(*this, b, e);
            return;
        }
        m_line.clear();
        const char *p = skip_blanks(b, e);
        if (p < e && (*p == 'N' || *p == 'n'))
            p = skip_blanks(skip_word(p, e), e);
        parse_line(p, e, m_line);
        callback(*this, m_line);
        update_position(m_line);
    };
    m_line_too_long = false;
    auto carry_too_long = [&]() {
        if (carry.size() <= max_line_bytes)
            return false;
        m_line_too_long = true;
        BOOST_LOG_TRIVIAL(error) << "Reading G-code failed: line " << line_count + 1 << " is longer than "
                                 << max_line_bytes << " bytes (" << path << ")";
        return true;
    };

    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (std::ferror(file.get()))
            return false;
        if (got == 0)
            break;
        const char *begin = buffer.data();
        const char *end = begin + got;
        const char *p = begin;
        if (pending_cr) {
            pending_cr = false;
            if (*p == '\n') {
                if (line_ends)
                    line_ends->push_back(block_start + 1);
                ++p;
            }
        }
        const char *line_begin = p;
        while (p < end) {
            const char c = *p;
            if (c != '\r' && c != '\n') {
                ++p;
                continue;
            }
            if (!carry.empty()) {
                carry.append(line_begin, size_t(p - line_begin));
                if (carry_too_long())
                    return false;
                deliver(carry.data(), carry.data() + carry.size());
                carry.clear();
            } else {
                deliver(line_begin, p);
            }
            if (c == '\r') {
                if (p + 1 < end && p[1] == '\n') {
                    ++p;
                    if (line_ends)
                        line_ends->push_back(block_start + uint64_t(p - begin) + 1);
                } else if (p + 1 == end) {
                    pending_cr = true;
                }
            } else if (line_ends) {
                line_ends->push_back(block_start + uint64_t(p - begin) + 1);
            }
            ++p;
            line_begin = p;
            if (!m_keep_parsing)
                return true;
        }
        carry.append(line_begin, size_t(end - line_begin));
        if (carry_too_long())
            return false;
        block_start += got;
    }
    if (!carry.empty() && m_keep_parsing)
        deliver(carry.data(), carry.data() + carry.size());
    return true;
}

} // namespace Lamvex
