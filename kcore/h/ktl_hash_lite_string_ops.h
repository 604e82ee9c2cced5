#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kcore/h/ktl_ops.h"

// Hash of a name in the chained containers: h = 0, then for each byte c taken as a signed char
// h ^= (h << 5) + (h >> 2) + c, in wrapping 32-bit arithmetic.
constexpr uint32_t ktl_string_hash(std::string_view text) noexcept
{
    uint32_t h = 0;
    for (char c : text) {
        h ^= (h << 5) + (h >> 2) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    return h;
}

// std::string keys compare equal when sizes and bytes match.
template <>
struct KTL_OPS<std::string> {
    static uint32_t hash(const std::string& key) noexcept { return ktl_string_hash(key); }
    static bool equal(const std::string& a, const std::string& b) noexcept { return a == b; }
};
