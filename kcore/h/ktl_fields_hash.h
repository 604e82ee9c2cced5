#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "kcore/h/ktl_hash_mix.h"

// Hash functor for standard unordered maps with composite (pair or tuple) keys: from seed 0, each
// field in declaration order is folded in with hash_combine64(seed, fnv1a64(field bytes)). Only
// bucket placement depends on it.
template <typename KEY>
struct KTL_FIELDS_HASH {
    std::size_t operator()(const KEY& key) const noexcept
    {
        return std::apply(
            [](const auto&... fields) {
                std::uint64_t seed = 0;
                ((seed = KTL::hash_combine64(seed, KTL::fnv1a64(&fields, sizeof(fields)))), ...);
                return static_cast<std::size_t>(seed);
            },
            key);
    }
};

template <typename KEY = std::pair<int, int>>
using INT_PAIR_HASH = KTL_FIELDS_HASH<KEY>;

template <typename KEY = std::pair<const void*, int>>
using PTR_INT_PAIR_HASH = KTL_FIELDS_HASH<KEY>;

template <typename KEY = std::pair<short, int>>
using SHORT_INT_PAIR_HASH = KTL_FIELDS_HASH<KEY>;
