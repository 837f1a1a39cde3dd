#include "core/gcode/GCodeProcessor.hpp"
#include "core/gcode/GCodeReader.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Lamvex;
using GLine = GCodeReader::GCodeLine;

namespace {

std::vector<GLine> parse(const std::string &text, GCodeReader &reader)
{
    std::vector<GLine> lines;
    reader.parse_text(text, [&](GCodeReader &, const GLine &l) { lines.push_back(l); });
    return lines;
}

std::vector<GLine> parse_file(const std::string &content, std::vector<uint64_t> &ends)
{
    TempDir dir;
    const std::string path = dir.file("a.gcode");
    write_file_atomically(path, content);
    GCodeReader reader;
    std::vector<GLine> lines;
    EXPECT_TRUE(reader.parse_file(
        path, [&](GCodeReader &, const GLine &l) { lines.push_back(l); }, ends));
    return lines;
}

} // namespace

TEST(GCodeReader, SplitsWordsOfAMoveLine)
{
    GCodeReader reader;
    const auto lines = parse("G1 X10 Y5.5 E.2 F3000 ; move", reader);
    ASSERT_EQ(lines.size(), 1u);
    const GLine &l = lines[0];
    EXPECT_EQ(l.command(), "G1");
    EXPECT_FLOAT_EQ(l.axis_value(GCodeReader::X), 10.f);
    EXPECT_FLOAT_EQ(l.axis_value(GCodeReader::Y), 5.5f);
    EXPECT_FLOAT_EQ(l.axis_value(GCodeReader::E), 0.2f);
    EXPECT_FLOAT_EQ(l.axis_value(GCodeReader::F), 3000.f);
    EXPECT_EQ(l.present(),
              (1u << GCodeReader::X) | (1u << GCodeReader::Y) | (1u << GCodeReader::E) | (1u << GCodeReader::F));
    EXPECT_EQ(l.text(), "G1 X10 Y5.5 E.2 F3000 ; move");
}

// Each row: a line, which axis bits and whether the other-letter bit are set.
TEST(GCodeReader, WordTable)
{
    struct Case
    {
        const char *line;
        uint32_t present;
    };
    const Case cases[] = {
        {"G1 x10", 0},
        {"G1 S100", GCodeReader::other_letter_bit},
        {"G1 X", 0},
        {"M104 S 200", 0},
        {"G1 X7*34", 0},
        {"G1 Xnan Y1", 1u << GCodeReader::Y},
        {"G1 Xinf Yinfinity Z-inf", 0},
        {"G1 Snan", 0},
        {"G1 X1e400", 0},
        {"G1 X1e30", 1u << GCodeReader::X},
    };
    for (const Case &c : cases) {
        GCodeReader reader;
        const auto lines = parse(c.line, reader);
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_EQ(lines[0].present(), c.present) << c.line;
    }
}

TEST(GCodeReader, LetterValueRules)
{
    GCodeReader reader;
    auto lines = parse("G1 X\nM104 S 200\nM104 S\nM104 Snan T1\nM104 S1x S7", reader);
    float v = -1.f;
    EXPECT_TRUE(lines[0].letter_value('X', v));
    EXPECT_EQ(v, 0.f);
    EXPECT_TRUE(lines[1].letter_value('S', v));
    EXPECT_EQ(v, 200.f);
    EXPECT_TRUE(lines[2].letter_value('S', v));
    EXPECT_EQ(v, 0.f);
    // NaN is no number: the word is skipped like any malformed word.
    EXPECT_FALSE(lines[3].letter_value('S', v));
    EXPECT_TRUE(lines[4].letter_value('S', v));
    EXPECT_EQ(v, 7.f);
    EXPECT_TRUE(lines[3].has_letter('T'));
    EXPECT_FALSE(lines[3].has_letter('X'));
}

TEST(GCodeReader, PositionFollowsModes)
{
    GCodeReader reader;
    parse("G91\nG1 X10\nG1 X10", reader);
    EXPECT_FLOAT_EQ(reader.position(GCodeReader::X), 20.f);
    parse("G92 X0", reader);
    EXPECT_FLOAT_EQ(reader.position(GCodeReader::X), 0.f);
    parse("G90\nG01 X5", reader);
    EXPECT_FLOAT_EQ(reader.position(GCodeReader::X), 0.f);
}

