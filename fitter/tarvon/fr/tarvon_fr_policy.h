#pragma once

#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/fr/tarvon_fr_path_metrics.h"
#include "fitter/tarvon/fr/tarvon_fr_policy_state.h"
#include "fitter/tarvon/fr/tarvon_fr_routing_strategy.h"
#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/h/tarvon_search_heap.h"

namespace TARVON {
class MESSAGE_STREAM;
}  // namespace TARVON

namespace FIT_ROUTER {

// The fit router's policy over the generic engine: negotiated congestion over the whole netlist, every
// search node priced by its delay against the connection's budgets, an A* lookahead term and congestion,
// weighted by the connection's criticality; up to three strategies per connection that prune the search
// less and less. The policy is stateless: every hook is const and works on the router state and the
// route's FR_POLICY_STATE. Costing, payload initialisation and `prune_next_node` run on the search's worker
// threads and only read shared state; every other hook runs on the engine's main thread.
class FIT_ROUTER_POLICY {
public:
    using PAYLOAD = PATH_METRICS;
    using POLICY_STATE = FR_POLICY_STATE;
    using PATH = std::vector<TARVON::HEAP_ELEM*>;
    // Workers join a fit search under the engine's default rule, only once it has grown large. Fit searches
    // are short (a few dozen pushes); the rare ones that pass a few hundred heap operations end before workers
    // woken for them repay their start and the hand-over of every push, so joining those made eight threads
    // no faster than one.
    // Below this the congestion of a node is priced as if its step took this long.
    static constexpr std::int64_t MIN_CONGESTION_BASE = 100;

