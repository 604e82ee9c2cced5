// Choosing and installing the routing strategy of each search of a connection.

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ir/tarvon_ir_pruning_manager.h"
#include "fitter/tarvon/ir/tarvon_ir_strategy_config.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace TARVON {

namespace {

// Every connection gets one search, under the timing strategy.
IR_ROUTING_STRATEGY select_next_strategy(const IR_STRATEGY_CONFIG& config)
{
    if (config.m_current_strategy == END_STRATEGY) TARVON_INTERNAL_ERROR("false");
    return config.m_current_strategy == BEGIN_STRATEGY ? TIMING_DEFAULT : END_STRATEGY;
}

void initialize_strategy_settings(IR_ROUTING_STRATEGY strategy, ROUTER_STATE& rs, IR_POLICY_STATE& ps)
{
    const IR_STRATEGY_PARAMETERS& parameters = ps.m_strategy_config->parameters(strategy);
    MESSAGE_STREAM stream = ps.m_message_manager->get_stream(TARVON_PRINT_ROUTE, rs.iteration, rs.net_id, rs.sink_index);
    stream << "Initializing strategy: " << strategy_name(strategy) << "\n";
    ps.m_rcv_cost_params = parameters.rcv_cost_params;
    ps.m_default_max_heap_ops = parameters.max_heap_ops;
    ps.m_congestion_cost_factor = parameters.cong_cost_factor;
    ps.m_give_up_on_overspread = parameters.give_up_on_overspread;
    ps.m_budget_reduction_factor = parameters.budget_reduction_factor;
    ps.m_route_through_used_nodes = parameters.auto_ripup;
    const std::int64_t num_sinks = ps.m_netlist->get_num_sinks(rs.net_id);
    bool forward_pruning = false;
    if (ps.m_pruning_manager != nullptr) {
        ps.m_pruning_manager->set_fast_pruning(parameters.fast_pruning);
        forward_pruning = num_sinks >= parameters.forward_pruning_min_sinks;
        ps.m_pruning_manager->set_forward_pruning(forward_pruning);
    }
    stream << "     heap-ops limit = " << parameters.max_heap_ops << "\n"
           << "     A-star fac = " << parameters.rcv_cost_params.m_astar_fac << "\n"
           << "     cong cost factor = " << parameters.cong_cost_factor << "\n"
           << "     give-up on overspread = " << parameters.give_up_on_overspread << "\n"
           << "     budget_reduction_factor = " << parameters.budget_reduction_factor << "\n"
           << "     enable_forward_pruning = " << forward_pruning << " (num sinks=" << num_sinks
           << ", enable if >= " << parameters.forward_pruning_min_sinks << ")\n";
    ps.m_use_gr_bounds = false;
}

}  // namespace

void INCREMENTAL_ROUTER_DYGR_POLICY::update_before_search(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    if (ps.m_strategy_config == nullptr) TARVON_INTERNAL_ERROR("policy_state.m_strategy_config");
    IR_STRATEGY_CONFIG& config = *ps.m_strategy_config;
    const IR_ROUTING_STRATEGY next_strategy = select_next_strategy(config);
    config.m_current_strategy = next_strategy;
    if (next_strategy == END_STRATEGY) TARVON_INTERNAL_ERROR("is_valid(next_strategy)");
    initialize_strategy_settings(next_strategy, rs, ps);
    ps.m_connection_costing = resolve_connection_costing(rs, ps);
    ps.m_message_manager->get_stream(TARVON_ATTEMPTS, rs.iteration, rs.net_id, rs.sink_index)
        << "  strategy=" << strategy_name(next_strategy) << "\n";
    if (ps.m_pruning_manager != nullptr) {
        // The tree near where the sink's cone is entered, else near the sink itself.
        const SINK_INFO* sink_info =
            ps.m_reverse_explorer != nullptr ? ps.m_reverse_explorer->find_cached_delays(rs.sink_node) : nullptr;
        const FAST_PRUNING_CELL target =
            sink_info != nullptr ? sink_info->interface : FAST_PRUNING_CELL(ps.m_rr_graph->get_xy(rs.sink_node));
        ps.m_pruning_manager->set_fast_pruning_region(rs, target, ps.m_recorded_heap_elems, ps.m_fast_prune_region);
    }
}

bool INCREMENTAL_ROUTER_DYGR_POLICY::has_next_strategy(const PATH& /*path*/, ROUTER_STATE& /*rs*/,
                                                       IR_POLICY_STATE& ps) const
{
    return select_next_strategy(*ps.m_strategy_config) != END_STRATEGY;
}

}  // namespace TARVON
