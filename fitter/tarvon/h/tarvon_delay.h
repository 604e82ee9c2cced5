#pragma once

#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>

namespace TARVON {

// One delay in picoseconds; INT64_MAX stands for undefined.
class DELAY_PICOS {
public:
    static constexpr std::int64_t UNDEF_VALUE = std::numeric_limits<std::int64_t>::max();

    constexpr DELAY_PICOS() = default;
    constexpr explicit DELAY_PICOS(std::int64_t ps) : m_value(ps) {}

    constexpr bool is_defined() const { return m_value != UNDEF_VALUE; }
    constexpr std::int64_t value() const { return m_value; }

    friend constexpr bool operator==(DELAY_PICOS, DELAY_PICOS) = default;

private:
    std::int64_t m_value = UNDEF_VALUE;
};

// "undef" or the signed decimal number.
std::ostream& operator<<(std::ostream& os, DELAY_PICOS d);
std::string to_string(DELAY_PICOS d);

struct COMPACT_MINMAX_DELAY;

// Four-corner delay of a node, an edge or a path, in picoseconds. Each field is undefined on its own
// (INT64_MAX); a default-constructed value has all four undefined.
struct MINMAX_DELAY {
    static constexpr std::int64_t UNDEF_VALUE = DELAY_PICOS::UNDEF_VALUE;

    std::int64_t min_rise = UNDEF_VALUE;
    std::int64_t min_fall = UNDEF_VALUE;
    std::int64_t max_rise = UNDEF_VALUE;
    std::int64_t max_fall = UNDEF_VALUE;

    constexpr MINMAX_DELAY() = default;
    constexpr explicit MINMAX_DELAY(std::int64_t all) : min_rise(all), min_fall(all), max_rise(all), max_fall(all) {}
    constexpr MINMAX_DELAY(std::int64_t min_r, std::int64_t min_f, std::int64_t max_r, std::int64_t max_f)
        : min_rise(min_r), min_fall(min_f), max_rise(max_r), max_fall(max_f)
    {
    }
    static constexpr MINMAX_DELAY zero() { return MINMAX_DELAY(0); }

    // Always inlined with the sums below, which test both operands.
    [[gnu::always_inline]] constexpr bool is_defined() const
    {
        return min_rise != UNDEF_VALUE && min_fall != UNDEF_VALUE && max_rise != UNDEF_VALUE && max_fall != UNDEF_VALUE;
    }
    [[gnu::always_inline]] constexpr bool any_undefined() const { return !is_defined(); }

    // The two numbers the routers price a path with.
    constexpr std::int64_t min_delay() const { return std::min(min_rise, min_fall); }
    constexpr std::int64_t max_delay() const { return std::max(max_rise, max_fall); }

    // Field-wise, without saturation. An undefined field on the left keeps the left operand as it is;
    // otherwise an undefined field on the right makes every field undefined. Always inlined, like `combine`: in a
    // large function the compiler kept them as calls, one per sum of a priced child's delays.
    [[gnu::always_inline]] constexpr MINMAX_DELAY& operator+=(const MINMAX_DELAY& b) { return combine(b, +1); }
    [[gnu::always_inline]] constexpr MINMAX_DELAY& operator-=(const MINMAX_DELAY& b) { return combine(b, -1); }
    [[gnu::always_inline]] friend constexpr MINMAX_DELAY operator+(MINMAX_DELAY a, const MINMAX_DELAY& b)
    {
        return a += b;
    }
    [[gnu::always_inline]] friend constexpr MINMAX_DELAY operator-(MINMAX_DELAY a, const MINMAX_DELAY& b)
    {
        return a -= b;
    }

    // Every negative field becomes 0; the others, undefined ones included, stay.
    constexpr void clamp_negative()
    {
        for (std::int64_t* f : {&min_rise, &min_fall, &max_rise, &max_fall}) *f = std::max<std::int64_t>(*f, 0);
    }

    // Always inlined: a fan-in cone's exploration compacts several delays per step, and the compiler kept the
    // conversion as a call.
    [[gnu::always_inline]] explicit operator COMPACT_MINMAX_DELAY() const;