    // ---- iterations and nets (tarvon_fr_policy_lifecycle.cpp) ----
    std::int64_t get_max_iterations(const FR_POLICY_STATE& ps) const { return ps.m_options.max_num_iterations; }
    FR_POLICY_STATE update_before_iteration(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE ps) const;
    FR_POLICY_STATE update_after_iteration(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE ps) const;
    bool early_exit_requested(const TARVON::ROUTER_STATE& rs) const { return rs.stop_routing; }
    // Legal unless some node is overused; always legal in min-delay mode.
    bool is_routing_legal(const TARVON::ROUTER_STATE& rs, const FR_POLICY_STATE& ps) const;
    void update_before_net(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    bool needs_reroute(const TARVON::ROUTER_STATE& /*rs*/, const FR_POLICY_STATE& ps) const { return ps.m_reroute_net; }
    void update_after_net(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    // More than one net, the one being rerouted included, occupies the node.
    bool is_node_overused(TARVON::NODE_ID node, const FR_POLICY_STATE& ps) const;
    // The fit router places no kelo registers: nothing to release.
    void release_kelos_off_route(TARVON::NET_ID /*net*/, const std::list<TARVON::NODE_ID>& /*removed*/,
                                 FR_POLICY_STATE& /*ps*/, TARVON::ROUTER_STATE& /*rs*/) const
    {
    }
    // The net's source nodes and, in iteration 0, its previous routing, into the net's routing tree.
    void get_starting_points(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;

    // ---- connections (tarvon_fr_policy_lifecycle.cpp) ----
    void update_before_connection(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    void update_after_connection(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    std::int64_t get_heap_ops_budget(const FR_POLICY_STATE& ps) const { return ps.m_options.max_heap_ops; }
    // The best path's interconnect delay, without the parts inside the source's and the sink's virtual
    // nodes, to the budget manager and the budget statistics.
    void record_route_delays(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    // Grafts the graph's path from the best path to the sink's twin input into the net's tree.
    void add_second_sink(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;

    // ---- strategies and pruning (tarvon_fr_routing_strategy.cpp) ----
    // The strategy of the next search of the current connection.
    FR_STRATEGY next_strategy(const TARVON::ROUTER_STATE& rs, const FR_POLICY_STATE& ps) const;
    bool has_next_strategy(const PATH& path, TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    void update_before_search(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    void update_after_search(const PATH& path, bool better, TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    // Lookahead wave front and best cost per node; asked for popped elements.
    bool prune_before_cost(TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    // The same test for every new child, right after its costing.
    bool prune_after_cost(TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
    {
        return prune_before_cost(he, rs, ps);
    }
    bool prune_next_node(TARVON::NODE_ID node, TARVON::HEAP_ELEM* parent, TARVON::NODE_ID sink,
                         TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    // The child `node` of `parent` would cost no less than the cheapest element recorded on the node, so that
    // pruning after its costing would drop it; told from the parent's metrics and at most the step onto the node,
    // without the rest of the child's pricing. Where the wave front judges the node, only while the front has room
    // for every fanout of `parent`. Only on the search's own thread; false wherever it cannot tell.
    bool is_outpriced_on_node(TARVON::NODE_ID node, const TARVON::HEAP_ELEM* parent, TARVON::NODE_ID sink,
                              const TARVON::ROUTER_STATE& rs, const FR_POLICY_STATE& ps) const;
    // The delay of the step from `parent` onto `node` that pricing the child adds to its path, told before the
    // child's element is made; none while red tax is priced, which needs the parent's path, and for a step
    // pricing would refuse or that leaves the path's delay undefined.
    static std::optional<TARVON::MINMAX_DELAY> step_delay_before_pricing(const TARVON::HEAP_ELEM* parent,
                                                                         TARVON::NODE_ID node,
                                                                         const TARVON::ROUTER_STATE& rs,
                                                                         const FR_POLICY_STATE& ps);
    // The base a step of this delay pays the node's congestion on.
    static TARVON::COST congestion_base(const TARVON::MINMAX_DELAY& step)
    {
        return TARVON::COST(std::max(step.max_delay(), MIN_CONGESTION_BASE));
    }
    // Worker: starts loading what deciding on and pricing an element's fanout nodes read (their congestion terms,
    // their delay parts and, on the search's own thread, their remembered lookahead).
    void prefetch_fanouts(std::span<const std::uint32_t> fanouts, const FR_POLICY_STATE& ps) const;
    void prefetch_fanouts(std::span<const TARVON::NODE_ID> fanouts, const FR_POLICY_STATE& ps) const;
    // Main: the two steps of loading what prune_before_cost reads of the element the search pops next (the
    // slot of its node's best element, then the element's record), an expansion apart.
    void prefetch_pop(const TARVON::HEAP_ELEM* he, const FR_POLICY_STATE& ps) const
    {
        ps.best_on_node().prefetch(he->node_id);
    }
    void prefetch_pop_record(const TARVON::HEAP_ELEM* he, const FR_POLICY_STATE& ps) const
    {
        ps.best_on_node().prefetch_value(he->node_id);
    }
    // Worker: between these, prune_next_node calls on the calling thread about `parent`'s fanouts look the
    // parent's child count in the net's tree up once.
    void begin_fanout_decisions(const TARVON::HEAP_ELEM* parent) const;
    void end_fanout_decisions() const;
    // A node of the net's tree that, with its subtree, is no starting point of the search.
    bool skip_starting_subtree(TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    // Forward pruning has already costed every starting point it kept.
    bool skip_starting_point_cost(const FR_POLICY_STATE& ps) const
    {
        return ps.m_pruning_manager.is_forward_pruning_active();
    }
    bool filter_initial_heap_elem(TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;

    // ---- payload and cost (tarvon_fr_policy_cost.cpp) ----
    // The parent's metrics with one hop more; a route start: all zero with one hop. Always inlined: every child is
    // made so, and the compiler kept it as a call.
    [[gnu::always_inline]] void init_heap_elem_payload(TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE& rs,
                                                       FR_POLICY_STATE& /*ps*/) const
    {
        PATH_METRICS metrics = he->parent != nullptr ? payload_of(he->parent, rs) : PATH_METRICS{};
        metrics.set_hops(std::uint64_t{metrics.hops} + 1);
        payload_of(he, rs) = metrics;
    }
    // Sets the element's back metrics and its cost towards `sink`.
    // Every field of the back metrics is written from the parent's and the step's, none read first: the engine
    // makes the children it prices without initialising their payload.
    static constexpr bool PRICING_WRITES_PAYLOAD = true;
    void compute_cost(TARVON::HEAP_ELEM* he, TARVON::NODE_ID sink, TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    // Completes the current connection's costing record, as resolve_fr_connection_costing made it, with what
    // pricing adds for the connection once its sink's rebate map is made: the sink's congestion rebate, which
    // lowers the price of the search's steps, the congestion lookahead, each step's red tax and the weights of
    // the criticality, which must lie in [0.01, 0.99].
    static void complete_connection_costing(FR_CONNECTION_COSTING& costing, const TARVON::ROUTER_STATE& rs,
                                            const FR_POLICY_STATE& ps);
    static bool prices_redtax(const FR_POLICY_STATE& ps);
    // The estimate from the element's node to `sink`: lookahead delay and, from iteration 1 with the
    // congestion lookahead on, the congestion still to pay.
    PATH_METRICS compute_lookahead_metrics(const TARVON::HEAP_ELEM* he, TARVON::NODE_ID sink,
                                           const TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    void record_heap_elem_on_node(TARVON::HEAP_ELEM* parent, TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE& rs,
                                  FR_POLICY_STATE& ps) const;
    // {keep searching, legal}: the first sink reached ends the search and is legal.
    std::pair<bool, bool> evaluate_reached_sink(TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE& rs,
                                                FR_POLICY_STATE& ps) const;
    // The smaller largest maximum delay wins; an empty best always loses, an empty path never wins.
    bool is_better_route(const PATH& path, const PATH& best, TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    // The delay of the path's last element; empty for an empty path.
    static std::vector<TARVON::MINMAX_DELAY> get_path_delays(const PATH& path, const TARVON::ROUTER_STATE& rs);
    // 32-bit FNV-1a over the two halves of every node id of the path, first element first.
    static std::uint32_t route_hash(const PATH& path);
    void on_node_expanded(TARVON::HEAP_ELEM* /*he*/, std::vector<TARVON::HEAP_ELEM*>& /*children*/,
                          TARVON::HEAP& /*heap*/, TARVON::ROUTER_STATE& /*rs*/, FR_POLICY_STATE& /*ps*/) const
    {
    }

    // ---- routing nets ahead (tarvon_fr_policy_nets_ahead.cpp) ----
    // A replica prices and counts congestion on its own copy, records the nodes whose congestion it read, keeps
    // its own strategy record, rebate maps and route hashes, and defers its budget and route-hash writes until
    // its net's turn takes them (`take_net_ahead`). It never explores a sink's fan-in cone, which the other
    // replicas read: a net that needs one is given up and routed in its turn.
    // Not while crosstalk pushout prices steps by the main state's congestion, which replicas cannot track.
    bool may_route_nets_ahead(const FR_POLICY_STATE& ps) const;
    // Iteration 0 routes every net; later ones the nets found overused.
    bool expects_reroute(const TARVON::ROUTER_STATE& rs, TARVON::NET_ID net, const FR_POLICY_STATE& ps) const;
    FR_POLICY_STATE make_replica(const FR_POLICY_STATE& ps) const;
    // The congestion costs the iteration's end changed and the strategy record become `ps`'s; the replica's
    // route hashes start the iteration empty.
    void begin_replica_iteration(const FR_POLICY_STATE& ps, FR_POLICY_STATE& replica) const;
    void sync_replica(const FR_POLICY_STATE& ps, FR_POLICY_STATE& replica,
                      const std::vector<TARVON::NODE_ID>& nodes) const;
    void prepare_connection_ahead(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    void clear_read_nodes(FR_POLICY_STATE& replica) const;
    using NODE_READS = std::vector<TARVON::CONGESTION_MANAGER::NODE_READ>;
    void take_read_nodes(FR_POLICY_STATE& replica, NODE_READS& reads) const;
    bool reads_hold(const FR_POLICY_STATE& ps, const NODE_READS& reads) const;
    void mark_changes(FR_POLICY_STATE& ps) const;
    std::size_t put_unheld_reads_first(const FR_POLICY_STATE& ps, NODE_READS& reads) const;
    bool reads_hold(const FR_POLICY_STATE& ps, const NODE_READS& reads, std::size_t num_unheld) const;
    bool passes_idle_turn(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const;
    bool may_take_net_ahead(const FR_POLICY_STATE& replica, TARVON::NET_ID net) const;
    void take_net_ahead(FR_POLICY_STATE& ps, const FR_POLICY_STATE& replica, TARVON::NET_ID net) const;
    void replay_net_ahead(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& replica,
                          const std::vector<TARVON::NODE_ID>& old_nodes,
                          const std::vector<TARVON::NODE_ID>* new_nodes) const;

    // ---- debug (tarvon_fr_printers.cpp) ----
    void print_heap_elem(TARVON::MESSAGE_STREAM& stream, const TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE& rs,
                         FR_POLICY_STATE& ps) const;
    void print_node_name(std::ostream& os, TARVON::NODE_ID node, const TARVON::ROUTER_STATE& rs,
                         const FR_POLICY_STATE& ps) const;
    std::string get_node_name(TARVON::NODE_ID node, const TARVON::ROUTER_STATE& rs, const FR_POLICY_STATE& ps) const;
    std::int64_t get_node_occupancy(TARVON::NODE_ID node, const TARVON::ROUTER_STATE& rs,
                                    const FR_POLICY_STATE& ps) const;

    // The stream of message `id` for the router state's current connection.
    static TARVON::MESSAGE_STREAM connection_stream(const TARVON::ROUTER_STATE& rs, const FR_POLICY_STATE& ps,
                                                    TARVON::MESSAGE_ID id);

    // The element's payload, after checking that the allocators are sized for it. Inline: pricing and pruning
    // read it several times per child.
    static PATH_METRICS& payload_of(TARVON::HEAP_ELEM* he, const TARVON::ROUTER_STATE& rs)
    {
        return TARVON::checked_payload<PATH_METRICS>(he, rs);
    }
    static const PATH_METRICS& payload_of(const TARVON::HEAP_ELEM* he, const TARVON::ROUTER_STATE& rs)
    {
        return TARVON::checked_payload<PATH_METRICS>(he, rs);
    }
};

}  // namespace FIT_ROUTER
