// The output rewrite: streams an exported G-code file once more into a new
// copy with the placeholders filled, the statistics completed, M73 progress
// and time-to-stop lines after the moves and preheat lines before tool
// changes, then replaces the file atomically.

#include "core/gcode/GCodeProcessor.hpp"

#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/Logging.hpp"
#include "core/utils/RegularFile.hpp"

#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>

namespace Lamvex {

namespace {

// Look-back window of the buffer before the first tool change (s) and its margin.
constexpr float base_lookback_seconds = 120.f;
constexpr float lookback_margin = 1.1f;
// Without look-back, buffered output is written once it exceeds this size (bytes).
constexpr size_t flush_threshold_bytes = 65535;
constexpr double pi_d = 3.14159265358979323846;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ';' || c == '\r' || c == '\n'; }

bool begins_with_word(std::string_view line, std::string_view word)
{
    return line.substr(0, word.size()) == word && (line.size() == word.size() || is_separator(line[word.size()]));
}

bool is_move_line(std::string_view line)
{
    return begins_with_word(line, "G0") || begins_with_word(line, "G1") || begins_with_word(line, "G2") ||
           begins_with_word(line, "G3");
}

std::string_view first_word(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && !is_separator(line[i]))
        ++i;
    return line.substr(0, i);
}

bool is_start_barrier(std::string_view word)
{
    for (const char *b : {"G28", "G29", "PRINT_START", "START_PRINT"}) {
        const std::string_view s(b);
        if (s.size() == word.size() &&
            std::equal(s.begin(), s.end(), word.begin(), [](char x, char y) { return x == std::toupper(y); }))
            return true;
    }
    return false;
}

std::string fill(const std::string &format, const std::string &a, const std::string &b = std::string())
{
    std::string out;
    size_t arg = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            out += arg++ == 0 ? a : b;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// A value written with two decimals and read back.
double two_decimals(double value) { return parse_double_decimal_point(float_to_string_decimal_point(value, 2)); }

} // namespace

class GCodeOutputRewriter
{
public:
    explicit GCodeOutputRewriter(GCodeProcessor &p) : m_p(p) {}
    void run();

private:
    struct BufferedLine
    {
        std::string text;
        std::array<float, estimate_mode_count> times{};
    };
    struct ModeProgress
    {
        int percent = 0;
        int minutes = 0;
        int last_stop = 0;
        size_t stamp_cursor = 0;
        size_t stop_cursor = 0;
    };

    bool mode_enabled(size_t mode) const { return m_p.m_timing.mode_timers[mode].enabled; }
    const ModeTimer &timer(size_t mode) const { return m_p.m_timing.mode_timers[mode]; }
    void note_input_line(std::string_view line, uint64_t number, uint32_t moves);
    void append_line(std::string text);
    void write_front(size_t count);
    std::string progress_line(size_t mode, int percent, int minutes) const;
    std::string stop_line(size_t mode, const std::string &minutes) const;
    bool expand_placeholder(std::string_view line);
    bool replace_usage(std::string &line, const char *key, const std::vector<double> &values) const;
    void emit_progress_after_move(uint32_t move_id);
    void on_tool_change_line(std::string_view line);
    void insert_preheat_lines(std::string_view word, size_t tool);
    std::string make_preheat_line(size_t tool, const std::vector<float> &seconds) const;
    std::string drop_cooldown_line(size_t tool, const std::string &line) const;
    void process_line(std::string_view line);

    GCodeProcessor &m_p;
    std::unique_ptr<AtomicFileWriter> m_out;
    std::deque<BufferedLine> m_lines;
    std::array<float, estimate_mode_count> m_now{};
    size_t m_buffered_bytes = 0;
    uint64_t m_lines_out = 0;
    std::vector<std::pair<uint64_t, uint64_t>> m_line_map;
    size_t m_stamp_cursor = 0;
    uint64_t m_bytes_written = 0;
    std::array<ModeProgress, estimate_mode_count> m_progress{};
    std::vector<double> m_lengths, m_volumes, m_weights, m_costs;
    double m_total_weight = 0.;
    double m_total_cost = 0.;
    float m_window = base_lookback_seconds;
    uint64_t m_input_line = 0;
    uint32_t m_moves = 0;
};

