#pragma once

// The members of GENERIC_ROUTER that route the nets of an iteration ahead, several at a time; include
// tarvon_generic_router.h rather than this header.
//
// The nets the policy expects to reroute are routed in rounds on replicas of the state, a run of nets in net
// order per replica, each against the main forest and the policy state as they stood at the start of the round
// and the replica's earlier nets of the round. A round takes, in
// net order, the next nets whose region (the box of their terminals and a margin) meets the region of no earlier
// net still to be taken, so nets far ahead of the turn run beside it when nothing before them is near. The
// results are then taken in net order on the main thread: a net whose replica's earlier nets of the round were
// all taken, whose read set meets no node changed by another net taken after its round began, and that the
// policy lets be taken, is taken as routed ahead (its forest tree,
// route statuses, flags, heap-cookie words, statistics and the policy's deferred writes, in that turn); a net
// whose routing ahead read a changed node is routed again in its turn. The turns stop before the first expected
// net not yet routed ahead, which the next round routes. Each net thus sees what it would have seen routed in
// turn, so routing, cookie and statistics equal the one-thread run at any thread count.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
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

// Expected nets a round looks ahead of the turn, per thread.
inline constexpr std::size_t NETS_LOOKED_AHEAD_PER_THREAD = 16;
// Nets a replica routes one after another in a round: a hand-over to a sleeping thread costs about as much as
// routing a net of the route benchmark's design on a busy machine.
inline constexpr std::size_t NETS_AHEAD_PER_REPLICA = 4;

// The box of a net's terminals widened by a margin (tarvon_nets_ahead_region_margin). Without a margin or on a
// graph without coordinates a net has no region and is taken to meet no other.
struct NET_REGION {
    bool known = false;
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool meets(const NET_REGION& other) const
    {
        return known && other.known && x0 <= other.x1 && other.x0 <= x1 && y0 <= other.y1 && other.y0 <= y1;
    }
};

template <class GRAPH, class NET>
NET_REGION net_region(const GRAPH& graph, const NET& net, int margin)
{
    NET_REGION region;
    if (margin < 0) return region;
    if constexpr (requires(NODE_ID node) { graph.get_xy(node); }) {
        const auto add = [&](NODE_ID node) {
            const auto [x, y] = graph.get_xy(node);
            if (!region.known) region = {true, x, y, x, y};
            region = {true, std::min(region.x0, x), std::min(region.y0, y), std::max(region.x1, x),
                      std::max(region.y1, y)};
        };
        for (const NODE_ID node : net.source_nodes) add(node);
        for (const NODE_ID node : net.sink_nodes) add(node);
        region.x0 -= margin;
        region.y0 -= margin;
        region.x1 += margin;
        region.y1 += margin;
    }
    return region;
}

// What routing one net ahead left for its turn.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
struct GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::NET_AHEAD {
    bool routed = false;  // the routing ran to its end (no internal error)
    std::size_t replica = 0;
    std::size_t round_start = 0;  // the turn of the order when the replica was synced for the net
    bool reroute = false;         // the policy asked for the net to be rerouted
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
        constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
        // Made with the first round: an iteration whose nets are all left to their turns copies no state.
        std::vector<std::unique_ptr<REPLICA>> replicas;
        // Per replica: the routings of its last round in net order, their turns, how many of those turns are
        // still to come, whether one of its nets was not taken (its later nets saw that net's routing), and how
        // far into `changes` its state was last synced.
        std::vector<std::vector<NET_AHEAD>> held(num_replicas);
        std::vector<std::vector<std::size_t>> held_turns(num_replicas);
        std::vector<std::size_t> untaken(num_replicas, 0);
        std::vector<char> run_broken(num_replicas, 0);
        std::vector<std::size_t> synced_changes(num_replicas, 0);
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

