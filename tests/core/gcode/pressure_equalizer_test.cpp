#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/gcode/PressureEqualizer.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Numeric.hpp"

using namespace Lamvex;

namespace {

// Cross-section of the default 1.75 mm filament (mm²).
const double filament_area = PI / 4. * 1.75 * 1.75;

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

std::string join(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines)
        s += l + "\n";
    return s;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The number after the first `letter` word of a G1 line; NaN when absent.
double word(const std::string &line, char letter)
{
    const size_t at = line.find(std::string(" ") + letter);
    return at == std::string::npos ? std::numeric_limits<double>::quiet_NaN() : std::stod(line.substr(at + 2));
}

struct Move
{
    std::string feed_line; // the feed-rate line written before it
    std::string line;
};

// The move lines written for the input line carrying `tag` in its comment: from
// the one with the comment to the one ending at x_end.
std::vector<Move> moves_of(const std::string &out, const std::string &tag, double x_end)
{
    const std::vector<std::string> lines = lines_of(out);
    std::vector<Move> moves;
    std::string feed;
    bool inside = false;
    for (const std::string &l : lines) {
        if (l.rfind("G1 F", 0) == 0) {
            feed = l;
            continue;
        }
        if (l.rfind("G1 X", 0) != 0)
            continue;
        inside = inside || has(l, tag);
        if (!inside)
            continue;
        moves.push_back({feed, l});
        if (std::fabs(word(l, 'X') - x_end) < 1e-6)
            break;
    }
    return moves;
}

// Volumetric rate of a move of `e_per_mm` at `feed` (mm³/min).
double rate_of(double e_per_mm, double feed) { return e_per_mm * feed * filament_area; }

struct Equalizer : ::testing::Test
{
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();

    void SetUp() override
    {
        set_slope(100.);
        set_segment_length(2.);
    }
    void set_slope(double mm3_per_s2)
    {
        config.set_key_value("max_volumetric_extrusion_rate_slope", new ConfigOptionFloats({mm3_per_s2}));
    }
    void set_segment_length(double mm)
    {
        config.set_key_value("max_volumetric_extrusion_rate_slope_segment_length", new ConfigOptionFloats({mm}));
    }
    void relative_e(bool on) { config.set_key_value("use_relative_e_distances", new ConfigOptionBool(on)); }

    // One layer through a fresh equalizer: the first call holds it, the flush gives it back.
    std::string run(const std::string &layer)
    {
        PressureEqualizer equalizer(config);
        EXPECT_EQ(equalizer.equalize_layer(layer), "");
        return equalizer.flush();
    }
};

// A path at `feed`: one `fast_length` mm line of `fast_e` E/mm (comment "; fast"),
// then three 8 mm lines of `slow_e` E/mm. Relative or absolute E.
std::string fast_then_slow(double feed, double fast_e, double slow_e, double fast_length, bool relative, int role = 1,
                           const std::string &before_fast = "")
{
    std::ostringstream s;
    s.precision(10);
    s << ";_EXTRUSION_ROLE:" << role << "\n";
    s << "G1 F" << feed << ";_EXTRUDE_SET_SPEED\n" << before_fast;
    double e = fast_e * fast_length;
    s << "G1 X" << fast_length << " Y0 E" << e << " ; fast\n";
    for (int i = 1; i <= 3; ++i) {
        e += slow_e * 8;
        s << "G1 X" << fast_length + 8 * i << " Y0 E" << (relative ? slow_e * 8 : e) << "\n";
    }
    s << ";_EXTRUDE_END\n";
    return s.str();
}

// A path at `feed`: one 8 mm line of `slow_e` E/mm, then three 16 mm lines of
// `fast_e` E/mm, the first with the comment "; fast". Relative E.
std::string slow_then_fast(double feed, double slow_e, double fast_e)
{
    std::ostringstream s;
    s.precision(10);
    s << ";_EXTRUSION_ROLE:1\nG1 F" << feed << ";_EXTRUDE_SET_SPEED\n";
    s << "G1 X8 Y0 E" << slow_e * 8 << "\n";
    s << "G1 X24 Y0 E" << fast_e * 16 << " ; fast\n";
    s << "G1 X40 Y0 E" << fast_e * 16 << "\nG1 X56 Y0 E" << fast_e * 16 << "\n;_EXTRUDE_END\n";
    return s.str();
}

} // namespace