void GCodeOutputRewriter::note_input_line(std::string_view line, uint64_t number, uint32_t moves)
{
    m_line_map.emplace_back(number, 0);
    if (!(is_move_line(line) || begins_with_word(line, "G28")))
        return;
    const auto &stamps = timer(0).move_stamps;
    while (m_stamp_cursor < stamps.size() && stamps[m_stamp_cursor].move_id < moves + 1)
        ++m_stamp_cursor;
    if (m_stamp_cursor < stamps.size() && stamps[m_stamp_cursor].move_id == moves + 1) {
        m_now[0] = stamps[m_stamp_cursor].elapsed;
        const auto &silent = timer(1).move_stamps;
        if (!silent.empty() && m_stamp_cursor < silent.size())
            m_now[1] = silent[m_stamp_cursor].elapsed;
    }
}

void GCodeOutputRewriter::append_line(std::string text)
{
    if (text.empty())
        return;
    m_buffered_bytes += text.size();
    m_lines.push_back({std::move(text), m_now});
    ++m_lines_out;
    // An input line maps to the first line written for it: a move keeps its
    // own line, not that of the progress line after it.
    if (!m_line_map.empty() && m_line_map.back().second == 0)
        m_line_map.back().second = m_lines_out;
}

void GCodeOutputRewriter::write_front(size_t count)
{
    std::string block;
    for (size_t i = 0; i < count; ++i) {
        block += m_lines.front().text;
        m_buffered_bytes -= m_lines.front().text.size();
        m_lines.pop_front();
    }
    if (block.empty())
        return;
    for (size_t i = 0; i < block.size(); ++i)
        if (block[i] == '\n')
            m_p.m_result.line_end_offsets.push_back(m_bytes_written + i + 1);
    m_bytes_written += block.size();
    m_out->write(block);
}

std::string GCodeOutputRewriter::progress_line(size_t mode, int percent, int minutes) const
{
    if (m_p.m_disable_m73)
        return std::string();
    return fill(timer(mode).progress_format, std::to_string(percent), std::to_string(minutes));
}

std::string GCodeOutputRewriter::stop_line(size_t mode, const std::string &minutes) const
{
    if (m_p.m_disable_m73)
        return std::string();
    return fill(timer(mode).stop_format, minutes);
}

bool GCodeOutputRewriter::expand_placeholder(std::string_view line)
{
    if (line.size() < 3)
        return false;
    const std::string_view inner = line.substr(1, line.size() - 2);
    const TagStyle style = m_p.m_tag_style;
    char buf[512];
    if (inner == reserved_tag(TagId::progress_first_line, style)) {
        for (size_t mode = 0; mode < estimate_mode_count; ++mode) {
            if (!mode_enabled(mode))
                continue;
            const int minutes = saturating_int(double((timer(mode).elapsed + 0.5f) / 60.f));
            append_line(progress_line(mode, 0, minutes));
            if (!timer(mode).stop_marks.empty()) {
                const int s = saturating_int(double((timer(mode).stop_marks.front().elapsed + 0.5f) / 60.f));
                append_line(stop_line(mode, std::to_string(s)));
                m_progress[mode].last_stop = s;
            }
        }
        return true;
    }
    if (inner == reserved_tag(TagId::progress_last_line, style)) {
        for (size_t mode = 0; mode < estimate_mode_count; ++mode)
            if (mode_enabled(mode))
                append_line(progress_line(mode, 100, 0));
        return true;
    }
    if (inner == reserved_tag(TagId::estimated_time, style)) {
        static const char *const names[] = {"normal", "silent"};
        for (size_t mode = 0; mode < estimate_mode_count; ++mode) {
            if (!mode_enabled(mode))
                continue;
            const ModeTimer &t = timer(mode);
            if (style == TagStyle::newer)
                std::snprintf(buf, sizeof(buf), "; model printing time: %s; total estimated time: %s\n",
                              format_time_dhms(t.elapsed - t.start_stage_seconds).c_str(),
                              format_time_dhms(t.elapsed).c_str());
            else
                std::snprintf(buf, sizeof(buf), "; estimated printing time (%s mode) = %s\n", names[mode],
                              format_time_dhms(t.elapsed).c_str());
            append_line(buf);
        }
        for (size_t mode = 0; mode < estimate_mode_count; ++mode) {
            if (!mode_enabled(mode))
                continue;
            std::snprintf(buf, sizeof(buf), "; estimated first layer printing time (%s mode) = %s\n", names[mode],
                          format_time_dhms(timer(mode).start_stage_seconds).c_str());
            append_line(buf);
        }
        return true;
    }
    if (inner == reserved_tag(TagId::layer_count, style)) {
        std::snprintf(buf, sizeof(buf), "; total layer number: %u\n", unsigned(m_p.m_layer_index));
        append_line(buf);
        return true;
    }
    return false;
}

