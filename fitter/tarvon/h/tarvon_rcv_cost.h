#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_delay.h"

namespace TARVON {

class CONFIG_MANAGER;
class MESSAGE_STREAM;

// Coefficients of the routing cost of violation (RCV), which prices a connection's minimum and maximum
// delay against its delay budgets. Each router owns one, read from its options table.
struct RCV_COST_PARAMS {
    float m_short_path_const_cost = 0.0f;
    float m_short_path_linear_coef = 3.0f;
    float m_long_path_linear_coef = 1.0f;
    float m_short_path_quad_coef = 0.001f;
    float m_short_path_max_quad_cost = 1000.0f;
    float m_long_path_quad_coef = 0.02f;
    float m_astar_fac = 0.3f;
    // Carried with the record; the RCV formula does not read them.
    std::int64_t m_delay_lower_limit = 0;
    std::int64_t m_delay_upper_limit = 100000000;
    std::int64_t m_mindb_quantization = 0;
    float m_mindb_quantization_maxdb_ratio = -1.0f;
    std::int64_t m_mindb_guardband = 0;
    float m_max_delay_modifier_coef = 2.0f;
    std::int64_t m_max_delay_modifier_cap_off = 50;

    // The RCV options: each member from its key (tarvon_rcv_short_path_const_cost, ..._linear_coef,
    // tarvon_rcv_long_path_linear_coef, tarvon_rcv_short_path_quad_coef, ..._max_quad_cost,
    // tarvon_rcv_long_path_quad_coef, tarvon_rcv_astar_fac, tarvon_rcv_mindb_quantization,
    // ..._maxdb_ratio, tarvon_rcv_mindb_guardband, tarvon_max_delay_modifier_coef,
    // tarvon_rcv_max_delay_modifier_cap_off), `defaults` where unset; the coefficients must not be negative.
    static RCV_COST_PARAMS read(const CONFIG_MANAGER& config, const RCV_COST_PARAMS& defaults);
};

// Violations are clamped to this in the quadratic parts.
inline constexpr std::int64_t RCV_MAX_VIOLATION = 1000000000;

// The terms of one RCV part, kept apart for the stream that reports them.
struct RCV_PART {
    COST linear{0};
    COST quadratic{0};
    // The violation the quadratic term priced after clamping (0 when none).
    std::int64_t violation = 0;
    // The long path's slack modifier of the maximum delay (0 for the short path).
    std::int64_t modifier = 0;
    // The short path charges nothing and writes nothing when the minimum delay reaches its target.
    bool charged = false;

