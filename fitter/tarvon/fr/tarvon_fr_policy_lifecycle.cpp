// The fit policy around iterations, nets and connections: negotiated congestion through the route's
// congestion manager, the previous routing as a net's first starting points, and the bookkeeping of every
// connection's chosen route (strategy statistics, route delays, the second sink of a 6-input LUT).

#include <cstdlib>
#include <utility>
#include <vector>

#include "fitter/tarvon/common/tarvon_congestion_analyser.h"
#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"
#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/fr/tarvon_fit_routing_view.h"
#include "fitter/tarvon/fr/tarvon_fr_netlist.h"
#include "fitter/tarvon/fr/tarvon_fr_policy.h"
#include "fitter/tarvon/fr/tarvon_fr_routing_strategy.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_xtalk_delay_manager.h"
#include "kcore/h/ktl_dense_hash_set.h"

namespace FIT_ROUTER {

namespace {

// The statistic that counts the connections whose route a strategy found.
TARVON::STAT_ID adopted_strategy_stat(FR_STRATEGY strategy)
{
    // Any strategy but the two named ones counts as lookahead pruning, so an invalid value would
    // be counted there too. update_after_connection tests is_valid before it asks.
    switch (strategy) {
    case FR_STRATEGY::DEFAULT: return TARVON::STRATEGY_FR_DEFAULT;
    case FR_STRATEGY::FAST_PRUNING: return TARVON::STRATEGY_FAST_PRUNING;
    default: return TARVON::STRATEGY_FR_LA_PRUNING;
    }
}

// The position in `path` of its first element on a routing (not virtual) node, or of its last one when
// `from_back`; -1 when there is none.
std::ptrdiff_t routing_node_position(const std::vector<TARVON::HEAP_ELEM*>& path, const TARVON::DEVICE_GRAPH& graph,
                                     bool from_back)
{
    // The size is taken as signed so that positions can be returned next to -1. From the back of a
    // path of 4, k = 0, 1, 2, 3 visits positions 3, 2, 1, 0.
    const auto n = static_cast<std::ptrdiff_t>(path.size());
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        const std::ptrdiff_t i = from_back ? n - 1 - k : k;
        if (!graph.is_virtual(path[static_cast<std::size_t>(i)]->node_id)) return i;
    }
    return -1;
}

// The fan-in cone of every sink of the netlist, before the first search, on the run's threads: each cone is
// independent of the others and of the routing, and a connection's set-up then only looks its cone up.
void explore_sink_cones(FR_POLICY_STATE& ps)
{
    // One request per sink, over all nets, collected first so that the explorer gets the whole
    // batch in one call and can spread it over the threads.
    std::vector<TARVON::REVERSE_EXPLORER::CONE_REQUEST> requests;
    for (const TARVON::NET_ID net : ps.m_netlist->get_net_ids()) {
        const std::vector<TARVON::NODE_ID>& sinks = ps.m_netlist->get_net(net).sink_nodes;
        for (std::size_t k = 0; k < sinks.size(); ++k)
            requests.push_back({sinks[k], net, static_cast<std::int32_t>(k)});
    }
    ps.m_reverse_explorer->explore_fanin_cones(requests, ps.m_message_manager->thread_count().get_num_threads());
}

}  // namespace

// The state comes in by value and goes back as the result, so the caller has to go on with the
// returned one. What the state only points to, such as the graph or the message manager, is
// changed in place.
FR_POLICY_STATE FIT_ROUTER_POLICY::update_before_iteration(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE ps) const
{
    // Has to come before the iteration's first connection: it separates the hashes of earlier
    // iterations, which previous_route_hash compares with, from those this iteration records.
    ps.m_route_hashes.start_iteration();
    ps.m_message_manager->context().set_iteration(rs.iteration);
    if (rs.iteration == 0 && ps.m_reverse_explorer != nullptr) explore_sink_cones(ps);
    // Crosstalk pushout prices the aggressors the first iteration's routes put in place.
    if (ps.m_options.xtalk_during_routing && rs.iteration == 1) {
        // A graph without a crosstalk manager leaves the option without effect.
        if (TARVON::XTALK_DELAY_MANAGER* xtalk = ps.m_graph->get_xtalk_delay_manager()) xtalk->set_enabled(1);
    }
    return ps;
}

