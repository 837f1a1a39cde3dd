#include "core/config/Config.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

TEST(EscapeString, EscapesFourCharactersAndRoundTrips)
{
    const std::string raw = "a\nb\rc\"d\\e\tf";
    EXPECT_EQ(escape_string(raw), "a\\nb\\rc\\\"d\\\\e\tf");
    std::string back;
    ASSERT_TRUE(unescape_string(escape_string(raw), back));
    EXPECT_EQ(back, raw);
}

TEST(EscapeString, UnescapeRules)
{
    std::string out = "unchanged";
    EXPECT_FALSE(unescape_string("abc\\", out));
    EXPECT_EQ(out, "unchanged");
    ASSERT_TRUE(unescape_string("a\\tb", out));
    EXPECT_EQ(out, "atb");
}

TEST(EscapeStringList, Writing)
{
    EXPECT_EQ(escape_string_list({"a", "b c", "", "d"}), "a;\"b c\";;d");
    EXPECT_EQ(escape_string_list({""}), "\"\"");
    EXPECT_EQ(escape_string_list({}), "");
    // An item holding ";" is quoted so that it reads back as one item.
    EXPECT_EQ(escape_string_list({"a;b", "c"}), "\"a;b\";c");
}

TEST(EscapeStringList, ReadingTable)
{
    struct Case { const char *text; bool ok; std::vector<std::string> items; };
    const Case cases[] = {
        {"a;b", true, {"a", "b"}},
        {"a;", true, {"a", ""}},
        {"a; ", true, {"a"}},
        {";", true, {"", ""}},
        {"  ", true, {}},
        {"", true, {}},
        {"x;\"abc", false, {"x"}},
        {"\"a\"x", false, {"a"}},
        {"\"a;b\";c", true, {"a;b", "c"}},
        {"a b", true, {"a b"}},
        {"\"q\\\"\\n\\\\\"", true, {"q\"\n\\"}},
        {"\"abc\\", false, {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> out;
        EXPECT_EQ(unescape_string_list(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.items) << c.text;
    }
}

TEST(EscapeStringList, TrickyItemsRoundTrip)
{
    const std::vector<std::vector<std::string>> lists = {
        {"a;b"}, {";"}, {"", ""}, {"", "x", ""}, {"\"", "\\", "\\n"}, {"Größe ✓", "日本"}, {" lead", "trail "}, {"\r\n"},
        {"a;b;c", "d\"e;f"},
    };
    for (const auto &l : lists) {
        std::vector<std::string> back;
        ASSERT_TRUE(unescape_string_list(escape_string_list(l), back)) << escape_string_list(l);
        EXPECT_EQ(back, l) << escape_string_list(l);
    }
}

TEST(TextClassifiers, TrueLikeAndEnumLike)
{
    EXPECT_TRUE(is_true_like_text(" Enabled "));
    EXPECT_TRUE(is_true_like_text("ON"));
    EXPECT_FALSE(is_true_like_text("true"));
    EXPECT_TRUE(is_enum_like_text("off"));
    EXPECT_TRUE(is_enum_like_text(" tree_hybrid-2 "));
    EXPECT_FALSE(is_enum_like_text("bad value!"));
    EXPECT_FALSE(is_enum_like_text("1abc"));
    EXPECT_FALSE(is_enum_like_text(std::string(65, 'a')));
}