    COST total() const { return linear + quadratic; }
};

// Inline, like the parts below: pricing works out the RCV for every child it prices, and a call per part
// with a stream to check costs more than the arithmetic.
namespace rcv_detail {

inline constexpr std::int64_t INT64_MIN_VALUE = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t INT64_MAX_VALUE = std::numeric_limits<std::int64_t>::max();

// Delay differences saturate instead of overflowing; undefined delays are INT64_MAX.
inline std::int64_t saturating_sub(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? INT64_MAX_VALUE : INT64_MIN_VALUE;
    return r;
}

inline std::int64_t saturating_add(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b < 0 ? INT64_MIN_VALUE : INT64_MAX_VALUE;
    return r;
}

// Truncates toward zero; a value beyond the 64-bit range gives INT64_MIN, the smallest target bound.
inline std::int64_t truncate_to_int64(float f)
{
    if (!(f > -9.2233720368547758e18f && f < 9.2233720368547758e18f)) return INT64_MIN_VALUE;
    return static_cast<std::int64_t>(f);
}

}  // namespace rcv_detail

// The price of a minimum delay below the (quantised, guard-banded) minimum budget.
inline RCV_PART rcv_short_path_part(const DELAY_PICOS& min_delay, const DELAY_PICOS& min_db, const DELAY_PICOS& max_db,
                                    const RCV_COST_PARAMS& params)
{
    RCV_PART part;
    if (!min_db.is_defined()) return part;

    const std::int64_t budget = min_db.value();
    std::int64_t target = budget;
    const std::int64_t q = params.m_mindb_quantization;
    if (q >= 1 && 1 <= budget && budget <= q) {
        const float r = params.m_mindb_quantization_maxdb_ratio;
        if (r >= 0) {
            // Without a maximum budget the ratio gives no bound and the target stays the minimum budget.
            const std::int64_t t = max_db.is_defined()
                                       ? rcv_detail::truncate_to_int64(static_cast<float>(max_db.value()) * r)
                                       : rcv_detail::INT64_MIN_VALUE;
            target = std::min(q, std::max(budget, t));
        } else {
            target = q;
        }
    }
    if (params.m_mindb_guardband > 0)
        target = std::max(target, rcv_detail::saturating_add(budget, params.m_mindb_guardband));

    if (min_delay.value() >= target) return part;

    const std::int64_t violation = rcv_detail::saturating_sub(target, min_delay.value());
    part.linear =
        COST(static_cast<float>(violation) * params.m_short_path_linear_coef + params.m_short_path_const_cost);
    part.violation = std::min(violation, RCV_MAX_VIOLATION);
    part.quadratic = COST(std::min(static_cast<float>(part.violation) * params.m_short_path_quad_coef *
                                       static_cast<float>(part.violation),
                                   params.m_short_path_max_quad_cost));
    part.charged = true;
    return part;
}

// The price of the maximum delay itself and of its excess over the maximum budget.
[[gnu::always_inline]] inline RCV_PART rcv_long_path_part(const DELAY_PICOS& min_delay, const DELAY_PICOS& max_delay,
                                                          const DELAY_PICOS& min_db, const DELAY_PICOS& max_db,
                                                          const RCV_COST_PARAMS& params)
{
    RCV_PART part;
    part.charged = true;
    const float c = params.m_max_delay_modifier_coef;
    // Without a minimum budget the minimum slack counts as 0, which leaves no slack to take off: most connections
    // have none, and pricing skips the modifier's arithmetic for them.
    if (c > 0 && min_db.is_defined()) {
        const std::int64_t min_slack = rcv_detail::saturating_sub(min_delay.value(), min_db.value());
        const std::int64_t max_slack =
            max_db.is_defined() ? rcv_detail::saturating_sub(max_db.value(), max_delay.value()) : RCV_MAX_VIOLATION;
        const std::int64_t e = std::min({min_slack, max_slack, params.m_max_delay_modifier_cap_off});
        part.modifier = rcv_detail::truncate_to_int64(static_cast<float>(-std::max<std::int64_t>(e, 0)) * c);
    }

    const std::int64_t priced_delay = rcv_detail::saturating_add(max_delay.value(), part.modifier);
    if (priced_delay > 0) part.linear = COST(static_cast<float>(priced_delay) * params.m_long_path_linear_coef);

    if (max_db.is_defined() && max_delay.value() > max_db.value()) {
        part.violation = std::min(rcv_detail::saturating_sub(max_delay.value(), max_db.value()), RCV_MAX_VIOLATION);
        part.quadratic = COST(static_cast<float>(part.violation) * params.m_long_path_quad_coef *
                              static_cast<float>(part.violation));
    }
    return part;
}

// Short-path cost + long-path cost; budgets are undefined (INT64_MAX) for a connection without one. Always
// inlined: the fit router's pricing kept it as a call through the library's PLT, with its delays and budgets
// passed through memory, for every priced child.
[[gnu::always_inline]] inline COST rcv_delay_cost(const DELAY_PICOS& min_delay, const DELAY_PICOS& max_delay,
                                                  const DELAY_PICOS& min_db, const DELAY_PICOS& max_db,
                                                  const RCV_COST_PARAMS& params)
{
    // Without a minimum budget, as most connections are, the short path charges nothing.
    if (!min_db.is_defined()) return rcv_long_path_part(min_delay, max_delay, min_db, max_db, params).total();
    return rcv_short_path_part(min_delay, min_db, max_db, params).total() +
           rcv_long_path_part(min_delay, max_delay, min_db, max_db, params).total();
}

// The parts above, each writing one line to the stream: the short path when it charges anything, the long
// path always.
COST rcv_short_path_cost(const DELAY_PICOS& min_delay, const DELAY_PICOS& max_delay, const DELAY_PICOS& min_db,
                         const DELAY_PICOS& max_db, const RCV_COST_PARAMS& params, MESSAGE_STREAM& stream);
COST rcv_long_path_cost(const DELAY_PICOS& min_delay, const DELAY_PICOS& max_delay, const DELAY_PICOS& min_db,
                        const DELAY_PICOS& max_db, const RCV_COST_PARAMS& params, MESSAGE_STREAM& stream);
// rcv_delay_cost with both parts written to the stream.
COST compute_rcv_delay_cost(const DELAY_PICOS& min_delay, const DELAY_PICOS& max_delay, const DELAY_PICOS& min_db,
                            const DELAY_PICOS& max_db, const RCV_COST_PARAMS& params, MESSAGE_STREAM& stream);

}  // namespace TARVON