bool GCodeOutputRewriter::replace_usage(std::string &line, const char *key, const std::vector<double> &values) const
{
    const std::string_view k(key);
    if (line.compare(0, k.size(), k) != 0)
        return false;
    std::string out(k);
    char buf[64];
    for (size_t i = 0; i < values.size(); ++i) {
        std::snprintf(buf, sizeof(buf), i + 1 < values.size() ? " %.2lf," : " %.2lf\n", values[i]);
        out += buf;
    }
    if (values.empty())
        out += "\n";
    line = std::move(out);
    return true;
}

void GCodeOutputRewriter::emit_progress_after_move(uint32_t move_id)
{
    for (size_t mode = 0; mode < estimate_mode_count; ++mode) {
        if (!mode_enabled(mode))
            continue;
        const ModeTimer &t = timer(mode);
        ModeProgress &mp = m_progress[mode];
        const auto &stamps = t.move_stamps;
        while (mp.stamp_cursor < stamps.size() && stamps[mp.stamp_cursor].move_id < move_id)
            ++mp.stamp_cursor;
        if (mp.stamp_cursor >= stamps.size() || stamps[mp.stamp_cursor].move_id != move_id)
            continue;
        const float se = stamps[mp.stamp_cursor].elapsed;
        const float total = t.elapsed;
        // A print of no time is 0 % done, not a division by zero.
        const int percent = total > 0.f ? saturating_int(double(se) * 100. / double(total)) : 0;
        const int minutes = saturating_int(double((total - se + 0.5f) / 60.f));
        if (percent != mp.percent || minutes != mp.minutes) {
            append_line(progress_line(mode, percent, minutes));
            mp.percent = percent;
            mp.minutes = minutes;
        }
        const auto &marks = t.stop_marks;
        auto first_after = [&marks](size_t from, float time) {
            while (from < marks.size() && !(marks[from].elapsed > time))
                ++from;
            return from;
        };
        mp.stop_cursor = first_after(mp.stop_cursor, se);
        const size_t r = mp.stop_cursor;
        if (r >= marks.size())
            continue;
        const float d = marks[r].elapsed - se;
        const int b = saturating_int(double((d + 0.5f) / 60.f));
        if (b == mp.last_stop)
            continue;
        if (b >= 1) {
            append_line(stop_line(mode, std::to_string(b)));
            mp.last_stop = b;
            continue;
        }
        bool due = mp.stamp_cursor + 1 >= stamps.size();
        if (!due) {
            const float next = stamps[mp.stamp_cursor + 1].elapsed;
            due = first_after(r, next) != r ||
                  (two_decimals(double(d) / 60.) > 0. && two_decimals(double(marks[r].elapsed - next) / 60.) == 0.);
        }
        if (!due)
            continue;
        if (r + 1 == marks.size())
            append_line(stop_line(mode, std::to_string(b)));
        else
            append_line(stop_line(mode, float_to_string_decimal_point(double(marks[r].elapsed - se) / 60., 2)));
        mp.last_stop = b;
    }
}

std::string GCodeOutputRewriter::make_preheat_line(size_t tool, const std::vector<float> &seconds) const
{
    const auto &temps = m_p.m_layer_index == 1 ? m_p.m_nozzle_temp_first_layer : m_p.m_nozzle_temp_other_layers;
    const float t = tool < temps.size() ? temps[tool] : 0.f;
    auto rounded = [](float s) { return std::to_string(saturating_int(std::round(double(s)))); };
    std::string out;
    if (m_p.m_multi_tool_printer) {
        out = "M104.1 T" + std::to_string(tool);
        if (!seconds.empty())
            out += " P" + rounded(seconds[0]);
        if (seconds.size() > 1)
            out += " Q" + rounded(seconds[1]);
        out += " S" + std::to_string(saturating_int(double(t))) + "\n";
    } else {
        out = "M104 S" + std::to_string(int64_t(saturating_int(double(t))) + m_p.m_preheat_temp_drop) + " T" +
              std::to_string(tool) + " ; preheat T" + std::to_string(tool) +
              " time: " + (seconds.empty() ? "0" : rounded(seconds[0])) + "s\n";
    }
    return out;
}

std::string GCodeOutputRewriter::drop_cooldown_line(size_t tool, const std::string &line) const
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    const std::string_view rest = std::string_view(line).substr(i);
    if (!begins_with_word(rest, "M104"))
        return line;
    GCodeReader reader;
    GCodeReader::GCodeLine parsed;
    reader.parse_line(line.data(), line.data() + line.size(), parsed);
    float t = 0.f;
    if (parsed.letter_value('T', t) && line.size() > 7 && line.find("cooldown") != std::string::npos && t >= 0.f &&
        size_t(saturating_int(double(t))) == tool)
        return "; removed M104\n";
    return line;
}

