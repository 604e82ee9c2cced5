#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/test_netlist.h"
#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/h/tarvon_delay_manager.h"
#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"
#include "fitter/tarvon/h/tarvon_lookahead_memo.h"
#include "fitter/tarvon/h/tarvon_router_debug.h"
#include "kcore/h/ktl_zeroed_allocator.h"

namespace TARVON_SEARCH_TEST {

using TARVON::COST;
using TARVON::HEAP;
using TARVON::HEAP_ELEM;
using TARVON::ROUTER_STATE;
using PATH = std::vector<HEAP_ELEM*>;

using TEST_SUPPORT::TEST_NETLIST;

// The state of the plain negotiation policy: delay plus congestion pricing, with the occupancy of every node,
// the congestion history and what the tests observe.
struct NEGOTIATION_STATE {
    // Cost models; the lookahead and the explorer are optional.
    const TARVON::DELAY_MANAGER* delay_manager = nullptr;
    const TARVON::LOOKAHEAD_MANAGER* lookahead = nullptr;
    TARVON::REVERSE_EXPLORER* explorer = nullptr;
    std::function<std::string(TARVON::NODE_ID)> node_name = [](TARVON::NODE_ID node) {
        return std::to_string(node.value);
    };
    double lookahead_weight = 0.5;

    std::int64_t max_iterations = 30;
    std::int64_t heap_ops_budget = 1000000;
    int strategies = 1;
    bool continue_after_sink = false;
    // Paths through this node are reached but not legal.
    TARVON::NODE_ID illegal_node = TARVON::INVALID_NODE_ID;

    // What the policy keeps of one node, in one record, so that pricing a fanout fetches one cache line
    // instead of one per array. Negotiation: occupancy by all nets, a snapshot of it at the end of the
    // previous iteration, history. Per search: the best cost recorded on the node and the least back cost
    // recorded on it (kept below node_id_bound only). A default record is all zero bytes, so that the array
    // over every node id costs memory only where a run touches it.
    struct NODE_RECORD {
        // The least back cost plus one; 0: none yet.
        std::int64_t best_back_cost_plus_one = 0;
        // The best cost's number complemented; 0: none yet (undefined).
        COST::value_type best_cost_complement = 0;
        double history = 0;
        int occupancy = 0;
        int previous_occupancy = 0;

        COST best_cost() const { return COST(~best_cost_complement); }
        void set_best_cost(COST cost) { best_cost_complement = ~cost.raw(); }
    };
    // Two records per cache line, none across two (the array starts on a line).
    static_assert(sizeof(NODE_RECORD) == 32);
    // Per node id; nodes past the end have a default record. Grown only between searches while worker
    // threads may read it, which node_id_bound above every node id guarantees.
    std::vector<NODE_RECORD, KTL::ZEROED_ALLOCATOR<NODE_RECORD>> nodes;
    // Every node whose occupancy was ever changed, each once: the only records an iteration's end updates.
    std::vector<TARVON::NODE_ID> occupied_nodes;
    double present_factor = 0.5;
    double present_growth = 1.5;
    double history_step = 0.5;
    bool reroute_current_net = false;

    // The nodes that have a best cost in the current search.
    std::vector<TARVON::NODE_ID> best_cost_nodes;
    // The lookahead estimates of the current search.
    TARVON::LOOKAHEAD_MEMO lookahead_memo;
    // Node ids below this bound get the best-arrival check before pricing (0: none does). Searches on worker
    // threads need it above every node id: `nodes` is then sized before a search and keeps its size while the
    // workers read it as the main thread lowers best back costs.
    std::size_t node_id_bound = 0;
    int strategy = 0;

    // A replica that routes nets ahead keeps the nodes whose negotiation state it priced by, with that state.
    struct NODE_READ {
        TARVON::NODE_ID node;
        int occupancy = 0;
        double history = 0;
    };
    bool record_reads = false;
    std::vector<NODE_READ> read_nodes;

