#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>

#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

// A weight below 1 that pricing scales costs by, checked once where it is made: a cost below 2^63 scaled by it
// stays below 2^63, so that its product needs no check of the factor and none of its range.
class COST_WEIGHT {
public:
    explicit COST_WEIGHT(double weight) : m_value(weight) { TARVON_ASSERT(weight >= 0 && weight < 1); }
    double value() const { return m_value; }

private:
    double m_value;
};

// Routing cost: an unsigned 64-bit number with two reserved values. All ones is undefined, all ones
// minus one is infinite ("+inf"); every smaller value is finite. Sums saturate to infinity, differences
// clamp at 0 and undefined operands propagate, so pricing code never has to guard against overflow.
class COST {
public:
    using value_type = std::uint64_t;
    static constexpr value_type UNDEF_VALUE = ~value_type{0};
    static constexpr value_type INF_VALUE = ~value_type{0} - 1;

    static const COST UNDEF;
    static const COST INF;

    constexpr COST() = default;

    // The number itself, for finite costs and the reserved values alike.
    template <std::integral T>
    constexpr explicit COST(T raw) : m_value(static_cast<value_type>(raw))
    {
    }

    // Rounds half up; 2^64 or more is infinite; values in [-1e-12, 0) give 0.
    template <std::floating_point T>
    [[gnu::always_inline]] explicit COST(T f) : m_value(from_double(static_cast<double>(f)))
    {
    }

    constexpr bool is_def() const { return m_value != UNDEF_VALUE; }
    constexpr bool is_inf() const { return m_value == INF_VALUE; }

    value_type value() const
    {
        TARVON_ASSERT(is_def());
        return m_value;
    }

    // The stored number without the definedness check (printing, storage).
    constexpr value_type raw() const { return m_value; }

    // Operands below 2^63 are the common case: neither is reserved and their sum, at most INF_VALUE, is what
    // saturation gives too, so one sign test of the two rules out every other case. Always inlined, as the
    // differences and products below: in the large pricing functions the compiler kept them calls.
    [[gnu::always_inline]] constexpr COST& operator+=(COST b)
    {
        if (((m_value | b.m_value) & SIGNED_LIMIT) == 0) [[likely]]
            m_value += b.m_value;
        else
            m_value = large_sum(m_value, b.m_value);
        return *this;
    }

    [[gnu::always_inline]] constexpr COST& operator-=(COST b)
    {
        if (((m_value | b.m_value) & SIGNED_LIMIT) == 0) [[likely]]
            m_value = m_value >= b.m_value ? m_value - b.m_value : 0;
        else
            m_value = large_difference(m_value, b.m_value);
        return *this;
    }

    // Pricing scales costs for every child it prices. Below 2^63 both conversions are the signed ones, which
    // round and truncate as the unsigned ones do but take no branches.
    [[gnu::always_inline]] COST& operator*=(double f)
    {
        TARVON_ASSERT(f>=0);
        if (m_value < SIGNED_LIMIT) [[likely]] {
            const double p = static_cast<double>(static_cast<std::int64_t>(m_value)) * f;
            if (p < SIGNED_LIMIT_AS_DOUBLE) [[likely]] {
                m_value = static_cast<value_type>(static_cast<std::int64_t>(p));
                return *this;
            }
        }
        m_value = large_product(m_value, f);
        return *this;
    }

    [[gnu::always_inline]] friend constexpr COST operator+(COST a, COST b) { return a += b; }
    [[gnu::always_inline]] friend constexpr COST operator-(COST a, COST b) { return a -= b; }
    [[gnu::always_inline]] friend COST operator*(COST a, double f) { return a *= f; }
    [[gnu::always_inline]] friend COST operator*(double f, COST a) { return a *= f; }
    // The product `a * w.value()` gives: below 1, the weight makes no product of a value below 2^63 reach 2^63.
    [[gnu::always_inline]] friend COST operator*(COST a, COST_WEIGHT w)
    {
        if (a.m_value < SIGNED_LIMIT) [[likely]] {
            const double p = static_cast<double>(static_cast<std::int64_t>(a.m_value)) * w.value();
            return COST(static_cast<value_type>(static_cast<std::int64_t>(p)));
        }
        return COST(large_product(a.m_value, w.value()));
    }

