/*
 * Routes four nets that compete for the same wires and checks that rising congestion prices
 * separate them. The policy supplies the hooks that the generic router calls around iterations,
 * nets and searches; the congestion manager counts node usage, and the delay manager prices each
 * step. A net's old routing leaves the counts before it is searched again and the new one enters
 * them afterwards, so that a net does not compete with itself. After each iteration the overuse is
 * recorded, then the costs are updated for the next one. The test reads that record and the final
 * routing from the state the router returns.
 */
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bench/support/test_netlist.h"
#include "device_graph_support.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_router_debug.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "tests/support/best_cost_pruning.h"

namespace {

using namespace TARVON;
using TARVON_COST_TEST::DEVICE_COST_TEST;
using PATH = std::vector<HEAP_ELEM*>;

// Travels by value through the iteration hooks, so it holds plain pointers to the two managers.
// The test owns both, and they must outlive the routing.
struct PRICING_STATE {
    const PTI_DELAY_MANAGER* delay_manager = nullptr;
    CONGESTION_MANAGER* congestion = nullptr;
    // Decided in update_before_net and read by needs_reroute for the same net, so the first must
    // run before the second.
    bool reroute_current_net = false;
    // This policy itself only empties the map, before and after each search, because costs from
    // one search do not hold for the next, which has other starting points or prices.
    std::unordered_map<NODE_ID, COST> best_cost;
    // Nodes used by two or more nets at the end of each iteration.
    std::vector<int> overused_per_iteration;
};

// A test policy that routes with the congestion manager's bookkeeping and prices every step with the PTI
// delay, made dearer by the node's congestion cost from the second iteration on; the first iteration routes
// for delay alone, so nets that like the same wires collide there.
class CONGESTION_POLICY : public TEST_SUPPORT::BEST_COST_PRUNING<PRICING_STATE> {
public:
    // The cost from the starting point up to this element, kept as the raw value of a COST so that
    // children can copy it.
    struct PAYLOAD {
        std::uint64_t back_cost = 0;
    };
    using POLICY_STATE = PRICING_STATE;

    std::int64_t get_max_iterations(const POLICY_STATE&) const { return 20; }
    std::int64_t get_heap_ops_budget(const POLICY_STATE&) const { return 10000000; }
    POLICY_STATE update_before_iteration(const ROUTER_STATE&, POLICY_STATE ps) const { return ps; }
    // Takes the count before update_costs, so the entry at index i describes the routing that
    // iteration i has just finished, under the prices it was made with.
    POLICY_STATE update_after_iteration(const ROUTER_STATE& rs, POLICY_STATE ps) const
    {
        int overused = 0;
        // The comparison adds 0 or 1, so a node shared by three nets counts once, the same as a
        // node shared by two.
        ps.congestion->for_each_used_node([&](TARVON::NODE_ID, std::int32_t usage) { overused += usage > 1; });
        ps.overused_per_iteration.push_back(overused);
        ps.congestion->update_costs(rs.iteration);
        return ps;
    }
    bool early_exit_requested(const ROUTER_STATE& rs) const { return rs.stop_routing; }
    bool is_routing_legal(const ROUTER_STATE&, const POLICY_STATE& ps) const { return !ps.congestion->has_overuse(); }

