// The strategy of each search of a fit-router connection and the pruning set-up it asks for.

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/fr/tarvon_fr_netlist.h"
#include "fitter/tarvon/fr/tarvon_fr_policy.h"
#include "fitter/tarvon/fr/tarvon_fr_routing_strategy.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_router_services.h"

namespace FIT_ROUTER {

namespace {

TARVON::MESSAGE_STREAM fr_strategy_stream(TARVON::MESSAGE_ID id, const TARVON::ROUTER_STATE& rs,
                                          const FR_POLICY_STATE& ps)
{
    return ps.m_message_manager->get_stream(id, rs.iteration, rs.net_id, rs.sink_index);
}

FR_ROUTING_STRATEGY& fr_strategy_record(const FR_POLICY_STATE& ps)
{
    if (ps.m_strategy == nullptr) TARVON_INTERNAL_ERROR("policy_state.m_strategy");
    return *ps.m_strategy;
}

}  // namespace

FR_STRATEGY FIT_ROUTER_POLICY::next_strategy(const TARVON::ROUTER_STATE& rs, const FR_POLICY_STATE& ps) const
{
    // A route reached dearer than an element the wave front dropped is no answer to the congestion prices: the
    // default search, which drops nothing for its lookahead, looks again.
    const bool legal = rs.attempt_status.acceptable && !ps.m_front_dropped_cheaper_route;
    return next_fr_strategy(fr_strategy_record(ps).current_strategy, legal, ps.m_front_dropped,
                            ps.m_options.fast_pruning, rs.starting_points.size(), ps.m_options.fast_pruning_threshold);
}

bool FIT_ROUTER_POLICY::has_next_strategy(const PATH& /*path*/, TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
{
    return next_strategy(rs, ps) != FR_STRATEGY::END_STRATEGY;
}

void FIT_ROUTER_POLICY::update_before_search(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
{
    FR_ROUTING_STRATEGY& record = fr_strategy_record(ps);
    record.current_strategy = next_strategy(rs, ps);
    ps.m_cheapest_front_drop = TARVON::COST::INF;
    ps.m_front_dropped = false;
    ps.m_front_dropped_cheaper_route = false;
    fr_strategy_stream(TARVON::TARVON_ATTEMPTS, rs, ps)
        << "  strategy=" << fr_strategy_name(record.current_strategy) << "\n";

    TARVON::PRUNING_MANAGER& pruning = ps.m_pruning_manager;
    const bool fast_pruning = record.current_strategy == FR_STRATEGY::FAST_PRUNING;
    pruning.set_fast_pruning(fast_pruning);
    pruning.set_forward_pruning(!fast_pruning && ps.m_options.forward_pruning &&
                                static_cast<std::int64_t>(rs.starting_points.size()) >
                                    ps.m_options.forward_pruning_sp_threshold);

    // The region is centred where the search enters the sink's fan-in cone, when the cone is known.
    const TARVON::SINK_INFO* sink_info =
        ps.m_reverse_explorer != nullptr ? ps.m_reverse_explorer->find_cached_delays(rs.sink_node) : nullptr;
    const TARVON::FAST_PRUNING_CELL target =
        sink_info != nullptr ? sink_info->entry_point : TARVON::FAST_PRUNING_CELL(ps.m_graph->get_xy(rs.sink_node));
    pruning.set_fast_pruning_region(rs, *ps.m_graph, target, ps.m_net_pruning_table, ps.m_fast_prune_regions);
    // An explored sink keeps its cone for the run, so its estimates hold through the search.
    ps.m_lookahead_memo.start_search(
        rs.sink_node, sink_info != nullptr && !ps.m_message_manager->get_stream(TARVON::TARVON_DELAY).is_enabled());

    // Resolved once here so that the worker threads' pruning reads no table per edge.
    ps.m_sink = ps.m_netlist->find_connection_sink(rs.net_id, rs.sink_index, rs.sink_node);
}

void FIT_ROUTER_POLICY::update_after_search(const PATH& /*path*/, bool better, TARVON::ROUTER_STATE& rs,
                                            FR_POLICY_STATE& ps) const
{
    FR_ROUTING_STRATEGY& record = fr_strategy_record(ps);
    if (better) {
        const FR_STRATEGY current_strategy = record.current_strategy;
        if (!is_valid(current_strategy)) TARVON_INTERNAL_ERROR("is_valid(current_strategy)");
        record.adopted_strategy = current_strategy;
        fr_strategy_stream(TARVON::TARVON_PRINT_ROUTE, rs, ps)
            << "Strategy: Marking " << fr_strategy_name(current_strategy) << " as adopted\n";
    }
    ps.m_wave_front.clear();
    ps.best_on_node().clear();
    ps.m_lookahead_memo.end_search();
    ps.m_pruning_manager.m_heap_pruning_table.clear();
    fr_strategy_stream(TARVON::TARVON_ATTEMPTS, rs, ps) << "  end of strategy,ho=" << rs.heap.get_heap_ops() << "\n";
}

}  // namespace FIT_ROUTER