    friend bool operator<(COST a, COST b)
    {
        check_comparable(a, b);
        return a.m_value < b.m_value;
    }
    friend bool operator<=(COST a, COST b)
    {
        check_comparable(a, b);
        return a.m_value <= b.m_value;
    }
    friend bool operator>(COST a, COST b)
    {
        check_comparable(a, b);
        return a.m_value > b.m_value;
    }
    friend bool operator>=(COST a, COST b)
    {
        check_comparable(a, b);
        return a.m_value >= b.m_value;
    }

    // Identity of the stored numbers; unlike the orderings it accepts undefined costs.
    friend constexpr bool operator==(COST a, COST b) = default;

private:
    // INF converted to double rounds up to exactly 2^64.
    static constexpr double INF_AS_DOUBLE = static_cast<double>(INF_VALUE);
    static constexpr value_type SIGNED_LIMIT = value_type{1} << 63;
    static constexpr double SIGNED_LIMIT_AS_DOUBLE = 0x1p63;

    // Always inlined: pricing converts a few products per priced child, and the compiler kept some conversions
    // as calls through the library's PLT.
    [[gnu::always_inline]] static value_type from_double(double f)
    {
        TARVON_ASSERT(f>=-1e-12);
        if (f >= 0 && f < SIGNED_LIMIT_AS_DOUBLE) [[likely]]
            return static_cast<value_type>(static_cast<std::int64_t>(f + 0.5));
        return large_or_negative_from_double(f);
    }

    // The rare cases, out of the pricing loops: an operand of 2^63 or more, reserved ones among them.
    [[gnu::cold, gnu::noinline]] static constexpr value_type large_sum(value_type a, value_type b)
    {
        value_type sum;
        if (!__builtin_add_overflow(a, b, &sum) && sum < INF_VALUE) return sum;
        return a == UNDEF_VALUE || b == UNDEF_VALUE ? UNDEF_VALUE : INF_VALUE;
    }

    [[gnu::cold, gnu::noinline]] static constexpr value_type large_difference(value_type a, value_type b)
    {
        if (a < INF_VALUE && b < INF_VALUE) return a >= b ? a - b : 0;
        if (a == UNDEF_VALUE || b == UNDEF_VALUE) return UNDEF_VALUE;
        if (a == INF_VALUE) return b == INF_VALUE ? UNDEF_VALUE : INF_VALUE;
        return 0;
    }

    [[gnu::cold, gnu::noinline]] static value_type large_product(value_type v, double f)
    {
        if (v == UNDEF_VALUE) return v;
        if (v == INF_VALUE) return f == 0 ? UNDEF_VALUE : INF_VALUE;
        const double p = static_cast<double>(v) * f;
        return p >= INF_AS_DOUBLE ? INF_VALUE : static_cast<value_type>(p);
    }

    [[gnu::cold, gnu::noinline]] static value_type large_or_negative_from_double(double f)
    {
        if (f >= INF_AS_DOUBLE) return INF_VALUE;
        if (f < 0) return 0;
        return static_cast<value_type>(f + 0.5);
    }

    static void check_comparable(COST a, COST b) { TARVON_ASSERT(a.is_def() && b.is_def()); }

    value_type m_value = UNDEF_VALUE;
};

inline constexpr COST COST::UNDEF{COST::UNDEF_VALUE};
inline constexpr COST COST::INF{COST::INF_VALUE};

// "undef", "+inf" or the unsigned decimal number.
std::ostream& operator<<(std::ostream& os, COST c);

}  // namespace TARVON
