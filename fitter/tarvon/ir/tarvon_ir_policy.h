#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"
#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_delay_manager.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/h/tarvon_search_heap.h"
#include "fitter/tarvon/h/tarvon_worker_join_rule.h"
#include "fitter/tarvon/ir/tarvon_ir_fixup_result.h"
#include "fitter/tarvon/ir/tarvon_ir_payload.h"
#include "fitter/tarvon/ir/tarvon_ir_policy_state.h"
#include "fitter/tarvon/ir/tarvon_ir_strategy_config.h"

namespace TARVON {

class MESSAGE_STREAM;

// The incremental router's policy over the generic engine: how a connection is prepared and its starting
// points gathered, how every search node is priced against the connection's delay budgets and congestion,
// which nodes are pruned, when a reached sink is good enough and how iterations negotiate congestion. The
// policy is stateless: every hook is const and works on the router state and the run's IR_POLICY_STATE.
class INCREMENTAL_ROUTER_DYGR_POLICY {
public:
    using PAYLOAD = TARVON::PAYLOAD;
    using POLICY_STATE = IR_POLICY_STATE;
    using PATH = std::vector<HEAP_ELEM*>;

    // Pricing a child reads delays, budgets and the lookahead, so workers repay their hand-overs far below
    // the engine's limit, which no search of a typical reroute reaches. Measured search by search against one
    // thread, a search that grows past about 4,000 heap operations takes a quarter to a third less time with
    // workers, while one that stops below about 2,000 takes a quarter more; joining at 512 gains the most
    // overall (8 threads reroute in 60 to 75% of one thread's time).
    static constexpr WORKER_JOIN_RULE::LIMITS WORKER_JOIN_LIMITS{.min_heap_ops = 512, .min_far_percent = 50};

