#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "fitter/tarvon/common/tarvon_routing_regions.h"
#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_rcv_cost.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/h/tarvon_search_heap.h"
#include "fitter/tarvon/mindr/tarvon_mindelay_options.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

class DELAY_BUDGET_MANAGER;
class DYGR_GRAPH_WRAPPER;
class IR_NETLIST_WRAPPER;
class LOOKAHEAD_MANAGER;
class ROUTER_SERVICES;
class MESSAGE_STREAM;
class PTI_DELAY_MANAGER;
class REVERSE_EXPLORER;

// The min-delay policy's part of every heap element, also its path-metrics record.
struct MINDELAY_PAYLOAD {
    // Delay of the path from the start of the search to this node.
    MINMAX_DELAY delay = MINMAX_DELAY::zero();
    // Redtax credit this node hands to its children.
    COMPACT_MINMAX_DELAY redtax_credit;
    // Nodes on the path up to and including this one.
    std::int32_t num_hops = 1;
    // 0 none, 3 up, 4 down.
    std::int32_t redtax_dir : 4 = 0;
    // Named so that every copy writes zeros there: the heap cookie hashes the raw bytes.
    std::int32_t unused : 28 = 0;
};

static_assert(sizeof(MINDELAY_PAYLOAD) == 48, "delay, credit and one word each of hops and direction");
static_assert(std::has_unique_object_representations_v<MINDELAY_PAYLOAD>, "no padding byte left undefined");

// The objects a min-delay run prices and records with (none owned).
struct MINDELAY_POLICY_REFERENCES {
    DYGR_GRAPH_WRAPPER* rr_graph = nullptr;
    IR_NETLIST_WRAPPER* netlist = nullptr;
    PTI_DELAY_MANAGER* delay_manager = nullptr;
    LOOKAHEAD_MANAGER* lookahead_manager = nullptr;
    REVERSE_EXPLORER* reverse_explorer = nullptr;
    DELAY_BUDGET_MANAGER* delay_budget_manager = nullptr;
    ROUTER_SERVICES* message_manager = nullptr;
    const CUT_DEV_DRIVER_LOCATION_UTIL* driver_location_util = nullptr;
};

// The mutable data of one min-delay run and its options. Moved, never copied.
struct MINDELAY_POLICY_STATE {
    explicit MINDELAY_POLICY_STATE(const MINDELAY_POLICY_REFERENCES& references);
    MINDELAY_POLICY_STATE(MINDELAY_POLICY_STATE&&) noexcept = default;
    MINDELAY_POLICY_STATE& operator=(MINDELAY_POLICY_STATE&&) noexcept = default;
    MINDELAY_POLICY_STATE(const MINDELAY_POLICY_STATE&) = delete;
    MINDELAY_POLICY_STATE& operator=(const MINDELAY_POLICY_STATE&) = delete;

    MINDELAY_POLICY_REFERENCES refs;
    RCV_COST_PARAMS m_rcv_cost_params;
    // Set from the options per connection; the search does not use it further.
    std::int64_t m_sink_revisit_budget = 0;
    // The connection's routing-region boxes, set before each connection; candidates driven from outside are
    // pruned.
    std::vector<REGION_BOX> m_routing_bounds;
    // Cheapest cost seen at each node in the current search; emptied after every search.
    KTL::DENSE_HASH<NODE_ID, COST> m_best_costs;
    MINDR_OPTIONS m_options;
};

// The policy with which the engine finds, for each connection, the route with the least worst-case delay:
// a node costs the RCV delay cost of its path (no budgets) plus an A* term on the remaining-delay
// estimate; the search stops at the first sink reached. No congestion, kelos, strategies or rip-up: one
// iteration, one search per connection. After a connection the route's delay, split into interconnect and
// the cell delays at both ends, goes to the batch's delay-budget manager.
class MINDELAY_ROUTER_POLICY {
public:
    using PAYLOAD = MINDELAY_PAYLOAD;
    using POLICY_STATE = MINDELAY_POLICY_STATE;
    using PATH = std::vector<HEAP_ELEM*>;

