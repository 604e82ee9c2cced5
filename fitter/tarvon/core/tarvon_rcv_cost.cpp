/*
 * Charges a connection for delay outside its budget and, if asked, writes how the charge came
 * about. The arithmetic lies in rcv_short_path_part and rcv_long_path_part; the functions here add
 * up the result and print its terms. The returned cost is the same whether the stream is enabled
 * or not.
 */
#include "fitter/tarvon/h/tarvon_rcv_cost.h"

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_message_stream.h"

namespace TARVON {

namespace {

// Marks a violation that sits at the limit, since the printed terms then no longer reflect its
// real size.
void write_clamp_note(MESSAGE_STREAM& stream, std::int64_t violation)
{
    if (violation == RCV_MAX_VIOLATION) stream << " (violation clamped to " << violation << ")";
}

}  // namespace

// Begins with a copy of the defaults and passes each current value as the fallback, so a key
// absent from the configuration keeps its default.
RCV_COST_PARAMS RCV_COST_PARAMS::read(const CONFIG_MANAGER& config, const RCV_COST_PARAMS& defaults)
{
    RCV_COST_PARAMS p = defaults;
    // The coefficients scale costs, which cannot be negative.
    const auto cost_factor = [&](const char* key, float& member) { member = config.get_cost_factor(key, member); };
    // The default is narrowed to 32 bits on the way to get_int, so it must fit that range although
    // the member has 64.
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

// The maximum delay plays no part in this side; the parameter keeps the signature in line with the
// long path function. A line is written only when something was charged.
COST rcv_short_path_cost(const DELAY_PICOS& min_delay, const DELAY_PICOS& /*max_delay*/, const DELAY_PICOS& min_db,
                         const DELAY_PICOS& max_db, const RCV_COST_PARAMS& params, MESSAGE_STREAM& stream)
{
    const RCV_PART part = rcv_short_path_part(min_delay, min_db, max_db, params);
    if (part.charged && stream.is_enabled()) {
        stream << "total min delay: " << min_delay << ", minDB: " << min_db << ", SPL: " << part.linear
               << ", SPQ: " << part.quadratic;
        write_clamp_note(stream, part.violation);
        stream << "\n";
    }
    return part.total();
}

// Unlike the short path side, this writes its line whenever the stream is enabled, even for a cost
// of zero.
COST rcv_long_path_cost(const DELAY_PICOS& min_delay, const DELAY_PICOS& max_delay, const DELAY_PICOS& min_db,
                        const DELAY_PICOS& max_db, const RCV_COST_PARAMS& params, MESSAGE_STREAM& stream)
{
    const RCV_PART part = rcv_long_path_part(min_delay, max_delay, min_db, max_db, params);
    if (stream.is_enabled()) {
        stream << "total max delay: " << max_delay << " (" << part.modifier << ")"
               << ", maxDB: " << max_db << ", LPL: " << part.linear << ", LPQ: " << part.quadratic;
        write_clamp_note(stream, part.violation);
        stream << "\n";
    }
    return part.total();
}

COST compute_rcv_delay_cost(const DELAY_PICOS& min_delay, const DELAY_PICOS& max_delay, const DELAY_PICOS& min_db,
                            const DELAY_PICOS& max_db, const RCV_COST_PARAMS& params, MESSAGE_STREAM& stream)
{
    // Computed in a statement of its own because the operands of + have no fixed order; this way
    // the short path line comes before the long path line.
    const COST short_path = rcv_short_path_cost(min_delay, max_delay, min_db, max_db, params, stream);
    return short_path + rcv_long_path_cost(min_delay, max_delay, min_db, max_db, params, stream);
}

}  // namespace TARVON