    // Observations.
    std::vector<std::vector<TARVON::NET_ID>> net_order_per_iteration;
    std::vector<TARVON::NET_ID> nets_after_net;
};

// Plain delay-plus-congestion pricing: every node costs its delay, scaled up by its history and by how many
// other nets use it; the estimate to the sink is weighted in. A net is rerouted when its tree used a node that
// was overused at the end of the previous iteration.
class NEGOTIATION_POLICY {
public:
    struct PAYLOAD {
        std::int64_t back_cost = 0;  // cost from the route start, without the estimate
        std::int64_t hops = 0;
    };
    using POLICY_STATE = NEGOTIATION_STATE;

    static constexpr std::int64_t STARTING_POINT_COST = 0;

    std::int64_t get_max_iterations(const POLICY_STATE& ps) const { return ps.max_iterations; }
    std::int64_t get_heap_ops_budget(const POLICY_STATE& ps) const { return ps.heap_ops_budget; }

    POLICY_STATE update_before_iteration(const ROUTER_STATE&, POLICY_STATE ps) const
    {
        ps.net_order_per_iteration.emplace_back();
        return ps;
    }
    POLICY_STATE update_after_iteration(const ROUTER_STATE&, POLICY_STATE ps) const
    {
        // A node may have been listed more than once (occupied, freed, occupied again).
        std::sort(ps.occupied_nodes.begin(), ps.occupied_nodes.end());
        ps.occupied_nodes.erase(std::unique(ps.occupied_nodes.begin(), ps.occupied_nodes.end()),
                                ps.occupied_nodes.end());
        for (const TARVON::NODE_ID node : ps.occupied_nodes) {
            NEGOTIATION_STATE::NODE_RECORD& record = ps.nodes[node.index()];
            if (record.occupancy > 1) record.history += ps.history_step;
            record.previous_occupancy = record.occupancy;
        }
        ps.present_factor *= ps.present_growth;
        return ps;
    }
    bool early_exit_requested(const ROUTER_STATE& rs) const { return rs.stop_routing; }
    bool is_routing_legal(const ROUTER_STATE&, const POLICY_STATE& ps) const
    {
        return std::none_of(ps.occupied_nodes.begin(), ps.occupied_nodes.end(),
                            [&](TARVON::NODE_ID node) { return ps.nodes[node.index()].occupancy > 1; });
    }

    void update_before_net(const ROUTER_STATE& rs, POLICY_STATE& ps) const
    {
        ps.net_order_per_iteration.back().push_back(rs.net_id);
        ps.reroute_current_net = rs.iteration == 0;
        if (rs.iteration == 0 || !rs.routing_forest.has_net_root(rs.net_id)) {
            ps.reroute_current_net = true;
            return;
        }
        for (const TARVON::NODE_ID node : rs.routing_forest.net_nodes(rs.net_id)) {
            if (is_node_overused(node, ps)) ps.reroute_current_net = true;
        }
        if (ps.reroute_current_net) change_occupancy(rs, ps, -1);
    }
    bool needs_reroute(const ROUTER_STATE&, const POLICY_STATE& ps) const { return ps.reroute_current_net; }
    void update_after_net(const ROUTER_STATE& rs, POLICY_STATE& ps) const
    {
        ps.nets_after_net.push_back(rs.net_id);
        if (ps.reroute_current_net) change_occupancy(rs, ps, +1);
    }
    bool is_node_overused(TARVON::NODE_ID node, const POLICY_STATE& ps) const
    {
        const NEGOTIATION_STATE::NODE_RECORD* record = find_record(ps, node);
        return record != nullptr && record->previous_occupancy > 1;
    }
    void release_kelos_off_route(TARVON::NET_ID, const std::list<TARVON::NODE_ID>&, POLICY_STATE&, ROUTER_STATE&) const
    {
    }
    void get_starting_points(ROUTER_STATE&, POLICY_STATE&) const {}