    auto tie() const { return std::tie(min_rise, min_fall, max_rise, max_fall); }
    auto tie() { return std::tie(min_rise, min_fall, max_rise, max_fall); }
    friend constexpr bool operator==(const MINMAX_DELAY&, const MINMAX_DELAY&) = default;

private:
    // Always inlined: pricing sums delays for every child, and an out-of-line sum returns its fields through
    // memory.
    [[gnu::always_inline]] constexpr MINMAX_DELAY& combine(const MINMAX_DELAY& b, int sign)
    {
        if (any_undefined()) return *this;
        if (b.any_undefined()) return *this = MINMAX_DELAY();
        // Two's-complement wrap instead of signed overflow: the fields are plain integers here.
        auto step = [sign](std::int64_t x, std::int64_t y) {
            const auto ux = static_cast<std::uint64_t>(x), uy = static_cast<std::uint64_t>(y);
            return static_cast<std::int64_t>(sign > 0 ? ux + uy : ux - uy);
        };
        min_rise = step(min_rise, b.min_rise);
        min_fall = step(min_fall, b.min_fall);
        max_rise = step(max_rise, b.max_rise);
        max_fall = step(max_fall, b.max_fall);
        return *this;
    }
};

// first + rest... summed left to right as operator+ sums them, with one range test of every field instead of the
// definedness tests of each sum: when every field lies within 2^40 of zero no operand is undefined and no partial
// sum can reach the undefined value, so the fields add as plain numbers. Always inlined, like the sums.
template <class... REST>
[[gnu::always_inline]] constexpr MINMAX_DELAY sum_in_order(const MINMAX_DELAY& first, const REST&... rest)
{
    static_assert(sizeof...(REST) < 1024 && (std::is_same_v<REST, MINMAX_DELAY> && ...));
    constexpr std::uint64_t BOUND = std::uint64_t{1} << 40;
    // Nonzero when a field lies outside [-BOUND, BOUND).
    const auto beyond_bound = [](const MINMAX_DELAY& d) {
        const auto shifted = [](std::int64_t f) { return static_cast<std::uint64_t>(f) + BOUND; };
        return (shifted(d.min_rise) | shifted(d.min_fall) | shifted(d.max_rise) | shifted(d.max_fall)) >> 41;
    };
    MINMAX_DELAY sum = first;
    if ((beyond_bound(first) | ... | beyond_bound(rest)) == 0) {
        ((sum.min_rise += rest.min_rise, sum.min_fall += rest.min_fall, sum.max_rise += rest.max_rise,
          sum.max_fall += rest.max_fall),
         ...);
        return sum;
    }
    ((sum += rest), ...);
    return sum;
}

// "[" the four fields joined by "," "]", undefined fields as "undef".
std::ostream& operator<<(std::ostream& os, const MINMAX_DELAY& m);

// Seconds of the host's timing data as picoseconds: widened to double, times 1e12, truncated toward zero.
constexpr std::int64_t seconds_to_picos(float seconds)
{
    return static_cast<std::int64_t>(static_cast<double>(seconds) * 1e12);
}

// Lossy 16-bit copy of a MINMAX_DELAY for large per-node tables. Fields are clamped to the 16-bit range,
// so an undefined field becomes 32767; there is no undefined value of its own.
struct COMPACT_MINMAX_DELAY {
    static constexpr std::int16_t SATURATED = std::numeric_limits<std::int16_t>::max();

    std::int16_t min_rise = 0;
    std::int16_t min_fall = 0;
    std::int16_t max_rise = 0;
    std::int16_t max_fall = 0;

    constexpr COMPACT_MINMAX_DELAY() = default;
    constexpr COMPACT_MINMAX_DELAY(std::int16_t min_r, std::int16_t min_f, std::int16_t max_r, std::int16_t max_f)
        : min_rise(min_r), min_fall(min_f), max_rise(max_r), max_fall(max_f)
    {
    }
    static constexpr COMPACT_MINMAX_DELAY all_saturated()
    {
        return COMPACT_MINMAX_DELAY(SATURATED, SATURATED, SATURATED, SATURATED);
    }

    // Sign-extends every field; a saturated field reads back as 32767, not as undefined.
    constexpr MINMAX_DELAY to_minmax() const { return MINMAX_DELAY(min_rise, min_fall, max_rise, max_fall); }

    friend constexpr bool operator==(const COMPACT_MINMAX_DELAY&, const COMPACT_MINMAX_DELAY&) = default;
};

static_assert(sizeof(COMPACT_MINMAX_DELAY) == 8, "four 16-bit fields in one word");

inline MINMAX_DELAY::operator COMPACT_MINMAX_DELAY() const
{
    auto clamp16 = [](std::int64_t v) {
        return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int16_t>::min(),
                                                                  std::numeric_limits<std::int16_t>::max()));
    };
    return COMPACT_MINMAX_DELAY(clamp16(min_rise), clamp16(min_fall), clamp16(max_rise), clamp16(max_fall));
}

}  // namespace TARVON