TEST(GCodeReader, RelativeEDistancesZeroTheEPosition)
{
    GCodeReader reader;
    GCodeConfig config;
    config.use_relative_e_distances.value = true;
    reader.configure(config);
    parse("G1 E1.5", reader);
    EXPECT_FLOAT_EQ(reader.position(GCodeReader::E), 1.5f);
    parse("M221 E5", reader);
    EXPECT_FLOAT_EQ(reader.position(GCodeReader::E), 0.f);
}

TEST(GCodeReader, SetAxisValueRewritesTheLine)
{
    GCodeReader reader;
    auto lines = parse("G1 X1 F300", reader);
    GLine l = lines[0];
    l.set_axis_value(GCodeReader::X, 2.5f, 3);
    EXPECT_EQ(l.text(), "G1 X2.500 F300");
    l.set_axis_value(GCodeReader::E, -1.f, 2);
    EXPECT_EQ(l.text(), "G1 E-1.00 X2.500 F300");
    GLine empty;
    empty.set_axis_value(GCodeReader::E, 1.f, 1);
    EXPECT_EQ(empty.text(), " E1.0");
    EXPECT_THROW(empty.set_axis_value(GCodeReader::P, 1.f, 1), InvalidArgument);
}

TEST(GCodeReader, FileLineNumbersAndTerminators)
{
    std::vector<uint64_t> ends;
    auto lines = parse_file("  N120 G1 X7*34\r\nG1 X1\nG1 Y2", ends);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].command(), "G1");
    EXPECT_FALSE(lines[0].has_axis(GCodeReader::X));
    EXPECT_EQ(ends, (std::vector<uint64_t>{17, 23}));

    ends.clear();
    lines = parse_file("G1 X1\rG1 X2\r", ends);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_TRUE(ends.empty());
}

TEST(GCodeReader, CrLfSplitAcrossBlocksIsOneTerminator)
{
    std::string content(GCodeReader::read_block_bytes - 1, ';');
    content += "\r\nG1 X3\n";
    std::vector<uint64_t> ends;
    const auto lines = parse_file(content, ends);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].command(), "G1");
    EXPECT_EQ(ends, (std::vector<uint64_t>{GCodeReader::read_block_bytes + 1, GCodeReader::read_block_bytes + 7}));
}

TEST(GCodeReader, StopEndsTheLoopAfterOneLine)
{
    TempDir dir;
    const std::string path = dir.file("a.gcode");
    write_file_atomically(path, "G1 X1\nG1 X2\nG1 X3\n");
    GCodeReader reader;
    int calls = 0;
    std::vector<uint64_t> ends;
    EXPECT_TRUE(reader.parse_file(
        path, [&](GCodeReader &r, const GLine &) { ++calls, r.stop(); }, ends));
    EXPECT_EQ(calls, 1);
}

TEST(GCodeReader, MissingFileIsFalse)
{
    GCodeReader reader;
    std::vector<uint64_t> ends;
    bool called = false;
    EXPECT_FALSE(reader.parse_file(
        "/nonexistent/x.gcode", [&](GCodeReader &, const GLine &) { called = true; }, ends));
    EXPECT_FALSE(called);
}

// A file without line ends used to grow the carry buffer without bound.
TEST(GCodeReader, FileWithoutNewlinesStopsAtTheLineCap)
{
    TempDir dir;
    const std::string path = dir.file("flat.gcode");
    write_file_atomically(path, std::string(GCodeReader::max_line_bytes + GCodeReader::read_block_bytes, 'X'));
    GCodeReader reader;
    std::vector<uint64_t> ends;
    int calls = 0;
    EXPECT_FALSE(reader.parse_file(
        path, [&](GCodeReader &, const GLine &) { ++calls; }, ends));
    EXPECT_TRUE(reader.line_too_long());
    EXPECT_FALSE(reader.read_raw_lines(path, [&](GCodeReader &, const char *, const char *) { ++calls; }));
    EXPECT_EQ(calls, 0);
    GCodeProcessor processor;
    EXPECT_THROW(processor.read_gcode_file(path), RuntimeError);
}

// A FIFO given as the G-code file used to block the reader in fopen forever.
TEST(GCodeReader, FifoIsRefusedInsteadOfBlocking)
{
    TempDir dir;
    const std::string path = dir.file("pipe.gcode");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    GCodeReader reader;
    EXPECT_FALSE(reader.read_raw_lines(path, [](GCodeReader &, const char *, const char *) {}));
}
