/*
 * Checks an integer set stored as a table from word number to 64-bit mask, where value v is bit v
 * % 64 of word v / 64.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kcore/h/ktl_int_set.h"

namespace {

TEST(IntSet, MembersAreBitsOfSixtyFourBitWords)
{
    KTL_INT_SET_T<> set;
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.size(), 0);
    for (unsigned v : {5u, 63u, 64u, 130u, 5u, 0xFFFFFFFFu}) set.insert(v);
    EXPECT_EQ(set.size(), 5);
    EXPECT_EQ(set.members(), (std::vector<unsigned>{5, 63, 64, 130, 0xFFFFFFFFu}));
    EXPECT_TRUE(set.contains(130));
    EXPECT_FALSE(set.contains(131));
    EXPECT_FALSE(set.contains(1u << 20));

    const auto& words = set.words();
    // Five members share four words, 0, 1, 2 and 0x3FFFFFF, and looking up the absent 1 << 20
    // added none.
    EXPECT_EQ(words.size(), 4u);
    EXPECT_EQ(words.at(0), (1ull << 5) | (1ull << 63));
    EXPECT_EQ(words.at(1), 1ull << 0);
    EXPECT_EQ(words.at(2), 1ull << 2);
    EXPECT_EQ(words.at(0xFFFFFFFFu >> 6), 1ull << 63);
}

}  // namespace