    // ---- iterations and nets ----
    std::int64_t get_max_iterations(const IR_POLICY_STATE& ps) const;
    IR_POLICY_STATE update_before_iteration(ROUTER_STATE& rs, IR_POLICY_STATE ps) const;
    IR_POLICY_STATE update_after_iteration(ROUTER_STATE& rs, IR_POLICY_STATE ps) const;
    void stop_if_congestion_cannot_resolve(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    bool early_exit_requested(const ROUTER_STATE& rs) const { return rs.stop_routing; }
    bool is_routing_legal(const ROUTER_STATE& rs, const IR_POLICY_STATE& ps) const;
    void update_before_net(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    bool needs_reroute(const ROUTER_STATE& rs, const IR_POLICY_STATE& ps) const;
    void update_after_net(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    bool is_node_overused(NODE_ID node, const IR_POLICY_STATE& ps) const;
    // Tears up the preserved routing the iteration's routes took and hands its connections back to the router.
    void process_autonomous_ripup(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    void release_kelos_off_route(NET_ID net, const std::list<NODE_ID>& removed, IR_POLICY_STATE& ps,
                                 ROUTER_STATE& rs) const;

    // ---- per connection: preparation, starting points, bookkeeping of the chosen route ----
    void init_heap_elem_payload(HEAP_ELEM* he, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    void update_before_connection(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    void get_starting_points(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    void update_before_search(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    void update_after_search(const PATH& path, bool adopted, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    bool has_next_strategy(const PATH& path, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    // The strategy to follow the current one, judging `route` against the connection's budgets.
    IR_ROUTING_STRATEGY select_next_strategy(const PATH& route, const ROUTER_STATE& rs,
                                             const IR_POLICY_STATE& ps) const;
    STRATEGY_SEARCH_OUTCOME judge_route_for_strategy(const PATH& route, const ROUTER_STATE& rs,
                                                     const IR_POLICY_STATE& ps) const;
    std::int64_t get_heap_ops_budget(const IR_POLICY_STATE& ps) const { return ps.m_default_max_heap_ops; }
    void update_after_connection(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    void schedule_route_kelos(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    void record_route_delays(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    void add_second_lut6_sink(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;

    // ---- search cost ----
    // Looks up what pricing reads of the router state's current connection.
    static IR_CONNECTION_COSTING resolve_connection_costing(const ROUTER_STATE& rs, const IR_POLICY_STATE& ps);
    // The record resolved before the search when it is the current connection's, else `other` filled now.
    static const IR_CONNECTION_COSTING& connection_costing(const ROUTER_STATE& rs, const IR_POLICY_STATE& ps,
                                                           IR_CONNECTION_COSTING& other);
    void compute_cost(HEAP_ELEM* he, NODE_ID sink, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    // {edge part, node part} of the step into the element's node.
    DELAY_COMPONENTS get_local_delays(const HEAP_ELEM* he, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    PAYLOAD compute_local_path_metrics(const HEAP_ELEM* he, const MINMAX_DELAY& edge, const MINMAX_DELAY& node,
                                       bool kelo_here, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    // Also writes the element's hold slack.
    COST compute_total_cost(const PAYLOAD& back, const PAYLOAD& lookahead, HEAP_ELEM* he, ROUTER_STATE& rs,
                            IR_POLICY_STATE& ps) const;
    // One delay per timing arc of the path (starting point first, element of interest last).
    std::vector<MINMAX_DELAY> get_arc_delays(const PATH& path, const ROUTER_STATE& rs) const;
    DELAY_SATISFACTION get_path_delay_satisfaction(const PATH& path, const ROUTER_STATE& rs,
                                                   const IR_POLICY_STATE& ps) const;
    static void print_delay_satisfaction(MESSAGE_STREAM& stream, const DELAY_SATISFACTION& satisfaction);

    // ---- pruning ----
    bool skip_starting_subtree(HEAP_ELEM* he, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    bool skip_starting_point_cost(const IR_POLICY_STATE& ps) const;
    bool filter_initial_heap_elem(HEAP_ELEM* he, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    bool prune_next_node(NODE_ID node, HEAP_ELEM* parent, NODE_ID sink, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    // Worker: between these, prune_next_node calls on the calling thread about `parent`'s fanouts look the
    // parent's child count in the net's tree up once.
    void begin_fanout_decisions(const HEAP_ELEM* parent) const;
    void end_fanout_decisions() const;
    void record_heap_elem_on_node(HEAP_ELEM* parent, HEAP_ELEM* he, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    bool prune_after_cost(HEAP_ELEM* he, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    // Main thread, read-only: starts loading the revisit record prune_after_cost reads for `he`.
    void prefetch_decision(const HEAP_ELEM* he, const IR_POLICY_STATE& ps) const
    {
        ps.m_node_revisit_table.prefetch(he->node_id);
    }
    bool prune_before_cost(HEAP_ELEM* he, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;

    // ---- reached sinks ----
    // {keep searching, legal}.
    std::pair<bool, bool> evaluate_reached_sink(HEAP_ELEM* he, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    bool is_better_route(const PATH& path, const PATH& best, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    // Local repair of a reached sink's route: short detours that rejoin it (connections without kelos).
    void fixup_path(FIXUP_RESULT& result, const PATH& path, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    // One line naming every route position ("w" i, or "K" j for the j-th kelo position), then the table.
    static void print_kelo_configuration(MESSAGE_STREAM& stream, const PATH& route,
                                         const std::vector<std::size_t>& kelo_positions,
                                         const DELAY_SATISFACTION& satisfaction);
    void on_node_expanded(HEAP_ELEM* he, std::vector<HEAP_ELEM*>& children, HEAP& heap, ROUTER_STATE& rs,
                          IR_POLICY_STATE& ps) const;
    // Moves the kelos of a route that reached the sink along it while its delay satisfaction improves; the
    // result holds the moved copy of the route only when it is better.
    void fixup_kelo_path(FIXUP_RESULT& result, const PATH& route, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    // maxDB of each arc less the arc's largest delay along the path.
    std::vector<std::int64_t> arc_setup_slacks(const PATH& path, const std::vector<std::int64_t>& budgets,
                                               const ROUTER_STATE& rs) const;
    // Puts kelos on exactly the path indexes `locations` from `first` on, and costs those elements again.
    void apply_kelo_locations(const PATH& path, std::size_t first, const std::vector<int>& locations, ROUTER_STATE& rs,
                              IR_POLICY_STATE& ps) const;
    // Appends to `children` costed copies of `he` and of its ancestors on the current arc with the pending
    // kelo forced onto their nodes, when the expansion shows the kelo is due.
    void add_forced_kelo_duplicates(HEAP_ELEM* he, std::vector<HEAP_ELEM*>& children, HEAP& heap, ROUTER_STATE& rs,
                                    IR_POLICY_STATE& ps) const;

    // ---- debug ----
    void print_heap_elem(MESSAGE_STREAM& stream, const HEAP_ELEM* he, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const;
    std::string get_node_name(NODE_ID node, const ROUTER_STATE& rs, const IR_POLICY_STATE& ps) const;
    std::int64_t get_node_occupancy(NODE_ID node, const ROUTER_STATE& rs, const IR_POLICY_STATE& ps) const;

    // The element's payload, after checking that the allocators are sized for it.
    static PAYLOAD& payload_of(HEAP_ELEM* he, const ROUTER_STATE& rs);
    static const PAYLOAD& payload_of(const HEAP_ELEM* he, const ROUTER_STATE& rs);
};

// 1 when x is the better delay satisfaction, -1 when y is, 0 when they rank equal; with `ignore_setup`
// two records that both meet hold rank equal.
int compare_delay_satisfaction(const DELAY_SATISFACTION& x, const DELAY_SATISFACTION& y, bool ignore_setup);

}  // namespace TARVON
