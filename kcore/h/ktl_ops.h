#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kcore/h/ktl_hash_mix.h"

// Hash and equality traits of the core containers' keys.
//
// Every traits type offers
//     static std::uint32_t hash(const K&) noexcept;
//     static bool equal(const K&, const K&) noexcept;
// The open-addressing tables start probing at (hash * 37) & (capacity - 1); the chained tables take
// hash % bucket count. Both sides of the host boundary probe the same slots, so each hash below is
// fixed. Owners of other key types specialise KTL_OPS (or pass their own traits) using the steps of
// ktl_hash_mix.h.
template <typename K, typename = void>
struct KTL_OPS;

namespace KTL::detail {

template <typename K>
struct VALUE_EQUAL {
    static bool equal(const K& a, const K& b) noexcept { return a == b; }
};

// f(x) = (x & 0xFFFF) + (x >> 16) * 0x9E3779B1, wrapping 32-bit.
constexpr std::uint32_t fold_halves(std::uint32_t x) noexcept { return (x & 0xFFFFu) + (x >> 16) * 0x9E3779B1u; }

template <typename T>
inline constexpr bool is_hashable_scalar_v = std::is_integral_v<T> || std::is_enum_v<T>;

}  // namespace KTL::detail

// int, unsigned and short hash as their value (short sign-extended to 32 bits).
template <typename K>
struct KTL_OPS<K, std::enable_if_t<std::is_same_v<K, int> || std::is_same_v<K, unsigned> || std::is_same_v<K, short>>>
    : KTL::detail::VALUE_EQUAL<K> {
    static constexpr std::uint32_t hash(K k) noexcept
    {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(k));
    }
};

// Signed 64-bit ids: f(low 32 bits) xor f(high 32 bits). Always inlined: a probe of a map in a large function,
// a search's pricing, otherwise called it through the library's PLT.
template <typename K>
struct KTL_OPS<K, std::enable_if_t<std::is_same_v<K, long long> || (std::is_same_v<K, long> && sizeof(long) == 8)>>
    : KTL::detail::VALUE_EQUAL<K> {
    [[gnu::always_inline]] static constexpr std::uint32_t hash(K k) noexcept
    {
        const auto bits = static_cast<std::uint64_t>(k);
        return KTL::detail::fold_halves(static_cast<std::uint32_t>(bits)) ^
               KTL::detail::fold_halves(static_cast<std::uint32_t>(bits >> 32));
    }
};

// Unsigned 64-bit ids: low32(k << 1) xor low32(k >> 33).
template <typename K>
struct KTL_OPS<K, std::enable_if_t<std::is_same_v<K, unsigned long long> ||
                                   (std::is_same_v<K, unsigned long> && sizeof(unsigned long) == 8)>>
    : KTL::detail::VALUE_EQUAL<K> {
    static constexpr std::uint32_t hash(K k) noexcept
    {
        const auto bits = static_cast<std::uint64_t>(k);
        return static_cast<std::uint32_t>(bits << 1) ^ static_cast<std::uint32_t>(bits >> 33);
    }
};

// Object pointers hash by address >> 3, truncated to 32 bits, and compare by address.
template <typename T>
struct KTL_OPS<T*> : KTL::detail::VALUE_EQUAL<T*> {
    static std::uint32_t hash(const T* p) noexcept
    {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p) >> 3);
    }
};

// Pairs: h(first) * 7 + h(second), field-wise equality.
template <typename A, typename B>
struct KTL_OPS<std::pair<A, B>> {
    static std::uint32_t hash(const std::pair<A, B>& k) noexcept
    {
        return KTL_OPS<A>::hash(k.first) * 7u + KTL_OPS<B>::hash(k.second);
    }
    static bool equal(const std::pair<A, B>& a, const std::pair<A, B>& b) noexcept
    {
        return KTL_OPS<A>::equal(a.first, b.first) && KTL_OPS<B>::equal(a.second, b.second);
    }
};

// Tuples of integers or enumerations: the 32-bit combine over the elements in tuple order, from seed 0.
template <typename... ELEMENTS>
struct KTL_OPS<std::tuple<ELEMENTS...>, std::enable_if_t<(KTL::detail::is_hashable_scalar_v<ELEMENTS> && ...)>>
    : KTL::detail::VALUE_EQUAL<std::tuple<ELEMENTS...>> {
    static constexpr std::uint32_t hash(const std::tuple<ELEMENTS...>& k) noexcept
    {
        return std::apply([](auto... e) { return KTL::hash_combine32_all(e...); }, k);
    }
};

// Pointers to records that begin with a (first, second) key: hashed and compared by that pair, so
// that the table's order does not depend on where the records live.
template <typename RECORD, auto FIRST, auto SECOND>
struct KTL_PAIR_RECORD_PTR_OPS {
    static std::uint32_t hash(const RECORD* r) noexcept
    {
        return KTL_OPS<std::pair<member_t<FIRST>, member_t<SECOND>>>::hash({r->*FIRST, r->*SECOND});
    }
    static bool equal(const RECORD* a, const RECORD* b) noexcept
    {
        return a->*FIRST == b->*FIRST && a->*SECOND == b->*SECOND;
    }

private:
    template <auto MEMBER>
    using member_t = std::remove_cvref_t<decltype(std::declval<const RECORD&>().*MEMBER)>;
};

// Pointers hashed by a property of the pointed-to object (a netlist id, a logical port) and compared
// by address: the iteration order then depends on netlist ids only, not on addresses.
template <typename T, std::uint32_t (*HASH_OF)(const T*)>
struct KTL_PTR_HASHED_BY_OPS : KTL::detail::VALUE_EQUAL<const T*> {
    static std::uint32_t hash(const T* p) noexcept { return HASH_OF(p); }
};