    void update_before_connection(ROUTER_STATE& rs, POLICY_STATE& ps) const
    {
        ps.strategy = 0;
        // Only an unexplored sink changes the explorer, which replicas share.
        if (ps.explorer != nullptr && ps.explorer->find_cached_delays(rs.sink_node) == nullptr) {
            ps.explorer->explore_fanin_cone(rs.sink_node, rs.net_id, rs.sink_index, rs);
        }
    }

    // ---- routing nets ahead: negotiation state is per node; occupancy changes on a net's trees only ----
    // A replica is a copy whose lookahead memo starts empty; between iterations only the records of occupied
    // nodes and the present factor change.
    POLICY_STATE make_replica(const POLICY_STATE& ps) const
    {
        POLICY_STATE replica = ps;
        replica.lookahead_memo = TARVON::LOOKAHEAD_MEMO();
        replica.record_reads = true;
        replica.read_nodes.clear();
        return replica;
    }
    void begin_replica_iteration(const POLICY_STATE& ps, POLICY_STATE& replica) const
    {
        replica.nodes.resize(std::max(replica.nodes.size(), ps.nodes.size()));
        for (const TARVON::NODE_ID node : ps.occupied_nodes) replica.nodes[node.index()] = ps.nodes[node.index()];
        replica.present_factor = ps.present_factor;
    }
    void sync_replica(const POLICY_STATE& ps, POLICY_STATE& replica, const std::vector<TARVON::NODE_ID>& nodes) const
    {
        for (const TARVON::NODE_ID node : nodes) {
            const auto index = node.index();
            if (index >= replica.nodes.size()) replica.nodes.resize(index + 1);
            replica.nodes[index] = index < ps.nodes.size() ? ps.nodes[index] : NEGOTIATION_STATE::NODE_RECORD{};
        }
    }
    void prepare_connection_ahead(ROUTER_STATE& rs, POLICY_STATE& ps) const
    {
        if (ps.explorer != nullptr) ps.explorer->explore_fanin_cone(rs.sink_node, rs.net_id, rs.sink_index, rs);
    }
    void clear_read_nodes(POLICY_STATE& ps) const { ps.read_nodes.clear(); }
    using NODE_READS = std::vector<NEGOTIATION_STATE::NODE_READ>;
    void take_read_nodes(POLICY_STATE& ps, NODE_READS& reads) const { reads.swap(ps.read_nodes); }
    bool reads_hold(const POLICY_STATE& ps, const NODE_READS& reads) const
    {
        return std::all_of(reads.begin(), reads.end(), [&](const NEGOTIATION_STATE::NODE_READ& read) {
            const NEGOTIATION_STATE::NODE_RECORD* record = find_record(ps, read.node);
            return record != nullptr ? record->occupancy == read.occupancy && record->history == read.history
                                     : read.occupancy == 0 && read.history == 0;
        });
    }
    // No marks are kept: a turn checks every read.
    void mark_changes(POLICY_STATE&) const {}
    std::size_t put_unheld_reads_first(const POLICY_STATE&, NODE_READS& reads) const { return reads.size(); }
    bool reads_hold(const POLICY_STATE& ps, const NODE_READS& reads, std::size_t /*num_unheld*/) const
    {
        return reads_hold(ps, reads);
    }
    bool may_route_nets_ahead(const POLICY_STATE&) const { return true; }
    bool expects_reroute(const ROUTER_STATE&, TARVON::NET_ID, const POLICY_STATE&) const { return true; }
    bool passes_idle_turn(ROUTER_STATE&, POLICY_STATE&) const { return false; }
    bool may_take_net_ahead(const POLICY_STATE&, TARVON::NET_ID) const { return true; }
    // A replica writes nothing the states share.
    void take_net_ahead(POLICY_STATE&, const POLICY_STATE&, TARVON::NET_ID) const {}
    // update_before_net and update_after_net with the trees given by their nodes (none: the net has no tree).
    void replay_net_ahead(ROUTER_STATE& rs, POLICY_STATE& replica, const std::vector<TARVON::NODE_ID>& old_nodes,
                          const std::vector<TARVON::NODE_ID>* new_nodes) const
    {
        const bool first_tree = rs.iteration == 0 || old_nodes.empty();
        if (!first_tree && std::none_of(old_nodes.begin(), old_nodes.end(),
                                        [&](TARVON::NODE_ID node) { return is_node_overused(node, replica); }))
            return;
        if (!first_tree) change_occupancy(old_nodes, replica, -1);
        change_occupancy(new_nodes != nullptr ? *new_nodes : old_nodes, replica, +1);
    }
    void update_after_connection(ROUTER_STATE&, POLICY_STATE&) const {}
    void update_before_search(ROUTER_STATE& rs, POLICY_STATE& ps) const
    {
        ++ps.strategy;
        // Estimates are kept toward an explored sink: its cone stays as explored for the run.
        ps.lookahead_memo.start_search(rs.sink_node, ps.explorer != nullptr &&
                                                         ps.explorer->find_cached_delays(rs.sink_node) != nullptr);
        forget_best_costs(ps);
        if (ps.nodes.size() < ps.node_id_bound) ps.nodes.resize(ps.node_id_bound);
    }
    void update_after_search(const PATH&, bool, ROUTER_STATE&, POLICY_STATE& ps) const
    {
        forget_best_costs(ps);
        ps.lookahead_memo.end_search();
    }
    bool has_next_strategy(const PATH&, ROUTER_STATE&, POLICY_STATE& ps) const { return ps.strategy < ps.strategies; }

