// The OBJ and MTL line parsers and the block reader.

#include "core/model/ObjParser.hpp"
#include "core/utils/Exception.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace Lamvex;
using namespace Lamvex::ObjParser;

namespace {

ObjContent parse(const std::string &text)
{
    ObjContent content;
    parse_obj_text(text, content);
    return content;
}

std::vector<int32_t> positions_of(const ObjContent &c)
{
    std::vector<int32_t> out;
    for (const ObjFaceCorner &corner : c.corners)
        out.push_back(corner.position);
    return out;
}

} // namespace

TEST(ObjParser, VertexLinesKeepFourExtraValues)
{
    struct Case
    {
        const char *line;
        bool ok;
        std::vector<float> positions;
        bool extra;
    } cases[] = {
        {"v 1 2 3", true, {1, 2, 3, 0, 0, 0, 0}, false},
        {"v 1 2 3 0.5 0.25 1", true, {1, 2, 3, 0.5f, 0.25f, 1, 1}, true},
        {"v 1 2 3 0.5", true, {1, 2, 3, 0.5f, 0, 0, 1}, true},
        {"v 1 2 3 0.1 0.2 0.3 0.4 ignored words", true, {1, 2, 3, 0.1f, 0.2f, 0.3f, 0.4f}, true},
        {"\t v\t1 2 3  ", true, {1, 2, 3, 0, 0, 0, 0}, false},
        {"v 1 2", false, {}, false},
        {"v 1,2 3", false, {}, false},
        {"v 1 2 3x", false, {}, false},
        {"vx 1 2 3", false, {}, false},
    };
    for (const Case &c : cases) {
        ObjContent content;
        EXPECT_EQ(parse_obj_line(c.line, content), c.ok) << c.line;
        EXPECT_EQ(content.positions, c.positions) << c.line;
        EXPECT_EQ(content.has_extra_values, c.extra) << c.line;
    }
}

