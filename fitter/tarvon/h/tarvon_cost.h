#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>

#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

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
    explicit COST(T f) : m_value(from_double(static_cast<double>(f)))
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

    constexpr COST& operator+=(COST b)
    {
        if (!is_def() || !b.is_def()) {
            m_value = UNDEF_VALUE;
        } else if (is_inf() || b.is_inf()) {
            m_value = INF_VALUE;
        } else {
            const value_type sum = m_value + b.m_value;
            m_value = (sum < m_value || sum >= INF_VALUE) ? INF_VALUE : sum;
        }
        return *this;
    }

    constexpr COST& operator-=(COST b)
    {
        if (!is_def() || !b.is_def()) {
            m_value = UNDEF_VALUE;
        } else if (is_inf()) {
            m_value = b.is_inf() ? UNDEF_VALUE : INF_VALUE;
        } else if (b.is_inf()) {
            m_value = 0;
        } else {
            m_value = m_value >= b.m_value ? m_value - b.m_value : 0;
        }
        return *this;
    }

    // Inline: pricing scales costs for every child it prices.
    COST& operator*=(double f)
    {
        TARVON_ASSERT(f>=0);
        if (!is_def()) return *this;
        if (is_inf()) {
            if (f == 0) m_value = UNDEF_VALUE;
            return *this;
        }
        const double p = static_cast<double>(m_value) * f;
        m_value = p >= INF_AS_DOUBLE ? INF_VALUE : static_cast<value_type>(p);
        return *this;
    }

    friend constexpr COST operator+(COST a, COST b) { return a += b; }
    friend constexpr COST operator-(COST a, COST b) { return a -= b; }
    friend COST operator*(COST a, double f) { return a *= f; }
    friend COST operator*(double f, COST a) { return a *= f; }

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

    // Inline: pricing converts a few products per priced child.
    static value_type from_double(double f)
    {
        TARVON_ASSERT(f>=-1e-12);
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
