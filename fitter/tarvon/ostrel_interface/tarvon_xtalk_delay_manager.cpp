/*
 * Adjusts an edge delay and a node delay for the coupling of neighbouring nodes that are in use.
 * add_pushout sums the active coupling of the source node, stops when it is under the threshold,
 * and otherwise asks the host for a pushout, which it adds or applies as a scale. Delays are kept
 * in whole picoseconds while the host works in seconds, so small helpers convert between them and
 * carry undefined values through.
 */
#include "fitter/tarvon/ostrel_interface/tarvon_xtalk_delay_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dspf_corner.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_graph_options.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/timing/h/dspf_xtalk_api.h"
#include "host/timing/h/tdb_timing_model.h"

namespace TARVON {

namespace {

constexpr std::int64_t UNDEF = MINMAX_DELAY::UNDEF_VALUE;

// Truncates toward zero; values beyond the 64-bit range (and NaN) read as undefined instead of overflowing.
std::int64_t truncate_to_ps(double ps)
{
    // The test is negated so that NaN, which fails every ordering comparison, lands here too;
    // 9.2e18 is just under 2^63, so the cast below stays in range.
    if (!(std::fabs(ps) < 9.2e18)) return UNDEF;
    return static_cast<std::int64_t>(ps);
}

std::int64_t pushout_ps(float seconds) { return truncate_to_ps(static_cast<double>(seconds) * 1e12); }

// Undefined fields stay undefined: a scale factor says nothing about a delay that is unknown.
void scale_delay(MINMAX_DELAY& delay, float min_scale, float max_scale)
{
    // The product is cut, not rounded: 101 scaled by 1.5 is 151.5 and becomes 151.
    auto scale = [](std::int64_t& field, float factor) {
        if (field != UNDEF) field = truncate_to_ps(static_cast<double>(static_cast<float>(field) * factor));
    };
    scale(delay.min_rise, min_scale);
    scale(delay.min_fall, min_scale);
    scale(delay.max_rise, max_scale);
    scale(delay.max_fall, max_scale);
}

}  // namespace

XTALK_DELAY_MANAGER::XTALK_DELAY_MANAGER(ROUTER_SERVICES* message_manager, DYGR_GRAPH_WRAPPER* graph,
                                         RR_NODE_FILTER* node_filter)
    : m_message_manager(message_manager),
      m_crosstalk_info(graph->get_device_util().get_die_info()->get_crosstalk_info()), m_graph(graph),
      m_node_filter(node_filter)
{
    const auto timing_model = TDB_TIMING_MODEL::create_default_timing_model(nullptr, 0, false);
    if (auto corner = get_dspf_delay_corner(*timing_model)) m_corner = std::move(*corner);
    m_threshold_cap = read_xtalk_threshold_cap(m_message_manager->config_manager());
}

bool XTALK_DELAY_MANAGER::reads_congestion() const { return prices_pushout() && m_congestion_manager != nullptr; }

bool XTALK_DELAY_MANAGER::prices_pushout() const
{
    return m_enabled != 0 && m_crosstalk_info != nullptr && m_crosstalk_info->is_loaded();
}

// Needs m_crosstalk_info, which add_pushout ensures through prices_pushout. An aggressor counts
// once even if both the filter and the congestion manager report it used: couplings 2, 3 and 5
// with the first and last in use give 5 + 2 = 7.
float XTALK_DELAY_MANAGER::get_active_capacitance(int victim_gid) const
{
    float capacitance = 0.0f;
    for (const auto& [aggressor_gid, coupling] : m_crosstalk_info->get_victim_cap_info(victim_gid)) {
        const NODE_ID node = m_graph->gid_to_node_id(ROUTING_GID{aggressor_gid});
        if (m_node_filter != nullptr && m_node_filter->is_used(node)) {
            capacitance += coupling;
        } else if (m_congestion_manager != nullptr && m_congestion_manager->get_usage(node) != 0) {
            capacitance += coupling;
        }
    }
    return capacitance;
}

void XTALK_DELAY_MANAGER::add_pushout(MINMAX_DELAY& edge, MINMAX_DELAY& node, int source_gid, int destination_gid) const
{
    if (!prices_pushout()) return;

    MINMAX_DELAY total = edge + node;
    // With a known edge but a partly unknown node, the minimum sums are unknown and the maxima
    // come from the edge alone. Of this total the host gets just the minima.
    if (edge.is_defined() && node.any_undefined()) total = MINMAX_DELAY(UNDEF, UNDEF, edge.max_rise, edge.max_fall);
    if (total == MINMAX_DELAY::zero()) return;

    const float capacitance = get_active_capacitance(source_gid);
    // A capacitance equal to the threshold is still priced.
    if (m_threshold_cap > capacitance) return;

    const DSPF_CROSSTALK_PUSHOUT pushout = DSPF_XTALK_API::get_pushout_for_victim_path(
        source_gid, destination_gid, m_corner, capacitance, static_cast<float>(total.min_rise / 1e12),
        static_cast<float>(total.min_fall / 1e12));

    switch (pushout.get_pushout_type()) {
    case DSPF_CROSSTALK_PUSHOUT::TYPE_ADDITIVE: {
        std::int64_t rise_min = pushout_ps(pushout.get_min_rise_pushout());
        std::int64_t fall_min = pushout_ps(pushout.get_min_fall_pushout());
        const std::int64_t rise_max = pushout_ps(pushout.get_max_rise_pushout());
        const std::int64_t fall_max = pushout_ps(pushout.get_max_fall_pushout());
        if (edge.any_undefined()) return;  // nothing of an unknown edge delay can absorb a pushout
        // What the edge's minimum delays cannot absorb lowers the node part instead; the edge stays at 0 or more.
        const std::int64_t rest_a = rise_min != UNDEF ? edge.min_rise + rise_min : 1;
        // An undefined pushout yields 1, a positive rest that triggers neither the clamp below nor
        // a change to the node.
        const std::int64_t rest_b = fall_min != UNDEF ? edge.min_fall + fall_min : 1;
        // With an edge minimum of 30 and a pushout of -50, the rest is -20: the pushout is cut to
        // -30, the edge minimum becomes 0 and the node's minimum drops by 20.
        if (rest_a <= 0) rise_min = -edge.min_rise;
        if (rest_b <= 0) fall_min = -edge.min_fall;
        // One undefined pushout field is enough to replace all four edge fields, since the edge is
        // rebuilt as a whole.
        if (rise_min == UNDEF || fall_min == UNDEF || rise_max == UNDEF || fall_max == UNDEF) {
            edge = MINMAX_DELAY();
        } else {
            edge = MINMAX_DELAY(edge.min_rise + rise_min, edge.min_fall + fall_min, edge.max_rise + rise_max,
                                edge.max_fall + fall_max);
        }
        // Only a negative rest moves to the node; for an undefined node it is dropped.
        if (node.is_defined()) {
            node.min_rise += std::min<std::int64_t>(rest_a, 0);
            node.min_fall += std::min<std::int64_t>(rest_b, 0);
        }
        return;
    }
    // Edge and node are scaled separately, with nothing carried from one to the other, so an
    // undefined edge does not keep the node from being scaled.
    case DSPF_CROSSTALK_PUSHOUT::TYPE_SCALE:
        scale_delay(edge, pushout.get_min_scale(), pushout.get_max_scale());
        scale_delay(node, pushout.get_min_scale(), pushout.get_max_scale());
        return;
    default: TARVON_INTERNAL_ERROR("Invalid pushout type encountered");
    }
}

}  // namespace TARVON
