#pragma once

// The members of GENERIC_ROUTER that route the nets of an iteration ahead, several at a time; include
// tarvon_generic_router.h rather than this header.
//
// The nets the policy expects to reroute are routed in rounds on replicas of the state, each against the main forest
// and the policy state as they stood at the start of the round and the replica's earlier nets of the round. A round
// is the next expected nets in net order, cut into one run of neighbouring nets per replica: nets next to each other
// in the order mostly lie next to each other on the device too (a netlist lists a placed design's nets much as it
// placed them), so a run sees the nets before it that its routing most likely reads. A replica whose run is done
// takes the back half of the run with most nets left, or, once no run has two, the last net of one, so that the
// round waits for no run much longer than for the others (how long a net takes varies widely and cannot be told
// beforehand). The results are then taken in net order on the main thread, in each net's turn: a net is taken as
// routed ahead (its forest tree, route statuses, flags, heap-cookie words, statistics and the policy's deferred
// writes) when every node state its routing read on the replica is the main state's in its turn and the policy
// lets it be taken; otherwise it is routed again in its turn. The turns stop before the first expected net not yet
// routed ahead, which the next round routes.
//
// Why a net taken sees what it would have seen in its turn: its routing is a function of the forest's tree of
// the net (copied from the main forest, where only the net's own turn changes it), of what the policy state held
// at the start of the iteration (the same in every state by the contract) and of the node states it read, each of
// which the turn found unchanged. The same reads give the same decisions, hence the same reads again, so the
// routing, cookie and statistics equal the one-thread run at any thread count, whatever the replica's earlier
// nets did.
//
// A net whose reads fail in its turn mostly fails because a net of another run, routed beside it, changed a node it
// priced; routing it again on the main thread, while the other threads wait, bounds the round. So each round has
// a second wave before its turns: on a second replica per thread, synced to the round's start, every thread replays
// the round's nets in net order with the trees the turns will likely take (a net's second-wave routing where its
// thread has made it by then, else its first-wave one), and the first thread to reach a net checks its first-wave
// reads against the replay and routes it again there where they fail.
// Most nets routed again end with the tree the first wave found, so the replay mostly foresees each net's turn, and
// a turn takes a second-wave routing whose reads hold as it takes a first-wave one; the same argument covers it.
// The second wave also routes the nets between the round's that the replay finds overused though no round
// expected them, which the turns would otherwise route one after another. A thread starts its part of the second
// wave once the first wave has no net left for it to claim, while other threads still route the first wave's last
// nets, and waits only for the first-wave routings it meets that are not yet done: a round ends when the work of
// both waves does, not when the slowest thread of each has.
//
// Replicas are kept for the run. While they route, the main state is left as it is, so each syncs itself on its
// own thread: with the nodes the turns changed since its last sync, and with those its own routing changed. At
// an iteration's start each is synced so and then with what the end of the last iteration changed.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_net_runs.h"
#include "fitter/tarvon/h/tarvon_round_workers.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "kcore/h/ktl_prefetch.h"

namespace TARVON {

// Nets a replica routes and offers in a round: longer runs meet fewer nets routed beside them on other replicas
// but wait longer for the slowest run.
inline constexpr std::size_t NETS_AHEAD_PER_REPLICA = 16;
// Nets a run must have left for a replica whose runs are done to take half of them.
inline constexpr std::uint32_t NETS_LEFT_TO_TAKE = 2;

// What routing one net ahead left for its turn.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
struct GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::NET_AHEAD {
    bool routed = false;   // the routing ran to its end (no internal error)
    bool reroute = false;  // the policy asked for the net to be rerouted
    bool root_kept = false;
    // The main forest's tree of the net is already the one routed: its turn copies nothing.
    bool tree_kept = false;
    typename NODE_READS_OF<POLICY>::type reads;  // the node states the routing read
    // The first reads of `reads` that read another state in the main state at the round's start; every read
    // may until the reads are checked so.
    std::size_t num_reads_unheld_at_start = std::numeric_limits<std::size_t>::max();
    std::vector<NODE_ID> old_nodes;  // the net's tree before
    // The tree routed, written on the routing thread: the turn's copy reads it instead of that thread's forest,
    // and its node list is the tree's nodes as the forest walks them.
    ROUTING_FOREST::NET_TREE_IMAGE tree;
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

