#include "core/utils/Semver.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <climits>

using namespace Lamvex;

TEST(Semver, ParseTable)
{
    struct Case { const char *text; bool ok; int major, minor, patch; const char *pre, *meta; };
    const Case cases[] = {
        {"1.2", true, 1, 2, 0, nullptr, nullptr},
        {"1", false, 0, 0, 0, nullptr, nullptr},
        {"1.2.3.4.5", false, 0, 0, 0, nullptr, nullptr},
        {"v1.2.3", false, 0, 0, 0, nullptr, nullptr},
        {"1.2.3 x", false, 0, 0, 0, nullptr, nullptr},
        {"01.10.01.50", true, 1, 10, 150, nullptr, nullptr},
        {"1.2.3.4", true, 1, 2, 304, nullptr, nullptr},
        {"1..2", true, 1, 0, 2, nullptr, nullptr},
        {"1.2.3-rc.1+build.5", true, 1, 2, 3, "rc.1", "build.5"},
        {"1.2.3+build-x", true, 1, 2, 3, nullptr, "build-x"},
        {"1.2.3-rc-1", true, 1, 2, 3, "rc-1", nullptr},
        {"", false, 0, 0, 0, nullptr, nullptr},
        {"1.2_3", false, 0, 0, 0, nullptr, nullptr},
        // Saturation instead of overflow, also when a fourth part is folded in.
        {"99999999999.1", true, INT_MAX, 1, 0, nullptr, nullptr},
        {"1.2.99999999999.99", true, 1, 2, INT_MAX, nullptr, nullptr},
        {"1.2.30000000.99", true, 1, 2, INT_MAX, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        const auto v = SemanticVersion::parse(c.text);
        ASSERT_EQ(bool(v), c.ok) << c.text;
        if (!v)
            continue;
        EXPECT_EQ(v->maj(), c.major) << c.text;
        EXPECT_EQ(v->min(), c.minor) << c.text;
        EXPECT_EQ(v->patch(), c.patch) << c.text;
        EXPECT_EQ(v->prerelease(), c.pre ? std::optional<std::string>(c.pre) : std::nullopt) << c.text;
        EXPECT_EQ(v->metadata(), c.meta ? std::optional<std::string>(c.meta) : std::nullopt) << c.text;
    }
    EXPECT_FALSE(SemanticVersion::parse("1.2." + std::string(51, '1')));
    EXPECT_TRUE(SemanticVersion::parse("1.2." + std::string(50, '0')));
    EXPECT_FALSE(SemanticVersion::parse(std::string(256, '1')));
    EXPECT_FALSE(SemanticVersion::parse(std::string("1.2\0.3", 5)));
}

TEST(Semver, OrderingTable)
{
    // Each row is strictly below the next.
    const char *ascending[] = {
        "1.0.0-dev", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
        "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "01.09.99.99", "01.10.01.49", "01.10.01.50",
        "2.0.0-1", "2.0.0-1.0", "2.0.0-a", "2.0.0",
    };
    const size_t n = std::size(ascending);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            const SemanticVersion a(ascending[i]), b(ascending[j]);
            EXPECT_EQ(a < b, i < j) << ascending[i] << " vs " << ascending[j];
            EXPECT_EQ(a == b, i == j) << ascending[i] << " vs " << ascending[j];
            EXPECT_EQ(a >= b, i >= j) << ascending[i] << " vs " << ascending[j];
        }
    struct Eq { const char *a, *b; };
    const Eq equal[] = {{"1.0.0-dev", "1.0.0-dev"}, {"1.0.0+a", "1.0.0+b"}, {"1.2", "1.2.0"}, {"1.2.3.4", "1.2.0.304"}};
    for (const Eq &e : equal)
        EXPECT_EQ(SemanticVersion(e.a), SemanticVersion(e.b)) << e.a << " vs " << e.b;
    // Huge numeric identifiers compare without overflow.
    EXPECT_LT(SemanticVersion("1.0.0-99999999999999999999998"), SemanticVersion("1.0.0-a"));
}

TEST(Semver, PrintCopyMoveAndErrors)
{
    EXPECT_EQ(SemanticVersion("1.10.1.50").to_string(), "1.10.1.50");
    EXPECT_EQ(SemanticVersion("2.4.1").to_string(), "2.4.0.1");
    EXPECT_EQ(SemanticVersion("2.4.1-beta+exp").to_string(), "2.4.0.1-beta+exp");
    try {
        SemanticVersion("abc");
        FAIL();
    } catch (const RuntimeError &e) {
        EXPECT_STREQ(e.what(), "Could not parse version string: abc");
    }
    SemanticVersion a("1.2.3-rc+m");
    SemanticVersion b = a;
    b.set_prerelease(std::nullopt);
    b.set_metadata(std::string("z"));
    EXPECT_EQ(a.prerelease(), std::optional<std::string>("rc"));
    EXPECT_EQ(b.to_string(), "1.2.0.3+z");
    EXPECT_LT(a, b);
    SemanticVersion c = std::move(a);
    EXPECT_EQ(c.to_string(), "1.2.0.3-rc+m");
    EXPECT_EQ(a.to_string(), "0.0.0.0");
    a = c;
    // Self-assignment (through an alias) must leave the value intact.
    const SemanticVersion &same = a;
    a = same;
    EXPECT_EQ(a, c);
    c = std::move(b);
    EXPECT_EQ(c.metadata(), std::optional<std::string>("z"));
    const SemanticVersion d(3, 1, 5, std::string("meta"), std::string("pre"));
    EXPECT_EQ(d.to_string(), "3.1.0.5-pre+meta");
}
