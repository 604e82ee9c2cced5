/*
 * Routes a netlist by negotiation over repeated iterations until the policy is satisfied or its
 * iteration limit is reached. Control narrows from the whole run to an iteration, a net and one
 * source-to-sink connection, which may take several searches; the best path found is grafted onto
 * the net's tree. Everything is carried in one STATE: the router half holds the forest, heap,
 * allocators, current position and stop flag, the policy half belongs to the policy. The policy
 * hooks read the position from the router state, so net_id and sink_index have to be set before a
 * hook or a search runs. A net's starting points grow with each grafted path, so its later sinks
 * can branch from earlier routes.
 */
#pragma once

// The routing-loop members of GENERIC_ROUTER; include tarvon_generic_router.h rather than this header.

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_load_time_settings.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_net_order.h"
#include "fitter/tarvon/h/tarvon_profile_section.h"
#include "fitter/tarvon/h/tarvon_router_debug.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/core/h/gen_cookie_buster.h"

namespace TARVON {

// Runs iterations from 0 up and returns the state of the last one. The loop itself does not test
// stop_routing: it ends through the policy's two answers or the limit. At least one iteration runs
// whatever the limit is; with a limit of 3, iterations 0, 1 and 2 run, and after iteration 2 the
// test 2 + 1 >= 3 ends the loop.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
auto GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::route_all(const GRAPH& graph, const NETLIST& netlist, const POLICY& policy,
                                                       POLICY_STATE initial_policy_state) const -> STATE
{
    const PROFILE_SECTION profile("Tarvon -- Route all");
    ROUTER_SERVICES& mm = *m_message_manager;
    STATE state{ROUTER_STATE(static_cast<std::uint32_t>(mm.context().get_run())), std::move(initial_policy_state)};
    // A reference into `state`, which stays valid through the loop because route_iteration's
    // result is assigned into the same object. After each assignment it shows the new iteration's
    // values.
    ROUTER_STATE& rs = state.router_state;

    const std::string client = mm.config_manager().router_client();
    const std::string type = mm.config_manager().router_type();
    MESSAGE_STREAM stream = mm.get_stream(TARVON_PRINT_ROUTE);
    stream << "tarvon_route_all (router_client: " << client << ", router_type: " << type << ") start task " << rs.task
           << "\n";
    stream << "tarvon_num_threads: " << mm.thread_count().get_num_threads() << "\n";

    ROUTER_OPTIONS::read(mm, policy_worker_join_limits<POLICY>()).apply_to(rs);
    rs.set_payload_size(PAYLOAD_SIZE);

    // Read once, before the first iteration: what the iterations do to the policy state later does
    // not move the limit.
    const std::int64_t iteration_limit = policy.get_max_iterations(state.policy_state);
    bool limit_reached = false;
    // Declared outside the loop so that the same crew is handed to every iteration.
    NETS_AHEAD_CREW crew;
    for (std::int32_t iteration = 0;; ++iteration) {
        rs.iteration = iteration;
        mm.stats().update_stat(CORE_NUM_ITERATIONS, std::int64_t{iteration} + 1);
        state = route_iteration(iteration, graph, netlist, policy, std::move(state), crew);
        if (policy.early_exit_requested(rs) || policy.is_routing_legal(rs, state.policy_state)) {
            // Only a limit below 1 lets an iteration at or past the limit end here.
            limit_reached = iteration >= iteration_limit;
            break;
        }
        if (std::int64_t{iteration} + 1 >= iteration_limit) {
            limit_reached = true;
            break;
        }
    }
    // The loop exit at the limit has just seen the routing to be illegal. The legality test
    // matters for a limit below 1, where a legal first iteration also sets limit_reached and must
    // not be reported as out of iterations.
    if (limit_reached && !policy.is_routing_legal(rs, state.policy_state)) {
        rs.stop_routing = true;
        rs.out_of_iterations = true;
    }

    if (rs.heap.is_cookie_enabled()) {
        GEN::COOKIE_BUSTER::log("tarvon", "tarvon_route_all", "heap cookie after core tarvon router",
                                rs.heap.get_cookie());
    }

    // A route that was found but is not acceptable counts twice, as illegal and as no route. With
    // 7 acceptable connections, 2 found but unacceptable and 1 not found, the statistics get 7
    // acceptable, 2 illegal and 3 without a route, so their sum of 12 exceeds the 10 connections.
    std::int64_t no_route = 0;
    std::int64_t acceptable_route = 0;
    std::int64_t illegal_route = 0;
    for (const auto& entry : rs.route_status) {
        const ATTEMPT_STATUS& status = entry.second;
        if (!status.found_route) {
            ++no_route;
        } else if (status.acceptable) {
            ++acceptable_route;
        } else {
            ++illegal_route;
            ++no_route;
        }
    }
    mm.stats().update_stat(CORE_NO_ROUTE, no_route);
    mm.stats().update_stat(CORE_ACCEPTABLE_ROUTE, acceptable_route);
    mm.stats().update_stat(CORE_ILLEGAL_ROUTE, illegal_route);

    stream << "tarvon_route_all (router_client: " << client << ", router_type: " << type << ") end task " << rs.task
           << "\n";
    return state;
}

// Takes the state by value and hands it back, so the caller moves it in and must use the returned
// one. The hooks run in a fixed order: before the iteration, then before and after each net, then
// after the iteration. The last one also runs when a net has stopped the routing.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
auto GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::route_iteration(std::int32_t iteration, const GRAPH& graph,
                                                             const NETLIST& netlist, const POLICY& policy, STATE state,
                                                             NETS_AHEAD_CREW& crew) const -> STATE
{
    const PROFILE_SECTION profile("Tarvon -- Route Iteration");
    ROUTER_SERVICES& mm = *m_message_manager;
    ROUTER_STATE& rs = state.router_state;
    rs.iteration = iteration;
    // Back to net 0 and sink 0, so that the policy's update and the message below do not carry the
    // position the previous iteration ended on.
    rs.net_id = NET_ID{0};
    rs.sink_index = 0;
    rs.search_threads = mm.thread_count().get_num_threads();
    state.policy_state = policy.update_before_iteration(rs, std::move(state.policy_state));

    mm.get_stream(TARVON_PRINT_ROUTE, rs.iteration, rs.net_id, rs.sink_index)
        << mm.config_manager().router_client() << " " << mm.config_manager().router_type() << " " << rs.task << " "
        << "Iteration " << iteration << "\n";
    // The statistic is a running total, so the iteration's own share is the difference taken at
    // the end.
    const std::int64_t heap_ops_before = mm.stats().get_stat(CORE_HEAP_OPS);

    std::int64_t rerouted = 0;
    const std::vector<NET_ID> order = get_shuffled_net_order(netlist, iteration);
    if (may_route_nets_ahead(policy, state)) {
        rerouted = route_nets_ahead(order, rs.search_threads, graph, netlist, policy, state, crew);
    } else {
        for (const NET_ID net : order) {
            rs.net_id = net;
            policy.update_before_net(rs, state.policy_state);
            if (policy.needs_reroute(rs, state.policy_state)) {
                route_net(net, graph, netlist, policy, state);
                ++rerouted;
            }
            // Called for a net that needed no reroute as well, and for the net that set
            // stop_routing, so each update_before_net in this loop has its counterpart before the
            // loop is left.
            policy.update_after_net(rs, state.policy_state);
            if (rs.stop_routing) break;
        }
    }

    mm.get_stream(TARVON_ITERATION) << "Iteration " << iteration << ". "
                                    << "Nets rerouted: " << rerouted << "; "
                                    << "Heap-ops: " << mm.stats().get_stat(CORE_HEAP_OPS) - heap_ops_before << ";\n";
    state.policy_state = policy.update_after_iteration(rs, std::move(state.policy_state));
    write_intermediate_routing(policy, state);
    return state;
}

// Each iteration shuffles a fresh copy of the netlist's own order, not the order the previous
// iteration ended up with.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
std::vector<NET_ID> GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::get_shuffled_net_order(const NETLIST& netlist,
                                                                                   std::int32_t iteration) const
{
    std::vector<NET_ID> nets = netlist.get_net_ids();
    shuffle_net_order(nets, read_shuffle_nets(*m_message_manager), iteration);
    return nets;
}

// Reroutes one net in four steps: rip up what is overused, collect starting points from what is
// left or from the sources, route the sinks in index order, then prune the stubs of the rip-up.
// The caller must have set rs.net_id to this net, as the hooks and the searches take it from
// there.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::route_net(NET_ID net_id, const GRAPH& graph, const NETLIST& netlist,
                                                       const POLICY& policy, STATE& state) const
{
    const NET_ID net = net_id;
    ROUTER_SERVICES& mm = *m_message_manager;
    ROUTER_STATE& rs = state.router_state;
    POLICY_STATE& ps = state.policy_state;
    ROUTING_FOREST& forest = rs.routing_forest;
    TARVON_ASSERT(net_id == state.router_state.net_id);

    MESSAGE_STREAM net_stream = mm.get_stream(TARVON_PRINT_ROUTE, rs.iteration, net);
    net_stream << "Iteration " << rs.iteration << ", Net " << net << "\n";
    const MESSAGE_INDENT_GUARD net_indent(&mm);
    if (net_stream.is_enabled()) net_stream << "Net name: " << netlist.get_net_name(net) << "\n";
    rs.sink_index = 0;

    // Rip-up: every overused node goes with its subtree; the surviving parents are the branch points.
    std::list<NODE_ID> branch_points;
    if (forest.has_net_root(net)) {
        const ROUTING_FOREST::FOREST_ID root = forest.net_roots().find(net)->second.root;
        const std::list<NODE_ID> removed =
            forest.remove_subtrees_if(net, [&](NODE_ID node, ROUTING_FOREST::FOREST_ID position) {
                // Asked in post-order, children first, and before the node's subtree is removed,
                // so the parent can still be read from the tree. On a chain A -> B -> C with B and
                // C overused, C goes first and records B, then B goes and records A: the list can
                // hold a node that is itself removed later, and a parent twice if two of its
                // children go. The net's root is left out, as it stands for no graph node.
                if (!policy.is_node_overused(node, ps)) return false;
                const ROUTING_FOREST::FOREST_ID parent = forest.tree()[position].parent;
                if (parent != root) branch_points.push_back(forest.tree()[parent].payload);
                return true;
            });
        policy.release_kelos_off_route(net, removed, ps, rs);
    }
    bool has_remaining_routing = forest.has_net_root(net) && forest.get_net_node_count(net) > 0;
    // A root with nothing below it is treated like a full rip-up. Clearing has_remaining_routing
    // is what allows the sources to be seeded below, and add_net_root then gives the net a root
    // again; when the old tree was kept, that call changes nothing.
    if (rs.ripup_entire_net || !has_remaining_routing) {
        forest.remove_net(net);
        has_remaining_routing = false;
    }
    forest.add_net_root(net);

    // The map points at elements of heap_elem_allocator, so it is emptied before their storage is
    // recycled. This happens once per net and not per sink, because the elements added while
    // routing one sink are starting points for the next.
    rs.starting_points.clear();
    rs.heap_elem_allocator.recycle_chunks();
    policy.get_starting_points(rs, ps);
    add_net_routing_to_starting_points(net, policy, state);
    const auto& net_record = netlist.get_net(net);
    // The sources are used only when neither the policy nor the remaining tree gave a starting
    // point. Each becomes a child of the net's root, that is, a route start.
    if (rs.starting_points.empty() && !has_remaining_routing) {
        for (const NODE_ID source : net_record.source_nodes) {
            forest.find_or_add_node(net, source);
            HEAP_ELEM* he = rs.heap_elem_allocator.allocate();
            he->node_id = source;
            policy.init_heap_elem_payload(he, rs, ps);
            rs.starting_points[source] = he;
        }
    }

    bool debugging = false;
    bool debug_reroute_running = false;
    const char* debug_label = " (debug_tins)\n";
    const std::int32_t num_sinks = static_cast<std::int32_t>(net_record.sink_nodes.size());
    const int net_threads = m_replica ? 1 : rs.search_threads;
    // The header has no increment: a sink is passed only at the end of the body, so that
    // `continue` can route the same connection again for debugging.
    for (std::int32_t sink_index = 0; sink_index < num_sinks;) {
        int num_threads = net_threads;
        const TINS tins{static_cast<std::int32_t>(rs.task), rs.iteration, net.value, sink_index};
        // Not tested again while debugging is already on, which keeps the label of a
        // reroute_for_debug pass from being replaced.
        if (!debugging && !rs.debug_tins.empty() && tins.matches_any(rs.debug_tins)) {
            debugging = true;
            debug_label = " (debug_tins)\n";
        }
        if (debugging) {
            mm.push_turn_everything_on();
            num_threads = 1;
        }
        {
            MESSAGE_STREAM stream = mm.get_stream(TARVON_PRINT_ROUTE, rs.iteration, net);
            if (stream.is_enabled())
                stream << "Iteration " << rs.iteration << ", Net " << net << ", Sink " << sink_index
                       << " (tins: " << tins.to_string() << ")\n";
            if (debugging) stream << "debug on for this tins" << debug_label << "num_threads=" << num_threads << "\n";
            if (!m_replica) mm.set_indent_enabled(num_threads <= 1);
            const MESSAGE_INDENT_GUARD connection_indent(&mm);
            route_connection(net, sink_index, graph, netlist, rs.starting_points, rs.heap, num_threads, policy, state);
        }
        mm.get_stream(TARVON_COOKIES_PER_CONNECTION, rs.iteration, net, sink_index)
            << "cookie: " << rs.heap.get_cookie() << "\n";
        if (debugging) {
            mm.pop_turn_everything_off();
            if (read_debug_tins_kill(mm)) TARVON_INTERNAL_ERROR("Abort after tarvon_debug_tins");
        }

        // The first stop with the reroute option on clears the flag and repeats this sink with
        // debugging on. If the repeat stops too, the loop ends with stop_routing still set for the
        // callers. If it succeeds, debug_reroute_running keeps debugging on for the sinks that
        // follow, and a later stop ends the loop at once.
        if (rs.stop_routing) {
            if (!read_reroute_for_debug(mm)) break;
            if (debug_reroute_running) {
                tarvon_debug_print("Tarvon end of reroute_for_debug");
                break;
            }
            // The same connection once more, with every message on.
            tarvon_debug_print("Tarvon reroute_for_debug triggered by a no-route");
            rs.stop_routing = false;
            debugging = true;
            debug_reroute_running = true;
            debug_label = " (reroute_for_debug)\n";
            continue;
        }
        ++sink_index;
        // Debugging switched on by a tins match lasts for one sink; the next has to match by
        // itself.
        debugging = debug_reroute_running;
    }

    // Left until the sinks are done, since a new path may grow out of a branch point and make it
    // part of a route again. It is also reached when the loop was broken off.
    prune_dead_branches(net, policy, rs, ps, branch_points);
}

