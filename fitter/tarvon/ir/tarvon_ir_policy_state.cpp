/*
 * Sets up the policy state of one routing run. The constructor copies the referenced pointers and
 * the options, then apply_options overwrites the header's defaults with the option values, and the
 * lookahead memo is sized to the graph. Missing options or an unusable revisit margin raise an
 * internal error.
 */
#include "fitter/tarvon/ir/tarvon_ir_policy_state.h"

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/ir/tarvon_tearup_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace TARVON {

namespace {

bool is_valid(COST cost) { return cost.is_def() && !cost.is_inf(); }

// The options are copied in the initializer list, before the constructor body could check the
// pointer, so the null test has to sit in a function called from there.
const IR_OPTIONS& run_options(const IR_POLICY_REFERENCES& references)
{
    if (references.options == nullptr) TARVON_INTERNAL_ERROR("references.options");
    return *references.options;
}

}  // namespace

// Members are initialized in the header's order, not this list's: the rebate manager is built
// before m_options and so must take its inputs from the references. It gets the address of the
// tear-up state's freed nodes, or null without one, so that state must outlive it.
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
      m_options(run_options(references)), m_restricted_source_pairs_ref(references.restricted_source_pairs),
      m_autonomous_ripup(autonomous_ripup), m_ripup_candidates(std::move(ripup_candidates))
{
    // Runs after the default member initializers, so the options win over the values in the
    // header.
    apply_options();
    if (m_rr_graph != nullptr) m_lookahead_memo.size_slots(m_rr_graph->get_dense_node_bound().value);
}

// Copies values once; a later change to m_options does not reach these members, and changing a
// member leaves m_options as it was.
void IR_POLICY_STATE::apply_options()
{
    const IR_OPTIONS& o = m_options;
    m_rcv_cost_params = o.strategy.rcv_cost;
    m_default_max_heap_ops = o.default_max_heap_ops;
    m_max_num_iterations = o.max_num_iterations;
    m_force_expansion_near_source = o.force_expansion_near_source;
    m_use_accurate_delays = o.use_accurate_delays;
    m_node_duplication = o.node_duplication;
    m_kelo_balancing = o.kelo_balancing;
    m_allow_kelo_node_revisit = o.allow_kelo_node_revisit;
    m_enable_congestion_rebate_manager = o.enable_congestion_rebate_manager;
    m_enable_congestion_lookahead = o.enable_congestion_lookahead;
    m_consider_has_kelo_in_node_revisit_key = o.consider_has_kelo_in_node_revisit_key;
    m_ignore_setup_in_delay_sat_compare = o.ignore_setup_in_delay_sat_compare;
    const std::int32_t node_revisit_margin = o.node_revisit_margin;
    m_use_ratio_in_cong_cost = o.use_ratio_in_cong_cost;
    m_halo_cost_scaling_factor = o.halo_cost_scaling_factor;
    m_hold_guardband = o.hold_guardband;
    m_setup_guardband = o.setup_guardband;
    m_forward_hold_guardband = o.forward_hold_guardband;
    m_forward_setup_coefficient = o.forward_setup_coefficient;
    m_forward_setup_guardband = o.forward_setup_guardband;
    m_allow_node_revisit_for_better_hold = o.allow_node_revisit_for_better_hold;
    m_use_upstream_hold_slack = o.use_upstream_hold_slack;
    m_zero_mindb_meets_hold = o.zero_mindb_meets_hold;
    m_auto_ripup_cost_threshold = o.auto_ripup_cost_threshold;
    m_auto_ripup_maxdb_violation_threshold = o.auto_ripup_maxdb_violation_threshold;
    m_lab_re_penalty = o.lab_re_penalty;
    m_ir_kelo_fixup = o.ir_kelo_fixup;
    m_ir_path_fixup = o.ir_path_fixup;
    m_fixup_depth = o.fixup_depth;

    // The margin is checked as an integer first, so 0 is accepted and -1 is an error. The second
    // check catches a value that becomes undefined or infinite as a COST.
    if (!(node_revisit_margin >= 0)) TARVON_INTERNAL_ERROR("i>=0");
    m_node_revisit_margin = COST(node_revisit_margin);
    if (!is_valid(m_node_revisit_margin)) TARVON_INTERNAL_ERROR("m_node_revisit_margin.is_valid()");
    // Not taken from the options: each run starts with used nodes blocked, even under autonomous
    // rip-up, unless they were freed.
    m_route_through_used_nodes = false;
}

}  // namespace TARVON
