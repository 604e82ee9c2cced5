#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/h/tarvon_delay_manager.h"
#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"
#include "fitter/tarvon/h/tarvon_router_debug.h"
#include "bench/support/test_netlist.h"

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
    std::function<std::string(std::int64_t)> node_name = [](std::int64_t node) { return std::to_string(node); };
    double lookahead_weight = 0.5;

    std::int64_t max_iterations = 30;
    std::int64_t heap_ops_budget = 1000000;
    int strategies = 1;
    bool continue_after_sink = false;
    // Paths through this node are reached but not legal.
    std::int64_t illegal_node = -1;

    // Negotiation, per node id (nodes past the end count 0): occupancy by all nets, a snapshot of it at the
    // end of the previous iteration, history.
    std::vector<int> occupancy;
    std::vector<int> previous_occupancy;
    std::vector<double> history;
    double present_factor = 0.5;
    double present_growth = 1.5;
    double history_step = 0.5;
    bool reroute_current_net = false;

    // Per search: the best cost recorded on each node (undefined: none yet), and the nodes that have one.
    std::vector<COST> best_cost;
    std::vector<std::int64_t> best_cost_nodes;
    // Node ids below this bound get the best-arrival check before pricing (0: none does).
    std::size_t node_id_bound = 0;
    // Per search, below node_id_bound: the least back cost recorded on each node (NO_ARRIVAL: none yet). Its
    // size is fixed while a search runs, so that the search's workers may read it as the main thread lowers it.
    std::vector<std::int64_t> best_back_cost;
    int strategy = 0;

    // Observations.
    std::vector<std::vector<std::uint64_t>> net_order_per_iteration;
    std::vector<std::uint64_t> nets_after_net;
};

// Plain delay-plus-congestion pricing: every node costs its delay, scaled up by its history and by how many
// other nets use it; the estimate to the sink is weighted in. A net is rerouted when its tree used a node that
// was overused at the end of the previous iteration.
class NEGOTIATION_POLICY {
public:
    struct PAYLOAD {
        std::int64_t back_cost = 0; // cost from the route start, without the estimate
        std::int64_t hops = 0;
    };
    using POLICY_STATE = NEGOTIATION_STATE;

    static constexpr std::int64_t STARTING_POINT_COST = 0;
    static constexpr std::int64_t NO_ARRIVAL = INT64_MAX;

    std::int64_t get_max_iterations(const POLICY_STATE& ps) const { return ps.max_iterations; }
    std::int64_t get_heap_ops_budget(const POLICY_STATE& ps) const { return ps.heap_ops_budget; }

    POLICY_STATE update_before_iteration(const ROUTER_STATE&, POLICY_STATE ps) const
    {
        ps.net_order_per_iteration.emplace_back();
        return ps;
    }
    POLICY_STATE update_after_iteration(const ROUTER_STATE&, POLICY_STATE ps) const
    {
        ps.history.resize(std::max(ps.history.size(), ps.occupancy.size()), 0.0);
        for (std::size_t node = 0; node < ps.occupancy.size(); ++node) {
            if (ps.occupancy[node] > 1) ps.history[node] += ps.history_step;
        }
        ps.previous_occupancy = ps.occupancy;
        ps.present_factor *= ps.present_growth;
        return ps;
    }
    bool early_exit_requested(const ROUTER_STATE& rs) const { return rs.stop_routing; }
    bool is_routing_legal(const ROUTER_STATE&, const POLICY_STATE& ps) const
    {
        return std::none_of(ps.occupancy.begin(), ps.occupancy.end(), [](int count) { return count > 1; });
    }