        // Per turn of the order, filled as the rounds look ahead: the policy expects the net rerouted, the net's
        // region, the replica holding its routing.
        std::vector<std::int8_t> expected(order.size(), -1);
        std::vector<NET_REGION> regions(order.size());
        const int margin = read_nets_ahead_region_margin(mm);
        std::vector<std::size_t> replica_of(order.size(), NONE);
        std::vector<std::size_t> slot_of(order.size(), 0);
        const auto is_expected = [&](std::size_t turn) {
            if (expected[turn] < 0) {
                rs.net_id = order[turn];
                expected[turn] = policy.expects_reroute(rs, ps) ? 1 : 0;
                regions[turn] = net_region(graph, netlist.get_net(order[turn]), margin);
            }
            return expected[turn] == 1;
        };
        // The nodes each rerouted turn changed (its old and new trees), in turn order, with the replica and
        // round of the routing taken (NONE: routed in its turn).
        struct CHANGE {
            std::size_t turn;
            NODE_ID node;
            std::size_t replica;
            std::size_t round_start;
        };
        std::vector<CHANGE> changes;
        KTL::DENSE_HASH_SET<NODE_ID> changed;
        // A replica's routing read no node a turn changed after its round began, but for the changes of its
        // replica's earlier nets of the round, which it saw.
        const auto reads_unchanged = [&](const NET_AHEAD& net_ahead) {
            changed.clear();
            const auto first =
                std::lower_bound(changes.begin(), changes.end(), net_ahead.round_start,
                                 [](const CHANGE& change, std::size_t turn) { return change.turn < turn; });
            for (auto it = first; it != changes.end(); ++it) {
                if (it->replica != net_ahead.replica || it->round_start != net_ahead.round_start)
                    changed.insert(it->node);
            }
            return std::none_of(net_ahead.reads.begin(), net_ahead.reads.end(),
                                [&](NODE_ID node) { return changed.contains(node); });
        };

