#pragma once

#include <compare>
#include <tuple>

namespace KTL {

// An integer id that belongs to one id space (SPACE is a tag type): ids of different spaces do not
// mix, and INVALID marks the absence of an id (the default value).
template <typename SPACE, typename INT, INT INVALID>
struct STRONG_ID {
    using value_type = INT;
    static constexpr INT INVALID_VALUE = INVALID;

    INT value = INVALID;

    constexpr STRONG_ID() noexcept = default;
    constexpr explicit STRONG_ID(INT v) noexcept : value(v) {}

    constexpr bool is_valid() const noexcept { return value != INVALID; }
    constexpr auto tie() const noexcept { return std::tie(value); }

    friend constexpr auto operator<=>(const STRONG_ID&, const STRONG_ID&) = default;
};

}  // namespace KTL
