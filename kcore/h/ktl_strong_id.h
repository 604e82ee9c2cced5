#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <tuple>

#include "kcore/h/ktl_ops.h"

namespace KTL {

// An integer id that belongs to one id space (SPACE is a tag type): ids of different spaces do not
// mix, and INVALID marks the absence of an id (the default value). Containers indexed by id take
// index(); arithmetic and foreign interfaces go through value.
template <typename SPACE, typename INT, INT INVALID>
struct STRONG_ID {
    using value_type = INT;
    static constexpr INT INVALID_VALUE = INVALID;

    INT value = INVALID;

    constexpr STRONG_ID() noexcept = default;
    constexpr explicit STRONG_ID(INT v) noexcept : value(v) {}

    constexpr bool is_valid() const noexcept { return value != INVALID; }
    constexpr std::size_t index() const noexcept { return static_cast<std::size_t>(value); }
    constexpr auto tie() const noexcept { return std::tie(value); }

    friend constexpr auto operator<=>(const STRONG_ID&, const STRONG_ID&) = default;
};

// Ids print as their number, like the integers they replace.
template <typename CHAR, typename TRAITS, typename SPACE, typename INT, INT INVALID>
std::basic_ostream<CHAR, TRAITS>& operator<<(std::basic_ostream<CHAR, TRAITS>& out, STRONG_ID<SPACE, INT, INVALID> id)
{
    return out << id.value;
}

}  // namespace KTL

// Ids hash as their value, so that tables keyed by an id keep the slots and order of the integer keys.
template <typename SPACE, typename INT, INT INVALID>
struct KTL_OPS<KTL::STRONG_ID<SPACE, INT, INVALID>> {
    static constexpr std::uint32_t hash(KTL::STRONG_ID<SPACE, INT, INVALID> k) noexcept
    {
        return KTL_OPS<INT>::hash(k.value);
    }
    static constexpr bool equal(KTL::STRONG_ID<SPACE, INT, INVALID> a, KTL::STRONG_ID<SPACE, INT, INVALID> b) noexcept
    {
        return a == b;
    }
};

template <typename SPACE, typename INT, INT INVALID>
struct std::hash<KTL::STRONG_ID<SPACE, INT, INVALID>> {
    std::size_t operator()(KTL::STRONG_ID<SPACE, INT, INVALID> k) const noexcept { return std::hash<INT>{}(k.value); }
};