TEST_F(Equalizer, EachLayerComesOutOneCallLaterWithItsFields)
{
    PressureEqualizer equalizer(config);
    EqualizerLayer first;
    first.text = "G1 X1 Y1\n";
    first.layer_number = 0;
    first.cooling_flush = true;
    const EqualizerLayer none = equalizer.equalize_layer(first);
    EXPECT_TRUE(none.is_placeholder);
    EXPECT_EQ(none.layer_number, EqualizerLayer::placeholder_number);
    EXPECT_EQ(none.text, "");

    EqualizerLayer second;
    second.text = "G1 X2 Y2\n";
    second.layer_number = 1;
    second.spiral_mode_on = true;
    const EqualizerLayer out0 = equalizer.equalize_layer(second);
    EXPECT_FALSE(out0.is_placeholder);
    EXPECT_EQ(out0.layer_number, 0u);
    EXPECT_TRUE(out0.cooling_flush);
    EXPECT_EQ(out0.text, "G1 X1 Y1\n");

    EqualizerLayer end;
    end.is_placeholder = true;
    const EqualizerLayer out1 = equalizer.equalize_layer(end);
    EXPECT_EQ(out1.layer_number, 1u);
    EXPECT_TRUE(out1.spiral_mode_on);
    EXPECT_EQ(out1.text, "G1 X2 Y2\n");
    // Nothing is held any more.
    EXPECT_TRUE(equalizer.equalize_layer(end).is_placeholder);
}

