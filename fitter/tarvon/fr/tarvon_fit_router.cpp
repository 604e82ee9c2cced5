/*
 * Routes a set of connections over a device graph and returns the routing, with optional
 * statistics about the run. It builds the netlist, the congestion manager, the strategy and a view
 * of the previous routing, lends them to the policy state by pointer, and lets the engine run. The
 * forest is then taken out of the engine's final state. The congestion manager is read again after
 * the run for overused nodes, so it has to outlive the engine. A failed run yields an empty
 * result, and its reasons go into the statistics.
 */
#include "fitter/tarvon/fr/tarvon_fit_router.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/fr/tarvon_fit_engines.h"
#include "fitter/tarvon/fr/tarvon_fit_routing_view.h"
#include "fitter/tarvon/fr/tarvon_fr_routing_strategy.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_profile_section.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_xtalk_delay_manager.h"

namespace FIT_ROUTER {

namespace {

// Physical nodes of the final routing and the tiles their wires span.
void measure_routing(const TARVON::ROUTING_FOREST& forest, const TARVON::DEVICE_GRAPH& graph,
                     ROUTE_STATISTICS& statistics)
{
    // Nodes are counted net by net, so one that two nets share counts twice.
    for (const auto& entry : forest.net_roots()) {
        for (const TARVON::NODE_ID node : forest.net_nodes(entry.first)) {
            if (graph.is_virtual(node)) continue;
            ++statistics.routing_nodes;
            // Nodes that are not wires add to the node count only: a wire of length 4 and one such
            // node give two nodes and a wirelength of 4.
            if (graph.is_wire(node)) statistics.wirelength += graph.get_length(node);
        }
    }
}

// Why a run that is not legal failed: the connections whose last search found no path, and the nodes its final
// routing leaves to more than one net, each with those nets' sources.
void record_failure(const TARVON::ROUTER_STATE& rs, const TARVON::CONGESTION_MANAGER& congestion_manager,
                    const FR_NETLIST& fr_netlist, const TARVON::DEVICE_GRAPH& graph, ROUTE_STATISTICS& statistics)
{
    std::vector<TARVON::CONNECTION_ID> unrouted;
    for (const auto& [connection, status] : rs.route_status) {
        if (!status.acceptable) unrouted.push_back(connection);
    }
    // Sorting by net and then by sink makes the report independent of the order in which the
    // status table is walked.
    std::ranges::sort(unrouted, {}, [](const TARVON::CONNECTION_ID& c) { return std::pair(c.net_id, c.sink_index); });
    for (const TARVON::CONNECTION_ID& connection : unrouted) {
        const FR_NETLIST::NET& net = fr_netlist.get_net(connection.net_id);
        // A sink can stand for several terminals; the first one represents it in the report.
        statistics.unrouted_connections.push_back(
            {net.source, net.sinks.at(static_cast<std::size_t>(connection.sink_index)).iterms[0]});
    }

    std::vector<TARVON::NODE_ID> overused;
    congestion_manager.for_each_used_node([&](TARVON::NODE_ID node, std::int32_t usage) {
        // One user is the legal case, so a node counts as overused from two upwards.
        if (usage > 1) overused.push_back(node);
    });
    std::ranges::sort(overused);
    for (const TARVON::NODE_ID node : overused) {
        // The reference stays valid through the inner loop because the vector grows again only in
        // the next pass.
        OVERUSED_NODE& record = statistics.overused_nodes.emplace_back(OVERUSED_NODE{graph.get_node_name(node), {}});
        std::vector<TARVON::NET_ID> sorted = congestion_manager.get_node_nets(node);
        std::ranges::sort(sorted);
        for (const TARVON::NET_ID net : sorted) record.nets.push_back(fr_netlist.get_net(net).source);
    }
}

}  // namespace

void register_fit_messages(TARVON::ROUTER_SERVICES& message_manager)
{
    TARVON::register_detailed_router_ids(message_manager);
    message_manager.enable_message(TARVON::IR_SUMMARY_STATS);
    TARVON::add_fit_router_aggregators(message_manager);
    if (TARVON::prepare_attempt_stats(message_manager, TARVON::ATTEMPT_STATS_ROUTER::FIT))
        message_manager.set_message_condition(TARVON::TARVON_ATTEMPTS, TARVON::MESSAGE_CONDITION());
}

// The statistics pointer may be null; then neither failure reasons nor totals are gathered. The
// graph and the message manager are required.
RESULT route_all(const std::vector<CONN_INFO>& connections, const SIMPLE_PORTMAP& portmap,
                 const CONSTANT_SIGNAL_ITERMS& constant_signal_iterms, const ALM_MASKS& alm_masks,
                 const FIT::NETLIST& netlist, const FIT::ROUTING& previous_routing, const FIT::ARCH& arch,
                 TARVON::DEVICE_GRAPH* graph, TARVON::ROUTER_SERVICES* message_manager, ROUTE_STATISTICS* statistics)
{
    if (message_manager == nullptr) TARVON_INTERNAL_ERROR("message_manager != nullptr");
    if (graph == nullptr) TARVON_INTERNAL_ERROR("rr_graph != nullptr");
    const auto start = std::chrono::steady_clock::now();
    TARVON::ROUTER_SERVICES& mm = *message_manager;
    // Messages are registered before the netlist, the congestion manager and the engine receive
    // the manager.
    register_fit_messages(mm);

    FR_NETLIST fr_netlist = make_fr_netlist(connections, portmap, message_manager);
    TARVON::CONGESTION_MANAGER congestion_manager(message_manager);
    // Room is reserved up to the graph's dense node bound before any routing takes place.
    congestion_manager.reserve_nodes(graph->get_dense_node_bound());
    FR_ROUTING_STRATEGY strategy{FR_STRATEGY::BEGIN_STRATEGY, FR_STRATEGY::END_STRATEGY, message_manager};
    const FIT_ROUTING_VIEW previous_view(previous_routing);
    TARVON::RR_NODE_FILTER node_filter;
    // Nodes of the previous routing are marked before the filter is handed on, so the engine
    // starts with them known.
    node_filter.mark_routing_elements(previous_view);
    if (TARVON::XTALK_DELAY_MANAGER* xtalk = graph->get_xtalk_delay_manager()) {
        xtalk->set_congestion_manager(&congestion_manager);
        xtalk->set_node_filter(&node_filter);
    }

    bool success = false;
    std::int64_t iterations = 0;
    std::int64_t nets_taken_ahead = 0;
    std::int64_t nets_taken_second_wave = 0;
    std::int64_t nets_routed_again = 0;
    TARVON::ROUTING_FOREST forest;
    {
        // The policy state gets addresses of locals declared above, which is why they are built
        // first and live beyond this block.
        FR_POLICY_STATE policy_state(graph, &previous_view, &node_filter, &fr_netlist, &fr_netlist.get_delay_budgets(),
                                     &congestion_manager, message_manager, &constant_signal_iterms, &strategy);
        FIT_ENGINE_STATE final_state = run_fit_engine(*graph, alm_masks, fr_netlist, std::move(policy_state), mm);
        // Two conditions make a success: the router was not told to stop, and each route is
        // acceptable.
        success = !final_state.router_state.stop_routing && final_state.router_state.all_routes_acceptable;
        // The iteration number starts at zero, so a run that ended in iteration 4 reports 5.
        iterations = std::int64_t{final_state.router_state.iteration} + 1;
        nets_taken_ahead = final_state.router_state.nets_taken_ahead;
        nets_taken_second_wave = final_state.router_state.nets_taken_second_wave;
        nets_routed_again = final_state.router_state.nets_routed_again;
        // The route status belongs to the final state, which ends with this block, so the reasons
        // for a failure have to be collected here.
        if (!success && statistics != nullptr) {
            record_failure(final_state.router_state, congestion_manager, fr_netlist, *graph, *statistics);
        }
        // Moving the forest out keeps it for the result and the measurements after the engine's
        // state is gone.
        forest = std::move(final_state.router_state.routing_forest);
    }
    if (!success) TARVON::tarvon_debug_print("FIT_ROUTER failed to find a route!");

    // Read before the report: reporting starts the manager's next run, whose totals are empty.
    const std::int64_t heap_operations = mm.stats().get_stat(TARVON::CORE_HEAP_OPS);
    const std::int64_t heap_pushes = mm.stats().get_stat(TARVON::CORE_HEAP_PUSHES);
    const std::int64_t searches = mm.stats().get_stat(TARVON::CORE_ATTEMPTS_PER_ITER);
    const std::int64_t workers_joined = mm.stats().get_stat(TARVON::CORE_WORKERS_JOINED);
    mm.stats().report_stats(TARVON::read_dump_stats_to_csv(mm));
    {
        const TARVON::PROFILE_SECTION cleanup("Route Cleanup");
        TARVON::tarvon_debug_print("Total Heapops: %d", heap_operations);
    }

    // A run that stopped early may leave a connection's sink recorded without its path: such a forest has no
    // routing to hand over, and its caller only reads the failure.
    RESULT result;
    if (success) {
        build_result(result, success, forest, fr_netlist, fr_netlist.get_delay_budgets(),
                     compute_portmap_diff(forest, fr_netlist, netlist, &constant_signal_iterms, arch, *graph, mm),
                     *graph);
    }

    if (statistics != nullptr) {
        statistics->client = mm.config_manager().router_client();
        statistics->success = success;
        // This counts the connections asked for, not the nets they were gathered into.
        statistics->connections = static_cast<std::int64_t>(connections.size());
        statistics->iterations = iterations;
        statistics->overused_nodes_per_iteration = congestion_manager.get_overused_node_counts();
        statistics->heap_operations = heap_operations;
        statistics->heap_pushes = heap_pushes;
        statistics->searches = searches;
        statistics->workers_joined = workers_joined;
        statistics->nets_taken_ahead = nets_taken_ahead;
        statistics->nets_taken_second_wave = nets_taken_second_wave;
        statistics->nets_routed_again = nets_routed_again;
        // A failed run is measured as well, so its node count and wirelength describe whatever the
        // forest held at the end.
        measure_routing(forest, *graph, *statistics);
        // Taken last, so the time covers building the result and measuring it, not just the
        // search.
        statistics->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return result;
}

}  // namespace FIT_ROUTER