// Closes an iteration. The congestion analysis comes before update_costs, so it reports on the
// state in which the nets were routed and not on the costs prepared for the next iteration.
FR_POLICY_STATE FIT_ROUTER_POLICY::update_after_iteration(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE ps) const
{
    TARVON::ROUTER_SERVICES& mm = *ps.m_message_manager;
    // Both limits are compared at the end of an iteration. With a limit of 3, the congestion
    // analysis below already runs for iteration 3, while the route print, used during routing,
    // first shows in iteration 4.
    if (rs.iteration >= ps.m_options.log_congestion_after_iter) mm.enable_message(TARVON::TARVON_CONGESTION);
    if (rs.iteration >= ps.m_options.print_route_after_iter) mm.enable_message(TARVON::TARVON_PRINT_ROUTE);
    if (mm.is_enabled(TARVON::TARVON_CONGESTION)) {
        TARVON::CONGESTION_ANALYSER(rs.iteration, &rs.routing_forest, &mm, ps.m_congestion_manager, ps.m_graph,
                                    ps.m_node_filter)
            .analyse();
    }
    // This is the step that carries the negotiation on: the next iteration's pricing asks the same
    // manager for its node costs, and without new costs the nets would have no fresh reason to
    // leave shared nodes.
    ps.m_congestion_manager->update_costs(rs.iteration);
    return ps;
}

// Tells whether the routing can be accepted as it stands. In minimum delay mode shared nodes do
// not count against it.
bool FIT_ROUTER_POLICY::is_routing_legal(const TARVON::ROUTER_STATE& /*rs*/, const FR_POLICY_STATE& ps) const
{
    return !ps.m_congestion_manager->has_overuse() || ps.m_options.min_delay_mode;
}

