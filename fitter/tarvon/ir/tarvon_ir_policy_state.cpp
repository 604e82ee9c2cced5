#include "fitter/tarvon/ir/tarvon_ir_policy_state.h"

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/ir/tarvon_tearup_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace TARVON {

namespace {

bool is_valid(COST cost) { return cost.is_def() && !cost.is_inf(); }

}  // namespace

IR_POLICY_STATE::IR_POLICY_STATE(const IR_POLICY_REFERENCES& references, bool /*prefer_routability*/,
                                 bool autonomous_ripup, RIPUP_CANDIDATES_CALLBACK ripup_candidates)
    : m_router(references.router), m_rr_graph(references.rr_graph), m_netlist(references.netlist),
      m_tearup_state(references.tearup_state), m_rr_node_filter(references.rr_node_filter),
      m_wire_map(references.wire_map), m_gr_router(references.gr_router), m_delay_manager(references.delay_manager),
      m_kelo_manager(references.kelo_manager), m_lookahead_manager(references.lookahead_manager),
      m_message_manager(references.message_manager), m_tree_delay_manager(references.tree_delay_manager),
      m_driver_location_util(references.driver_location_util), m_previous_routing(references.previous_routing),
      m_portmap(references.portmap), m_delay_budget_manager(references.delay_budget_manager),
      m_congestion_manager(references.congestion_manager), m_pruning_manager(references.pruning_manager),
      m_halo_manager(references.halo_manager), m_reverse_explorer(references.reverse_explorer),
      m_strategy_config(references.strategy_config),
      m_congestion_rebate_manager(
          references.message_manager, references.congestion_manager, references.rr_graph, references.rr_node_filter,
          references.tearup_state != nullptr ? &references.tearup_state->get_freed_nodes() : nullptr),
      m_rcv_cost_params(*references.message_manager), m_restricted_source_pairs_ref(references.restricted_source_pairs),
      m_autonomous_ripup(autonomous_ripup), m_ripup_candidates(std::move(ripup_candidates))
{
    read_options();
}

// The order of the reads is the order of the option log.
void IR_POLICY_STATE::read_options()
{
    const CONFIG_MANAGER& config = m_message_manager->config_manager();
    m_default_max_heap_ops = config.get_int("tarvon_default_max_heap_ops", 100000);
    m_max_num_iterations = config.get_bounded_int("tarvon_max_num_iterations", 100, 1, MAX_ROUTING_ITERATIONS);
    m_force_expansion_near_source = config.get_int("tarvon_force_expansion_near_source", 2);
    m_use_accurate_delays = config.get_bool("tarvon_use_accurate_delays", false);
    m_node_duplication = config.get_bool("tarvon_node_duplication", true);
    m_kelo_balancing = config.get_bool("tarvon_kelo_balancing", false);
    m_allow_kelo_node_revisit = config.get_bool("tarvon_allow_kelo_node_revisit", true);
    m_enable_congestion_rebate_manager = config.get_bool("tarvon_enable_congestion_rebate_manager", false);
    m_enable_congestion_lookahead = config.get_bool("tarvon_enable_congestion_lookahead", true);
    m_consider_has_kelo_in_node_revisit_key =
        m_allow_kelo_node_revisit && config.get_bool("tarvon_consider_has_kelo_in_node_revisit_key", true);
    m_ignore_setup_in_delay_sat_compare = config.get_bool("tarvon_ignore_setup_in_delay_sat_compare", true);
    const std::int32_t node_revisit_margin = config.get_int("tarvon_node_revisit_margin", 0);
    m_use_ratio_in_cong_cost = config.get_bool("tarvon_use_ratio_in_cong_cost", true);
    m_halo_cost_scaling_factor = config.get_cost_factor("tarvon_halo_cost_scaling_factor", 1.0f);
    m_hold_guardband = config.get_int("tarvon_hold_guardband", 0);
    m_setup_guardband = config.get_int("tarvon_setup_guardband", 100);
    m_forward_hold_guardband = config.get_int("tarvon_forward_hold_guardband", 200);
    m_forward_setup_coefficient = config.get_float("tarvon_forward_setup_coefficient", 2.0f);
    m_forward_setup_guardband = config.get_int("tarvon_forward_setup_guardband", 0);
    m_allow_node_revisit_for_better_hold = config.get_bool("tarvon_allow_node_revisit_for_better_hold", true);
    m_use_upstream_hold_slack = config.get_bool("tarvon_use_upstream_hold_slack", true);
    m_zero_mindb_meets_hold = config.get_bool("tarvon_zero_mindb_meets_hold", false);
    m_auto_ripup_cost_threshold = config.get_int("tarvon_auto_ripup_cost_threshold", 100);
    m_auto_ripup_maxdb_violation_threshold = config.get_int("tarvon_auto_ripup_maxdb_violation_threshold", 10);
    m_lab_re_penalty = config.get_int("tarvon_lab_re_penalty", 0);
    m_ir_kelo_fixup = config.get_bool("tarvon_ir_kelo_fixup", false);
    m_ir_path_fixup = config.get_bool("tarvon_ir_path_fixup", false);
    m_fixup_depth = config.get_bounded_int("tarvon_fixup_depth", 5, 0, MAX_FIXUP_DEPTH);

    if (!(node_revisit_margin >= 0)) TARVON_INTERNAL_ERROR("i>=0");
    m_node_revisit_margin = COST(node_revisit_margin);
    if (!is_valid(m_node_revisit_margin)) TARVON_INTERNAL_ERROR("m_node_revisit_margin.is_valid()");
    m_route_through_used_nodes = false;
}

}  // namespace TARVON