// Searches one connection, once or more as the policy's strategies ask, keeps the best path and
// its status, records the outcome and grafts the path. A stop request does not skip the graft: a
// path that was found but is not acceptable still goes onto the tree.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::route_connection(NET_ID net, std::int32_t sink_index, const GRAPH& graph,
                                                              const NETLIST& netlist, STARTING_POINTS& starting_points,
                                                              HEAP& heap, int num_threads, const POLICY& policy,
                                                              STATE& state) const
{
    ROUTER_SERVICES& mm = *m_message_manager;
    ROUTER_STATE& rs = state.router_state;
    POLICY_STATE& ps = state.policy_state;
    const auto& net_record = netlist.get_net(net);
    TARVON_ASSERT(sink_index >= 0 && static_cast<std::size_t>(sink_index) < net_record.sink_nodes.size());
    TARVON_ASSERT(!net_record.source_nodes.empty());
    const NODE_ID source = net_record.source_nodes.front();
    const NODE_ID sink = net_record.sink_nodes[static_cast<std::size_t>(sink_index)];

    MESSAGE_STREAM stream = mm.get_stream(TARVON_PRINT_ROUTE, rs.iteration, net, sink_index);
    rs.sink_index = sink_index;
    rs.sink_node = sink;
    // Emptied before the path elements are recycled, so no pointer to them is left behind. The
    // first pass is thus compared with an empty path.
    PATH().swap(rs.best_path);
    // Nothing reads the paths of the connection before (graft_best_path copied what the net keeps): their
    // copies make room for this connection's instead of the run's memory growing with every search.
    rs.path_heap_elem_allocator.recycle_chunks();
    // A connection never reports the outcome of the one before it.
    rs.best_attempt_status = ATTEMPT_STATUS();
    // Its outcome is recorded after its searches, in a table the connections before have long left.
    rs.route_status.prefetch(rs.current_connection());
    policy.update_before_connection(rs, ps);

    bool sink_in_starting_points = false;
    for (bool another_pass = true; another_pass;) {
        policy.update_before_search(rs, ps);
        // The heap's elements are reused on every pass, while best_path has to outlive the pass
        // that found it. Its elements therefore come from path_heap_elem_allocator, which is
        // recycled once, before the first pass.
        heap.allocator().recycle_chunks();
        heap.clear();
        // The counters are added to the statistics after every pass, so without the reset a second
        // pass would count the first one's operations again.
        heap.reset_counters();
        PATH path =
            route_source_to_sink(source, sink, graph, netlist, starting_points, heap, num_threads, policy, state);
        // Judged before best_path is replaced, and update_after_search also still finds the
        // previous best there.
        const bool better = policy.is_better_route(path, rs.best_path, rs, ps);
        sink_in_starting_points = rs.attempt_status.sink_in_starting_points;
        policy.update_after_search(path, better, rs, ps);
        if (better) {
            rs.best_path = path;
            rs.best_attempt_status = rs.attempt_status;
        }
        // With the sink already among the starting points there is nothing to improve, and the
        // policy is not asked for another strategy.
        another_pass = !sink_in_starting_points && policy.has_next_strategy(path, rs, ps);

        mm.stats().update_stat(CORE_HEAP_OPS, heap.get_heap_ops());
        mm.stats().update_stat(CORE_HEAP_PUSHES, heap.get_push_count());
        mm.stats().update_stat(CORE_HEAP_SIZE, heap.get_largest_size());
        mm.stats().update_stat(CORE_ATTEMPTS_PER_ITER, 1);
        // A replica's net is checked against the total in its turn (exits_early).
        if (heap.get_heap_ops() > 0 && rs.early_exit_enabled && !m_replica) {
            const std::int64_t total = mm.stats().get_stat(CORE_HEAP_OPS);
            // Reaching the limit exactly is enough: with a limit of 1000 and a total of 980, a
            // pass of 20 operations ends the passes. The best path so far is still recorded and
            // grafted. Unless exit_on_no_route is set the routing goes on, but while the total
            // stays at the limit a later connection gets no second pass once its search has used
            // the heap.
            if (total >= rs.early_exit_heap_ops_limit) {
                stream << "Early exit due to: total heap-ops " << total << " exceeds maximum heap-ops limit.\n";
                if (rs.exit_on_no_route) rs.stop_routing = true;
                another_pass = false;
            }
        }
    }
    if (!sink_in_starting_points) mm.stats().update_stat(CORE_CONNECTIONS_PER_ITER, 1);

    // When no pass was judged better, this is still the fresh status set before the passes.
    const ATTEMPT_STATUS& best = rs.best_attempt_status;
    rs.route_status[rs.current_connection()] = best;
    stream << "End of iteration " << rs.iteration << ", Net " << net << ", Sink " << sink_index
           << ". Status: " << attempt_status_text(best);
    // Both flags can only fall here: one failed connection keeps them false for the connections
    // after it.
    rs.all_routes_found = rs.all_routes_found && best.found_route;
    rs.all_routes_acceptable = rs.all_routes_acceptable && best.acceptable;
    if (!best.acceptable && rs.exit_on_no_route) {
        stream << "Early exit because route not found.\n";
        rs.stop_routing = true;
    }
    mm.stats().update_stat(CORE_NUM_HOPS, static_cast<std::int64_t>(rs.best_path.size()));

    if (rs.best_path.empty()) {
        if (rs.exit_on_no_route) rs.stop_routing = true;
        if (read_error_on_no_route(mm)) {
            print_no_route_lines(netlist.get_net_name(net), rs.current_tins());
            TARVON_INTERNAL_ERROR("Could not route connection");
        }
    } else {
        graft_best_path(net, sink_index, starting_points, state);
    }
    policy.update_after_connection(rs, ps);
}

