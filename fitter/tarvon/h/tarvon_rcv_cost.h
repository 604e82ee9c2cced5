#pragma once

#include <cstdint>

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

// Prices a minimum delay below the (quantised, guard-banded) minimum budget. Writes one line to the
// stream when it charges anything.
COST rcv_short_path_cost(const DELAY_PICOS& min_delay, const DELAY_PICOS& max_delay, const DELAY_PICOS& min_db,
                         const DELAY_PICOS& max_db, const RCV_COST_PARAMS& params, MESSAGE_STREAM& stream);

// Prices the maximum delay itself and its excess over the maximum budget. Always writes one line.
COST rcv_long_path_cost(const DELAY_PICOS& min_delay, const DELAY_PICOS& max_delay, const DELAY_PICOS& min_db,
                        const DELAY_PICOS& max_db, const RCV_COST_PARAMS& params, MESSAGE_STREAM& stream);

// Short-path cost + long-path cost; budgets are undefined (INT64_MAX) for a connection without one.
COST compute_rcv_delay_cost(const DELAY_PICOS& min_delay, const DELAY_PICOS& max_delay, const DELAY_PICOS& min_db,
                            const DELAY_PICOS& max_db, const RCV_COST_PARAMS& params, MESSAGE_STREAM& stream);

}  // namespace TARVON