    // ---- run and nets ----
    std::int64_t get_max_iterations(const POLICY_STATE&) const { return 1; }
    POLICY_STATE update_before_iteration(ROUTER_STATE& rs, POLICY_STATE ps) const;
    POLICY_STATE update_after_iteration(ROUTER_STATE&, POLICY_STATE ps) const { return ps; }
    bool early_exit_requested(const ROUTER_STATE& rs) const { return rs.stop_routing; }
    bool is_routing_legal(const ROUTER_STATE&, const POLICY_STATE&) const { return true; }
    void update_before_net(ROUTER_STATE& rs, POLICY_STATE& ps) const;
    bool needs_reroute(const ROUTER_STATE&, const POLICY_STATE&) const { return true; }
    void update_after_net(ROUTER_STATE&, POLICY_STATE&) const {}
    bool is_node_overused(NODE_ID, const POLICY_STATE&) const { return false; }
    void release_kelos_off_route(NET_ID, const std::list<NODE_ID>&, POLICY_STATE&, ROUTER_STATE&) const {}
    void get_starting_points(ROUTER_STATE& rs, POLICY_STATE& ps) const;

    // ---- connection ----
    void update_before_connection(ROUTER_STATE& rs, POLICY_STATE& ps) const;
    void update_after_connection(ROUTER_STATE& rs, POLICY_STATE& ps) const;
    std::int64_t get_heap_ops_budget(const POLICY_STATE& ps) const { return ps.m_options.max_heap_ops_budget; }
    void update_before_search(ROUTER_STATE&, POLICY_STATE&) const {}
    void update_after_search(const PATH& path, bool adopted, ROUTER_STATE& rs, POLICY_STATE& ps) const;
    bool has_next_strategy(const PATH&, ROUTER_STATE&, POLICY_STATE&) const { return false; }

    // ---- search ----
    // Drops a starting point (with its subtree) that cannot lead to the sink.
    bool skip_starting_subtree(HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const;
    bool skip_starting_point_cost(const POLICY_STATE&) const { return false; }
    bool filter_initial_heap_elem(HEAP_ELEM*, ROUTER_STATE&, POLICY_STATE&) const { return true; }
    void record_heap_elem_on_node(HEAP_ELEM* parent, HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const;
    bool prune_before_cost(HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const;
    bool prune_after_cost(HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const;
    // {keep searching, legal}: the first sink reached ends the search.
    std::pair<bool, bool> evaluate_reached_sink(HEAP_ELEM*, ROUTER_STATE&, POLICY_STATE&) const
    {
        return {false, true};
    }
    // The lower worst-case path delay wins; ties keep the best.
    bool is_better_route(const PATH& path, const PATH& best, ROUTER_STATE& rs, POLICY_STATE& ps) const;

    // ---- worker ----
    void init_heap_elem_payload(HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const;
    void compute_cost(HEAP_ELEM* he, NODE_ID sink, ROUTER_STATE& rs, POLICY_STATE& ps) const;
    bool prune_next_node(NODE_ID node, HEAP_ELEM* parent, NODE_ID sink, ROUTER_STATE& rs, POLICY_STATE& ps) const;
    void on_node_expanded(HEAP_ELEM*, std::vector<HEAP_ELEM*>&, HEAP&, ROUTER_STATE&, POLICY_STATE&) const {}

    // ---- pricing parts, public for inspection ----
    // The step into the element's node: the delay manager's two parts, plus the redtax when it is on.
    PAYLOAD compute_local_path_metrics(const HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const;
    // RCV delay cost of back + lookahead with no budgets, plus the A* term; 0 near the source.
    COST compute_path_cost(const PAYLOAD& back, const PAYLOAD& lookahead, ROUTER_STATE& rs, POLICY_STATE& ps) const;

    // ---- debug ----
    void print_heap_elem(MESSAGE_STREAM& stream, const HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const;
    std::string get_node_name(NODE_ID node, const ROUTER_STATE& rs, const POLICY_STATE& ps) const;

    // The element's payload, after checking that the allocators are sized for it.
    static PAYLOAD& payload_of(HEAP_ELEM* he, const ROUTER_STATE& rs);
    static const PAYLOAD& payload_of(const HEAP_ELEM* he, const ROUTER_STATE& rs);
};

// "[" delay ", " hops " hops " "]", only when the stream is enabled.
void print_path_metrics(MESSAGE_STREAM& stream, const MINDELAY_PAYLOAD& metrics);

}  // namespace TARVON