    bool skip_starting_subtree(HEAP_ELEM*, ROUTER_STATE&, POLICY_STATE&) const { return false; }
    bool skip_starting_point_cost(const POLICY_STATE&) const { return false; }
    bool filter_initial_heap_elem(HEAP_ELEM*, ROUTER_STATE&, POLICY_STATE&) const { return true; }
    void record_heap_elem_on_node(HEAP_ELEM*, HEAP_ELEM* he, ROUTER_STATE&, POLICY_STATE& ps) const
    {
        const auto node = he->node_id.index();
        if (node >= ps.nodes.size()) ps.nodes.resize(node + 1);
        NEGOTIATION_STATE::NODE_RECORD& record = ps.nodes[node];
        if (!record.best_cost().is_def()) {
            record.set_best_cost(he->cost);
            ps.best_cost_nodes.push_back(he->node_id);
        } else if (he->cost < record.best_cost()) {
            record.set_best_cost(he->cost);
        }
        if (node < ps.node_id_bound) {
            const std::atomic_ref<std::int64_t> best_back(record.best_back_cost_plus_one);
            const std::int64_t back_cost_plus_one = he->payload_as<PAYLOAD>().back_cost + 1;
            const std::int64_t recorded = best_back.load(std::memory_order_relaxed);
            if (recorded == 0 || back_cost_plus_one < recorded) {
                best_back.store(back_cost_plus_one, std::memory_order_relaxed);
            }
        }
    }
    bool prune_before_cost(HEAP_ELEM* he, ROUTER_STATE&, POLICY_STATE& ps) const
    {
        const NEGOTIATION_STATE::NODE_RECORD* record = find_record(ps, he->node_id);
        return record != nullptr && record->best_cost().is_def() && record->best_cost() < he->cost;
    }
    bool prune_after_cost(HEAP_ELEM* he, ROUTER_STATE&, POLICY_STATE& ps) const
    {
        const NEGOTIATION_STATE::NODE_RECORD* record = find_record(ps, he->node_id);
        return record != nullptr && record->best_cost().is_def() && !(he->cost < record->best_cost());
    }
    std::pair<bool, bool> evaluate_reached_sink(HEAP_ELEM* he, ROUTER_STATE&, POLICY_STATE& ps) const
    {
        bool legal = true;
        for (const HEAP_ELEM* up = he; up != nullptr; up = up->parent) legal = legal && up->node_id != ps.illegal_node;
        return {ps.continue_after_sink || !legal, legal};
    }
    bool is_better_route(const PATH& path, const PATH& best, ROUTER_STATE&, POLICY_STATE&) const
    {
        if (best.empty()) return true;
        if (path.empty()) return false;
        return path.back()->cost < best.back()->cost;
    }