TEST_F(Equalizer, TextPassesUnchangedExceptRoleMarkers)
{
    struct Case
    {
        const char *name;
        std::string in;
        std::string out;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"role markers dropped", ";_EXTRUSION_ROLE:1\nG1 X1 Y1 E1\n;_EXTRUSION_ROLE:2\nM106 S255\n",
         "G1 X1 Y1 E1\nM106 S255\n"},
        {"last line gets a line feed", "G1 X1 Y1\nG1 X2 Y2", "G1 X1 Y1\nG1 X2 Y2\n"},
        {"empty lines stay", "G1 X1\n\n\nM107\n", "G1 X1\n\n\nM107\n"},
        {"empty layer", "", ""},
        {"unknown words and commands", "G1 X1 Y1 A5 E1\nM204 S500\nT0\nG92 E0\nG10\nG11\n",
         "G1 X1 Y1 A5 E1\nM204 S500\nT0\nG92 E0\nG10\nG11\n"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(run(c.in), c.out) << c.name;
}

// A fast line before slower ones slows down towards its end; with a steep
// enough slope it keeps its full rate first and ramps only the tail.
TEST_F(Equalizer, FallingRampWritesTheConstantPartFirstWithTheComment)
{
    const double fast = 0.0625, slow = 0.03125, feed = 6000.; // E/mm, mm/min
    const std::string out = run(fast_then_slow(feed, fast, slow, 16., true));
    const std::vector<Move> moves = moves_of(out, "; fast", 16.);
    // The ramp: from the full rate to the slow line's, at the configured slope.
    const double slope = 100. * 3600.;
    const double mean_feed = feed * (1. + slow / fast) / 2.;
    const double ramp_length = (rate_of(fast, feed) + rate_of(slow, feed)) / 2. / slope * mean_feed;
    ASSERT_EQ(moves.size(), 1u + size_t(std::ceil(ramp_length / 2.))) << out;
    EXPECT_NEAR(word(moves[0].line, 'X'), 16. - ramp_length, 1e-3) << out;
    EXPECT_TRUE(has(moves[0].line, "; fast"));
    EXPECT_NEAR(word(moves[0].feed_line, 'F'), feed, 1e-9);
    for (size_t i = 1; i < moves.size(); ++i) {
        EXPECT_FALSE(has(moves[i].line, "fast")) << moves[i].line;
        EXPECT_LT(word(moves[i].feed_line, 'F'), word(moves[i - 1].feed_line, 'F')) << out;
        EXPECT_GT(word(moves[i].line, 'X'), word(moves[i - 1].line, 'X')) << out;
    }
    EXPECT_NEAR(word(moves.back().feed_line, 'F'), feed * slow / fast, 1e-9);
    EXPECT_NEAR(word(moves.back().line, 'X'), 16., 1e-9);
    // The slower lines are not touched.
    EXPECT_TRUE(has(out, "\nG1 X24 Y0 E0.25\nG1 X32 Y0 E0.25\nG1 X40 Y0 E0.25\n;_EXTRUDE_END\n")) << out;
}

// A fast line after a slow one speeds up over its start and runs the rest of
// its length at its full rate in the last segment.
TEST_F(Equalizer, RisingRampComesFirstThenTheRestInOneSegment)
{
    const double fast = 0.0625, slow = 0.03125, feed = 6000.;
    const std::string out = run(slow_then_fast(feed, slow, fast));
    const std::vector<Move> moves = moves_of(out, "; fast", 24.);
    const double slope = 100. * 3600.;
    const double mean_feed = feed * (1. + slow / fast) / 2.;
    const double ramp_length = (rate_of(fast, feed) + rate_of(slow, feed)) / 2. / slope * mean_feed;
    const size_t segments = size_t(std::ceil(ramp_length / 2.));
    ASSERT_EQ(moves.size(), segments) << out;
    EXPECT_TRUE(has(moves[0].line, "; fast"));
    EXPECT_NEAR(word(moves[segments - 2].line, 'X'), 8. + ramp_length * double(segments - 1) / double(segments), 1e-3);
    for (size_t i = 1; i < moves.size(); ++i)
        EXPECT_GT(word(moves[i].feed_line, 'F'), word(moves[i - 1].feed_line, 'F')) << out;
    EXPECT_NEAR(word(moves.back().feed_line, 'F'), feed, 1e-9);
    EXPECT_NEAR(word(moves.back().line, 'X'), 24., 1e-9);
}

// After the generator's own feed-rate line the rewritten move replaces it;
// after any other line (our own move lines included) ";_EXTRUDE_END" comes first.
TEST_F(Equalizer, FeedRateLineBeforeARewrittenMove)
{
    const std::string after_feed = run(fast_then_slow(6000., 0.0625, 0.03125, 16., true));
    EXPECT_EQ(after_feed.rfind("G1 F6000;_EXTRUDE_SET_SPEED\nG1 X7.", 0), 0u) << after_feed;
    EXPECT_TRUE(has(after_feed, "; fast\n;_EXTRUDE_END\nG1 F5700;_EXTRUDE_SET_SPEED\nG1 X")) << after_feed;

    const std::string after_comment = run(fast_then_slow(6000., 0.0625, 0.03125, 16., true, 1, ";TYPE:Inner wall\n"));
    EXPECT_EQ(after_comment.rfind("G1 F6000;_EXTRUDE_SET_SPEED\n;TYPE:Inner wall\n;_EXTRUDE_END\nG1 F6000;", 0), 0u)
        << after_comment;

    // The outer wall's feed-rate lines carry its marker, and still count as bare.
    const std::string outer = run(fast_then_slow(6000., 0.0625, 0.03125, 16., true, 2));
    EXPECT_EQ(outer.rfind("G1 F6000;_EXTRUDE_SET_SPEED;_EXTERNAL_PERIMETER\nG1 X7.", 0), 0u) << outer;
}

// A modified line 1 mm long (one segment of 2 mm) keeps its path and only
// changes its feed rate: F × max(0.05, mean rate / rate), in whole mm/s of at
// least 1 mm/s.
TEST_F(Equalizer, SingleSegmentFeedRate)
{
    struct Case
    {
        const char *name;
        double feed;  // mm/min
        double slope; // mm³/s²
        double slow;  // E/mm
        double expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"mean of full and slow rate",  6000.,         1000., 0.03125,      4500.},
        {"30 mm/min becomes 60",        40.,           1000., 0.03125,      60.},
        {"1234 mm/min becomes 1260",    1234. / 0.75,  1000., 0.03125,      1260.},
        {"never below 5 % of the feed", 6000.,         1.,    1. / 1024.,   300.},
    };
    // clang-format on
    for (const Case &c : cases) {
        set_slope(c.slope);
        const std::string out = run(fast_then_slow(c.feed, 0.0625, c.slow, 1., true));
        const std::vector<Move> moves = moves_of(out, "; fast", 1.);
        ASSERT_EQ(moves.size(), 1u) << c.name << "\n" << out;
        EXPECT_EQ(moves[0].feed_line, "G1 F" + std::to_string(int(c.expected)) + ";_EXTRUDE_SET_SPEED") << c.name;
        EXPECT_EQ(moves[0].line, "G1 X1 Y0 E.0625; fast") << c.name;
    }
}

