/*
 * Checks the functions that choose prime bucket counts: the search for the next prime and the two
 * growth steps, whose results are tested by trial division instead of against a fixed table.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "kcore/h/ktl_hash_sizing.h"

namespace {

// Works in 64 bits so that d * d cannot wrap for 32-bit candidates.
bool is_prime(uint64_t n)
{
    if (n < 2) {
        return false;
    }
    for (uint64_t d = 2; d * d <= n; ++d) {
        if (n % d == 0) {
            return false;
        }
    }
    return true;
}

TEST(HashSizing, NextPrimeIsTheSmallestPrimeNotBelowItsArgument)
{
    struct CASE {
        uint32_t n;
        uint32_t expected;
    };
    const CASE cases[] = {{0, 2}, {2, 2}, {60, 61}, {61, 61}, {62, 67}, {4294967291u, 4294967291u}};
    for (const CASE& c : cases) {
        EXPECT_EQ(ktl_hash_lite_get_next_prime(c.n), c.expected) << c.n;
    }
    EXPECT_EQ(ktl_hash_lite_get_next_prime(UINT32_MAX), 4294967291u) << "saturates at the largest 32-bit prime";
}

TEST(HashSizing, GrowthStepsReturnALargerPrimeAboutHalfAgainAsLarge)
{
    for (uint32_t n : {0u, 1u, 2u, 61u, 97u, 1000u, 65521u, 100000007u}) {
        for (uint32_t grown : {ktl_hash_lite_50_percent_increase_size(n), ktl_hash_50_percent_increase_size(n)}) {
            EXPECT_GT(grown, n);
            EXPECT_TRUE(is_prime(grown)) << grown;
            // The 300 leaves room to reach the next prime: for 61 the limit is 61 + 30 + 1 + 300 =
            // 392.
            EXPECT_LE(grown, n + n / 2 + 1 + 300) << "close to one and a half times " << n;
        }
    }
}

}  // namespace
