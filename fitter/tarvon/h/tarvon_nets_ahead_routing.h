#pragma once

// The members of GENERIC_ROUTER that route the nets of an iteration ahead, several at a time; include
// tarvon_generic_router.h rather than this header.
//
// The nets of a window that the policy expects to reroute are routed on replicas of the state, one thread per
// replica, each net against the main forest and the policy state as they stood at the start of the window. The
// results are then taken in net order on the main thread: a net whose read set meets no node an earlier net of
// the window changed, and that the policy lets be taken, is taken as routed ahead (its forest tree, route
// statuses, flags, heap-cookie words, statistics and the policy's deferred writes, in that turn); any other net
// is routed again on the main state when its turn asks for it. Each net thus sees what it would have seen routed in turn,
// so routing, cookie and statistics equal the one-thread run at any thread count and window size.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_job_counter.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_worker_pool.h"
#include "kcore/h/ktl_dense_hash_set.h"

namespace TARVON {

// Nets each thread routes ahead per window: more means fewer hand-overs but more nets routed again (on the
// route benchmark's design, 2 per thread routed 88% of the nets again, 1 per thread 60-78%).
inline constexpr std::size_t NETS_AHEAD_PER_THREAD = 1;

// What routing one net ahead left for its turn.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
struct GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::NET_AHEAD {
    bool routed = false;  // the routing ran to its end (no internal error)
    std::size_t replica = 0;
    bool reroute = false;  // the policy asked for the net to be rerouted
    bool root_kept = false;
    std::vector<NODE_ID> reads;      // nodes whose policy state the routing read
    std::vector<NODE_ID> old_nodes;  // the net's tree before and after
    std::vector<NODE_ID> new_nodes;
    std::vector<std::uint32_t> cookie_words;
    DEFERRED_STATS stats;
    std::vector<std::pair<CONNECTION_ID, ATTEMPT_STATUS>> route_statuses;
    bool stop_routing = false;
    bool all_routes_found = true;
    bool all_routes_acceptable = true;
    std::uint64_t largest_search_bytes = 0;
    std::int32_t sink_index = 0;
    NODE_ID sink_node{0};
    ATTEMPT_STATUS attempt_status;
    ATTEMPT_STATUS best_attempt_status;
};

// One thread's copy of the state for the iteration, and the router that routes on it.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
struct GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::REPLICA {
    GENERIC_ROUTER router;
    STATE state;
    // An internal error left the state half-written: the replica routes nothing more this iteration.
    bool failed = false;
};

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
bool GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::may_route_nets_ahead(const POLICY& policy, const STATE& state) const
{
    if constexpr (!NETS_AHEAD_POLICY<POLICY>) {
        return false;
    } else {
        ROUTER_SERVICES& mm = *m_message_manager;
        const ROUTER_STATE& rs = state.router_state;
        return !m_replica && mm.thread_count().get_num_threads() > 1 && read_route_nets_ahead(mm) &&
               policy.may_route_nets_ahead(state.policy_state) && rs.debug_tins.empty() &&
               !mm.any_debug_message_enabled() && !mm.trace().is_sql_enabled() && !mm.trace().is_recording_hops() &&
               !read_reroute_for_debug(mm) && !read_error_on_no_route(mm);
    }
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
std::int64_t GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::route_nets_ahead(const std::vector<NET_ID>& order, int num_threads,
                                                                      const GRAPH& graph, const NETLIST& netlist,
                                                                      const POLICY& policy, STATE& state) const
{
    if constexpr (!NETS_AHEAD_POLICY<POLICY>) {
        TARVON_INTERNAL_ERROR("Nets routed ahead with a policy that does not allow it");
    } else {
        ROUTER_SERVICES& mm = *m_message_manager;
        ROUTER_STATE& rs = state.router_state;
        POLICY_STATE& ps = state.policy_state;
        mm.set_indent_enabled(false);

        const auto num_replicas = static_cast<std::size_t>(num_threads);
        // Made with the first window that routes a net ahead: an iteration whose nets are all left to their
        // turns copies no state.
        std::vector<std::unique_ptr<REPLICA>> replicas;
        const auto make_replicas = [&] {
            for (std::size_t r = 0; r < num_replicas; ++r) {
                GENERIC_ROUTER router = *this;
                router.m_replica = true;
                ROUTER_STATE replica_rs(rs.task);
                ROUTER_OPTIONS::read(mm, policy_worker_join_limits<POLICY>()).apply_to(replica_rs);
                replica_rs.set_payload_size(PAYLOAD_SIZE);
                replica_rs.iteration = rs.iteration;
                replicas.push_back(std::make_unique<REPLICA>(
                    REPLICA{router, STATE{std::move(replica_rs), policy.make_replica(ps, r)}}));
            }
        };

        const std::size_t window = num_replicas * NETS_AHEAD_PER_THREAD;
        std::vector<NET_AHEAD> ahead;
        // Positions in the window of the nets routed ahead.
        std::vector<std::size_t> expected;
        KTL::DENSE_HASH_SET<NODE_ID> changed;
        std::vector<NODE_ID> sync_nodes;
        std::int64_t rerouted = 0;
        std::size_t count = 0;
        for (std::size_t begin = 0; begin < order.size() && !rs.stop_routing; begin += count) {
            // The window runs up to the `window`-th net the policy expects to reroute; only those are routed ahead,
            // so that the nets left alone cost no hand-over.
            expected.clear();
            count = 0;
            while (begin + count < order.size() && expected.size() < window) {
                rs.net_id = order[begin + count];
                if (policy.expects_reroute(rs, ps)) expected.push_back(count);
                ++count;
            }
            if (!expected.empty() && replicas.empty()) make_replicas();
            if (ahead.size() < count) ahead.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                ahead[i] = NET_AHEAD();
                ahead[i].stats.attempt = mm.trace().current_attempt();
            }

            // What the connections' hooks would build lazily in shared objects is built now, in net order.
            for (const std::size_t i : expected) {
                const NET_ID net = order[begin + i];
                const auto& sinks = netlist.get_net(net).sink_nodes;
                rs.net_id = net;
                for (std::size_t sink = 0; sink < sinks.size(); ++sink) {
                    rs.sink_index = static_cast<std::int32_t>(sink);
                    rs.sink_node = sinks[sink];
                    policy.prepare_connection_ahead(rs, ps);
                }
            }

            // Replica r routes the expected nets r, r + replicas, ...; the main thread serves replica 0.
            const auto route_replica = [&](std::size_t r) {
                for (std::size_t k = r; k < expected.size(); k += num_replicas) {
                    NET_AHEAD& net_ahead = ahead[expected[k]];
                    net_ahead.replica = r;
                    route_net_ahead(order[begin + expected[k]], rs.routing_forest, graph, netlist, policy, *replicas[r],
                                    net_ahead);
                }
            };
            JOB_COUNTER running;
            std::uint64_t loans = 0;
            std::vector<std::size_t> unlent;
            for (std::size_t r = 1; r < std::min(num_replicas, expected.size()); ++r) {
                running.add();
                const bool lent = WORKER_POOL::process_pool().lend([&route_replica, &running, r] {
                    route_replica(r);
                    running.done();
                });
                if (lent) {
                    ++loans;
                } else {
                    running.done();
                    unlent.push_back(r);
                }
            }
            route_replica(0);
            for (const std::size_t r : unlent) route_replica(r);
            // Blocks rather than spins: on a machine with more threads than cores, a spinning main thread takes
            // the time slices the replicas need.
            running.wait_all_done();
            WORKER_POOL::process_pool().end_loans(loans);

            // In net order: the policy's own turn for every net, a net's routing taken or done again.
            changed.clear();
            sync_nodes.clear();
            for (std::size_t i = 0; i < count; ++i) {
                const NET_ID net = order[begin + i];
                NET_AHEAD& net_ahead = ahead[i];
                sync_nodes.insert(sync_nodes.end(), net_ahead.old_nodes.begin(), net_ahead.old_nodes.end());
                sync_nodes.insert(sync_nodes.end(), net_ahead.new_nodes.begin(), net_ahead.new_nodes.end());
                rs.net_id = net;
                policy.update_before_net(rs, ps);
                if (policy.needs_reroute(rs, ps)) {
                    const bool unchanged_reads = std::none_of(net_ahead.reads.begin(), net_ahead.reads.end(),
                                                              [&](NODE_ID node) { return changed.contains(node); });
                    // The old tree's congestion changed in this turn, for a net not routed ahead as well.
                    for (const NODE_ID node : rs.routing_forest.net_nodes(net)) {
                        changed.insert(node);
                        sync_nodes.push_back(node);
                    }
                    if (net_ahead.routed && net_ahead.reroute && unchanged_reads && !exits_early(net_ahead, rs) &&
                        policy.may_take_net_ahead(replicas[net_ahead.replica]->state.policy_state, net)) {
                        take_net_ahead(net, policy, *replicas[net_ahead.replica], net_ahead, state);
                        ++rs.nets_taken_ahead;
                    } else {
                        route_net(net, graph, netlist, policy, state);
                        ++rs.nets_routed_again;
                    }
                    for (const NODE_ID node : rs.routing_forest.net_nodes(net)) {
                        changed.insert(node);
                        sync_nodes.push_back(node);
                    }
                    ++rerouted;
                }
                policy.update_after_net(rs, ps);
                if (rs.stop_routing) break;
            }
            for (const std::unique_ptr<REPLICA>& replica : replicas) {
                policy.sync_replica(ps, replica->state.policy_state, sync_nodes);
            }
        }
        return rerouted;
    }
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::route_net_ahead(NET_ID net, const ROUTING_FOREST& main_forest,
                                                             const GRAPH& graph, const NETLIST& netlist,
                                                             const POLICY& policy, REPLICA& replica,
                                                             NET_AHEAD& ahead) const
{
    if constexpr (NETS_AHEAD_POLICY<POLICY>) {
        ROUTER_STATE& rs = replica.state.router_state;
        POLICY_STATE& ps = replica.state.policy_state;
        ROUTING_FOREST& forest = rs.routing_forest;
        if (replica.failed) return;
        defer_stats_on_this_thread(&ahead.stats);
        try {
            forest.copy_net_tree(main_forest, net, true);
            const auto root_before = forest.net_roots().find(net);
            const ROUTING_FOREST::FOREST_ID root_id =
                root_before == forest.net_roots().end() ? KGL::INVALID_ID : root_before->second.root;
            for (const NODE_ID node : forest.net_nodes(net)) ahead.old_nodes.push_back(node);
            rs.net_id = net;
            rs.stop_routing = false;
            rs.all_routes_found = true;
            rs.all_routes_acceptable = true;
            rs.largest_search_bytes = 0;
            rs.route_status.clear();
            policy.update_before_net(rs, ps);
            ahead.reroute = policy.needs_reroute(rs, ps);
            if (ahead.reroute) {
                policy.clear_read_nodes(ps);
                rs.heap.set_cookie_words(&ahead.cookie_words);
                replica.router.route_net(net, graph, netlist, policy, replica.state);
                rs.heap.set_cookie_words(nullptr);
                ahead.reads = policy.read_nodes(ps);
                const auto root_after = forest.net_roots().find(net);
                ahead.root_kept = root_id != KGL::INVALID_ID && root_after != forest.net_roots().end() &&
                                  root_after->second.root == root_id;
                for (const NODE_ID node : forest.net_nodes(net)) ahead.new_nodes.push_back(node);
                for (const auto& [connection, status] : rs.route_status)
                    ahead.route_statuses.emplace_back(connection, status);
                ahead.stop_routing = rs.stop_routing;
                ahead.all_routes_found = rs.all_routes_found;
                ahead.all_routes_acceptable = rs.all_routes_acceptable;
                ahead.largest_search_bytes = rs.largest_search_bytes;
                ahead.sink_index = rs.sink_index;
                ahead.sink_node = rs.sink_node;
                ahead.attempt_status = rs.attempt_status;
                ahead.best_attempt_status = rs.best_attempt_status;
            }
            policy.update_after_net(rs, ps);
            ahead.routed = true;
        } catch (...) {
            // Routed again in its turn, where the failure is raised in order.
            rs.heap.set_cookie_words(nullptr);
            ahead.routed = false;
            replica.failed = true;
        }
        defer_stats_on_this_thread(nullptr);
    }
}

// A net routed ahead checks no heap-operation total: in its turn, its searches would have found the total at
// most the total before it plus its own heap operations, so none of them exits early when that stays below the
// limit.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
bool GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::exits_early(const NET_AHEAD& ahead, const ROUTER_STATE& rs) const
{
    if (!rs.early_exit_enabled) return false;
    std::int64_t total = m_message_manager->stats().get_stat(CORE_HEAP_OPS);
    for (const auto& [id, value] : ahead.stats.updates) total += id == CORE_HEAP_OPS ? value : 0;
    return total >= rs.early_exit_heap_ops_limit;
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::take_net_ahead(NET_ID net, const POLICY& policy, const REPLICA& replica,
                                                            NET_AHEAD& ahead, STATE& state) const
{
    ROUTER_STATE& rs = state.router_state;
    if constexpr (NETS_AHEAD_POLICY<POLICY>) policy.take_net_ahead(state.policy_state, replica.state.policy_state, net);
    rs.routing_forest.copy_net_tree(replica.state.router_state.routing_forest, net, ahead.root_kept);
    for (const auto& [connection, status] : ahead.route_statuses) rs.route_status[connection] = status;
    rs.stop_routing = rs.stop_routing || ahead.stop_routing;
    rs.all_routes_found = rs.all_routes_found && ahead.all_routes_found;
    rs.all_routes_acceptable = rs.all_routes_acceptable && ahead.all_routes_acceptable;
    rs.largest_search_bytes = std::max(rs.largest_search_bytes, ahead.largest_search_bytes);
    rs.sink_index = ahead.sink_index;
    rs.sink_node = ahead.sink_node;
    rs.attempt_status = ahead.attempt_status;
    rs.best_attempt_status = ahead.best_attempt_status;
    // The replica's path elements stay the replica's.
    PATH().swap(rs.best_path);
    rs.heap.fold_cookie_words(ahead.cookie_words);
    m_message_manager->stats().replay_stats(ahead.stats);
    m_message_manager->trace().replay_attempt(ahead.stats.attempt);
}

}  // namespace TARVON