    void update_before_net(const ROUTER_STATE& rs, POLICY_STATE& ps) const
    {
        ps.net_order_per_iteration.back().push_back(rs.net_id);
        ps.reroute_current_net = rs.iteration == 0;
        if (rs.iteration == 0 || !rs.routing_forest.has_net_root(rs.net_id)) {
            ps.reroute_current_net = true;
            return;
        }
        for (const std::int64_t node : rs.routing_forest.net_nodes(rs.net_id)) {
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
    bool is_node_overused(std::int64_t node, const POLICY_STATE& ps) const
    {
        return at_node(ps.previous_occupancy, node) > 1;
    }
    void release_kelos_off_route(std::uint64_t, const std::list<std::int64_t>&, POLICY_STATE&, ROUTER_STATE&) const {}
    void get_starting_points(ROUTER_STATE&, POLICY_STATE&) const {}

    void update_before_connection(ROUTER_STATE& rs, POLICY_STATE& ps) const
    {
        ps.strategy = 0;
        if (ps.explorer != nullptr) ps.explorer->explore_fanin_cone(rs.sink_node, rs.net_id, rs.sink_index, rs);
    }
    void update_after_connection(ROUTER_STATE&, POLICY_STATE&) const {}
    void update_before_search(ROUTER_STATE&, POLICY_STATE& ps) const
    {
        ++ps.strategy;
        forget_best_costs(ps);
        if (ps.best_back_cost.size() != ps.node_id_bound) ps.best_back_cost.assign(ps.node_id_bound, NO_ARRIVAL);
    }
    void update_after_search(const PATH&, bool, ROUTER_STATE&, POLICY_STATE& ps) const { forget_best_costs(ps); }
    bool has_next_strategy(const PATH&, ROUTER_STATE&, POLICY_STATE& ps) const { return ps.strategy < ps.strategies; }

    bool skip_starting_subtree(HEAP_ELEM*, ROUTER_STATE&, POLICY_STATE&) const { return false; }
    bool skip_starting_point_cost(const POLICY_STATE&) const { return false; }
    bool filter_initial_heap_elem(HEAP_ELEM*, ROUTER_STATE&, POLICY_STATE&) const { return true; }
    void record_heap_elem_on_node(HEAP_ELEM*, HEAP_ELEM* he, ROUTER_STATE&, POLICY_STATE& ps) const
    {
        const auto node = static_cast<std::size_t>(he->node_id);
        if (node >= ps.best_cost.size()) ps.best_cost.resize(node + 1, COST::UNDEF);
        COST& best = ps.best_cost[node];
        if (!best.is_def()) {
            best = he->cost;
            ps.best_cost_nodes.push_back(he->node_id);
        } else if (he->cost < best) {
            best = he->cost;
        }
        if (node < ps.best_back_cost.size()) {
            const std::atomic_ref<std::int64_t> best_back(ps.best_back_cost[node]);
            const std::int64_t back_cost = he->payload_as<PAYLOAD>().back_cost;
            if (back_cost < best_back.load(std::memory_order_relaxed)) best_back.store(back_cost, std::memory_order_relaxed);
        }
    }
    bool prune_before_cost(HEAP_ELEM* he, ROUTER_STATE&, POLICY_STATE& ps) const
    {
        const COST best = best_cost_of(he->node_id, ps);
        return best.is_def() && best < he->cost;
    }
    bool prune_after_cost(HEAP_ELEM* he, ROUTER_STATE&, POLICY_STATE& ps) const
    {
        const COST best = best_cost_of(he->node_id, ps);
        return best.is_def() && !(he->cost < best);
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
    void compute_cost(HEAP_ELEM* he, std::int64_t sink, ROUTER_STATE& rs, POLICY_STATE& ps) const
    {
        PAYLOAD& payload = he->payload_as<PAYLOAD>();
        const auto start = rs.starting_points.find(he->node_id);
        if (start != rs.starting_points.end() && start->second == he) {
            // Reusing the net's own routing is free.
            payload.back_cost = STARTING_POINT_COST;
        } else {
            const PAYLOAD parent = he->parent != nullptr ? he->parent->payload_as<PAYLOAD>() : PAYLOAD{};
            payload.back_cost = parent.back_cost + node_cost(*he, rs, ps);
            payload.hops = parent.hops + 1;
        }
        double estimate = 0;
        if (ps.lookahead != nullptr) {
            estimate = ps.lookahead_weight * static_cast<double>(ps.lookahead->get_lookahead(he->node_id, sink).max_delay());
        }
        he->cost = COST(static_cast<double>(payload.back_cost) + estimate);
    }
    // The best-arrival check comes first. A child's back cost is at least its parent's, and its estimate is that
    // of every other arrival at its node: once an element recorded on the node has a back cost no higher than
    // the parent's, the child's cost cannot be lower than that element's, and pruning after cost would drop it.
    // Recorded back costs only fall during a search, so a worker that reads an older value prunes less, never
    // differently. The sink is exempt: every arrival there is evaluated, pruned or not.
    bool prune_next_node(std::int64_t node, HEAP_ELEM* parent, std::int64_t sink, ROUTER_STATE&, POLICY_STATE& ps) const
    {
        const auto index = static_cast<std::size_t>(node);
        if (node != sink && index < ps.best_back_cost.size() &&
            std::atomic_ref<std::int64_t>(ps.best_back_cost[index]).load(std::memory_order_relaxed) <=
                parent->payload_as<PAYLOAD>().back_cost) {
            return true;
        }
        return ps.lookahead != nullptr && !ps.lookahead->is_reachable(node, sink);
    }
    void on_node_expanded(HEAP_ELEM*, std::vector<HEAP_ELEM*>&, HEAP&, ROUTER_STATE&, POLICY_STATE&) const {}

    void print_heap_elem(TARVON::MESSAGE_STREAM& stream, const HEAP_ELEM* he, ROUTER_STATE& rs,
                         POLICY_STATE& ps) const
    {
        stream << TARVON::heap_elem_line(he, ps.node_name(he->node_id), false,
                                         rs.starting_points.contains(he->node_id));
    }
    std::string get_node_name(std::int64_t node, const ROUTER_STATE&, const POLICY_STATE& ps) const
    {
        return ps.node_name(node);
    }
    std::int64_t get_node_occupancy(std::int64_t node, const ROUTER_STATE&, const POLICY_STATE& ps) const
    {
        return at_node(ps.occupancy, node);
    }

private:
    template <class VALUE>
    static VALUE at_node(const std::vector<VALUE>& values, std::int64_t node)
    {
        const auto index = static_cast<std::size_t>(node);
        return index < values.size() ? values[index] : VALUE{};
    }
    static COST best_cost_of(std::int64_t node, const POLICY_STATE& ps)
    {
        const auto index = static_cast<std::size_t>(node);
        return index < ps.best_cost.size() ? ps.best_cost[index] : COST::UNDEF;
    }
    // Clears only the nodes that have a best cost.
    static void forget_best_costs(POLICY_STATE& ps)
    {
        for (const std::int64_t node : ps.best_cost_nodes) {
            const auto index = static_cast<std::size_t>(node);
            ps.best_cost[index] = COST::UNDEF;
            if (index < ps.best_back_cost.size()) ps.best_back_cost[index] = NO_ARRIVAL;
        }
        ps.best_cost_nodes.clear();
    }

    // The node's delay, raised by its congestion history and by the other nets that use it now.
    static std::int64_t node_cost(const HEAP_ELEM& he, const ROUTER_STATE& rs, const POLICY_STATE& ps)
    {
        const double delay = static_cast<double>(ps.delay_manager->get_delay(he, rs).max_delay());
        const double present = 1.0 + ps.present_factor * at_node(ps.occupancy, he.node_id);
        const double historical = 1.0 + at_node(ps.history, he.node_id);
        return static_cast<std::int64_t>(delay * present * historical);
    }

    static void change_occupancy(const ROUTER_STATE& rs, POLICY_STATE& ps, int step)
    {
        if (!rs.routing_forest.has_net_root(rs.net_id)) return;
        for (const std::int64_t node : rs.routing_forest.net_nodes(rs.net_id)) {
            const auto index = static_cast<std::size_t>(node);
            if (index >= ps.occupancy.size()) ps.occupancy.resize(index + 1, 0);
            ps.occupancy[index] += step;
        }
    }
};

}  // namespace TARVON_SEARCH_TEST
