#include "core/utils/TextUtils.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

TEST(XmlEscape, ElementTextAndMarkup)
{
    EXPECT_EQ(xml_escape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
    EXPECT_EQ(xml_escape("a<b>&\"c'", true), "a<b>&amp;&quot;c&apos;");
    EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
    EXPECT_EQ(xml_escape(""), "");
    EXPECT_EQ(xml_escape("plain"), "plain");
}

TEST(XmlEscape, Attribute)
{
    EXPECT_EQ(xml_escape_attribute("a\tb\nc\rd\"e&f<g>h'i"), "a&#x9;b&#xA;c&#xD;d&quot;e&amp;f&lt;g>h'i");
}

TEST(XmlEscape, UnescapeOneLevel)
{
    struct Case { const char *in, *out; };
    const Case cases[] = {
        {"&lt;b&gt; &amp; c", "<b> & c"}, {"&amp;lt;", "&lt;"}, {"x&", "x&"}, {"&lt", "&lt"},
        {"&quot;&apos;", "&quot;&apos;"}, {"&&lt;", "&<"},    {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(xml_unescape(c.in), c.out) << c.in;
    const std::string round = "x < y && \"z\" > 'w'";
    EXPECT_EQ(xml_unescape(xml_escape(round)), "x < y && &quot;z&quot; > &apos;w&apos;");
}

TEST(Utf8, CharLength)
{
    struct Case { const char *s; size_t remaining; size_t expected; };
    const Case cases[] = {
        {"a", 1, 1},
        {"\xE2\x82\xAC", 3, 3},       // euro sign
        {"\xE2\x82", 2, 2},           // three-byte lead, two bytes left
        {"\x80\x80\x80", 3, 3},       // run of continuation bytes
        {"\x80\x80\x80z", 4, 3},
        {"\x80\x80\x80", 2, 2},
        {"\xC3\xA9", 2, 2},
        {"\xF0\x9F\x98\x80", 4, 4},
        {"\xF8xxxx", 5, 5},
        {"\xFC", 1, 1},
        {"\xFE", 1, 1},
        {"\xFF\x80", 2, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(utf8_char_length(c.s, c.remaining), c.expected) << int((unsigned char)c.s[0]);
}

TEST(Utf8, CodePageConversionSanitises)
{
    EXPECT_EQ(to_local_codepage(""), "");
    EXPECT_EQ(local_codepage_to_utf8(""), "");
    EXPECT_EQ(to_local_codepage("K\xC3\xA4se \xF0\x9F\x98\x80"), "K\xC3\xA4se \xF0\x9F\x98\x80");
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case { const char *in; std::string out; };
    const Case cases[] = {
        {"a\xFF" "b", "a" + fffd + "b"},                 // bad lead byte
        {"\xC3", fffd},                                  // missing continuation
        {"\xC0\xAF", fffd + fffd},                       // overlong two-byte form
        {"\xE0\x80\xAF", fffd},                          // overlong three-byte form
        {"\xED\xA0\x80", fffd},                          // surrogate
        {"\xF4\x90\x80\x80", fffd},                       // above U+10FFFF
        {"\xE2\x82x", fffd + "x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(local_codepage_to_utf8(c.in), c.out) << c.in;
}

TEST(PrintfToString, AnyLength)
{
    for (int n : {0, 1, 199, 200, 201, 1000}) {
        const std::string s = printf_to_string("%s", std::string(size_t(n), 'x').c_str());
        EXPECT_EQ(s, std::string(size_t(n), 'x'));
    }
    EXPECT_EQ(printf_to_string("%d-%.2f-%s", 7, 1.5, "ok"), "7-1.50-ok");
}