// The start rate of the fast line is what the slope reaches over its length
// from the slow rate: a difference that rounds below 10 mm³/min is one segment.
TEST_F(Equalizer, SmallRateDifferencesAreNotRamped)
{
    struct Case
    {
        double difference; // mm³/min
        size_t segments;
    };
    const double fast = 0.0625, slow = 0.03125, feed = 6000., length = 16.;
    for (const Case &c : {Case{9.4, 1}, Case{9.6, 8}}) {
        const double r = rate_of(slow, feed);
        // rate_start² = 2 · L · rate · slope / F + r²
        const double slope =
            ((r + c.difference) * (r + c.difference) - r * r) * feed / (2. * length * rate_of(fast, feed)) / 3600.;
        set_slope(slope);
        const std::string out = run(fast_then_slow(feed, fast, slow, length, true));
        EXPECT_EQ(moves_of(out, "; fast", length).size(), c.segments) << c.difference << "\n" << out;
    }
}

// Ramp segments carry every axis; E is per segment with relative E, and the
// running position with absolute E; either way the line's E is kept.
TEST_F(Equalizer, RampSegmentsSplitTheLinesExtrusion)
{
    for (bool relative : {true, false}) {
        relative_e(relative);
        const std::string out = run(fast_then_slow(6000., 0.0625, 0.03125, 16., relative));
        const std::vector<Move> moves = moves_of(out, "; fast", 16.);
        ASSERT_GT(moves.size(), 2u) << out;
        double x = 0., e = 0.;
        for (const Move &m : moves) {
            EXPECT_FALSE(std::isnan(word(m.line, 'Z'))) << m.line;
            const double dx = word(m.line, 'X') - x;
            const double de = relative ? word(m.line, 'E') : word(m.line, 'E') - e;
            EXPECT_NEAR(de, dx * 0.0625, 1e-4) << m.line; // X has 3 decimals
            x += dx;
            e += de;
        }
        EXPECT_NEAR(e, 1., 1e-5) << out;
    }
}

// A rate drop at the start of a layer slows the end of the layer before it.
TEST_F(Equalizer, LayerStartSlowsThePreviousLayerEnd)
{
    const std::string first = ";_EXTRUSION_ROLE:1\nG1 F6000;_EXTRUDE_SET_SPEED\nG1 X16 Y0 E1\nG1 X32 Y0 E1\n"
                              "G1 X48 Y0 E1\nG1 X64 Y0 E1 ; end\n";
    const std::string second = "G1 X72 Y0 E.25\nG1 X80 Y0 E.25\nG1 X88 Y0 E.25\n;_EXTRUDE_END\n";
    EXPECT_EQ(run(first), join(lines_of(first.substr(first.find('\n') + 1))));

    PressureEqualizer equalizer(config);
    equalizer.equalize_layer(first);
    const std::string out = equalizer.equalize_layer(second);
    EXPECT_GT(moves_of(out, "; end", 64.).size(), 1u) << out;
    EXPECT_EQ(equalizer.flush(), second);
}

// Words glued to the command word are no move: the line stays as it is and
// the position does not change.
TEST_F(Equalizer, GluedWordsAreNoMove)
{
    const std::string in = ";_EXTRUSION_ROLE:1\nG1 F6000;_EXTRUDE_SET_SPEED\nG1X16Y0E1 ; fast\n"
                           "G1 X24 Y0 E.25\nG1 X32 Y0 E.25\nG1 X40 Y0 E.25\n;_EXTRUDE_END\n";
    EXPECT_EQ(run(in), in.substr(in.find('\n') + 1));
}

TEST_F(Equalizer, UnreadableNumbersAreErrors)
{
    // clang-format off
    const std::vector<std::string> lines = {
        "G1 X1..2 Y0 E1", "G1 Xnan Y0 E1", "G1 X1 Yinf", "G1 X1e999", "G1 X Y1", "G1 X5Q", "G0 F-",
        "G92 Eabc", "G92 X1,5",
    };
    // clang-format on
    for (const std::string &line : lines) {
        PressureEqualizer equalizer(config);
        try {
            equalizer.equalize_layer("G1 X0 Y0\n" + line + "\n");
            ADD_FAILURE() << "no error for " << line;
        } catch (const RuntimeError &e) {
            EXPECT_EQ(std::string(e.what()).rfind("PressureEqualizer: Error parsing a float", 0), 0u) << e.what();
        }
    }
}

// The last written line is read for a feed rate at its fourth character; a
// line ending there cannot be read.
TEST_F(Equalizer, RewrittenMoveAfterAShortLineIsAnError)
{
    try {
        run(fast_then_slow(6000., 0.0625, 0.03125, 16., true, 1, "M83\n"));
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError &e) {
        EXPECT_STREQ(e.what(), "PressureEqualizer: Error parsing a float (M83)");
    }
}