    void init_heap_elem_payload(HEAP_ELEM* he, ROUTER_STATE&, POLICY_STATE&) const
    {
        he->payload_as<PAYLOAD>() = he->parent != nullptr ? he->parent->payload_as<PAYLOAD>() : PAYLOAD{};
    }
    void compute_cost(HEAP_ELEM* he, TARVON::NODE_ID sink, ROUTER_STATE& rs, POLICY_STATE& ps) const
    {
        PAYLOAD& payload = he->payload_as<PAYLOAD>();
        const auto start = rs.starting_points.find(he->node_id);
        if (start != rs.starting_points.end() && start->second == he) {
            // Reusing the net's own routing is free.
            payload.back_cost = STARTING_POINT_COST;
        } else {
            const PAYLOAD parent = he->parent != nullptr ? he->parent->payload_as<PAYLOAD>() : PAYLOAD{};
            payload.back_cost = parent.back_cost + node_cost(*he, rs, ps);
            if (ps.record_reads) {
                const NEGOTIATION_STATE::NODE_RECORD* record = find_record(ps, he->node_id);
                ps.read_nodes.push_back(
                    {he->node_id, record != nullptr ? record->occupancy : 0, record != nullptr ? record->history : 0});
            }
            payload.hops = parent.hops + 1;
        }
        double estimate = 0;
        if (ps.lookahead != nullptr) {
            estimate =
                ps.lookahead_weight *
                static_cast<double>(ps.lookahead_memo.get_lookahead(*ps.lookahead, he->node_id, sink).max_delay());
        }
        he->cost = COST(static_cast<double>(payload.back_cost) + estimate);
    }
    // The best-arrival check comes first, before the child is made or its estimate asked for. A child's cost is
    // its back cost plus the estimate of its node, the same for every arrival at the node during a search, and
    // costs round monotonically from integral back costs: the child's cost is at least that of an element
    // recorded on the node exactly when its back cost is at least that element's, which is when pruning after
    // cost would drop it. The parent's back cost bounds the child's from below and costs nothing to read; the
    // child's own back cost is the parent's plus the node's cost, priced here as pricing the child would.
    // Recorded back costs only fall during a search, so a worker that reads an older value prunes less, never
    // differently. The sink is exempt: every arrival there is evaluated, pruned or not.
    bool prune_next_node(TARVON::NODE_ID node, HEAP_ELEM* parent, TARVON::NODE_ID sink, ROUTER_STATE& rs,
                         POLICY_STATE& ps) const
    {
        const auto index = node.index();
        if (node != sink && index < ps.node_id_bound) {
            const std::int64_t recorded_plus_one =
                std::atomic_ref<std::int64_t>(ps.nodes[index].best_back_cost_plus_one).load(std::memory_order_relaxed);
            if (recorded_plus_one != 0) {
                const std::int64_t parent_back_cost = parent->payload_as<PAYLOAD>().back_cost;
                if (recorded_plus_one - 1 <= parent_back_cost) return true;
                if (recorded_plus_one - 1 <= parent_back_cost + child_node_cost(node, parent, rs, ps)) return true;
            }
        }
        return ps.lookahead != nullptr && !ps.lookahead->is_reachable(node, sink);
    }
    void on_node_expanded(HEAP_ELEM*, std::vector<HEAP_ELEM*>&, HEAP&, ROUTER_STATE&, POLICY_STATE&) const {}