void GCodeOutputRewriter::insert_preheat_lines(std::string_view word, size_t tool)
{
    const int steps = m_p.m_preheat_steps;
    if (steps <= 0)
        return;
    const float step_length = m_p.m_preheat_time / float(steps);
    size_t passed = 0;
    float last_mark = 0.f;
    for (int c = 0; c < steps; ++c) {
        const float target = m_now[0] - float(c + 1) * step_length;
        size_t p = m_lines.size() - std::min(passed, m_lines.size());
        const size_t start = p;
        bool stopped = false;
        while (p > 0 && m_lines[p - 1].times[0] > target) {
            const std::string_view w = first_word(m_lines[p - 1].text);
            if (w == word || is_start_barrier(w)) {
                stopped = true;
                break;
            }
            std::string replaced = drop_cooldown_line(tool, m_lines[p - 1].text);
            m_buffered_bytes = m_buffered_bytes - m_lines[p - 1].text.size() + replaced.size();
            m_lines[p - 1].text = std::move(replaced);
            --p;
        }
        if (p == 0)
            continue;
        const std::string_view w = first_word(m_lines[p - 1].text);
        if (stopped || w == word || is_start_barrier(w))
            return;
        if (p == start || m_lines[p - 1].times[0] == last_mark)
            continue;
        last_mark = m_lines[p - 1].times[0];
        std::vector<float> seconds = {m_now[0] - last_mark};
        if (!timer(1).move_stamps.empty())
            seconds.push_back(m_now[1] - m_lines[p - 1].times[1]);
        BufferedLine inserted{make_preheat_line(tool, seconds), m_lines[p - 1].times};
        m_buffered_bytes += inserted.text.size();
        const size_t after = m_lines.size() - p;
        m_lines.insert(m_lines.begin() + std::ptrdiff_t(p), std::move(inserted));
        for (size_t i = 0; i < after && i < m_line_map.size(); ++i)
            ++m_line_map[m_line_map.size() - 1 - i].second;
        ++m_lines_out;
        passed = after + 1;
    }
}

void GCodeOutputRewriter::on_tool_change_line(std::string_view line)
{
    const std::string_view w = first_word(line);
    if (w.size() < 2)
        return;
    std::string_view digits = w.substr(1);
    bool negative = false;
    if (digits.front() == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.size() > 10)
        return;
    long long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return;
        n = n * 10 + (c - '0');
    }
    if (negative)
        n = -n;
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max() || n == -1)
        return;
    const size_t count = m_p.m_nozzle_temp_other_layers.size();
    if (n < 0 || size_t(n) >= count) {
        BOOST_LOG_TRIVIAL(error) << "GCode Post-Processor encountered an invalid toolchange, maybe from a custom gcode:"
                                 << "\n> " << line << "Generated M104 lines may be incorrect.";
        // A negative tool names no nozzle: nothing to preheat.
        if (n < 0)
            return;
        n = count == 0 ? 0 : static_cast<long long>(count - 1);
    }
    insert_preheat_lines(w, size_t(n));
}

void GCodeOutputRewriter::process_line(std::string_view line)
{
    ++m_input_line;
    note_input_line(line, m_input_line, m_moves);
    if (expand_placeholder(line)) {
        // replaced by its expansion
    } else if (line.size() > 7 && (line.substr(0, 3) == "; f" || line.substr(0, 3) == "; t")) {
        std::string text(line);
        bool replaced = false;
        replaced |= replace_usage(text, "; filament used [mm] =", m_lengths);
        replaced |= replace_usage(text, "; filament used [g] =", m_weights);
        replaced |= replace_usage(text, "; total filament used [g] =", {m_total_weight});
        replaced |= replace_usage(text, "; filament used [cm3] =", m_volumes);
        replaced |= replace_usage(text, "; filament cost =", m_costs);
        replaced |= replace_usage(text, "; total filament cost =", {m_total_cost});
        append_line(replaced ? text : std::string(line));
    } else if (is_move_line(line)) {
        append_line(std::string(line));
        emit_progress_after_move(m_moves);
        ++m_moves;
    } else if (begins_with_word(line, "G28")) {
        ++m_moves;
        append_line(std::string(line));
    } else if (!line.empty() && line[0] == 'T' && m_p.m_result.preheat_lookback_enabled) {
        on_tool_change_line(line);
        m_window = std::max(m_window, m_p.m_preheat_time);
        append_line(std::string(line));
    } else {
        append_line(std::string(line));
    }
    if (m_lines.empty())
        return;
    if (m_p.m_result.preheat_lookback_enabled) {
        const float limit = m_now[0] - lookback_margin * m_window;
        size_t n = 0;
        while (n < m_lines.size() && m_lines[n].times[0] < limit)
            ++n;
        write_front(n);
    } else if (m_buffered_bytes > flush_threshold_bytes) {
        write_front(m_lines.size());
    }
}