    // The record holds a routing of the net: the policy rerouted it and the routing ran to its end.
    bool holds_routing() const { return routed && reroute; }

    // Empties the record for another net; its lists keep what they allocated.
    void clear()
    {
        NET_AHEAD emptied;
        const auto keep = [](auto& from, auto& to) {
            from.clear();
            to = std::move(from);
        };
        keep(reads, emptied.reads);
        keep(old_nodes, emptied.old_nodes);
        keep(tree, emptied.tree);
        keep(cookie_words, emptied.cookie_words);
        keep(stats.updates, emptied.stats.updates);
        keep(route_statuses, emptied.route_statuses);
        *this = std::move(emptied);
    }
};

// One thread's copy of the state, kept for the run, and the router that routes on it.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
struct GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::REPLICA {
    GENERIC_ROUTER router;
    STATE state;
    // Nodes whose state the replica's own routing changed, and the nets whose trees its forest holds, since it
    // was last synced.
    std::vector<NODE_ID> dirty;
    std::vector<NET_ID> nets_held;
    // An internal error left the state half-written: the replica routes nothing more and is made anew.
    bool failed = false;
};

// What routing nets ahead keeps over the run.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
struct GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::NETS_AHEAD_CREW {
    // Made with the first round that needs them: a run whose nets are all left to their turns copies no state.
    // The first of each thread's two replicas routes the round's runs, the second its share of the second wave.
    std::vector<std::unique_ptr<REPLICA>> replicas;
    // Per replica: the routings of its last round in the order it routed them (the first `num_held`; the records
    // after them are kept for their lists' storage) and their turns, and how far into `changed` its state was last
    // synced. A record added stays in place: other threads may read the ones before it meanwhile.
    std::vector<std::deque<NET_AHEAD>> held;
    std::vector<std::size_t> num_held;
    struct HELD_TURN {
        std::size_t turn;
        bool offered;  // false for a net the second wave only checked: its first-wave routing stands
    };
    std::vector<std::vector<HELD_TURN>> held_turns;
    std::vector<std::size_t> synced;
    // The nodes the turns changed since the iteration began, in turn order.
    std::vector<NODE_ID> changed;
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

// Runs `job(k)` for k below `count`, the first on this thread and the others on pool threads where the pool
// lends them, and returns once all have: one round of round workers.
template <class JOB>
void run_on_pool(std::size_t count, const JOB& job)
{
    ROUND_WORKERS<JOB> workers(1, count, job);
    workers.start_round(count);
    if (count > 0) job(0);
    workers.run_unlent();
    workers.wait_round();
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::sync_replica(const POLICY& policy, const STATE& state, REPLICA& replica,
                                                          std::span<const NODE_ID> changed) const
{
    if constexpr (NETS_AHEAD_POLICY<POLICY>) {
        replica.dirty.insert(replica.dirty.end(), changed.begin(), changed.end());
        policy.sync_replica(state.policy_state, replica.state.policy_state, replica.dirty);
        replica.dirty.clear();
        for (const NET_ID net : replica.nets_held) replica.state.router_state.routing_forest.remove_net(net);
        replica.nets_held.clear();
    }
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
std::int64_t GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::route_nets_ahead(const std::vector<NET_ID>& order, int num_threads,
                                                                      const GRAPH& graph, const NETLIST& netlist,
                                                                      const POLICY& policy, STATE& state,
                                                                      NETS_AHEAD_CREW& crew) const
{
    if constexpr (!NETS_AHEAD_POLICY<POLICY>) {
        TARVON_INTERNAL_ERROR("Nets routed ahead with a policy that does not allow it");
    } else {
        ROUTER_SERVICES& mm = *m_message_manager;
        ROUTER_STATE& rs = state.router_state;
        POLICY_STATE& ps = state.policy_state;
        mm.set_indent_enabled(false);
        const auto num_replicas = static_cast<std::size_t>(num_threads);
        const std::size_t num_kept = 2 * num_replicas;
        constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

        // The replicas kept from the iteration before become the main state's copies again: each syncs the
        // nodes the turns changed after its last sync and those its own routing changed, then what the end of
        // the iteration changed. A failed replica is dropped and made anew when needed.
        crew.replicas.resize(num_kept);
        crew.held.resize(num_kept);
        crew.num_held.resize(num_kept);
        crew.held_turns.resize(num_kept);
        crew.synced.resize(num_kept, 0);
        run_on_pool(num_replicas, [&](std::size_t thread) {
            for (const std::size_t r : {thread, num_replicas + thread}) {
                std::unique_ptr<REPLICA>& replica = crew.replicas[r];
                if (replica == nullptr) continue;
                if (replica->failed) {
                    replica.reset();
                    continue;
                }
                const auto first = crew.changed.begin() + static_cast<std::ptrdiff_t>(crew.synced[r]);
                sync_replica(policy, state, *replica, {first, crew.changed.end()});
                policy.begin_replica_iteration(ps, replica->state.policy_state);
                replica->state.router_state.iteration = rs.iteration;
            }
        });
        crew.changed.clear();
        std::fill(crew.synced.begin(), crew.synced.end(), 0);
        std::fill(crew.num_held.begin(), crew.num_held.end(), 0);
        for (std::size_t r = 0; r < num_kept; ++r) crew.held_turns[r].clear();
        const auto make_replica = [&](std::size_t r) {
            GENERIC_ROUTER router = *this;
            router.m_replica = true;
            ROUTER_STATE replica_rs(rs.task);
            ROUTER_OPTIONS::read(mm, policy_worker_join_limits<POLICY>()).apply_to(replica_rs);
            replica_rs.set_payload_size(PAYLOAD_SIZE);
            replica_rs.iteration = rs.iteration;
            crew.replicas[r] = std::make_unique<REPLICA>(
                REPLICA{router, STATE{std::move(replica_rs), policy.make_replica(ps)}, {}, {}, false});
            policy.begin_replica_iteration(ps, crew.replicas[r]->state.policy_state);
            crew.synced[r] = crew.changed.size();
        };

        // Per turn of the order, filled as the rounds look ahead: the policy expects the net rerouted, the replicas
        // holding its routings of the first and the second wave.
        std::vector<std::int8_t> expected(order.size(), -1);
        // The round in which each turn's expectation was asked (rounds count from 1).
        std::vector<std::uint32_t> expected_in_round(order.size(), 0);
        std::uint32_t round_number = 0;
        std::vector<std::size_t> replica_of(order.size(), NONE);
        std::vector<std::size_t> slot_of(order.size(), 0);
        std::vector<std::size_t> second_of(order.size(), NONE);
        std::vector<std::size_t> second_slot_of(order.size(), 0);
        const auto is_expected = [&](std::size_t turn) {
            if (expected[turn] < 0) {
                expected[turn] = policy.expects_reroute(rs, order[turn], ps) ? 1 : 0;
                expected_in_round[turn] = round_number;
            }
            return expected[turn] == 1;
        };
        // A replica can route unless an internal error left its state half-written. A round is the next
        // expected nets, so every net it holds has been taken when the turns reach an expected net it does not.
        const auto can_route_ahead = [&](std::size_t r) {
            return crew.replicas[r] == nullptr || !crew.replicas[r]->failed;
        };
        std::vector<std::size_t> free_replicas;
        // The turns of a round's records, in order.
        std::vector<std::size_t> record_turns;
        std::vector<std::size_t> round;
        std::vector<std::size_t> sync_from;
        // Run k starts as the k-th of num_routing near-equal slices of the round; a replica whose runs are done
        // takes the back half of the run with most nets left. The records a replica makes are its own until the
        // round's end; their attempt starts as the main trace's does.
        ATTEMPT_RECORD attempt_before;
        std::optional<NET_RUNS> runs;
        const auto hold = [&](std::size_t r, std::size_t turn, bool offered) -> NET_AHEAD& {
            if (crew.num_held[r] == crew.held[r].size()) crew.held[r].emplace_back();
            NET_AHEAD& net_ahead = crew.held[r][crew.num_held[r]++];
            net_ahead.clear();
            net_ahead.stats.attempt = attempt_before;
            crew.held_turns[r].push_back({turn, offered});
            return net_ahead;
        };
        // Told on the replica's thread rather than in the turn: a tree of the main forest changes only in its net's
        // turn, so what the comparison finds still holds then. Nearly half the nets taken end with the tree they had.
        const auto tell_tree_kept = [&](const REPLICA& replica, NET_ID net, NET_AHEAD& net_ahead) {
            net_ahead.tree_kept = net_ahead.routed && net_ahead.root_kept &&
                                  net_ahead.old_nodes == net_ahead.tree.nodes &&
                                  rs.routing_forest.copy_keeps_net_tree(replica.state.router_state.routing_forest, net);
        };
        // Routes the net of a turn on replica r into a new record of r's (for the second wave, against the net's
        // first-wave routing); true when the record holds a routing.
        const auto route_held = [&](std::size_t r, REPLICA& replica, std::size_t turn, const NET_AHEAD* first_wave) {
            const NET_ID net = order[turn];
            NET_AHEAD& net_ahead = hold(r, turn, true);
            replica.state.router_state.routing_forest.copy_net_tree(rs.routing_forest, net, true);
            replica.nets_held.push_back(net);
            const bool routed = route_net_ahead(net, graph, netlist, policy, replica, net_ahead, first_wave);
            if (routed) {
                tell_tree_kept(replica, net, net_ahead);
                // Checked here too, where the main state is still the round's start: a turn then checks only the
                // reads that failed here and those of the nodes the turns before it wrote.
                net_ahead.num_reads_unheld_at_start = policy.put_unheld_reads_first(ps, net_ahead.reads);
            }
            return routed;
        };
        // A thread's second wave starts as soon as its first wave has nothing left to claim, while other threads
        // still route the first wave's last nets: it waits only where it meets a net whose first-wave routing is
        // not done. A record is published by the release store of its position's word, after which its routing
        // thread no longer writes it, and read after the acquire that sees the store. The records of a routing
        // replica are made before the round, so none moves while another thread reads it.
        const auto first_wave_done =
            std::make_unique<std::atomic<std::uint32_t>[]>(num_replicas * NETS_AHEAD_PER_REPLICA);
        const auto route_first_wave = [&](std::size_t r, REPLICA& replica, std::uint32_t position) {
            const std::size_t turn = round[position];
            const auto publish = [&] {
                first_wave_done[position].store(1, std::memory_order_release);
                first_wave_done[position].notify_all();
            };
            try {
                route_held(r, replica, turn, nullptr);
            } catch (...) {
                // Left without a record, so that no second-wave thread waits for it while the error unwinds.
                publish();
                throw;
            }
            replica_of[turn] = r;
            slot_of[turn] = crew.num_held[r] - 1;
            publish();
        };
        const auto route_run = [&](std::size_t r, REPLICA& replica, std::size_t run) {
            while (const std::optional<std::uint32_t> position = runs->claim(run))
                route_first_wave(r, replica, *position);
        };

        // Thread k's part of a round's second wave, on its second replica, synced first to the round's start: the
        // turns from the round's first to its last net, in net order. Each net of the round is replayed with its
        // first-wave tree or, for a net the thread claims whose first-wave reads fail in the replay, routed again
        // there. A net no round expected is routed there by the thread that claims it where the replay makes its
        // tree overused, instead of in its turn on the main thread while the others wait.
        std::vector<std::size_t> second_sync_from;
        // Each turn is claimed by the first thread of the second wave to reach it; the others only replay it. A
        // thread that routes falls behind, so the others take the turns after it: the wave balances itself. The
        // turns claimed are those before `claimed`, so a thread behind stops once every turn is claimed.
        std::atomic<std::size_t> claimed{0};
        const auto claim_in_second_wave = [&](std::size_t position) {
            std::size_t expected = position;
            return claimed.compare_exchange_strong(expected, position + 1, std::memory_order_relaxed);
        };
        std::size_t first_turn_of_round = 0;
        // Per position of the round's turns, its second-wave routing once made, published by a release store: a
        // thread that replays the position later replays that tree, the one its turn most likely takes.
        std::vector<std::atomic<const NET_AHEAD*>> second_wave_routing(order.size());
        // A second-wave record that holds no routing leaves the net's first-wave routing standing.
        const auto route_in_second_wave = [&](std::size_t s, REPLICA& replica, std::size_t position,
                                              const NET_AHEAD* first_wave) {
            const bool routed = route_held(s, replica, first_turn_of_round + position, first_wave);
            crew.held_turns[s].back().offered = routed;
            if (routed)
                second_wave_routing[position].store(&crew.held[s][crew.num_held[s] - 1], std::memory_order_release);
        };
        const auto replay_round = [&](std::size_t k) {
            const std::size_t s = num_replicas + free_replicas[k];
            REPLICA& replica = *crew.replicas[s];
            const auto unsynced = crew.changed.begin() + static_cast<std::ptrdiff_t>(second_sync_from[k]);
            sync_replica(policy, state, replica,
                         {unsynced, crew.changed.begin() + static_cast<std::ptrdiff_t>(crew.synced[s])});
            const std::size_t num_turns = round.back() + 1 - first_turn_of_round;
            std::size_t round_position = 0;  // of the next expected turn
            for (std::size_t position = 0; position < num_turns && !replica.failed; ++position) {
                if (claimed.load(std::memory_order_relaxed) == num_turns) break;
                const bool claims = claim_in_second_wave(position);
                const std::size_t turn = first_turn_of_round + position;
                const NET_ID net = order[turn];
                if (expected[turn] != 1) {
                    if (claims) {
                        if (policy.expects_reroute(rs, net, replica.state.policy_state))
                            route_in_second_wave(s, replica, position, nullptr);
                    } else if (const NET_AHEAD* second =
                                   second_wave_routing[position].load(std::memory_order_acquire)) {
                        replay_net_ahead(net, policy, replica, *second);
                    }
                    continue;
                }
                first_wave_done[round_position].wait(0, std::memory_order_acquire);
                ++round_position;
                const std::size_t r = replica_of[turn];
                if (r == NONE) continue;
                const NET_AHEAD& first = crew.held[r][slot_of[turn]];
                if (!claims) {
                    const NET_AHEAD* second = second_wave_routing[position].load(std::memory_order_acquire);
                    replay_net_ahead(net, policy, replica, second != nullptr ? *second : first);
                    continue;
                }
                route_in_second_wave(s, replica, position, &first);
            }
        };
        // Run k of a round, on the replica it was given, synced first on its own thread, then thread k's part of
        // the second wave.
        std::size_t num_second = 0;
        const auto route_runs = [&](std::size_t k) {
            const std::size_t r = free_replicas[k];
            REPLICA& replica = *crew.replicas[r];
            const auto first = crew.changed.begin() + static_cast<std::ptrdiff_t>(sync_from[k]);
            sync_replica(policy, state, replica,
                         {first, crew.changed.begin() + static_cast<std::ptrdiff_t>(crew.synced[r])});
            route_run(r, replica, k);
            // Once no run has enough left to halve, the last net waiting behind another's routing is routed
            // beside it: the round's end waits for the longer of the two rather than for both.
            while (!replica.failed) {
                if (const std::optional<NET_RUNS::TAKEN> taken = runs->take_half(NETS_LEFT_TO_TAKE)) {
                    route_run(r, replica, taken->run);
                } else if (const std::optional<std::uint32_t> position = runs->claim_any()) {
                    route_first_wave(r, replica, *position);
                } else {
                    break;
                }
            }
            if (k < num_second) replay_round(k);
        };
        // Starts loading the lists of a record that a turn soon checks and takes.
        const auto prefetch_lists = [](const NET_AHEAD& ahead) {
            const auto lines = [](const auto& list) {
                const auto* first = reinterpret_cast<const char*>(list.data());
                const auto* end = reinterpret_cast<const char*>(list.data() + list.size());
                for (const char* at = first; at < end; at += 64) KTL::prefetch_line(at);
            };
            lines(ahead.reads);
            lines(ahead.old_nodes);
            lines(ahead.route_statuses);
            lines(ahead.cookie_words);
            lines(ahead.stats.updates);
            lines(ahead.tree.nodes);
            lines(ahead.tree.parents);
            lines(ahead.tree.sinks);
        };
        // The pool threads are lent once for the iteration's rounds, each running its run of every round.
        ROUND_WORKERS<decltype(route_runs)> round_workers(1, num_replicas, route_runs);
        std::int64_t rerouted = 0;
        std::size_t turn = 0;
        while (turn < order.size() && !rs.stop_routing) {
            // The round: the next expected nets in net order, a run of them per replica that can route.
            ++round_number;
            free_replicas.clear();
            for (std::size_t r = 0; r < num_replicas; ++r) {
                if (can_route_ahead(r)) free_replicas.push_back(r);
            }
            round.clear();
            first_turn_of_round = turn;
            for (std::size_t next = turn;
                 next < order.size() && round.size() < free_replicas.size() * NETS_AHEAD_PER_REPLICA; ++next) {
                if (is_expected(next)) round.push_back(next);
            }

            // Each replica routing is synced, on its own thread, with the turns taken since its last sync and with
            // what its own last round changed.
            const std::size_t num_routing = std::min(free_replicas.size(), round.size());
            sync_from.assign(num_routing, 0);
            for (std::size_t k = 0; k < num_routing; ++k) {
                const std::size_t r = free_replicas[k];
                if (crew.replicas[r] == nullptr) make_replica(r);
                sync_from[k] = crew.synced[r];
                crew.synced[r] = crew.changed.size();
                crew.num_held[r] = 0;
                crew.held_turns[r].clear();
                if (crew.held[r].size() < round.size()) crew.held[r].resize(round.size());
            }
            // The second wave, where more than one run routes: only nets of other runs make a net's reads fail.
            num_second = num_routing > 1 ? num_routing : 0;
            second_sync_from.assign(num_second, 0);
            for (std::size_t k = 0; k < num_second; ++k) {
                const std::size_t s = num_replicas + free_replicas[k];
                if (crew.replicas[s] == nullptr || crew.replicas[s]->failed) make_replica(s);
                second_sync_from[k] = crew.synced[s];
                crew.synced[s] = crew.changed.size();
                crew.num_held[s] = 0;
                crew.held_turns[s].clear();
            }
            claimed.store(0, std::memory_order_relaxed);
            const std::size_t num_round_turns = round.empty() ? 0 : round.back() + 1 - first_turn_of_round;
            for (std::size_t position = 0; position < num_round_turns; ++position)
                second_wave_routing[position].store(nullptr, std::memory_order_relaxed);
            for (std::size_t position = 0; position < round.size(); ++position)
                first_wave_done[position].store(0, std::memory_order_relaxed);
            attempt_before = mm.trace().current_attempt();
            policy.mark_changes(ps);
            runs.emplace(static_cast<std::uint32_t>(round.size()), num_routing);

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

            // Both waves, with the main state left as it is until all have ended; the main thread routes the first
            // run.
            round_workers.start_round(num_routing);
            if (num_routing > 0) route_runs(0);
            round_workers.run_unlent();
            round_workers.wait_round();
            for (std::size_t k = 0; k < num_second; ++k) {
                const std::size_t s = num_replicas + free_replicas[k];
                for (std::size_t slot = 0; slot < crew.num_held[s]; ++slot) {
                    const auto& held = crew.held_turns[s][slot];
                    if (!held.offered) continue;
                    second_of[held.turn] = s;
                    second_slot_of[held.turn] = slot;
                }
            }

            // The turns, in net order, up to the first expected net not routed ahead, which the next round routes
            // if a replica can.
            bool any_can_route = false;
            for (std::size_t r = 0; r < num_replicas; ++r) any_can_route = any_can_route || can_route_ahead(r);
            // Another thread wrote the records: what a turn's take reads of them is loaded in the turns before it,
            // in steps each of which finds the previous one's lines in, rather than miss by miss in its own turn.
            // Two records ahead their lists, one ahead the main forest's index slots of their copied trees' nodes.
            record_turns.clear();
            for (std::size_t at = turn; at < (round.empty() ? turn : round.back() + 1); ++at) {
                if (replica_of[at] != NONE || second_of[at] != NONE) record_turns.push_back(at);
            }
            const auto record_at = [&](std::size_t k) -> const NET_AHEAD* {
                if (k >= record_turns.size()) return nullptr;
                const std::size_t at = record_turns[k];
                const bool second = second_of[at] != NONE;
                const std::size_t from = second ? second_of[at] : replica_of[at];
                return &crew.held[from][second ? second_slot_of[at] : slot_of[at]];
            };
            const auto copied_nodes = [&](std::size_t k) -> std::span<const NODE_ID> {
                const NET_AHEAD* ahead = record_at(k);
                if (ahead == nullptr || !ahead->holds_routing() || ahead->tree_kept) return {};
                return ahead->tree.nodes;
            };
            const auto prefetch_record = [&](std::size_t k) {
                if (const NET_AHEAD* ahead = record_at(k)) prefetch_lists(*ahead);
            };
            const auto prefetch_tree_slots = [&](std::size_t k) {
                for (const NODE_ID node : copied_nodes(k))
                    rs.routing_forest.prefetch_node(order[record_turns[k]], node);
            };
            std::size_t next_record = 0;
            prefetch_record(0);
            prefetch_record(1);
            prefetch_tree_slots(0);
            for (; turn < order.size(); ++turn) {
                const std::size_t r = replica_of[turn];
                if (r == NONE && any_can_route && is_expected(turn)) break;
                if (next_record < record_turns.size() && record_turns[next_record] == turn) {
                    prefetch_tree_slots(next_record + 1);
                    prefetch_record(next_record + 2);
                    ++next_record;
                }
                const NET_ID net = order[turn];
                rs.net_id = net;
                // Asked since the round's mark_changes (nothing changes between the round's expectations and
                // it), a net not expected mostly passes its turn without a look at its tree.
                if (expected[turn] == 0 && expected_in_round[turn] == round_number && policy.passes_idle_turn(rs, ps))
                    continue;
                policy.update_before_net(rs, ps);
                if (policy.needs_reroute(rs, ps)) {
                    // The second wave's routing, made against a likelier state than the first's, is tried first.
                    const auto takes = [&](std::size_t from, std::size_t slot) -> NET_AHEAD* {
                        if (from == NONE) return nullptr;
                        NET_AHEAD& net_ahead = crew.held[from][slot];
                        const bool holds =
                            net_ahead.holds_routing() &&
                            policy.reads_hold(ps, net_ahead.reads, net_ahead.num_reads_unheld_at_start) &&
                            !exits_early(net_ahead, rs) &&
                            policy.may_take_net_ahead(crew.replicas[from]->state.policy_state, net);
                        return holds ? &net_ahead : nullptr;
                    };
                    std::size_t from = second_of[turn];
                    NET_AHEAD* taken = takes(from, second_slot_of[turn]);
                    if (taken == nullptr) {
                        from = r;
                        taken = takes(from, slot_of[turn]);
                    }
                    // The old tree's congestion changes in this turn, for a net not routed ahead as well. A record
                    // lists both trees in the order the forest walks them (the old one as the main forest holds it
                    // until this turn), and a tree kept once.
                    const auto record_nodes = [&](const auto& nodes) {
                        for (const NODE_ID node : nodes) crew.changed.push_back(node);
                    };
                    if (taken != nullptr) {
                        record_nodes(taken->old_nodes);
                        take_net_ahead(net, policy, *crew.replicas[from], *taken, state);
                        if (!taken->tree_kept) record_nodes(taken->tree.nodes);
                        ++rs.nets_taken_ahead;
                        if (from != r) ++rs.nets_taken_second_wave;
                    } else {
                        record_nodes(rs.routing_forest.net_nodes(net));
                        route_net(net, graph, netlist, policy, state);
                        if (r != NONE) ++rs.nets_routed_again;
                        record_nodes(rs.routing_forest.net_nodes(net));
                    }
                    ++rerouted;
                }
                policy.update_after_net(rs, ps);
                if (rs.stop_routing) break;
            }
        }
        return rerouted;
    }
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
bool GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::route_net_ahead(NET_ID net, const GRAPH& graph, const NETLIST& netlist,
                                                             const POLICY& policy, REPLICA& replica, NET_AHEAD& ahead,
                                                             const NET_AHEAD* first_wave) const
{
    bool routed = false;
    if constexpr (NETS_AHEAD_POLICY<POLICY>) {
        ROUTER_STATE& rs = replica.state.router_state;
        POLICY_STATE& ps = replica.state.policy_state;
        ROUTING_FOREST& forest = rs.routing_forest;
        if (replica.failed) return false;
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
            // A net of the second wave keeps its first-wave tree where the first-wave reads hold.
            routed = ahead.reroute && (first_wave == nullptr ||
                                       !(first_wave->holds_routing() && policy.reads_hold(ps, first_wave->reads)));
            // The first-wave tree is counted by its nodes, as a replay counts it: the forest that holds it may
            // still be routing the wave's other nets. The old tree, which update_before_net took off, leaves the
            // forest, so update_after_net counts nothing more.
            const std::vector<NODE_ID>* new_nodes = &ahead.tree.nodes;
            if (!routed && ahead.reroute && first_wave != nullptr && first_wave->holds_routing()) {
                forest.remove_net(net);
                new_nodes = &first_wave->tree.nodes;
                policy.replay_net_ahead(rs, ps, {}, new_nodes);
            }
            if (routed) {
                policy.clear_read_nodes(ps);
                rs.heap.set_cookie_words(&ahead.cookie_words);
                replica.router.route_net(net, graph, netlist, policy, replica.state);
                rs.heap.set_cookie_words(nullptr);
                policy.take_read_nodes(ps, ahead.reads);
                const auto root_after = forest.net_roots().find(net);
                ahead.root_kept = root_id != KGL::INVALID_ID && root_after != forest.net_roots().end() &&
                                  root_after->second.root == root_id;
                forest.write_net_tree_image(net, ahead.tree);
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
            replica.dirty.insert(replica.dirty.end(), ahead.old_nodes.begin(), ahead.old_nodes.end());
            replica.dirty.insert(replica.dirty.end(), new_nodes->begin(), new_nodes->end());
            ahead.routed = true;
        } catch (...) {
            // Routed again in its turn, where the failure is raised in order.
            rs.heap.set_cookie_words(nullptr);
            ahead.routed = false;
            replica.failed = true;
            routed = false;
        }
        defer_stats_on_this_thread(nullptr);
    }
    return routed;
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::replay_net_ahead(NET_ID net, const POLICY& policy, REPLICA& replica,
                                                              const NET_AHEAD& first) const
{
    if constexpr (NETS_AHEAD_POLICY<POLICY>) {
        ROUTER_STATE& rs = replica.state.router_state;
        rs.net_id = net;
        // A net that keeps its tree leaves every occupancy as it was. Only the previous occupancies of its nodes go
        // unreplayed, and a turn's check still catches a routing that read them.
        if (first.tree_kept) return;
        try {
            const bool takes_tree = first.holds_routing();
            policy.replay_net_ahead(rs, replica.state.policy_state, first.old_nodes,
                                    takes_tree ? &first.tree.nodes : nullptr);
            replica.dirty.insert(replica.dirty.end(), first.old_nodes.begin(), first.old_nodes.end());
            if (takes_tree) replica.dirty.insert(replica.dirty.end(), first.tree.nodes.begin(), first.tree.nodes.end());
        } catch (...) {
            // The state is half-written: the replica offers nothing more.
            replica.failed = true;
        }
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
    // The statuses' slots lie far apart: they load while the rest is taken.
    for (const auto& [connection, status] : ahead.route_statuses) rs.route_status.prefetch(connection);
    if constexpr (NETS_AHEAD_POLICY<POLICY>) policy.take_net_ahead(state.policy_state, replica.state.policy_state, net);
    if (!ahead.tree_kept) rs.routing_forest.copy_net_tree(ahead.tree, net, ahead.root_kept);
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
