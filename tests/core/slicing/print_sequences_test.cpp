// Per-range print orders between their flat option form and records.

#include <gtest/gtest.h>

#include "core/slicing/PrintSequences.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;

namespace {

RangePrintSequence record(int first, int last, std::vector<int> order) { return {{first, last}, std::move(order)}; }

} // namespace

TEST(PrintSequences, FromFlatCutsEqualChunks)
{
    // clang-format off
    struct Case { const char *name; int count; std::vector<int> flat; std::vector<RangePrintSequence> expected; };
    const Case cases[] = {
        { "default option",       0, { 0 },                            {} },
        { "count without values", 3, {},                               {} },
        { "two ranges",           2, { 2, 5, 1, 2, 3, 6, 9, 3, 1, 2 },
                                  { record(2, 5, { 1, 2, 3 }), record(6, 9, { 3, 1, 2 }) } },
        { "one value left over",  2, { 2, 5, 1, 2, 3, 6, 9, 3, 1, 2, 7 },
                                  { record(2, 5, { 1, 2, 3 }), record(6, 9, { 3, 1, 2 }) } },
        { "empty order",          1, { 4, 4 },                         { record(4, 4, {}) } },
        { "too short for ranges", 3, { 2, 5 },                         {} },
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(print_sequences_from_flat(c.count, c.flat), c.expected) << c.name;
}

TEST(PrintSequences, NegativeCountIsAConfigurationError)
{
    EXPECT_THROW(print_sequences_from_flat(-1, {2, 5, 1}), ConfigurationError);
    EXPECT_TRUE(print_sequences_from_flat(-1, {}).empty());
}

TEST(PrintSequences, ToFlatAndBack)
{
    int count = 7;
    std::vector<int> flat{9, 9, 9};
    print_sequences_to_flat({}, count, flat);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(flat.empty());

    const std::vector<RangePrintSequence> records{record(2, 5, {1, 2}), record(6, 8, {2, 1})};
    print_sequences_to_flat(records, count, flat);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flat, (std::vector<int>{2, 5, 1, 2, 6, 8, 2, 1}));
    EXPECT_EQ(print_sequences_from_flat(count, flat), records);

    // Orders of different lengths cannot come back: the chunks cut across the records.
    const std::vector<RangePrintSequence> uneven{record(2, 5, {1}), record(6, 8, {2, 1, 3})};
    print_sequences_to_flat(uneven, count, flat);
    EXPECT_NE(print_sequences_from_flat(count, flat), uneven);
}