void GCodeOutputRewriter::run()
{
    GCodeProcessorResult &result = m_p.m_result;
    const std::string &path = result.source_path;
    FilePtr in;
    try {
        in = open_regular_file(path, "Opening G-code file failed");
    } catch (const FileIOError &) {
        throw RuntimeError("GCode processor post process export failed.\nCannot open file for reading.\n");
    }
    try {
        m_out = std::make_unique<AtomicFileWriter>(path);
    } catch (const FileIOError &) {
        throw RuntimeError("GCode processor post process export failed.\nCannot open file for writing.\n");
    }

    const size_t count = size_t(result.filament_count);
    m_lengths.assign(count, 0.);
    m_volumes.assign(count, 0.);
    m_weights.assign(count, 0.);
    m_costs.assign(count, 0.);
    for (const auto &[extruder, volume] : result.estimates.total_by_extruder) {
        // Volumes of an extruder outside the configured filaments have no column.
        if (extruder >= count)
            continue;
        const double d = extruder < result.diameter_per_filament.size() ? result.diameter_per_filament[extruder] : 0.;
        const double area = pi_d * (d / 2.) * (d / 2.);
        const double density =
            extruder < result.density_per_filament.size() ? double(result.density_per_filament[extruder]) : 0.;
        const double cost =
            extruder < result.cost_per_filament.size() ? double(result.cost_per_filament[extruder]) : 0.;
        m_lengths[extruder] = area > 0. ? volume / area : 0.;
        m_volumes[extruder] = volume * 0.001;
        m_weights[extruder] = density * m_volumes[extruder];
        m_costs[extruder] = cost * m_weights[extruder] * 0.001;
        m_total_weight += m_weights[extruder];
        m_total_cost += m_costs[extruder];
    }
    for (size_t mode = 0; mode < estimate_mode_count; ++mode) {
        const int m = saturating_int(double((timer(mode).elapsed + 0.5f) / 60.f));
        m_progress[mode].percent = 0;
        m_progress[mode].minutes = m;
        m_progress[mode].last_stop = m;
    }
    result.line_end_offsets.clear();

    std::vector<char> block(GCodeReader::read_block_bytes);
    std::string pending;
    for (;;) {
        const size_t got = std::fread(block.data(), 1, block.size(), in.get());
        if (std::ferror(in.get()))
            throw RuntimeError("GCode processor post process export failed.\nError while reading from file.\n");
        const bool at_end = got == 0;
        pending.append(block.data(), got);
        size_t start = 0;
        for (;;) {
            const size_t t = pending.find_first_of("\r\n", start);
            if (t == std::string::npos)
                break;
            size_t stop = t + 1;
            if (pending[t] == '\r') {
                if (t + 1 == pending.size() && !at_end)
                    break; // the LF of a CR LF may start the next block
                if (t + 1 < pending.size() && pending[t + 1] == '\n')
                    stop = t + 2;
            }
            process_line(std::string_view(pending).substr(start, stop - start));
            start = stop;
        }
        pending.erase(0, start);
        if (pending.size() > GCodeReader::max_line_bytes)
            throw RuntimeError("GCode processor post process export failed.\nA line is longer than " +
                               std::to_string(GCodeReader::max_line_bytes) + " bytes.\n");
        if (at_end)
            break;
    }
    if (!pending.empty())
        process_line(pending);
    write_front(m_lines.size());
    in.reset();
    try {
        m_out->commit();
    } catch (const FileIOError &e) {
        throw RuntimeError(std::string("GCode processor post process export failed.\nIs the disk full?") + " (" +
                           e.what() + ")");
    }

    // Stored moves take their line numbers in the new file.
    auto &moves = result.toolpath_moves;
    size_t map_index = 0;
    for (ToolpathMove &m : moves) {
        while (map_index < m_line_map.size() && m_line_map[map_index].first < m.line)
            ++map_index;
        if (map_index < m_line_map.size() && m_line_map[map_index].first == m.line)
            m.line = uint32_t(m_line_map[map_index].second);
    }
}

void GCodeProcessor::rewrite_output_file()
{
    NumericLocaleGuard locale_guard;
    GCodeOutputRewriter(*this).run();
}

} // namespace Lamvex
