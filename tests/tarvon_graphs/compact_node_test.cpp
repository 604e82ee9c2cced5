/*
 * Checks how COMPACT_NODE64 packs five fields into one 64-bit value, which field it reports when
 * several are out of range, and how the index reads back.
 */
#include <gtest/gtest.h>

#include <string>

#include "fitter/tarvon/fr/tarvon_compact_node64.h"
#include "tests/support/internal_error_expect.h"

namespace {

using TARVON::COMPACT_NODE64;

std::string encode_error(std::uint64_t tdl, std::uint64_t x, std::uint64_t y, std::uint64_t z, std::uint64_t i)
{
    return TEST_SUPPORT::internal_error_text([&] { COMPACT_NODE64::encode(tdl, x, y, z, i); }, "TARVON");
}

TEST(CompactNode, FieldsPackAtTheirBits)
{
    const auto node = COMPACT_NODE64::encode(5, 1, 2, 3, 4);
    // From the low end, tdl takes 10 bits, i 16, z 9, y 12 and x 12. These 59 bits leave the sign
    // bit clear, so a node stays non-negative as a signed number.
    EXPECT_EQ(node.value(), (1ull << 47) | (2ull << 35) | (3ull << 26) | (4ull << 10) | 5ull);
    EXPECT_EQ(node.tdl(), 5u);
    EXPECT_EQ(node.x(), 1u);
    EXPECT_EQ(node.y(), 2u);
    EXPECT_EQ(node.z(), 3u);
    EXPECT_EQ(node.i(), 4u);

    const auto largest = COMPACT_NODE64::encode(1023, 4095, 4095, 511, 65535);
    EXPECT_EQ(largest.value(), 0x7FFFFFFFFFFFFFFull);
    EXPECT_GE(static_cast<long long>(largest.value()), 0);
}

TEST(CompactNode, FirstOutOfRangeFieldInCheckOrderIsReported)
{
    EXPECT_EQ(encode_error(0, 4096, 0, 0, 0), "x < X_LIMIT");
    // All five fields are too large here, and x is reported because it is checked first.
    EXPECT_EQ(encode_error(1024, 4096, 4096, 512, 65536), "x < X_LIMIT");
    EXPECT_EQ(encode_error(0, 0, 4096, 0, 0), "y < Y_LIMIT");
    EXPECT_EQ(encode_error(1024, 0, 0, 512, 0), "z < Z_LIMIT");
    EXPECT_EQ(encode_error(0, 0, 0, 0, 65536), "i < I_LIMIT");
    EXPECT_EQ(encode_error(1024, 0, 0, 0, 0), "tdl < TDL_LIMIT");
}

TEST(CompactNode, IndexReadsSignedForCallersAndCanBeReplaced)
{
    const auto node = COMPACT_NODE64::encode(9, 10, 11, 12, 0xFFFF);
    // The 16 index bits 0xFFFF read as -1 when signed, yet with_i refuses -1 itself, because its
    // range check applies to the unsigned value.
    EXPECT_EQ(node.location_index(), -1);
    EXPECT_EQ(node.i(), 65535u);

    const auto twin = node.with_i(7);
    EXPECT_EQ(twin, COMPACT_NODE64::encode(9, 10, 11, 12, 7));
    EXPECT_THROW(node.with_i(65536), HOST_INTERNAL_ERROR);
    EXPECT_THROW(node.with_i(-1), HOST_INTERNAL_ERROR);
}

}  // namespace
