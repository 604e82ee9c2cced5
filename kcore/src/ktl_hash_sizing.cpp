/*
 * Finds prime sizes by trial division, either the first prime at or above a number or the first
 * one past one and a half times it.
 */
#include "kcore/h/ktl_hash_sizing.h"

namespace {

constexpr uint32_t LARGEST_32_BIT_PRIME = 4294967291u;

bool is_prime(uint64_t n)
{
    if (n < 2) {
        return false;
    }
    if (n % 2 == 0) {
        return n == 2;
    }
    for (uint64_t d = 3; d * d <= n; d += 2) {
        if (n % d == 0) {
            return false;
        }
    }
    return true;
}

uint32_t next_prime_from(uint64_t n)
{
    // Requests above the cap get the cap itself, so a result can be smaller than asked for.
    if (n >= LARGEST_32_BIT_PRIME) {
        return LARGEST_32_BIT_PRIME;
    }
    while (!is_prime(n)) {
        ++n;
    }
    return static_cast<uint32_t>(n);
}

// For 10 this searches from 10 + 5 + 1 = 16 and returns 17.
uint32_t half_again_as_large(uint32_t n) { return next_prime_from(uint64_t{n} + n / 2 + 1); }

}  // namespace

uint32_t ktl_hash_lite_get_next_prime(uint32_t n) { return next_prime_from(n); }

uint32_t ktl_hash_lite_50_percent_increase_size(uint32_t n) { return half_again_as_large(n); }

uint32_t ktl_hash_50_percent_increase_size(uint32_t n) { return half_again_as_large(n); }
