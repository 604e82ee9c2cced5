/*
 * Checks that the report functions for bad elements, enum strings and numeric models raise
 * internal errors quoting the offending value, and that 64-bit keys are hashed by their low 32
 * bits yet compared in full.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "fitter/fenro/h/fenro_header_checks.h"
#include "fitter/fenro/h/fenro_key_ops.h"
#include "kcore/h/ktl_hash_lite_sys.h"
#include "tests/support/internal_error_expect.h"

namespace {

TEST(HeaderChecks, ColdPathsReportTheirMessages)
{
    TEST_SUPPORT::expect_internal_error([] { dsym_report_invalid_element(-7); }, "Invalid element -7", "FENRO");
    TEST_SUPPORT::expect_internal_error([] { khd_enum_report_parse_error("FASTER"); },
                                        "Parse error: invalid enum string 'FASTER'.", "FENRO");
    TEST_SUPPORT::expect_internal_error([] { kdb_path_report_numeric_model("42"); },
                                        "Cannot have numeric model: \"42\"", "FENRO");
}

TEST(FenroKeyOps, SixtyFourBitKeysHashByTheirLowHalf)
{
    EXPECT_EQ(FENRO_LOW32_OPS<std::uint64_t>::hash(0x123456789ABCDEF0ull), 0x9ABCDEF0u);
    EXPECT_EQ(FENRO_LOW32_OPS<std::int64_t>::hash(-1), 0xFFFFFFFFu);
    // 5 << 32 has nothing in its low half, so it hashes to 0, as any other multiple of 2^32 does.
    EXPECT_EQ(FENRO_LOW32_OPS<std::int64_t>::hash(std::int64_t{5} << 32), 0u);

    // Keys differing only in their high half share a bucket but stay distinct entries.
    KTL_HASH_LITE<std::uint64_t, int, FENRO_LOW32_OPS<std::uint64_t>> table;
    table[7] = 1;
    table[(std::uint64_t{1} << 32) | 7] = 2;
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table[7], 1);
}

}  // namespace