    // In iteration 0 every net is routed and there is nothing to take out. Later, a net without
    // overuse returns early with the flag false and keeps its routing; the others are marked and
    // their usage is removed.
    void update_before_net(const ROUTER_STATE& rs, POLICY_STATE& ps) const
    {
        const NET_ID net = rs.net_id;
        ps.reroute_current_net = rs.iteration == 0;
        if (rs.iteration == 0 || !ps.congestion->is_net_overused(net, rs.routing_forest)) return;
        ps.reroute_current_net = true;
        ps.congestion->mark_net_for_reroute(net);
        // The forest still holds the old route here, and that route tells the manager which nodes
        // to release. Without this step the net would see its own usage as congestion, and
        // is_node_overused would report its own nodes as another net's.
        ps.congestion->remove_net_routing(net, rs.routing_forest);
    }
    bool needs_reroute(const ROUTER_STATE&, const POLICY_STATE& ps) const { return ps.reroute_current_net; }
    // The counterpart of the removal in update_before_net: the usage of the route now in the
    // forest is added, so that nets handled later see these nodes as taken.
    void update_after_net(const ROUTER_STATE& rs, POLICY_STATE& ps) const
    {
        ps.congestion->add_net_routing(rs.iteration, rs.net_id, rs.routing_forest);
    }
    // After the net's own routing is taken out, a node still in use belongs to another net.
    bool is_node_overused(NODE_ID node, const POLICY_STATE& ps) const { return ps.congestion->get_occupancy(node) > 0; }
    void release_kelos_off_route(NET_ID, const std::list<NODE_ID>&, POLICY_STATE&, ROUTER_STATE&) const {}
    void get_starting_points(ROUTER_STATE&, POLICY_STATE&) const {}
    void update_before_connection(ROUTER_STATE&, POLICY_STATE&) const {}
    void update_after_connection(ROUTER_STATE&, POLICY_STATE&) const {}
    void update_before_search(ROUTER_STATE&, POLICY_STATE& ps) const { ps.best_cost.clear(); }
    void update_after_search(const PATH&, bool, ROUTER_STATE&, POLICY_STATE& ps) const { ps.best_cost.clear(); }
    bool has_next_strategy(const PATH&, ROUTER_STATE&, POLICY_STATE&) const { return false; }
    bool skip_starting_subtree(HEAP_ELEM*, ROUTER_STATE&, POLICY_STATE&) const { return false; }
    bool skip_starting_point_cost(const POLICY_STATE&) const { return false; }
    bool filter_initial_heap_elem(HEAP_ELEM*, ROUTER_STATE&, POLICY_STATE&) const { return true; }
    std::pair<bool, bool> evaluate_reached_sink(HEAP_ELEM*, ROUTER_STATE&, POLICY_STATE&) const
    {
        return {false, true};
    }
    // With no best route yet, any path is accepted. After that an empty path loses, and an equal
    // cost keeps the earlier route: 30 against 30 changes nothing. The last element's cost stands
    // for the whole path because costs accumulate along it.
    bool is_better_route(const PATH& path, const PATH& best, ROUTER_STATE&, POLICY_STATE&) const
    {
        if (best.empty()) return true;
        return !path.empty() && path.back()->cost < best.back()->cost;
    }
    // Copies the parent's running cost, to which compute_cost then adds this element's own step.
    // It must therefore run before compute_cost; an element without a parent starts from zero.
    void init_heap_elem_payload(HEAP_ELEM* he, ROUTER_STATE&, POLICY_STATE&) const
    {
        he->payload_as<PAYLOAD>() = he->parent != nullptr ? he->parent->payload_as<PAYLOAD>() : PAYLOAD{};
    }
    // Sets the cost to the path cost so far, with no estimate of the distance left. In the first
    // iteration a parent at 30 and a step of 12 ps give 42; later the 12 is first put through the
    // congestion cost.
    void compute_cost(HEAP_ELEM* he, NODE_ID, ROUTER_STATE& rs, POLICY_STATE& ps) const
    {
        PAYLOAD& payload = he->payload_as<PAYLOAD>();
        const auto start = rs.starting_points.find(he->node_id);
        // Comparing the pointer as well as the node matters: another element that reaches a
        // starting node through the search is no starting point and pays for its step.
        if (start != rs.starting_points.end() && start->second == he) {
            payload.back_cost = 0;
        } else {
            const auto delay = static_cast<std::uint64_t>(ps.delay_manager->get_delay(*he, rs).max_delay());
            COST step(delay);
            // The delay is the base that the congestion manager makes dearer, so a slow node and a
            // fast one with the same usage still differ in price.
            if (rs.iteration > 0) step = ps.congestion->get_congestion_cost(he->node_id, step);
            payload.back_cost = (COST(payload.back_cost) + step).raw();
        }
        he->cost = COST(payload.back_cost);
    }
    bool prune_next_node(NODE_ID, HEAP_ELEM*, NODE_ID, ROUTER_STATE&, POLICY_STATE&) const { return false; }
    void on_node_expanded(HEAP_ELEM*, std::vector<HEAP_ELEM*>&, HEAP&, ROUTER_STATE&, POLICY_STATE&) const {}
    void print_heap_elem(MESSAGE_STREAM& stream, const HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE&) const
    {
        stream << heap_elem_line(he, std::to_string(he->node_id.value), false,
                                 rs.starting_points.contains(he->node_id));
    }
    std::string get_node_name(NODE_ID node, const ROUTER_STATE&, const POLICY_STATE&) const
    {
        return std::to_string(node.value);
    }
    std::int64_t get_node_occupancy(NODE_ID node, const ROUTER_STATE&, const POLICY_STATE& ps) const
    {
        return ps.congestion->get_occupancy(node);
    }
};

class NEGOTIATED_ROUTING_TEST : public DEVICE_COST_TEST {};

// Nets from the wires of one tile to the LEIMs of one LAB that share a LAB line: the first iteration puts
// several nets on the same nodes, and the negotiation moves them apart until no node is shared.
TEST_F(NEGOTIATED_ROUTING_TEST, CongestionResolvesOverIterations)
{
    open_device("tiny52", {{"tarvon_num_threads", "1"}, {"tarvon_present_cost_factor_growth_rate", "2"}});
    // The null pointer leaves crosstalk out and the final true turns fanout loading on.
    PTI_DELAY_MANAGER delay_manager(&graph(), message_manager(), nullptr, true);
    CONGESTION_MANAGER congestion(message_manager());

    std::vector<NODE_ID> sources;
    std::vector<NODE_ID> sinks;
    const int num_nodes = graph().get_device_util().get_route_graph()->get_num_elements();
    // Takes the first four matches of each kind in node order. Sources lie at (1, 4) and head
    // right, sinks at (6, 4), so all four nets cross the same columns.
    for (const NODE_ID node : TARVON::node_ids(num_nodes)) {
        const DYGR_ROUTE_NODE record = graph().get_node(node);
        if (record.element == DEV_ELEMENT_H4 && record.x == 1 && record.y == 4 &&
            record.direction == DEV_DIRECTION_RIGHT && sources.size() < 4)
            sources.push_back(node);
        if (record.element == DEV_ELEMENT_LEIM && record.x == 6 && record.y == 4 && sinks.size() < 4)
            sinks.push_back(node);
    }
    ASSERT_EQ(sources.size(), 4u);
    ASSERT_EQ(sinks.size(), 4u);
    TEST_SUPPORT::TEST_NETLIST netlist;
    // Net i joins source i to sink i, and the final loop relies on that pairing when it looks up
    // sinks[net].
    for (std::size_t i = 0; i < sources.size(); ++i) netlist.nets.push_back({{sources[i]}, {sinks[i]}});

    PRICING_STATE initial;
    initial.delay_manager = &delay_manager;
    initial.congestion = &congestion;
    GENERIC_ROUTER<DYGR_GRAPH_WRAPPER, TEST_SUPPORT::TEST_NETLIST, CONGESTION_POLICY> router(message_manager());
    // The initial state is moved away here, so the iteration record is read from the returned
    // state. The congestion manager was only pointed to and can still be asked directly.
    const auto state = router.route_all(graph(), netlist, CONGESTION_POLICY(), std::move(initial));

    const std::vector<int>& overused = state.policy_state.overused_per_iteration;
    ASSERT_GE(overused.size(), 2u);
    // Without a collision in the first iteration the rest would hold even if no negotiation took
    // place.
    EXPECT_GT(overused.front(), 0);
    EXPECT_EQ(overused.back(), 0);
    EXPECT_FALSE(congestion.has_overuse());
    // A legal result must end the loop; reaching the limit of 20 iterations does not count as
    // success.
    EXPECT_FALSE(state.router_state.out_of_iterations);
    for (std::uint64_t net = 0; net < netlist.nets.size(); ++net) {
        EXPECT_TRUE(state.router_state.routing_forest.has_node(NET_ID{net}, sinks[net]));
        EXPECT_FALSE(congestion.is_net_overused(NET_ID{net}, state.router_state.routing_forest));
    }
}

}  // namespace
