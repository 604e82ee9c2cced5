#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "kcore/h/ktl_hash_mix.h"
#include "kcore/h/ktl_tie_hash_as_member.h"

// Hash functor of the flat maps and sets whose contents are written to files: the order of their
// elements depends on it, so it is a fixed formula over the value's fields. Integers hash as their value
// widened to 64 bits (signed ones sign-extended); a record (a type with tie(), a pair) folds its members in
// order with hash_combine64 from seed 0; a string folds its characters (as signed bytes) the same way; a
// variant hashes as its active alternative; a record that opted in with TIE_HASH_AS_MEMBER hashes as its one member.
// The flat containers post-mix the result themselves.
namespace KTL {

namespace detail {

template <typename T>
concept TIED_RECORD = requires(const T& value) { value.tie(); };

template <typename T>
inline constexpr bool is_std_pair_v = false;
template <typename A, typename B>
inline constexpr bool is_std_pair_v<std::pair<A, B>> = true;

template <typename T>
inline constexpr bool is_std_variant_v = false;
template <typename... ALTERNATIVES>
inline constexpr bool is_std_variant_v<std::variant<ALTERNATIVES...>> = true;

template <typename T>
std::uint64_t tie_hash_of(const T& value) noexcept;

template <typename TUPLE>
std::uint64_t tie_hash_fold(const TUPLE& members) noexcept
{
    std::uint64_t seed = 0;
    std::apply([&seed](const auto&... member) { ((seed = hash_combine64(seed, tie_hash_of(member))), ...); }, members);
    return seed;
}

template <typename T>
std::uint64_t tie_hash_of(const T& value) noexcept
{
    if constexpr (std::is_enum_v<T>) {
        return tie_hash_of(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_signed_v<T>)
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
        else
            return static_cast<std::uint64_t>(value);
    } else if constexpr (TIE_HASH_AS_MEMBER<T>) {
        return tie_hash_of(std::get<0>(value.tie()));
    } else if constexpr (TIED_RECORD<T>) {
        return tie_hash_fold(value.tie());
    } else if constexpr (is_std_pair_v<T>) {
        return tie_hash_fold(std::tie(value.first, value.second));
    } else if constexpr (std::is_same_v<T, std::string>) {
        std::uint64_t seed = 0;
        for (const char c : value) seed = hash_combine64(seed, tie_hash_of(static_cast<std::int8_t>(c)));
        return seed;
    } else {
        static_assert(is_std_variant_v<T>, "no tie hash for this type");
        return std::visit([](const auto& alternative) { return tie_hash_of(alternative); }, value);
    }
}

}  // namespace detail

struct TIE_HASH {
    template <typename T>
    std::uint64_t operator()(const T& value) const noexcept
    {
        return detail::tie_hash_of(value);
    }
};

}  // namespace KTL
