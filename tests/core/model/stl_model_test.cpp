// STL files in and out of the model.

#include "model_test_utils.hpp"

#include "core/utils/Exception.hpp"
#include "core/model/Translate.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>

using namespace Lamvex;
using namespace model_test;

namespace {
std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

// Names were cut at the last backslash only, so a Linux path named the
// object after its whole path.
TEST(StlModel, NamesFromPathsTookOnlyBackslashes_EitherSeparatorCounts)
{
    struct Case
    {
        const char *path, *name;
    } cases[] = {
        {"C:\\models\\part.stl", "part.stl"}, {"models/part.stl", "part.stl"}, {"/a\\b/c.stl", "c.stl"}, {"dir\\", ""},
        {"plain.stl", "plain.stl"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(file_name_of_path(c.path), c.name) << c.path;
}

TEST(StlModel, LoadAndStoreRoundTrip)
{
    TempDir dir;
    const std::string src = dir.file("cube.stl");
    ASSERT_TRUE(store_stl(box_mesh(10, 20, 30), src, true));

    Model m;
    ASSERT_TRUE(load_stl(src, m));
    ASSERT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(m.objects[0]->name, "cube.stl");
    EXPECT_EQ(m.objects[0]->input_file, src);
    ASSERT_TRUE(load_stl(src, m, "named"));
    EXPECT_EQ(m.objects[1]->name, "named");

    // An object of two instances writes both placed copies.
    ModelObject *o = m.objects[0];
    o->add_instance();
    o->add_instance()->set_offset(Vector3d(100, 0, 0));
    const std::string out = dir.file("two.stl");
    ASSERT_TRUE(store_stl(*o, out, true));
    Model back;
    ASSERT_TRUE(load_stl(out, back));
    EXPECT_EQ(back.objects[0]->volumes[0]->mesh().facets_count(), 24u);
    EXPECT_NEAR(back.objects[0]->volumes[0]->mesh().bounding_box().size().x(), 110., 1e-4);

    // ASCII with an empty solid name.
    const std::string text = dir.file("model.stl");
    ASSERT_TRUE(store_stl(m, text, false));
    const std::string content = read_all(text);
    const std::string first_line = content.substr(0, content.find('\n'));
    EXPECT_EQ(first_line.find_first_not_of(' ', 5), std::string::npos) << first_line;
    EXPECT_EQ(first_line.rfind("solid", 0), 0u) << first_line;
}

TEST(StlModel, FailuresAddNothing)
{
    TempDir dir;
    Model m;
    EXPECT_FALSE(load_stl(dir.file("missing.stl"), m));
    const std::string empty = dir.file("empty.stl");
    std::ofstream(empty) << "solid x\nendsolid x\n";
    EXPECT_FALSE(load_stl(empty, m));
    EXPECT_TRUE(m.objects.empty());
    add_box_object(m, 1, 1, 1);
    EXPECT_FALSE(store_stl(m, dir.file("no/such/folder/out.stl"), true));
    EXPECT_FALSE(store_stl(*m.objects[0], dir.file("no/such/folder/out.stl"), false));
}

TEST(StlModel, ReadFromFileByExtension)
{
    TempDir dir;
    const std::string upper = dir.file("CUBE.STL");
    ASSERT_TRUE(store_stl(box_mesh(1, 1, 1), upper, true));
    Model m = Model::read_from_file(upper);
    ASSERT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(m.objects[0]->instances.size(), 1u);
    EXPECT_EQ(m.objects[0]->input_file, upper);
    Model bare = Model::read_from_file(upper, 0);
    EXPECT_TRUE(bare.objects[0]->instances.empty());

    EXPECT_THROW(Model::read_from_file(dir.file("x.xyz")), RuntimeError);
    EXPECT_THROW(Model::read_from_file(dir.file("missing.stl")), RuntimeError);
    const std::string empty = dir.file("empty.stl");
    std::ofstream(empty) << "solid x\nendsolid x\n";
    EXPECT_THROW(Model::read_from_file(empty), RuntimeError);
}

namespace {
std::string shout(const char *text)
{
    std::string out(text);
    for (char &c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}
} // namespace

TEST(StlModel, ErrorTextsPassThroughTheTranslationHook)
{
    EXPECT_EQ(translate_text("Loading of a model file failed."), "Loading of a model file failed.");
    EXPECT_EQ(translate_text(""), "");
    set_translate_callback(&shout);
    EXPECT_EQ(translate_text("abc"), "ABC");
    try {
        Model::read_from_file("/nonexistent/x.xyz");
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError &ex) {
        // The text is translated, the path is not.
        EXPECT_NE(std::string(ex.what()).find("LOADING MODEL FILE FAILED"), std::string::npos) << ex.what();
        EXPECT_NE(std::string(ex.what()).find("/nonexistent/x.xyz"), std::string::npos) << ex.what();
    }
    set_translate_callback(nullptr);
    EXPECT_EQ(translate_text("abc"), "abc");
}