TEST(ObjParser, TextureNormalAndParameterLines)
{
    const ObjContent c = parse("vt 0.5 0.25\nvt 0.75\nvt 0.1 0.2 0.3\nvt 1 2 word\n"
                               "vn 0 0 1\nvn 0 1\nvn 1 0 0 extra\n"
                               "vp 0.5\n");
    EXPECT_EQ(c.texture_coords, (std::vector<float>{0.5f, 0.25f, 0.75f, 0.f, 0.1f, 0.2f}));
    EXPECT_EQ(c.normals, (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(c.parameter_vertices, (std::vector<float>{0.5f, 0, 0}));
}

TEST(ObjParser, FaceCornersAreZeroBasedAndNegativeIndicesCountBack)
{
    const ObjContent c = parse("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvn 0 0 1\nvn 0 1 0\nvt 0 0\n"
                               "f -1 -2 -3\n"
                               "f 1//2 2//2 3//2\n"
                               "f 1/1 2/1/1 3/-1/-2\n");
    ASSERT_EQ(c.corners.size(), 12u);
    EXPECT_EQ(positions_of(c), (std::vector<int32_t>{3, 2, 1, -1, 0, 1, 2, -1, 0, 1, 2, -1}));
    EXPECT_TRUE(c.corners[3].is_terminator());
    EXPECT_EQ(c.corners[4].texture, -1);
    EXPECT_EQ(c.corners[4].normal, 1);
    EXPECT_EQ(c.corners[8].texture, 0);
    EXPECT_EQ(c.corners[8].normal, -1);
    EXPECT_EQ(c.corners[9].normal, 0);
    EXPECT_EQ(c.corners[10].texture, 0);
    EXPECT_EQ(c.corners[10].normal, 0);
}

// A negative index reaching before the first vertex resolved to -1 and so
// made a corner that read as the end of its face.
TEST(ObjParser, IndexBeforeFirstVertexReadAsFaceEnd_IsNeverTheTerminator)
{
    const ObjContent c = parse("v 0 0 0\nf -5 1 1\n");
    ASSERT_EQ(c.corners.size(), 4u);
    EXPECT_FALSE(c.corners[0].is_terminator());
    EXPECT_LT(c.corners[0].position, -1);
}

TEST(ObjParser, MalformedFacesKeepTheirCornersForTheNextFace)
{
    ObjContent c;
    EXPECT_FALSE(parse_obj_line("f", c));
    EXPECT_FALSE(parse_obj_line("f 1 2 x", c));
    EXPECT_EQ(positions_of(c), (std::vector<int32_t>{0, 1}));
    EXPECT_FALSE(parse_obj_line("f 1 99999999999", c));
    EXPECT_TRUE(parse_obj_line("f 3", c));
    EXPECT_EQ(positions_of(c), (std::vector<int32_t>{0, 1, 0, 2, -1}));
}

TEST(ObjParser, MaterialUsesCountTrianglesAndQuads)
{
    const ObjContent c = parse("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 2 2 0\n"
                               "f 1 2 3\n" // before any use: in no range, the first use starts after it
                               "usemtl red\n"
                               "f 1 2 3 4\n"   // +2
                               "f 1 2 3 4 5\n" // +0
                               "usemtl  blue green\n"
                               "f 1 2 3\n");
    ASSERT_EQ(c.material_uses.size(), 2u);
    const ObjMaterialUse &red = c.material_uses[0];
    const ObjMaterialUse &blue = c.material_uses[1];
    EXPECT_EQ(red.name, "red");
    EXPECT_EQ(red.first_corner, 4);
    EXPECT_EQ(red.end_corner, 15);
    EXPECT_EQ(red.first_triangle, 1);
    EXPECT_EQ(red.last_triangle, 2);
    EXPECT_EQ(blue.name, "blue green");
    EXPECT_EQ(blue.first_triangle, 3);
    EXPECT_EQ(blue.last_triangle, 3);
    EXPECT_EQ(blue.end_corner, 18);
}

TEST(ObjParser, NamesLibrariesObjectsGroupsAndSmoothing)
{
    ObjContent c;
    EXPECT_TRUE(parse_obj_line("mtllib  my lib.mtl", c));
    EXPECT_TRUE(parse_obj_line("o body", c));
    EXPECT_FALSE(parse_obj_line("o two words", c));
    EXPECT_TRUE(parse_obj_line("g  left  arm", c));
    EXPECT_TRUE(parse_obj_line("s 4", c));
    EXPECT_FALSE(parse_obj_line("s off", c));
    EXPECT_FALSE(parse_obj_line("mtl x", c));
    EXPECT_FALSE(parse_obj_line("use x", c));
    EXPECT_TRUE(parse_obj_line("# comment", c));
    EXPECT_TRUE(parse_obj_line("l 1 2", c)); // unknown statements count as parsed
    EXPECT_EQ(c.material_libraries, (std::vector<std::string>{"my lib.mtl"}));
    ASSERT_EQ(c.objects.size(), 1u);
    EXPECT_EQ(c.objects[0].name, "body");
    ASSERT_EQ(c.groups.size(), 1u);
    EXPECT_EQ(c.groups[0].name, "  left  arm");
    ASSERT_EQ(c.smoothing_groups.size(), 1u);
    EXPECT_EQ(c.smoothing_groups[0].group, 4);
}

TEST(ObjParser, LineBreaksAndLineLengths)
{
    // CR, LF and CR LF all end lines; the last line needs no break.
    EXPECT_EQ(parse("v 1 2 3\rv 4 5 6\r\nv 7 8 9").position_count(), 3u);

    const std::string comment_line = "#" + std::string(k_max_line_length - 1, 'x');
    EXPECT_EQ(parse(comment_line + "\nv 1 2 3\n").position_count(), 1u);
    EXPECT_EQ(parse("v 1 2 3\n" + comment_line).position_count(), 1u);

    ObjContent c;
    EXPECT_THROW(parse_obj_text("v 1 2 3\n" + std::string(3 * k_max_line_length, 'x'), c), RuntimeError);
    EXPECT_EQ(c.position_count(), 1u);
}

TEST(ObjParser, MtlMaterialsAndValues)
{
    ObjMtlContent m;
    parse_mtl_text("Kd 1 1 1\n" // before any material: dropped
                   "Tr 0.5\n"
                   "newmtl red\n"
                   "Ka 0.2 0.2 0.2\n"
                   "Kd 0.5 0.6\n" // two numbers: nothing set
                   "Ks 0.1 0.2 0.3\n"
                   "Ns 10\nNi 1.5\nd 0.75\nillum 2\nTr 0.25\nTf 1 1 1\n"
                   "map_Kd  red tex.png\n"
                   "newmtl blue\n"
                   "Kd 0 0 1\n",
                   m);
    ASSERT_EQ(m.size(), 2u);
    const ObjNewMtl &red = *m.at("red");
    EXPECT_FLOAT_EQ(red.Ka[1], 0.2f);
    EXPECT_FLOAT_EQ(red.Kd[0], 0.f);
    EXPECT_FLOAT_EQ(red.Ks[2], 0.3f);
    EXPECT_FLOAT_EQ(red.Ns, 10.f);
    EXPECT_FLOAT_EQ(red.Ni, 1.5f);
    EXPECT_FLOAT_EQ(red.d, 0.75f);
    EXPECT_FLOAT_EQ(red.illum, 2.f);
    EXPECT_FLOAT_EQ(red.Tr, 0.25f);
    EXPECT_FLOAT_EQ(red.Tf[0], 1.f);
    EXPECT_EQ(red.map_Kd, "red tex.png");
    EXPECT_FLOAT_EQ(m.at("blue")->Kd[2], 1.f);
    EXPECT_FLOAT_EQ(m.at("blue")->Tr, 1.f);

    // A second material of the same name starts again from the defaults.
    parse_mtl_text("newmtl red\nKd 1 0 0\n", m);
    EXPECT_FLOAT_EQ(m.at("red")->Tr, 1.f);
    EXPECT_FLOAT_EQ(m.at("red")->Ka[1], 0.f);
}

TEST(ObjParser, FilesThatCannotBeOpenedThrowFileErrors)
{
    TempDir dir;
    ObjContent c;
    EXPECT_THROW(parse_obj_file(dir.file("missing.obj"), c), FileIOError);
    EXPECT_THROW(parse_obj_file(dir.str(), c), FileIOError);
    ObjMtlContent m;
    EXPECT_THROW(parse_mtl_file(dir.file("missing.mtl"), m), FileIOError);

    {
        std::ofstream out(dir.file("a.obj"), std::ios::binary);
        out << "v 1 2 3\nv 4 5 6";
    }
    parse_obj_file(dir.file("a.obj"), c);
    EXPECT_EQ(c.position_count(), 2u);
}