TEST_F(Equalizer, ToolWithoutFilamentUsesTheFirstCrossSection)
{
    const std::string reference = run(fast_then_slow(6000., 0.0625, 0.03125, 16., true));
    for (const char *tool : {"T7", "T-3", "T2147483648"}) {
        const std::string out = run(std::string(tool) + "\n" + fast_then_slow(6000., 0.0625, 0.03125, 16., true));
        EXPECT_EQ(out, std::string(tool) + "\n" + reference) << tool;
    }
}

TEST_F(Equalizer, SegmentLengthNotAboveZeroUsesTheDefault)
{
    set_segment_length(2.);
    const std::string reference = run(fast_then_slow(6000., 0.0625, 0.03125, 16., true));
    for (double length : {0., -1., 1e-300, std::numeric_limits<double>::quiet_NaN()}) {
        set_segment_length(length);
        EXPECT_EQ(run(fast_then_slow(6000., 0.0625, 0.03125, 16., true)), reference) << length;
    }
}

TEST_F(Equalizer, WithoutSlopeOnlyRoleMarkersGo)
{
    set_slope(0.);
    const std::string in = fast_then_slow(6000., 0.0625, 0.03125, 16., true);
    EXPECT_EQ(run(in), in.substr(in.find('\n') + 1));
}

TEST_F(Equalizer, MissingOptionIsAConfigurationError)
{
    config.set_key_value("filament_diameter", new ConfigOptionFloats(std::vector<double>{}));
    EXPECT_THROW(PressureEqualizer{config}, ConfigurationError);
}

namespace {

// A layer of paths with changing rates, roles and feed rates, and short and
// long travels between them; E relative or absolute.
std::string varied_layer(int layer, bool relative, double &e)
{
    std::ostringstream s;
    s.precision(10);
    double x = 0., y = 10. * layer;
    s << "G1 Z" << 0.2 * (layer + 1) << "\n";
    for (int path = 0; path < 6; ++path) {
        s << ";_EXTRUSION_ROLE:" << 1 + (path + layer) % 7 << "\n";
        s << "G1 F" << 1800 + 600 * ((path * 5 + layer) % 7) << ";_EXTRUDE_SET_SPEED\n";
        for (int i = 0; i < 9; ++i) {
            const double length = 1.5 + (i * 7 + path * 3 + layer) % 11;
            const double e_per_mm = 0.01 + 0.015 * ((i * 3 + path + layer * 2) % 6);
            x += (i % 2 == 0 ? 1. : 0.6) * length;
            y += (i % 2 == 0 ? 0. : 0.8) * length;
            e += e_per_mm * length;
            s << "G1 X" << x << " Y" << y << " E" << (relative ? e_per_mm * length : e) << "\n";
        }
        s << ";_EXTRUDE_END\n";
        x += path % 2 == 0 ? 2. : 10.;
        s << "G1 X" << x << " Y" << y << " F9000\n";
    }
    return s.str();
}

struct Trace
{
    std::vector<std::pair<double, double>> positions; // after each move
    double extruded = 0.;
};

Trace trace(const std::string &text, bool relative)
{
    Trace t;
    double x = 0., y = 0., e = 0.;
    for (const std::string &l : lines_of(text)) {
        if (l.rfind("G1 ", 0) != 0)
            continue;
        const double nx = word(l, 'X'), ny = word(l, 'Y'), ne = word(l, 'E');
        if (!std::isnan(ne)) {
            t.extruded += relative ? ne : ne - e;
            e = relative ? e + ne : ne;
        }
        if (std::isnan(nx) && std::isnan(ny))
            continue;
        x = std::isnan(nx) ? x : nx;
        y = std::isnan(ny) ? y : ny;
        t.positions.emplace_back(x, y);
    }
    return t;
}

} // namespace

// Rewriting moves never changes what is extruded or where the moves end.
TEST_F(Equalizer, ExtrusionAndEndPositionsAreKept)
{
    set_slope(5.);
    for (bool relative : {true, false}) {
        relative_e(relative);
        PressureEqualizer equalizer(config);
        std::string in, out;
        double e = 0.;
        for (int layer = 0; layer < 4; ++layer) {
            const std::string text = varied_layer(layer, relative, e);
            in += text;
            out += equalizer.equalize_layer(text);
        }
        out += equalizer.flush();
        const Trace before = trace(in, relative), after = trace(out, relative);
        ASSERT_GT(after.positions.size(), before.positions.size() + 20) << "too few moves rewritten";
        EXPECT_NEAR(after.extruded, before.extruded, 1e-5 * double(after.positions.size())) << relative;
        size_t found = 0;
        for (const auto &p : after.positions)
            if (found < before.positions.size() && std::fabs(p.first - before.positions[found].first) < 1e-3 &&
                std::fabs(p.second - before.positions[found].second) < 1e-3)
                ++found;
        EXPECT_EQ(found, before.positions.size()) << relative;
    }
}