// Decides whether the net is routed anew, and if so takes its old routing out first. Iteration 0
// has no earlier tree to judge, so the overuse test starts with iteration 1.
void FIT_ROUTER_POLICY::update_before_net(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
{
    const TARVON::NET_ID net = rs.net_id;
    TARVON::CONGESTION_MANAGER& congestion = *ps.m_congestion_manager;
    // The message context is the main thread's; replicas route with messages off.
    if (ps.m_replica == nullptr) ps.m_message_manager->context().set_net(net);
    if (rs.iteration > 0 && congestion.is_net_overused(net, rs.routing_forest)) {
        // The overuse test needs the tree that the next call removes, so the verdict is kept as a
        // mark. The mark is read back just below, after the tree is gone.
        congestion.mark_net_for_reroute(net);
        congestion.remove_net_routing(net, rs.routing_forest);
    }
    // A mark set before this call counts as well, so a net can be rerouted without being found
    // overused here.
    ps.m_reroute_net = rs.iteration == 0 || congestion.is_marked_for_reroute(net);
    if (ps.m_reroute_net) connection_stream(rs, ps, TARVON::TARVON_PRINT_ROUTE) << "About to route net " << net << "\n";
    if (connection_stream(rs, ps, TARVON::TARVON_DUMP_HOPS).is_enabled())
        ps.m_net_pruning_table = TARVON::FAST_PRUNING_TABLE(true);
}

// Counterpart of update_before_net: the net's finished tree is entered in the congestion manager,
// and the state that belongs to this net alone is cleared.
void FIT_ROUTER_POLICY::update_after_net(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
{
    ps.m_congestion_manager->add_net_routing(rs.iteration, rs.net_id, rs.routing_forest);
    // Pruning data describes the searches of one net. Left in place, it could cut off branches of
    // the next net, whose sources and sinks are different.
    ps.m_net_pruning_table = TARVON::FAST_PRUNING_TABLE();
    ps.m_fast_prune_regions = TARVON::FAST_PRUNE_REGION();
}

// Gives the net's tree its first nodes: the sources, and below them whatever can be taken over
// from the previous routing. Parts of the old tree that do not connect to a node already taken
// over are left out.
void FIT_ROUTER_POLICY::get_starting_points(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
{
    // Later iterations keep the net's tree of the iteration before.
    if (rs.iteration != 0) return;
    const TARVON::NET_ID net = rs.net_id;
    const FR_NETLIST& netlist = *ps.m_netlist;
    const TARVON::DEVICE_GRAPH& graph = *ps.m_graph;
    TARVON::ROUTING_FOREST& forest = rs.routing_forest;
    TARVON::MESSAGE_STREAM stream = connection_stream(rs, ps, TARVON::TARVON_STARTING_POINTS);

    const std::vector<TARVON::NODE_ID> sources = netlist.get_net_sources(net);
    if (stream.is_enabled()) {
        stream << "For net " << net << ":" << netlist.get_net_name(net) << " getting starting points: ";
        for (const TARVON::NODE_ID source : sources) stream << "(" << source << ") ";
        stream << "\n";
    }
    // The nodes of the net's tree so far. A node of the old routing is grafted only below one of
    // these, so the forest never gets a branch without a parent.
    KTL::DENSE_HASH_SET<TARVON::NODE_ID> reached;
    // Stands in for the old tree's terminal root, which is no graph node itself. If several
    // sources are virtual, the last one is used.
    TARVON::NODE_ID virtual_source = TARVON::INVALID_NODE_ID;
    for (const TARVON::NODE_ID source : sources) {
        if (!forest.has_net_root(net)) TARVON_INTERNAL_ERROR("has_net_root(net)");
        forest.find_or_add_node(net, source);
        reached.insert(source);
        if (graph.is_virtual(source)) virtual_source = source;
    }

    const TARVON::FIT_ROUTING_FOREST_VIEW* routing = ps.m_routing;
    // Without a previous routing the sources alone are the starting points, and the same holds
    // when the net's source terminal has no tree in it.
    if (routing == nullptr) return;
    const auto tree = ps.m_previous_trees.find(terminal_key(netlist.get_net(net).source));
    if (tree == ps.m_previous_trees.end()) return;
    // Adding the child to the reached set is what lets its own children follow later in the walk.
    const auto graft = [&](TARVON::NODE_ID parent, TARVON::NODE_ID child) {
        forest.add_node(net, parent, child);
        if (stream.is_enabled()) stream << "    (Parent " << parent << ": child " << child << ")\n";
        reached.insert(child);
    };
    // Pre-order over the terminal's tree: (element, parent element).
    std::vector<std::pair<int, int>> pending{{tree->second, -1}};
    std::vector<int> children;
    while (!pending.empty()) {
        const auto [element, parent] = pending.back();
        pending.pop_back();
        // An element of another kind is passed over, but its children are still visited. They are
        // not grafted either, as their parent is neither the terminal root nor a routing node, and
        // what hangs below them fails the reached test unless it is attached to a node reached
        // otherwise.
        if (parent != -1 && routing->get_kind(element) == TARVON::FIT_ROUTING_FOREST_VIEW::KIND_ROUTING_NODE) {
            const TARVON::NODE_ID node{routing->get_id(element)};
            const std::uint8_t parent_kind = routing->get_kind(parent);
            if (parent_kind == TARVON::FIT_ROUTING_FOREST_VIEW::KIND_TERMINAL_ROOT) {
                // Without a virtual source the first routing node is not grafted, yet its children
                // still are if that node is itself one of the sources, since the sources are in
                // the reached set already.
                if (virtual_source != TARVON::INVALID_NODE_ID) graft(virtual_source, node);
            } else if (parent_kind == TARVON::FIT_ROUTING_FOREST_VIEW::KIND_ROUTING_NODE) {
                const TARVON::NODE_ID parent_node{routing->get_id(parent)};
                // The walk visits parents before children, so by now the parent has been grafted
                // or left out for good.
                if (reached.contains(parent_node)) graft(parent_node, node);
            }
        }
        children.clear();
        for (int child = routing->get_first_child(element); child != -1; child = routing->get_next_sibling(child))
            children.push_back(child);
        // The stack gives back the last entry first, so children are pushed in reverse. For
        // children a, b, c the pushes are c, b, a, and a with its whole subtree is handled before
        // b.
        for (auto child = children.rbegin(); child != children.rend(); ++child) pending.emplace_back(*child, element);
    }
}

// Prepares everything the connection's searches read. The order matters: the budget part of the
// costing record first, then the sink's cone and rebate map, then the rest of the record, which
// looks the rebate up.
void FIT_ROUTER_POLICY::update_before_connection(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
{
    TARVON::ROUTER_SERVICES& mm = *ps.m_message_manager;
    const FR_NETLIST& netlist = *ps.m_netlist;
    const TARVON::DEVICE_GRAPH& graph = *ps.m_graph;
    const TARVON::DELAY_BUDGET_MANAGER& budgets = *ps.m_budget_manager;
    if (ps.m_replica == nullptr) {
        mm.context().set_sink_index(rs.sink_index);
        // Opens the attempt record that evaluate_reached_sink fills in and update_after_connection
        // stores.
        mm.trace().begin_attempt();
    }
    TARVON::MESSAGE_STREAM stream = connection_stream(rs, ps, TARVON::TARVON_PRINT_ROUTE);
    if (stream.is_enabled()) {
        stream << "Net name: " << netlist.get_net_name(rs.net_id) << "\n"
               << "Sink name:" << netlist.get_sink_name(rs.net_id, rs.sink_index) << "\n";
    }

    const std::vector<TARVON::NODE_ID>& sources = netlist.get_net(rs.net_id).source_nodes;
    if (sources.begin() == sources.end()) {
        TARVON_INTERNAL_ERROR("netlist->get_net_sources(net_id).begin() != netlist->get_net_sources(net_id).end()");
    }
    // The first source stands for the net in the messages and in the distance statistics below.
    const TARVON::NODE_ID src_id = sources.front();
    const TARVON::NODE_ID dest_id = rs.sink_node;
    if (src_id == TARVON::INVALID_NODE_ID) TARVON_INTERNAL_ERROR("src_id != KGL::INVALID_ID");
    if (dest_id == TARVON::INVALID_NODE_ID) TARVON_INTERNAL_ERROR("dest_id != KGL::INVALID_ID");
    // Holds the criticality, weights and first arc budgets so far. The rebate, red tax and trace
    // fields are set by complete_connection_costing further down, so no child may be priced in
    // between.
    ps.m_connection_costing = ps.m_resolved_costings.of(rs.net_id, rs.sink_index, budgets);
    // What the connection's route writes once found, in tables the connections before have long left: loaded
    // while the search runs, the writes find the lines in a cache.
    ps.m_route_hashes.prefetch(rs.current_connection());
    // A replica defers its route delays instead of writing them to the budget manager, so it has
    // no such write to prepare for.
    if (ps.m_replica == nullptr) budgets.prefetch_route_delays(rs.net_id, rs.sink_index);
    if (stream.is_enabled()) {
        stream << "Source: " << graph.get_node_name(src_id) << "\n"
               << "Dest: " << graph.get_node_name(dest_id) << "\n"
               << "Arc DBs: ";
        budgets.print_db(stream, rs.net_id, rs.sink_index, false);
        stream << "\n"
               << "Criticality: " << ps.m_connection_costing.criticality << "\n";
    }

    // A sink that is already a starting point needs neither a cone nor a rebate map, as the tree
    // has reached it.
    if (!rs.starting_points.contains(dest_id)) {
        // Iteration 0 explored every sink of the netlist: a sink without a cone is explored here, unless by a
        // replica, which shares the explorer with the other threads and gives the net up instead.
        if (ps.m_reverse_explorer != nullptr && ps.m_reverse_explorer->find_cached_delays(dest_id) == nullptr) {
            if (ps.m_replica == nullptr) {
                const TARVON::REVERSE_EXPLORER::CONE_REQUEST request{dest_id, rs.net_id, rs.sink_index};
                ps.m_reverse_explorer->explore_fanin_cones({&request, 1}, 1);
            } else {
                ps.m_replica->nets_given_up.push_back(rs.net_id);
                // The flag also makes update_after_connection return before it grafts a second
                // sink or stores an attempt.
                rs.stop_routing = true;
            }
        }
        // A sink the graph gives no rebate map (no LAB line leads into it) gets none, rather than stopping the
        // flow in the map builder.
        if (rs.iteration > 0 && ps.m_options.enable_congestion_rebate && graph.supports_congestion_rebate(dest_id))
            ps.m_rebate_manager.set_rebate_map(dest_id, rs.starting_points, 0, rs.iteration);
    }
    // Has to follow set_rebate_map: it asks whether the sink has a rebate and keeps the record
    // found. Called earlier, it would miss the map just made for this connection.
    complete_connection_costing(ps.m_connection_costing, rs, ps);
    const auto [src_x, src_y] = graph.get_xy(src_id);
    const auto [dest_x, dest_y] = graph.get_xy(dest_id);
    // Distances per axis, without sign: from (10, 4) to (7, 9) the statistics get 3 and 5.
    mm.stats().update_stat(TARVON::IR_STATS_DX, std::abs(src_x - dest_x));
    mm.stats().update_stat(TARVON::IR_STATS_DY, std::abs(src_y - dest_y));

    // Both fields are reset so that the strategy reported in update_after_connection cannot be
    // left over from the connection before.
    ps.m_strategy->current_strategy = FR_STRATEGY::BEGIN_STRATEGY;
    ps.m_strategy->adopted_strategy = FR_STRATEGY::END_STRATEGY;

    TARVON::MESSAGE_STREAM attempts = connection_stream(rs, ps, TARVON::TARVON_ATTEMPTS);
    if (attempts.is_enabled()) {
        // Writes the connection's columns ahead of the lines evaluate_reached_sink adds for the
        // routes found.
        attempts << rs.task << "," << rs.iteration << "," << rs.net_id << "," << rs.sink_index << ","
                 << graph.get_node_name(src_id) << "," << graph.get_node_name(dest_id) << ",";
        budgets.print_db(attempts, rs.net_id, rs.sink_index, true);
        attempts << ","
                 << "\n";
    }
}

// Books the outcome of a connection's searches. Delays and the pruning table are brought up to
// date even when routing is being stopped; the second sink and the attempt record are not.
void FIT_ROUTER_POLICY::update_after_connection(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
{
    TARVON::ROUTER_SERVICES& mm = *ps.m_message_manager;
    if (rs.best_attempt_status.acceptable) {
        const FR_STRATEGY adopted = ps.m_strategy->adopted_strategy;
        if (!is_valid(adopted)) TARVON_INTERNAL_ERROR("is_valid(adopted_strategy)");
        mm.stats().update_stat(adopted_strategy_stat(adopted), 1);
        connection_stream(rs, ps, TARVON::TARVON_PRINT_ROUTE)
            << "Strategy: Final strategy adopted: " << fr_strategy_name(adopted) << "\n";
    }
    record_route_delays(rs, ps);
    ps.m_pruning_manager.update_fast_pruning_table(rs, *ps.m_graph, ps.m_net_pruning_table);
    if (rs.stop_routing) return;
    add_second_sink(rs, ps);
    // The same condition under which evaluate_reached_sink fills the attempt in, so a sink that
    // needed no search leaves no record.
    if (!rs.best_attempt_status.sink_in_starting_points && mm.trace().is_sql_enabled()) {
        // Hop recording must have ended by now, since record_priced_hop would otherwise go on
        // changing the last hop of an attempt already stored.
        if (mm.trace().is_recording_hops()) TARVON_INTERNAL_ERROR("m_record_these_hops==false");
        mm.trace().record_current_attempt();
    }
}

// Splits the route's delay into source cell, wire and sink cell parts, records them and compares
// the result with the budgets. Say the delay is 120 at the first routing node, 800 at the last and
// 900 at the sink: the source part is 120, the sink part 100, and 800 remains, or 680 when the
// source cell delay is removed.
void FIT_ROUTER_POLICY::record_route_delays(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
{
    const PATH& route = rs.best_path;
    if (route.empty()) return;
    TARVON::ROUTER_SERVICES& mm = *ps.m_message_manager;
    const TARVON::DEVICE_GRAPH& graph = *ps.m_graph;
    // The payload's delay is the sum from the route's start up to that element, so the delay of a
    // stretch is the difference of two such values.
    const auto delay_at = [&](std::ptrdiff_t i) { return payload_of(route[static_cast<std::size_t>(i)], rs).delay; };
    const auto last = static_cast<std::ptrdiff_t>(route.size()) - 1;
    TARVON::MINMAX_DELAY delay = delay_at(last);

    // The delays accumulated inside the source's and the sink's virtual (ALM) nodes.
    TARVON::MINMAX_DELAY source_part = TARVON::MINMAX_DELAY::zero();
    if (graph.is_virtual(route.front()->node_id)) {
        const std::ptrdiff_t first_routing = routing_node_position(route, graph, false);
        if (first_routing != -1) source_part = delay_at(first_routing);
        // The source part is recorded below in either case; the option only decides whether the
        // route delay still contains it.
        if (ps.m_options.remove_source_cell_delay) delay -= source_part;
    }
    TARVON::MINMAX_DELAY sink_part = TARVON::MINMAX_DELAY::zero();
    if (graph.is_virtual(route.back()->node_id)) {
        const std::ptrdiff_t last_routing = routing_node_position(route, graph, true);
        // Without a routing node on the path the part stays zero and the subtraction below changes
        // nothing.
        if (last_routing != -1) sink_part = delay_at(last) - delay_at(last_routing);
        delay -= sink_part;
    }

    TARVON::DELAY_BUDGET_MANAGER& budgets = *ps.m_budget_manager;
    // Replicas run beside other threads, so their delays are put aside with the other deferred
    // writes rather than written to the budget manager here.
    if (ps.m_replica != nullptr) {
        ps.m_replica->deferred.add(
            FR_DEFERRED_WRITES::ROUTE_DELAYS{rs.net_id, rs.sink_index, delay, source_part, sink_part});
    } else {
        budgets.set_route_delays(rs.net_id, rs.sink_index, {&delay, 1}, source_part, sink_part);
    }
    const std::int64_t min_delay = delay.min_delay();
    const std::int64_t max_delay = delay.max_delay();
    // The budgets of the whole connection, unlike the first arc's budgets that pricing uses.
    const auto [total_min_db, total_max_db] = ps.m_resolved_costings.total_budgets(rs.net_id, rs.sink_index, budgets);
    const std::int64_t min_db = total_min_db.value();
    const std::int64_t max_db = total_max_db.value();
    mm.stats().update_stat(TARVON::MIN_DB, min_db);
    mm.stats().update_stat(TARVON::MAX_DB, max_db);
    mm.stats().update_stat(TARVON::MIN_DELAY, min_delay);
    mm.stats().update_stat(TARVON::MAX_DELAY, max_delay);
    // Both tests are strict, so a delay equal to its budget passes. With budgets of 200 and 700, a
    // route from 150 to 680 fails hold only, and one from 150 to 720 counts in both statistics.
    if (min_delay < min_db) mm.stats().update_stat(TARVON::HOLD_FAILING_ROUTE, 1);
    if (max_db < max_delay) mm.stats().update_stat(TARVON::SETUP_FAILING_ROUTE, 1);
}

// Extends the route just found to the LUT's second sink, where the sink has one. It works from the
// best path, so it can only run once the searches are over.
void FIT_ROUTER_POLICY::add_second_sink(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
{
    if (rs.best_path.empty() || !ps.m_netlist->get_sink(rs.net_id, rs.sink_index).has_second_sink) return;
    const std::vector<TARVON::NODE_ID> path_to_second_sink = ps.m_graph->get_path_to_second_sink(rs.best_path);
    if (path_to_second_sink.empty()) return;
    // The elements made for the extra path never went through a search, so the callback gives each
    // one its payload. A path that cannot be grafted is only reported, and the flow goes on.
    if (!TARVON::graft_second_sink_path(path_to_second_sink, *ps.m_graph, rs,
                                        [&](TARVON::HEAP_ELEM* he) { init_heap_elem_payload(he, rs, ps); })) {
        connection_stream(rs, ps, TARVON::TARVON_MULTIPLE_TLP)
            << "The path to the second sink takes an edge the graph does not have. No 2nd TLP.\n";
    }
}

}  // namespace FIT_ROUTER
