#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/h/tarvon_search_heap.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

class GR_CONGESTION_MANAGER;
class GR_GRAPH;
class ROUTER_SERVICES;
class MESSAGE_STREAM;
class VECTOR_NETLIST_WRAPPER;

// The global policy's part of every heap element: cost and delay of the path up to and including the node.
struct GR_PAYLOAD {
    COST cost = COST(0);
    std::int32_t delay = 0;
    // Always 0; named so that every copy writes it (the heap cookie hashes the raw bytes).
    std::int32_t unused = 0;
};
static_assert(sizeof(GR_PAYLOAD) == 16, "cost, delay and one spare word");
static_assert(std::has_unique_object_representations_v<GR_PAYLOAD>, "no padding byte left undefined");

// The mutable data of one global routing run (none of the pointers owned). Moved, never copied.
struct GR_POLICY_STATE {
    const GR_GRAPH* grid = nullptr;
    const std::vector<std::vector<NODE_ID>>* netlist = nullptr;
    const VECTOR_NETLIST_WRAPPER* netlist_wrapper = nullptr;
    GR_CONGESTION_MANAGER* congestion_manager = nullptr;
    // Carried for the router's owner, never read.
    void* context = nullptr;
    ROUTER_SERVICES* message_manager = nullptr;
    // Cheapest cost seen on each grid node in the current search; emptied after every search.
    KTL::DENSE_HASH<NODE_ID, COST> best_cost;
    std::int32_t max_heap_ops = 100000;
    std::int32_t max_iterations = 100;
};

// The policy with which the engine routes on the global-routing grid: a node costs a fixed delay per wire
// length, scaled by its present and historical congestion, and the costs add up along the path (no lookahead).
// Congestion is negotiated over the iterations by the run's GR_CONGESTION_MANAGER; a net keeps its route from
// one iteration to the next (nothing is ripped up), and the first path to reach the sink is the route.
class GR_POLICY {
public:
    using PAYLOAD = GR_PAYLOAD;
    using POLICY_STATE = GR_POLICY_STATE;
    using PATH = std::vector<HEAP_ELEM*>;

    // Path delay of one grid node by wire length.
    static constexpr std::int32_t SHORT_DELAY = 278;
    static constexpr std::int32_t LONG_DELAY = 247;

    // ---- run and nets ----
    std::int64_t get_max_iterations(const POLICY_STATE& ps) const { return ps.max_iterations; }
    POLICY_STATE update_before_iteration(ROUTER_STATE& rs, POLICY_STATE ps) const;
    POLICY_STATE update_after_iteration(ROUTER_STATE& rs, POLICY_STATE ps) const;
    // The run ends on legal routing or at the iteration limit only.
    bool early_exit_requested(const ROUTER_STATE&) const { return false; }
    bool is_routing_legal(const ROUTER_STATE&, const POLICY_STATE& ps) const;
    void update_before_net(ROUTER_STATE& rs, POLICY_STATE& ps) const;
    bool needs_reroute(const ROUTER_STATE&, const POLICY_STATE&) const { return true; }
    void update_after_net(ROUTER_STATE& rs, POLICY_STATE& ps) const;
    bool is_node_overused(NODE_ID, const POLICY_STATE&) const { return false; }
    void release_kelos_off_route(NET_ID, const std::list<NODE_ID>&, POLICY_STATE&, ROUTER_STATE&) const {}
    void get_starting_points(ROUTER_STATE&, POLICY_STATE&) const {}

    // ---- connection ----
    void update_before_connection(ROUTER_STATE& rs, POLICY_STATE& ps) const;
    void update_after_connection(ROUTER_STATE&, POLICY_STATE&) const {}
    std::int64_t get_heap_ops_budget(const POLICY_STATE& ps) const { return ps.max_heap_ops; }
    void update_before_search(ROUTER_STATE&, POLICY_STATE&) const {}
    void update_after_search(const PATH&, bool, ROUTER_STATE&, POLICY_STATE& ps) const { ps.best_cost.clear(); }
    bool has_next_strategy(const PATH&, ROUTER_STATE&, POLICY_STATE&) const { return false; }

    // ---- search ----
    bool skip_starting_subtree(HEAP_ELEM*, ROUTER_STATE&, POLICY_STATE&) const { return false; }
    bool skip_starting_point_cost(const POLICY_STATE&) const { return false; }
    bool filter_initial_heap_elem(HEAP_ELEM*, ROUTER_STATE&, POLICY_STATE&) const { return true; }
    // The node's best cost becomes the element's when it has none or a larger one.
    void record_heap_elem_on_node(HEAP_ELEM* parent, HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const;
    bool prune_before_cost(HEAP_ELEM*, ROUTER_STATE&, POLICY_STATE&) const { return false; }
    // A child not cheaper than the best cost recorded on its node is dropped.
    bool prune_after_cost(HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const;
    std::pair<bool, bool> evaluate_reached_sink(HEAP_ELEM*, ROUTER_STATE&, POLICY_STATE&) const
    {
        return {false, true};
    }
    // The search's path is always the route.
    bool is_better_route(const PATH&, const PATH&, ROUTER_STATE&, POLICY_STATE&) const { return true; }

    // ---- worker ----
    void init_heap_elem_payload(HEAP_ELEM*, ROUTER_STATE&, POLICY_STATE&) const {}
    // The node's own cost and delay plus the parent's; the heap key is the accumulated cost.
    void compute_cost(HEAP_ELEM* he, NODE_ID sink, ROUTER_STATE& rs, POLICY_STATE& ps) const;
    bool prune_next_node(NODE_ID, HEAP_ELEM*, NODE_ID, ROUTER_STATE&, POLICY_STATE&) const { return false; }
    void on_node_expanded(HEAP_ELEM*, std::vector<HEAP_ELEM*>&, HEAP&, ROUTER_STATE&, POLICY_STATE&) const {}

    // Cost and delay of one grid node under the present congestion (internal errors "pm.m_delay>0", "hn>=0",
    // "pn>=0", "bn>=0"). An over-full node costs +inf.
    PAYLOAD compute_node_cost(NODE_ID node, const POLICY_STATE& ps) const;

    // ---- debug ----
    void print_heap_elem(MESSAGE_STREAM& stream, const HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const;
    // Grid nodes have no names: the node id.
    std::string get_node_name(NODE_ID node, const ROUTER_STATE&, const POLICY_STATE&) const
    {
        return std::to_string(node.value);
    }

    // The element's payload, after checking that the allocators are sized for it.
    static PAYLOAD& payload_of(HEAP_ELEM* he, const ROUTER_STATE& rs);
    static const PAYLOAD& payload_of(const HEAP_ELEM* he, const ROUTER_STATE& rs);
};

}  // namespace TARVON