    void print_heap_elem(TARVON::MESSAGE_STREAM& stream, const HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const
    {
        stream << TARVON::heap_elem_line(he, ps.node_name(he->node_id), false,
                                         rs.starting_points.contains(he->node_id));
    }
    std::string get_node_name(TARVON::NODE_ID node, const ROUTER_STATE&, const POLICY_STATE& ps) const
    {
        return ps.node_name(node);
    }
    std::int64_t get_node_occupancy(TARVON::NODE_ID node, const ROUTER_STATE&, const POLICY_STATE& ps) const
    {
        const NEGOTIATION_STATE::NODE_RECORD* record = find_record(ps, node);
        return record != nullptr ? record->occupancy : 0;
    }
    // Worker hook, read-only: starts loading the records of an element's fanout nodes before they are priced.
    template <class FANOUTS>
    void prefetch_fanouts(const FANOUTS& fanouts, const POLICY_STATE& ps) const
    {
        for (const auto fanout : fanouts) {
            const auto index = TARVON::NODE_ID{fanout}.index();
            if (index < ps.nodes.size()) __builtin_prefetch(&ps.nodes[index]);
        }
        if (ps.lookahead != nullptr) ps.lookahead_memo.prefetch(*ps.lookahead, std::span(fanouts));
    }

private:
    // The node's record, or null past the end. Workers read only the fields the main thread leaves alone
    // during a search, and the best back cost atomically.
    static const NEGOTIATION_STATE::NODE_RECORD* find_record(const POLICY_STATE& ps, TARVON::NODE_ID node)
    {
        const auto index = node.index();
        return index < ps.nodes.size() ? &ps.nodes[index] : nullptr;
    }
    // Clears only the nodes that have a best cost.
    static void forget_best_costs(POLICY_STATE& ps)
    {
        for (const TARVON::NODE_ID node : ps.best_cost_nodes) {
            NEGOTIATION_STATE::NODE_RECORD& record = ps.nodes[node.index()];
            record.best_cost_complement = 0;
            record.best_back_cost_plus_one = 0;
        }
        ps.best_cost_nodes.clear();
    }

    // The node's delay, raised by its congestion history and by the other nets that use it now.
    // node_cost of the child `node` of `parent` as compute_cost will price it: an element with the parent's
    // payload, as init_heap_elem_payload leaves it.
    static std::int64_t child_node_cost(TARVON::NODE_ID node, HEAP_ELEM* parent, const ROUTER_STATE& rs,
                                        const POLICY_STATE& ps)
    {
        struct PROBE {
            HEAP_ELEM elem;
            PAYLOAD payload;  // right behind the header, where HEAP_ELEM::payload() finds it
        } probe;
        static_assert(sizeof(HEAP_ELEM) % alignof(PAYLOAD) == 0);
        probe.elem.parent = parent;
        probe.elem.node_id = node;
        probe.payload = parent->payload_as<PAYLOAD>();
        return node_cost(probe.elem, rs, ps);
    }

    static std::int64_t node_cost(const HEAP_ELEM& he, const ROUTER_STATE& rs, const POLICY_STATE& ps)
    {
        const double delay = static_cast<double>(ps.delay_manager->get_delay(he, rs).max_delay());
        const NEGOTIATION_STATE::NODE_RECORD* record = find_record(ps, he.node_id);
        const double present = 1.0 + ps.present_factor * (record != nullptr ? record->occupancy : 0);
        const double historical = 1.0 + (record != nullptr ? record->history : 0.0);
        return static_cast<std::int64_t>(delay * present * historical);
    }

    static void change_occupancy(const ROUTER_STATE& rs, POLICY_STATE& ps, int step)
    {
        if (rs.routing_forest.has_net_root(rs.net_id))
            change_occupancy(rs.routing_forest.net_nodes(rs.net_id), ps, step);
    }
    template <class NODES>
    static void change_occupancy(const NODES& nodes, POLICY_STATE& ps, int step)
    {
        for (const TARVON::NODE_ID node : nodes) {
            const auto index = node.index();
            if (index >= ps.nodes.size()) ps.nodes.resize(index + 1);
            NEGOTIATION_STATE::NODE_RECORD& record = ps.nodes[index];
            if (record.occupancy == 0) ps.occupied_nodes.push_back(node);
            record.occupancy += step;
        }
    }
};

}  // namespace TARVON_SEARCH_TEST