        const std::size_t look_ahead = num_replicas * NETS_LOOKED_AHEAD_PER_THREAD;
        // A replica holds no routing and can route: the turns stop before an expected net not routed ahead.
        const auto can_route_ahead = [&](std::size_t r) {
            return untaken[r] == 0 && (replicas.empty() || !replicas[r]->failed);
        };
        std::vector<std::size_t> free_replicas;
        std::vector<std::size_t> round;
        std::vector<NET_REGION> pending;
        std::vector<NODE_ID> sync_nodes;
        std::int64_t rerouted = 0;
        std::size_t turn = 0;
        while (turn < order.size() && !rs.stop_routing) {
            // The round: in net order, the expected nets not routed ahead yet whose region meets that of no
            // earlier expected net still to be taken, a run of them per free replica.
            free_replicas.clear();
            for (std::size_t r = 0; r < num_replicas; ++r) {
                if (can_route_ahead(r)) free_replicas.push_back(r);
            }
            round.clear();
            pending.clear();
            for (std::size_t next = turn; next < order.size() && pending.size() < look_ahead &&
                                          round.size() < free_replicas.size() * NETS_AHEAD_PER_REPLICA;
                 ++next) {
                if (!is_expected(next)) continue;
                const NET_REGION& region = regions[next];
                if (replica_of[next] == NONE &&
                    std::none_of(pending.begin(), pending.end(),
                                 [&](const NET_REGION& earlier) { return earlier.meets(region); })) {
                    round.push_back(next);
                }
                pending.push_back(region);
            }
            if (!round.empty() && replicas.empty()) {
                make_replicas();
                std::fill(synced_changes.begin(), synced_changes.end(), changes.size());
            }

            // Each replica of the round is synced with the turns taken since its last round and with what its
            // own last round changed, and copies its nets' trees from the main forest; net k goes to replica
            // k modulo the free replicas.
            const std::size_t num_routing = std::min(free_replicas.size(), round.size());
            for (std::size_t k = 0; k < num_routing; ++k) {
                const std::size_t r = free_replicas[k];
                sync_nodes.clear();
                for (const NET_AHEAD& net_ahead : held[r]) {
                    sync_nodes.insert(sync_nodes.end(), net_ahead.old_nodes.begin(), net_ahead.old_nodes.end());
                    sync_nodes.insert(sync_nodes.end(), net_ahead.new_nodes.begin(), net_ahead.new_nodes.end());
                }
                for (std::size_t c = synced_changes[r]; c < changes.size(); ++c) sync_nodes.push_back(changes[c].node);
                synced_changes[r] = changes.size();
                policy.sync_replica(ps, replicas[r]->state.policy_state, sync_nodes);
                held[r].clear();
                held_turns[r].clear();
                run_broken[r] = 0;
            }
            for (std::size_t k = 0; k < round.size(); ++k) {
                const std::size_t r = free_replicas[k % num_routing];
                NET_AHEAD& net_ahead = held[r].emplace_back();
                net_ahead.stats.attempt = mm.trace().current_attempt();
                net_ahead.replica = r;
                net_ahead.round_start = turn;
                held_turns[r].push_back(round[k]);
                ++untaken[r];
                replica_of[round[k]] = r;
                slot_of[round[k]] = held[r].size() - 1;
                replicas[r]->state.router_state.routing_forest.copy_net_tree(rs.routing_forest, order[round[k]], true);
            }

            // What the connections' hooks would build lazily in shared objects is built now, in net order.
            for (const std::size_t next : round) {
                const NET_ID net = order[next];
                const auto& sinks = netlist.get_net(net).sink_nodes;
                rs.net_id = net;
                for (std::size_t sink = 0; sink < sinks.size(); ++sink) {
                    rs.sink_index = static_cast<std::int32_t>(sink);
                    rs.sink_node = sinks[sink];
                    policy.prepare_connection_ahead(rs, ps);
                }
            }

            // A run of nets per replica; the main thread routes the first run.
            const auto route_ahead = [&](std::size_t k) {
                const std::size_t r = free_replicas[k];
                for (std::size_t slot = 0; slot < held[r].size(); ++slot)
                    route_net_ahead(order[held_turns[r][slot]], graph, netlist, policy, *replicas[r], held[r][slot]);
            };
            JOB_COUNTER running;
            std::uint64_t loans = 0;
            std::vector<std::size_t> unlent;
            for (std::size_t k = 1; k < num_routing; ++k) {
                running.add();
                const bool lent = WORKER_POOL::process_pool().lend([&route_ahead, &running, k] {
                    route_ahead(k);
                    running.done();
                });
                if (lent) {
                    ++loans;
                } else {
                    running.done();
                    unlent.push_back(k);
                }
            }
            if (!round.empty()) route_ahead(0);
            for (const std::size_t k : unlent) route_ahead(k);
            // Blocks rather than spins: on a machine with more threads than cores, a spinning main thread takes
            // the time slices the replicas need.
            running.wait_all_done();
            WORKER_POOL::process_pool().end_loans(loans);

            // The turns, in net order, up to the first expected net not routed ahead that a free replica can
            // route in the next round.
            for (; turn < order.size(); ++turn) {
                const std::size_t r = replica_of[turn];
                NET_AHEAD* net_ahead = r == NONE ? nullptr : &held[r][slot_of[turn]];
                bool any_free = false;
                for (std::size_t f = 0; f < num_replicas; ++f) any_free = any_free || can_route_ahead(f);
                if (r == NONE && any_free && is_expected(turn)) break;
                const NET_ID net = order[turn];
                rs.net_id = net;
                policy.update_before_net(rs, ps);
                bool taken = false;
                if (policy.needs_reroute(rs, ps)) {
                    taken = net_ahead != nullptr && run_broken[r] == 0 && net_ahead->routed && net_ahead->reroute &&
                            reads_unchanged(*net_ahead) && !exits_early(*net_ahead, rs) &&
                            policy.may_take_net_ahead(replicas[r]->state.policy_state, net);
                    const std::size_t source = taken ? r : NONE;
                    const std::size_t round_start = taken ? net_ahead->round_start : 0;
                    // The old tree's congestion changes in this turn, for a net not routed ahead as well.
                    for (const NODE_ID node : rs.routing_forest.net_nodes(net))
                        changes.push_back({turn, node, source, round_start});
                    if (taken) {
                        take_net_ahead(net, policy, *replicas[r], *net_ahead, state);
                        ++rs.nets_taken_ahead;
                    } else {
                        route_net(net, graph, netlist, policy, state);
                        if (r != NONE) ++rs.nets_routed_again;
                    }
                    for (const NODE_ID node : rs.routing_forest.net_nodes(net))
                        changes.push_back({turn, node, source, round_start});
                    ++rerouted;
                }
                if (r != NONE) {
                    // The replica's later nets saw this net's routing ahead.
                    if (!taken) run_broken[r] = 1;
                    --untaken[r];
                }
                policy.update_after_net(rs, ps);
                if (rs.stop_routing) break;
            }
        }
        return rerouted;
    }
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::route_net_ahead(NET_ID net, const GRAPH& graph, const NETLIST& netlist,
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