// Only roles with a slope are adjusted: not ironing or bridges, not role 0 (what an
// unknown role number reads as), and with the outer-walls-only switch only
// outer and overhang walls.
TEST_F(Equalizer, RolesThatAreAdjusted)
{
    struct Case
    {
        int role;
        bool outer_walls_only;
        bool rewritten;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {1, false, true}, {2, false, true}, {9, false, false}, {0, false, false}, {8, false, false},
        {20, false, false}, {300, false, false}, {-1, false, false},
        {1, true, false}, {2, true, true}, {3, true, true},
    };
    // clang-format on
    for (const Case &c : cases) {
        config.set_key_value("extrusion_rate_smoothing_external_perimeter_only",
                             new ConfigOptionBools({c.outer_walls_only}));
        const std::string in = fast_then_slow(6000., 0.0625, 0.03125, 16., true, c.role);
        const std::string out = run(in);
        EXPECT_EQ(out != in.substr(in.find('\n') + 1), c.rewritten) << c.role << " " << c.outer_walls_only;
        EXPECT_FALSE(has(out, "_EXTRUSION_ROLE")) << c.role;
    }
}

// Hostile lengths: a ramp has a bounded number of segments, and a move that
// cannot be written is an error.
TEST_F(Equalizer, HostileLengthsAreBounded)
{
    set_segment_length(1e-6);
    const std::string long_ramp = run(fast_then_slow(6000., 0.0625, 0.03125, 1e5, true));
    EXPECT_LE(moves_of(long_ramp, "; fast", 1e5).size(), PressureEqualizer::max_ramp_segments + 1);
    const std::string far = ";_EXTRUSION_ROLE:1\nG1 F6000;_EXTRUDE_SET_SPEED\nG1 X10000000000000 Y0 E1\n"
                            "G1 X10000000000008 Y0 E.25\nG1 X10000000000016 Y0 E.25\nG1 X10000000000024 Y0 E.25\n";
    EXPECT_THROW(run(far), RuntimeError);
}

// Layers of random moves, numbers of every size and sign and the odd broken
// word included, either pass or end in a RuntimeError; nothing else escapes.
TEST_F(Equalizer, RandomInputPassesOrFailsCleanly)
{
    // clang-format off
    const std::vector<std::string> commands = {
        "G1", "G1", "G1", "G1", "G0", "G92", "G10", "G11", "T0", "T1", "T-5", "M83", ";_EXTRUSION_ROLE:1",
        ";_EXTRUSION_ROLE:2", ";_EXTRUSION_ROLE:8", "G1 F6000;_EXTRUDE_SET_SPEED", ";_EXTRUDE_END"};
    const std::vector<std::string> numbers = {
        "1", "-1", "0", "2.5", ".25", "7", "12", "1e30", "-1e30", "1e-30", "1e300", "-0.001", "1e-300"};
    const std::vector<std::string> junk = {"X", "A", "E-", "Q", "\t", "; c", "\r", "Y1e"};
    // clang-format on
    const std::string letters = "XYZEF";
    std::mt19937 random(20); // fixed seed: the same layers on every run
    auto pick = [&random](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    size_t failures = 0;
    for (int round = 0; round < 300; ++round) {
        set_slope(round % 3 == 0 ? 0.5 : 200.);
        relative_e(round % 2 == 0);
        PressureEqualizer equalizer(config);
        try {
            for (int layer = 0; layer < 3; ++layer) {
                std::string text;
                for (int l = 0; l < 40; ++l) {
                    text += commands[pick(commands.size())];
                    for (size_t w = pick(5); w > 0; --w)
                        text += std::string(" ") + letters[pick(letters.size())] + numbers[pick(numbers.size())];
                    if (pick(30) == 0)
                        text += " " + junk[pick(junk.size())];
                    text += "\n";
                }
                equalizer.equalize_layer(text);
            }
            const std::string last = equalizer.flush();
            EXPECT_TRUE(last.empty() || last.back() == '\n');
        } catch (const RuntimeError &) {
            ++failures;
        }
    }
    EXPECT_LT(failures, 250u) << "too few random layers passed to exercise the rewriting";
}