// Adds the best path to the net's tree and makes its new nodes starting points for the net's next
// sinks. The path must not be empty and runs towards the sink, its last element. Take a path A, X,
// Y with A a starting point on the tree: A is only remembered, X looks up A's position and is hung
// below it, and Y is hung below the position X returned, without a lookup. X and Y are then
// starting points as well.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::graft_best_path(NET_ID net, std::int32_t sink_index,
                                                             STARTING_POINTS& starting_points, STATE& state) const
{
    ROUTER_STATE& rs = state.router_state;
    ROUTING_FOREST& forest = rs.routing_forest;
    // Records the sink before the walk. A sink new to the tree first hangs below the root, and the
    // walk then gives it its real driver.
    forest.add_sink(net, rs.best_path.back()->node_id, sink_index);

    // The path's previous element, its starting point and, once known, its position in the net's tree: the next
    // node grafted below it needs no lookup of either.
    const HEAP_ELEM* previous = nullptr;
    HEAP_ELEM* previous_start = nullptr;
    ROUTING_FOREST::FOREST_ID previous_id = KGL::INVALID_ID;
    // Each node off the tree is looked up in the tree's index, which misses the cache: the lookup of the node two
    // steps on loads while this one is grafted.
    constexpr std::size_t LOOKUP_AHEAD = 2;
    const std::vector<HEAP_ELEM*>& path = rs.best_path;
    for (std::size_t at = 0; at < path.size(); ++at) {
        HEAP_ELEM* current_heap_elem = path[at];
        TARVON_ASSERT(current_heap_elem);
        if (at + LOOKUP_AHEAD < path.size()) forest.prefetch_node(net, path[at + LOOKUP_AHEAD]->node_id);
        const NODE_ID node = current_heap_elem->node_id;
        if (const auto start = starting_points.find(node); start != starting_points.end()) {
            previous = current_heap_elem;
            previous_start = start->second;
            // The position is looked up only if a node off the starting points follows, so a run
            // of starting points costs no lookups in the forest.
            previous_id = KGL::INVALID_ID;
            continue;
        }
        if (previous != nullptr) {
            if (previous_id == KGL::INVALID_ID) previous_id = forest.find_forest_id(net, previous->node_id);
            if (previous_id != KGL::INVALID_ID) {
                // If the forest refuses the edge, this becomes INVALID_ID and the next node looks
                // up its predecessor by node id instead.
                previous_id = forest.add_node_at(net, previous_id, node);
            } else {
                // A previous node off the tree becomes a route start.
                forest.add_node(net, previous->node_id, node);
                previous_id = forest.find_forest_id(net, node);
            }
        }
        // The path's elements are recycled when the next connection starts, while starting points
        // last as long as the net is being routed, so the map gets a copy from the net's
        // allocator.
        HEAP_ELEM* dest_he = rs.heap_elem_allocator.copy_heap_elem(current_heap_elem);
        TARVON_ASSERT(dest_he);
        // The cost belongs to the search just finished, and the copied parent points at a path
        // element that will be recycled. Both are cleared, and the parent is set again only to an
        // element of the starting points; it stays null if none matches.
        dest_he->cost = COST::UNDEF;
        dest_he->parent = nullptr;
        if (const HEAP_ELEM* parent = current_heap_elem->parent; parent == previous && previous != nullptr) {
            dest_he->parent = previous_start;
        } else if (parent != nullptr) {
            const auto parent_start = starting_points.find(parent->node_id);
            if (parent_start != starting_points.end()) dest_he->parent = parent_start->second;
        }
        starting_points[node] = dest_he;
        previous = current_heap_elem;
        previous_start = dest_he;
    }
}

