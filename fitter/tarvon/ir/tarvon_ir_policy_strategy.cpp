// Choosing and installing the routing strategy of each search of a connection.

#include <algorithm>

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/common/tarvon_rr_wire_map.h"
#include "fitter/tarvon/gr/tarvon_gr_router.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_gr_bounds.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ir/tarvon_ir_pruning_manager.h"
#include "fitter/tarvon/ir/tarvon_ir_strategy_config.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace TARVON {

namespace {

// The policy state is const here, but the configuration it points to is not, which lets
// update_before_search store the current strategy through this reference. A null pointer is
// reported as an internal error ahead of the dereference.
IR_STRATEGY_CONFIG& strategy_config(const IR_POLICY_STATE& ps)
{
    if (ps.m_strategy_config == nullptr) TARVON_INTERNAL_ERROR("policy_state.m_strategy_config");
    return *ps.m_strategy_config;
}

// Overwrites the per-strategy settings in the policy state. This also undoes any lowering of
// m_default_max_heap_ops by evaluate_reached_sink during the previous search, so each strategy
// starts from its own heap-ops limit.
void initialize_strategy_settings(IR_ROUTING_STRATEGY strategy, ROUTER_STATE& rs, IR_POLICY_STATE& ps)
{
    if (!is_valid(strategy)) TARVON_INTERNAL_ERROR("is_valid(strategy)");
    MESSAGE_STREAM stream =
        ps.m_message_manager->get_stream(TARVON_PRINT_ROUTE, rs.iteration, rs.net_id, rs.sink_index);
    stream << "Initializing strategy: " << strategy_name(strategy) << "\n";
    const IR_STRATEGY_PARAMETERS& parameters = strategy_config(ps).current_parameters(strategy);
    ps.m_rcv_cost_params = parameters.rcv_cost_params;
    ps.m_default_max_heap_ops = parameters.max_heap_ops;
    ps.m_congestion_cost_factor = parameters.cong_cost_factor;
    // select_next_strategy reads this flag before the next call of this function replaces it, so a
    // finished search is judged with the setting it ran under.
    ps.m_give_up_on_overspread = parameters.give_up_on_overspread;
    ps.m_budget_reduction_factor = parameters.budget_reduction_factor;
    ps.m_route_through_used_nodes = parameters.auto_ripup;
    if (ps.m_wire_map != nullptr) ps.m_wire_map->set_affinity_enabled(parameters.wire_map_enabled);
    const std::int64_t num_sinks = ps.m_netlist->get_num_sinks(rs.net_id);
    // The bound is inclusive: with a minimum of 10, a net of 10 sinks gets forward pruning and a
    // net of 9 does not. The result replaces whatever switch the pruning manager held before.
    const bool forward_pruning = num_sinks >= parameters.forward_pruning_min_number_of_sinks;
    if (ps.m_pruning_manager != nullptr) {
        ps.m_pruning_manager->set_fast_pruning(parameters.fast_pruning);
        ps.m_pruning_manager->set_forward_pruning(forward_pruning);
    }
    stream << "     heap-ops limit = " << parameters.max_heap_ops << "\n"
           << "     A-star fac = " << parameters.rcv_cost_params.m_astar_fac << "\n"
           << "     cong cost factor = " << parameters.cong_cost_factor << "\n"
           << "     give-up on overspread = " << parameters.give_up_on_overspread << "\n"
           << "     budget_reduction_factor = " << parameters.budget_reduction_factor << "\n"
           << "     enable_forward_pruning = " << forward_pruning << " (num sinks=" << num_sinks
           << ", enable if >= " << parameters.forward_pruning_min_number_of_sinks << ")\n";
    // Global-router boxes bound the search only where a global router runs.
    ps.m_use_gr_bounds = parameters.use_gr_bounds && ps.m_gr_router != nullptr && ps.m_gr_router->is_enabled();
    // The flag is passed on when it is false too, otherwise a strategy without bounds would
    // inherit the setting of the one before it.
    if (ps.m_gr_router != nullptr) ps.m_gr_router->set_bounds_flag(ps.m_use_gr_bounds);
    // The strategy can only raise criticality: with higher_crit_max at 0.9, a sink at 0.4 goes to
    // 0.9 and one at 0.95 keeps its value. The number is stored in the budget manager under net
    // and sink, not in the policy state, so the settings of a following strategy do not overwrite
    // it.
    if (strategy == HIGHER_CRIT && ps.m_delay_budget_manager != nullptr) {
        const float criticality = ps.m_delay_budget_manager->get_criticality(rs.net_id, rs.sink_index);
        const float raised = std::max(criticality, parameters.higher_crit_max);
        stream << "In initialize_strategy_settings() crit " << criticality << " new_crit " << raised << "\n";
        ps.m_delay_budget_manager->set_criticality(rs.net_id, rs.sink_index, raised);
    }
}

}  // namespace

