#pragma once

#include <cstdint>

// Bucket counts of the chained hash containers. Every count is a prime so that keys whose hashes share
// small factors still spread over the buckets without a multiplication step.

// The smallest prime not below n (61 for 60); the largest 32-bit prime when none fits in 32 bits.
uint32_t ktl_hash_lite_get_next_prime(uint32_t n);

// Bucket count of a KTL_HASH_LITE grown from n buckets: a prime about half as large again, always above n
// (unless n is already the largest 32-bit prime).
uint32_t ktl_hash_lite_50_percent_increase_size(uint32_t n);

// The same growth step for KTL_STRING_MAP.
uint32_t ktl_hash_50_percent_increase_size(uint32_t n);
