/*
 * Runs the generic router's negotiation loop on small fake graphs and checks how a run ends, which
 * nets it visits in what order, and which routes remain. A typical case builds a LOOP_CASE, adds
 * edges and nets, adjusts its options or policy state and calls route(). The returned
 * ROUTER::STATE then carries the routing forest, the stop flags and the recorded net orders to
 * compare. Attempt counts come from the message object's summed statistics instead, so they have
 * to be read after route(). The graphs are shaped to force the outcome: a shared node that cannot
 * be avoided, a detour, or a sink without a path.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_net_order.h"
#include "search_test_support.h"
#include "tests/support/fake_device_graph.h"

namespace TARVON_SEARCH_TEST {
using TARVON::NODE_ID;
using TEST_SUPPORT::FAKE_DEVICE_GRAPH;
namespace {

using NET_ORDER = std::vector<TARVON::NET_ID>;

NET_ORDER net_order(std::initializer_list<std::uint64_t> nets)
{
    NET_ORDER order;
    for (const std::uint64_t net : nets) order.emplace_back(net);
    return order;
}

// Nets routed by route_all on a fake graph with the negotiation policy, on one thread unless told.
struct LOOP_CASE {
    FAKE_DEVICE_GRAPH graph;
    TEST_NETLIST netlist;
    TABLE_DELAY_MANAGER delays;
    NEGOTIATION_STATE policy_state;
    // ROUTER_MESSAGES clears the configuration overrides when it is built and again when it is
    // destroyed, so the tests keep one LOOP_CASE alive at a time and build a new one for each
    // option value.
    ROUTER_MESSAGES messages;

    LOOP_CASE(int num_nodes, OPTIONS options = {}) : graph(num_nodes), messages(with_one_thread(std::move(options))) {}

    static OPTIONS with_one_thread(OPTIONS options)
    {
        options.emplace_back("tarvon_num_threads", "1");
        return options;
    }

    ROUTER::STATE route()
    {
        // Works on a copy, so what a test put into policy_state stays as it was. The delay manager
        // is passed as a pointer to this object's member, which therefore has to outlive the run.
        NEGOTIATION_STATE initial = policy_state;
        initial.delay_manager = &delays;
        return ROUTER(messages.get()).route_all(graph, netlist, NEGOTIATION_POLICY(), std::move(initial));
    }
};

// Sources 0 and 1 both reach their sinks 3 and 4 only through node 2: never legal. Further nets are
// independent chains from node 5 on.
constexpr int BOTTLENECK_NODES = 9;
// Extra net k (from 0) gets source 5 + 2k and sink 6 + 2k, so four nets use nodes 5 to 8 and just
// fill BOTTLENECK_NODES; a fifth would need a larger graph. Values below 2 still give the two
// competing nets. The net list is replaced, not extended.
void add_bottleneck(LOOP_CASE& c, int num_nets = 2)
{
    c.graph.add_edge(0, 2);
    c.graph.add_edge(1, 2);
    c.graph.add_edge(2, 3);
    c.graph.add_edge(2, 4);
    c.netlist.nets = {{{0}, {3}}, {{1}, {4}}};
    for (int extra = 0; extra < num_nets - 2; ++extra) {
        const std::int64_t source = 5 + 2 * extra;
        c.graph.add_chain({source, source + 1});
        c.netlist.nets.push_back({{source}, {source + 1}});
    }
}

TEST(RoutingLoop, IterationLimitEndsACongestedRunAsOutOfIterations)
{
    // One net order is recorded per iteration, so the limits -1, 0, 1 and 3 give 1, 1, 1 and 3
    // orders: a limit below 1 still lets one iteration run. The bottleneck never becomes legal, so
    // the limit is what ends the run.
    for (const std::int64_t limit : {-1, 0, 1, 3}) {
        SCOPED_TRACE(limit);
        LOOP_CASE c(BOTTLENECK_NODES);
        add_bottleneck(c);
        c.policy_state.max_iterations = limit;
        const ROUTER::STATE state = c.route();
        EXPECT_EQ(state.policy_state.net_order_per_iteration.size(),
                  static_cast<std::size_t>(std::max<std::int64_t>(limit, 1)));
        EXPECT_TRUE(state.router_state.stop_routing);
        EXPECT_TRUE(state.router_state.out_of_iterations);
        EXPECT_TRUE(state.router_state.all_routes_acceptable);  // every connection found a route; congestion stayed
    }
}

// The memory report: a run that searched holds its elements, and its largest search is counted with at least
// the heap keys and the chunk of elements it used; a longer chain needs no less.
TEST(RoutingLoop, MemoryReportCountsTheLargestSearchAndTheState)
{
    std::uint64_t previous_search_bytes = 0;
    // The second pass is compared strictly with the first, so the two lengths have to lie far
    // enough apart for the longer search to hold more memory. Lengths that fit the same chunk of
    // elements could tie.
    for (const int length : {3, 3000}) {
        LOOP_CASE c(length);
        std::vector<NODE_ID> chain;
        for (const NODE_ID node : TARVON::node_ids(length)) chain.push_back(node);
        c.graph.add_chain(chain);
        c.netlist.nets = {{{0}, {length - 1}}};
        const ROUTER::STATE state = c.route();
        const ROUTER_STATE& rs = state.router_state;
        EXPECT_GE(rs.largest_search_bytes, rs.heap.get_bytes_held()) << length;
        EXPECT_GT(rs.largest_search_bytes, previous_search_bytes) << length;
        EXPECT_GE(rs.get_bytes_held(), rs.heap.get_bytes_held() + rs.path_heap_elem_allocator.get_bytes_held());
        EXPECT_GT(rs.path_heap_elem_allocator.get_bytes_held(), 0u) << "the returned path's copies";
        previous_search_bytes = rs.largest_search_bytes;
    }
}

TEST(RoutingLoop, NegotiationMovesTheNetThatHasAnAlternative)
{
    // Net 0 may take 2 or 5 to reach 3; net 1 only has 2. Both take 2 first; the next iteration separates them.
    LOOP_CASE c(6);
    c.graph.add_chain({0, 2, 3});
    c.graph.add_chain({0, 5, 3});
    c.graph.add_chain({1, 2, 4});
    c.netlist.nets = {{{0}, {3}}, {{1}, {4}}};
    const ROUTER::STATE state = c.route();

    // Two recorded orders mean the loop ended as soon as the routing was legal, without using up
    // its iterations; the two flags below confirm that it was not cut short.
    EXPECT_EQ(state.policy_state.net_order_per_iteration.size(), 2u);
    EXPECT_FALSE(state.router_state.stop_routing);
    EXPECT_FALSE(state.router_state.out_of_iterations);
    EXPECT_EQ(route_to(state.router_state.routing_forest, 0, NODE_ID{3}), nodes({0, 5, 3}));
    EXPECT_EQ(route_to(state.router_state.routing_forest, 1, NODE_ID{4}), nodes({1, 2, 4}));
    expect_legal_routing(state.router_state.routing_forest, c.graph, c.netlist);
}

TEST(RoutingLoop, RippedUpNetIsRoutedAgainAroundTheOverusedNode)
{
    for (const char* ripup_entire_net : {"off", "on"}) {
        SCOPED_TRACE(ripup_entire_net);
        // Both settings must lead to the same final routing, whether or not the whole net is
        // ripped up.
        LOOP_CASE c(7, {{"tarvon_ripup_entire_net", ripup_entire_net}});
        // Net 0: 0 -> 2 -> 3 (sink 3) and 3 -> 6 (sink 6) with 0 -> 5 -> 3 as the way around 2; net 1 needs 2.
        c.graph.add_chain({0, 2, 3, 6});
        c.graph.add_chain({0, 5, 3});
        c.graph.add_chain({1, 2, 4});
        c.netlist.nets = {{{0}, {3, 6}}, {{1}, {4}}};
        const ROUTER::STATE state = c.route();
        EXPECT_FALSE(state.router_state.out_of_iterations);
        // The route to sink 6 runs through sink 3, so this one path also shows that the shared
        // part of net 0 moved from node 2 to node 5.
        EXPECT_EQ(route_to(state.router_state.routing_forest, 0, NODE_ID{6}), nodes({0, 5, 3, 6}));
        expect_legal_routing(state.router_state.routing_forest, c.graph, c.netlist);
    }
}

TEST(RoutingLoop, NoRouteStopsTheRunAfterTheCurrentNetWhenExitOnNoRouteIsOn)
{
    struct EXPECTATION {
        const char* exit_on_no_route;
        NET_ORDER nets_visited;
        bool stop_routing;
    };
    for (const EXPECTATION& e :
         {EXPECTATION{"on", net_order({0}), true}, EXPECTATION{"off", net_order({0, 1}), false}}) {
        SCOPED_TRACE(e.exit_on_no_route);
        LOOP_CASE c(4, {{"tarvon_exit_on_no_route", e.exit_on_no_route}});
        c.graph.add_edge(0, 1);
        c.graph.add_edge(2, 3);
        // Sink 3 cannot be reached from node 0 and is listed first, so net 0 fails before its
        // reachable sink 1 is tried. Net 1 is routable and shows whether the run went on. With the
        // exit off, all three connections get a status: two of net 0 and one of net 1.
        c.netlist.nets = {{{0}, {3, 1}}, {{2}, {3}}};
        const ROUTER::STATE state = c.route();
        EXPECT_EQ(state.router_state.stop_routing, e.stop_routing);
        EXPECT_FALSE(state.router_state.all_routes_found);
        EXPECT_EQ(state.policy_state.nets_after_net, e.nets_visited);
        // With the exit, the net's second sink is not tried either.
        EXPECT_EQ(state.router_state.route_status.size(), e.stop_routing ? 1u : 3u);
    }
}

TEST(RoutingLoop, ShuffleOptionOrdersTheNetsOfEachIteration)
{
    struct EXPECTATION {
        const char* shuffle;
        std::vector<NET_ORDER> orders;
    };
    const NET_ORDER forward = net_order({0, 1, 2, 3});
    const NET_ORDER backward = net_order({3, 2, 1, 0});
    // Iterations count from 0, so "-2" runs forward in iterations 0 and 2 and backward in
    // iteration 1.
    for (const EXPECTATION& e :
         {EXPECTATION{"0", {forward, forward, forward}}, EXPECTATION{"-1", {backward, backward, backward}},
          EXPECTATION{"-2", {forward, backward, forward}}, EXPECTATION{"-3", {forward, forward, forward}}}) {
        SCOPED_TRACE(e.shuffle);
        LOOP_CASE c(BOTTLENECK_NODES, {{"tarvon_shuffle_nets", e.shuffle}});
        add_bottleneck(c, 4);
        // The bottleneck keeps the routing illegal, so all three iterations take place and each
        // leaves an order to compare.
        c.policy_state.max_iterations = 3;
        EXPECT_EQ(c.route().policy_state.net_order_per_iteration, e.orders);
    }
}

TEST(RoutingLoop, PositiveShuffleSeedGivesOnePermutationPerSeed)
{
    NET_ORDER identity;
    for (std::uint64_t net = 0; net < 50; ++net) identity.emplace_back(net);
    NET_ORDER first = identity;
    // The shuffle works in place, so each call gets its own copy of the identity order. Seed 7 is
    // used with 0 and 1 as the last argument and must give the same permutation both times.
    TARVON::shuffle_net_order(first, 7, 0);
    NET_ORDER again = identity;
    TARVON::shuffle_net_order(again, 7, 1);
    NET_ORDER other_seed = identity;
    TARVON::shuffle_net_order(other_seed, 8, 0);

    EXPECT_EQ(first, again);
    EXPECT_NE(first, identity);
    EXPECT_NE(first, other_seed);
    // Sorting has to come after the comparisons above because it destroys the shuffled order.
    // Getting the identity back proves that no net was lost or duplicated.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, identity);
}

TEST(RoutingLoop, NamedInternalErrorsEndTheFlow)
{
    struct EXPECTATION {
        OPTIONS options;
        const char* text;
    };
    for (const EXPECTATION& e : {EXPECTATION{{{"tarvon_debug_tins", "*,0,0,*"}, {"tarvon_debug_tins_kill", "on"}},
                                             "Abort after tarvon_debug_tins"},
                                 EXPECTATION{{{"tarvon_error_on_no_route", "on"}}, "Could not route connection"}}) {
        SCOPED_TRACE(e.text);
        LOOP_CASE c(3, e.options);
        c.graph.add_edge(0, 1);
        // Node 2 has no incoming edge, so the second sink is the connection that cannot be routed
        // and raises the no-route error. The error texts are compared in full, not by substring.
        c.netlist.nets = {{{0}, {1, 2}}};
        EXPECT_EQ(internal_error_text([&] { c.route(); }), e.text);
    }

    LOOP_CASE c(2);
    const ROUTER router(c.messages.get());
    ROUTER::STATE state;
    // route_net expects the caller to have set the state's net id to the net being routed; here
    // the state says 1 and the call says 0. The netlist is left empty, so the check has to fire
    // before net 0 is looked up. The expected text is the checked expression itself, so renaming
    // its variables in the router changes it.
    state.router_state.net_id = TARVON::NET_ID{1};
    EXPECT_EQ(internal_error_text(
                  [&] { router.route_net(TARVON::NET_ID{0}, c.graph, c.netlist, NEGOTIATION_POLICY(), state); }),
              "net_id == state.router_state.net_id");
}

TEST(RoutingLoop, DebugRerouteRoutesTheFailingConnectionOnceMore)
{
    LOOP_CASE c(3, {{"tarvon_reroute_for_debug", "on"}});
    c.graph.add_edge(0, 1);
    c.netlist.nets = {{{0}, {2, 1}}};
    // With a single strategy, the two attempts counted below are the failing search and its debug
    // repeat, not a second strategy. The repeat adds no further entry to route_status.
    c.policy_state.strategies = 1;
    const ROUTER::STATE state = c.route();
    EXPECT_TRUE(state.router_state.stop_routing);
    // The first sink is searched twice; the second is never tried.
    EXPECT_EQ(c.messages.stat(TARVON::CORE_ATTEMPTS_PER_ITER), 2);
    EXPECT_EQ(state.router_state.route_status.size(), 1u);
}

TEST(RoutingLoop, HeapOperationLimitOfTheRunStopsIt)
{
    LOOP_CASE c(6, {{"tarvon_early_exit_heap_ops_limit", "2"}});
    c.graph.add_chain({0, 1, 2});
    c.graph.add_chain({3, 4, 5});
    c.netlist.nets = {{{0}, {2}}, {{3}, {5}}};
    // Two strategies are allowed, yet one attempt is counted: once the limit of 2 heap operations
    // is reached, neither another strategy nor net 1 is started.
    c.policy_state.strategies = 2;
    const ROUTER::STATE state = c.route();
    EXPECT_TRUE(state.router_state.stop_routing);
    EXPECT_EQ(c.messages.stat(TARVON::CORE_ATTEMPTS_PER_ITER), 1);
    // The net during which the limit was hit is still recorded as visited, as it is when a missing
    // route stops the run.
    EXPECT_EQ(state.policy_state.nets_after_net, net_order({0}));
}

}  // namespace
}  // namespace TARVON_SEARCH_TEST