// Turns the delay slacks of a route into the flags from which the configuration picks the next
// strategy. It changes no state, so it can be asked repeatedly between searches.
STRATEGY_SEARCH_OUTCOME INCREMENTAL_ROUTER_DYGR_POLICY::judge_route_for_strategy(const PATH& route,
                                                                                 const ROUTER_STATE& rs,
                                                                                 const IR_POLICY_STATE& ps) const
{
    STRATEGY_SEARCH_OUTCOME outcome;
    // Until a first strategy has been chosen, or when no route was found, the default outcome goes
    // back and no delays are computed.
    if (strategy_config(ps).m_current_strategy == BEGIN_STRATEGY || route.empty()) return outcome;
    outcome.found = true;
    outcome.deep = false;
    // Without a budget manager there are no budgets to miss, so a route that exists counts as
    // meeting both hold and setup.
    if (ps.m_delay_budget_manager == nullptr) {
        outcome.hold_ok = outcome.setup_ok = outcome.met = true;
        return outcome;
    }
    const DELAY_SATISFACTION satisfaction = get_path_delay_satisfaction(route, rs, ps);
    // An invalid satisfaction fails both checks whatever its slack fields contain. A slack of
    // exactly 0 passes.
    outcome.hold_ok = satisfaction.m_valid && satisfaction.m_hold_worst_slack.value() >= 0;
    outcome.setup_ok = satisfaction.m_valid && satisfaction.m_setup_worst_slack.value() >= 0;
    outcome.met = outcome.hold_ok && outcome.setup_ok;
    // Overspread is considered only when hold is met and setup is missed. For example, a window
    // excess of 300 against a hold slack sum of 200 sets the flag, while 200 against 200 does not.
    outcome.overspread = outcome.hold_ok && !outcome.setup_ok &&
                         satisfaction.m_window_excess_sum.value() > satisfaction.m_hold_slack_sum.value();
    // The threshold is widened to a signed 64-bit value before it is negated, and the test is
    // strict: with a threshold of 100, a setup slack of -101 is deep and -100 is not.
    outcome.deep =
        satisfaction.m_setup_wns.value() < -static_cast<std::int64_t>(ps.m_auto_ripup_maxdb_violation_threshold);
    return outcome;
}

// Both the hook before a search and the question whether another follows judge the best route so far,
// so they never disagree about the next strategy.
IR_ROUTING_STRATEGY INCREMENTAL_ROUTER_DYGR_POLICY::select_next_strategy(const PATH& route, const ROUTER_STATE& rs,
                                                                         const IR_POLICY_STATE& ps) const
{
    STRATEGY_RUN_CONDITIONS run;
    run.give_up_on_overspread = ps.m_give_up_on_overspread;
    run.autonomous_ripup = ps.m_autonomous_ripup;
    // Iteration 0 never offers the lower congestion cost strategy, even when the option is on.
    run.lower_cong_cost = rs.iteration != 0 && ps.m_options.lower_cong_cost_strategy;
    // More starting points than the threshold are needed: with a threshold of 50, fast pruning
    // becomes possible at 51. The cast keeps the comparison between signed numbers.
    run.fast_pruning = ps.m_options.fast_pruning &&
                       static_cast<std::int64_t>(rs.starting_points.size()) > ps.m_options.fast_pruning_threshold;
    return strategy_config(ps).next_strategy(judge_route_for_strategy(route, rs, ps), run, {rs.net_id, rs.sink_index});
}

// Prepares one search in a fixed order: choose the strategy, load its settings, then derive
// costing, bounds, lookahead memo and pruning region from them. Moving a later step ahead of the
// settings would make it work with values of the previous strategy.
void INCREMENTAL_ROUTER_DYGR_POLICY::update_before_search(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    IR_STRATEGY_CONFIG& config = strategy_config(ps);
    // The choice has to come before the current strategy is overwritten, because
    // judge_route_for_strategy reads it to tell whether a search has already run.
    const IR_ROUTING_STRATEGY next_strategy = select_next_strategy(rs.best_path, rs, ps);
    config.m_current_strategy = next_strategy;
    if (!is_valid(next_strategy)) TARVON_INTERNAL_ERROR("is_valid(next_strategy)");
    initialize_strategy_settings(next_strategy, rs, ps);
    // Resolved only now, so that it is handed a state that already holds this strategy's cost
    // parameters and a criticality possibly raised by HIGHER_CRIT.
    ps.m_connection_costing = resolve_connection_costing(rs, ps);
    ps.m_message_manager->get_stream(TARVON_ATTEMPTS, rs.iteration, rs.net_id, rs.sink_index)
        << "  strategy=" << strategy_name(next_strategy) << "\n";
    set_gr_bounds(rs, ps);
    // An explored sink keeps its cone for the run, so its estimates hold through the search.
    const bool sink_explored =
        ps.m_reverse_explorer != nullptr && ps.m_reverse_explorer->find_cached_delays(rs.sink_node) != nullptr;
    // Enabled delay messages turn the second argument false even for an explored sink.
    ps.m_lookahead_memo.start_search(rs.sink_node,
                                     sink_explored && !ps.m_message_manager->get_stream(TARVON_DELAY).is_enabled());
    if (ps.m_pruning_manager != nullptr) {
        // The tree near where the sink's cone is entered, else near the sink itself.
        const SINK_INFO* sink_info =
            ps.m_reverse_explorer != nullptr ? ps.m_reverse_explorer->find_cached_delays(rs.sink_node) : nullptr;
        const FAST_PRUNING_CELL target =
            sink_info != nullptr ? sink_info->entry_point : FAST_PRUNING_CELL(ps.m_rr_graph->get_xy(rs.sink_node));
        // This relies on initialize_strategy_settings having set the fast-pruning switch: with the
        // switch off, the manager leaves the region as it is.
        ps.m_pruning_manager->set_fast_pruning_region(rs, target, ps.m_recorded_heap_elems, ps.m_fast_prune_region);
    }
}

// Only asks and stores nothing; the switch to the new strategy happens in update_before_search.
// The path argument is ignored in favour of rs.best_path, the same route that hook judges.
bool INCREMENTAL_ROUTER_DYGR_POLICY::has_next_strategy(const PATH& /*path*/, ROUTER_STATE& rs,
                                                       IR_POLICY_STATE& ps) const
{
    return select_next_strategy(rs.best_path, rs, ps) != END_STRATEGY;
}

}  // namespace TARVON
