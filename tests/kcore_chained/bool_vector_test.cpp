/*
 * Checks a bit vector through its raw 32-bit words, so that stray bits get() would not show are
 * caught as well. The rule behind the tests is that allocated bits at or above size() stay zero,
 * whether the size comes from filling, shrinking, copying or reserving. Capacity is counted in
 * words and can exceed what the size needs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kcore/h/ktl_bool_vector.h"

namespace {

// Copies every allocated word, including those beyond size().
std::vector<uint32_t> words_of(const KTL_BOOL_VECTOR& bits)
{
    return std::vector<uint32_t>(bits.words(), bits.words() + bits.capacity());
}

TEST(BoolVector, SetRangeOverTheWholeVectorLeavesBitsAboveSizeClear)
{
    KTL_BOOL_VECTOR bits;
    bits.resize(40, false);
    EXPECT_EQ(bits.capacity(), 2u) << "exactly the words asked for";
    bits.set_range(0, 39, true);
    EXPECT_EQ(words_of(bits), (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFu}));
    bits.set_range(0, 39, false);
    EXPECT_EQ(words_of(bits), (std::vector<uint32_t>{0, 0}));
}

// Both ends of a range are inclusive. For 30..97 that means the top two bits of word 0, words 1
// and 2 whole, and bits 96 and 97 as 0x3 in word 3.
TEST(BoolVector, SetRangeWithinAndAcrossWords)
{
    struct CASE {
        uint32_t first;
        uint32_t last;
        bool value;
        std::vector<uint32_t> expected;
    };
    const CASE cases[] = {
        {3, 5, true, {0x38u, 0, 0, 0}},
        {30, 97, true, {0xC0000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x3u}},
        {1, 126, false, {0x1u, 0, 0, 0x80000000u}},
        {32, 63, false, {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}},
    };
    for (const CASE& c : cases) {
        KTL_BOOL_VECTOR bits;
        // Starting from the opposite value makes both a missed bit and a bit changed outside the
        // range visible.
        bits.resize(128, !c.value);
        bits.set_range(c.first, c.last, c.value);
        EXPECT_EQ(words_of(bits), c.expected) << c.first << ".." << c.last;
    }
}

TEST(BoolVector, ShrinkingClearsTheBitsItDrops)
{
    KTL_BOOL_VECTOR bits;
    bits.resize(70, true);
    EXPECT_EQ(words_of(bits), (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 0x3Fu}));
    // Growing back with false must not bring old ones back: 33 bits fill word 0 and one bit of
    // word 1, and the rest reads zero.
    bits.resize(33, false);
    bits.resize(70, false);
    EXPECT_EQ(words_of(bits), (std::vector<uint32_t>{0xFFFFFFFFu, 0x1u, 0}));
    EXPECT_TRUE(bits.get(32));
    EXPECT_FALSE(bits.get(33));

    bits.resize(0, false);
    bits.resize(70, false);
    EXPECT_EQ(words_of(bits), (std::vector<uint32_t>{0, 0, 0}));
}

TEST(BoolVector, CopiesTakeTheSourceBits)
{
    KTL_BOOL_VECTOR source;
    source.resize(36, false);
    source.set(35, true);
    source.set(1, true);

    KTL_BOOL_VECTOR target;
    target.resize(100, true);
    // The larger target keeps its four words, so the two that the 36 bits do not need must be
    // zeroed. Bit 35 is bit 3 of word 1, hence 0x8.
    target = source;
    EXPECT_EQ(target.size(), 36u);
    EXPECT_EQ(words_of(target), (std::vector<uint32_t>{0x2u, 0x8u, 0, 0}));

    const KTL_BOOL_VECTOR copy(source);
    EXPECT_EQ(words_of(copy), (std::vector<uint32_t>{0x2u, 0x8u}));

    // Assigning an empty vector leaves no storage at all, unlike the copy above, which kept its
    // words.
    target = KTL_BOOL_VECTOR();
    EXPECT_EQ(target.size(), 0u);
    EXPECT_EQ(target.capacity(), 0u);
    EXPECT_EQ(target.words(), nullptr);
}

TEST(BoolVector, SetAllSetsExactlySizeBits)
{
    KTL_BOOL_VECTOR bits;
    // Reserves three words for 33 bits, so a set_all() that filled by capacity would show up in
    // the last word.
    bits.reserve(96);
    bits.resize(33, false);
    bits.set_all();
    EXPECT_EQ(words_of(bits), (std::vector<uint32_t>{0xFFFFFFFFu, 0x1u, 0}));
}

}  // namespace
