#include "fitter/tarvon/h/tarvon_rcv_cost.h"

#include <algorithm>
#include <limits>

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_message_stream.h"

namespace TARVON {

namespace {

constexpr std::int64_t s_int64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t s_int64_max = std::numeric_limits<std::int64_t>::max();

// Delay differences saturate instead of overflowing; undefined delays are INT64_MAX.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? s_int64_max : s_int64_min;
    return r;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b < 0 ? s_int64_min : s_int64_max;
    return r;
}

// Truncates toward zero; a value beyond the 64-bit range gives INT64_MIN, the smallest target bound.
std::int64_t truncate_to_int64(float f)
{
    if (!(f > -9.2233720368547758e18f && f < 9.2233720368547758e18f)) return s_int64_min;
    return static_cast<std::int64_t>(f);
}

void write_clamp_note(MESSAGE_STREAM& stream, std::int64_t violation)
{
    if (violation == RCV_MAX_VIOLATION) stream << " (violation clamped to " << violation << ")";
}

}  // namespace

RCV_COST_PARAMS RCV_COST_PARAMS::read(const CONFIG_MANAGER& config, const RCV_COST_PARAMS& defaults)
{
    RCV_COST_PARAMS p = defaults;
    // The coefficients scale costs, which cannot be negative.
    const auto cost_factor = [&](const char* key, float& member) { member = config.get_cost_factor(key, member); };
    const auto whole = [&](const char* key, std::int64_t& member) {
        member = config.get_int(key, static_cast<std::int32_t>(member));
    };
    cost_factor("tarvon_rcv_short_path_const_cost", p.m_short_path_const_cost);
    cost_factor("tarvon_rcv_short_path_linear_coef", p.m_short_path_linear_coef);
    cost_factor("tarvon_rcv_long_path_linear_coef", p.m_long_path_linear_coef);
    cost_factor("tarvon_rcv_short_path_quad_coef", p.m_short_path_quad_coef);
    cost_factor("tarvon_rcv_short_path_max_quad_cost", p.m_short_path_max_quad_cost);
    cost_factor("tarvon_rcv_long_path_quad_coef", p.m_long_path_quad_coef);
    cost_factor("tarvon_rcv_astar_fac", p.m_astar_fac);
    whole("tarvon_rcv_mindb_quantization", p.m_mindb_quantization);
    p.m_mindb_quantization_maxdb_ratio =
        config.get_float("tarvon_rcv_mindb_quantization_maxdb_ratio", p.m_mindb_quantization_maxdb_ratio);
    whole("tarvon_rcv_mindb_guardband", p.m_mindb_guardband);
    p.m_max_delay_modifier_coef = config.get_float("tarvon_max_delay_modifier_coef", p.m_max_delay_modifier_coef);
    whole("tarvon_rcv_max_delay_modifier_cap_off", p.m_max_delay_modifier_cap_off);
    return p;
}

COST rcv_short_path_cost(const DELAY_PICOS& min_delay, const DELAY_PICOS& /*max_delay*/, const DELAY_PICOS& min_db,
                         const DELAY_PICOS& max_db, const RCV_COST_PARAMS& params, MESSAGE_STREAM& stream)
{
    if (!min_db.is_defined()) return COST(0);

    const std::int64_t budget = min_db.value();
    std::int64_t target = budget;
    const std::int64_t q = params.m_mindb_quantization;
    if (q >= 1 && 1 <= budget && budget <= q) {
        const float r = params.m_mindb_quantization_maxdb_ratio;
        if (r >= 0) {
            // Without a maximum budget the ratio gives no bound and the target stays the minimum budget.
            const std::int64_t t =
                max_db.is_defined() ? truncate_to_int64(static_cast<float>(max_db.value()) * r) : s_int64_min;
            target = std::min(q, std::max(budget, t));
        } else {
            target = q;
        }
    }
    if (params.m_mindb_guardband > 0) target = std::max(target, saturating_add(budget, params.m_mindb_guardband));

    if (min_delay.value() >= target) return COST(0);

    const std::int64_t violation = saturating_sub(target, min_delay.value());
    const COST linear(static_cast<float>(violation) * params.m_short_path_linear_coef + params.m_short_path_const_cost);
    const std::int64_t clamped = std::min(violation, RCV_MAX_VIOLATION);
    const COST quadratic(
        std::min(static_cast<float>(clamped) * params.m_short_path_quad_coef * static_cast<float>(clamped),
                 params.m_short_path_max_quad_cost));

    if (stream.is_enabled()) {
        stream << "total min delay: " << min_delay << ", minDB: " << min_db << ", SPL: " << linear
               << ", SPQ: " << quadratic;
        write_clamp_note(stream, clamped);
        stream << "\n";
    }
    return linear + quadratic;
}

COST rcv_long_path_cost(const DELAY_PICOS& min_delay, const DELAY_PICOS& max_delay, const DELAY_PICOS& min_db,
                        const DELAY_PICOS& max_db, const RCV_COST_PARAMS& params, MESSAGE_STREAM& stream)
{
    std::int64_t modifier = 0;
    const float c = params.m_max_delay_modifier_coef;
    if (c > 0) {
        const std::int64_t min_slack = min_db.is_defined() ? saturating_sub(min_delay.value(), min_db.value()) : 0;
        const std::int64_t max_slack =
            max_db.is_defined() ? saturating_sub(max_db.value(), max_delay.value()) : RCV_MAX_VIOLATION;
        const std::int64_t e = std::min({min_slack, max_slack, params.m_max_delay_modifier_cap_off});
        modifier = truncate_to_int64(static_cast<float>(-std::max<std::int64_t>(e, 0)) * c);
    }

    const std::int64_t priced_delay = saturating_add(max_delay.value(), modifier);
    const COST linear =
        priced_delay > 0 ? COST(static_cast<float>(priced_delay) * params.m_long_path_linear_coef) : COST(0);

    std::int64_t excess = 0;
    COST quadratic(0);
    if (max_db.is_defined() && max_delay.value() > max_db.value()) {
        excess = std::min(saturating_sub(max_delay.value(), max_db.value()), RCV_MAX_VIOLATION);
        quadratic = COST(static_cast<float>(excess) * params.m_long_path_quad_coef * static_cast<float>(excess));
    }

    if (stream.is_enabled()) {
        stream << "total max delay: " << max_delay << " (" << modifier << ")"
               << ", maxDB: " << max_db << ", LPL: " << linear << ", LPQ: " << quadratic;
        write_clamp_note(stream, excess);
        stream << "\n";
    }
    return linear + quadratic;
}

COST compute_rcv_delay_cost(const DELAY_PICOS& min_delay, const DELAY_PICOS& max_delay, const DELAY_PICOS& min_db,
                            const DELAY_PICOS& max_db, const RCV_COST_PARAMS& params, MESSAGE_STREAM& stream)
{
    const COST short_path = rcv_short_path_cost(min_delay, max_delay, min_db, max_db, params, stream);
    return short_path + rcv_long_path_cost(min_delay, max_delay, min_db, max_db, params, stream);
}

}  // namespace TARVON