// Writes the forest to a file for the iterations the settings select, and returns before doing any
// work for the others. It runs after the policy's end-of-iteration update, so names and
// occupancies are taken from the updated policy state.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::write_intermediate_routing(const POLICY& policy, STATE& state) const
{
    ROUTER_STATE& rs = state.router_state;
    POLICY_STATE& ps = state.policy_state;
    if (!s_intermediate_routing_file_settings.writes_iteration(rs.iteration)) return;
    const auto node_name = [&](NODE_ID node) { return std::string(policy.get_node_name(node, rs, ps)); };
    // A policy without congestion bookkeeping has no occupancy to write.
    std::function<std::int64_t(NODE_ID)> occupancy;
    // Decided at compile time, so a policy need not have get_node_occupancy at all. Without it the
    // function stays empty, and an empty std::function throws when called, so the writer has to
    // test it first.
    if constexpr (requires(NODE_ID node) { policy.get_node_occupancy(node, rs, ps); }) {
        occupancy = [&](NODE_ID node) { return policy.get_node_occupancy(node, rs, ps); };
    }
    const std::string file_name =
        intermediate_routing_file_name(m_message_manager->config_manager().router_client(), rs.task, rs.iteration);
    write_intermediate_routing_file(file_name, rs.routing_forest, node_name, occupancy);
}

}  // namespace TARVON
