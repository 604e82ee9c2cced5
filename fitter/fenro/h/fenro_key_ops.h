#pragma once

#include <cstdint>
#include <type_traits>

#include "kcore/h/ktl_ops.h"

// The optimiser's chained maps hash 64-bit integer keys (packed ids, edge keys) by their low 32 bits;
// the router's tables keep their own rule.
template <typename K>
struct FENRO_LOW32_OPS : KTL::detail::VALUE_EQUAL<K>
{
    static_assert(std::is_integral_v<K> && sizeof(K) == 8, "for 64-bit integer keys");
    static constexpr std::uint32_t hash(K key) noexcept { return static_cast<std::uint32_t>(key); }
};
