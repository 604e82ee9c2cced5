/*
 * Routes generated designs on the tiny52 device under the negotiation policy and checks the
 * outcome, then checks the Manhattan lookahead on the same device. One test asks for a legal
 * routing. The next three route one problem repeatedly from the same policy state and demand
 * identical results while the threads, the routing of nets ahead or the pruning rule vary.
 * Identity is judged by tree_edges, which flattens the routing forest for comparison, and by the
 * heap cookie, which has to be switched on before the first route_all. These three cap the
 * iterations, because they compare runs and do not ask for legality.
 */
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bench/support/device_routing_problem.h"
#include "fitter/tarvon/h/tarvon_manhattan_lookahead.h"
#include "fitter/tarvon/h/tarvon_worker_pool.h"
#include "host/device/h/dev_constants.h"
#include "search_test_support.h"

namespace TARVON_SEARCH_TEST {
namespace {

// A placed design on the small device, crowded enough that the first routing overuses nodes.
DESIGN_GENERATOR_OPTIONS crowded_design(int luts, int registers)
{
    DESIGN_GENERATOR_OPTIONS options;
    options.luts = luts;
    options.registers = registers;
    options.high_fanout = 20;
    options.alms_per_lab = 1;
    // The seed is fixed because thresholds in the tests, such as at least 200 connections or at
    // least three iterations, were chosen for particular designs; another seed may miss them.
    options.seed = 5;
    options.route = false;
    return options;
}

// Every net's tree in pre-order as (node, tree parent) pairs.
std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> tree_edges(const TARVON::ROUTING_FOREST& forest,
                                                                           std::size_t num_nets)
{
    // One list per net is made up front, so the index is the net id and a net without nodes keeps
    // an empty list instead of shifting the later ones. As the lists are ordered, two forests
    // compare equal only if their nodes also come in the same order, not merely if they hold the
    // same edges.
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> edges(num_nets);
    for (std::uint64_t net = 0; net < num_nets; ++net) {
        for (const TARVON::NODE_ID node : forest.net_nodes(TARVON::NET_ID{net}))
            edges[net].emplace_back(node.value, forest.get_parent_node(TARVON::NET_ID{net}, node).value);
    }
    return edges;
}

TEST(DeviceRouting, NegotiationRoutesEveryConnectionWithoutOveruse)
{
    ROUTER_MESSAGES messages(OPTIONS{{"tarvon_num_threads", "1"}});
    const DEVICE_ROUTING_PROBLEM problem("tiny52", crowded_design(70, 50), messages.get());
    // Stops here if the generated design is too small, as the congestion expected below would then
    // mean little.
    ASSERT_GE(problem.connection_count(), 200u);

    // The policy state is passed as the problem gives it, without the lower max_iterations the
    // later tests set, so that negotiation can go on until no node is overused.
    const ROUTER::STATE state =
        ROUTER(messages.get())
            .route_all(problem.graph(), problem.netlist(), NEGOTIATION_POLICY(), problem.policy_state());
    EXPECT_FALSE(state.router_state.stop_routing);
    EXPECT_TRUE(state.router_state.all_routes_acceptable);
    // The list has one entry per iteration, so three entries mean that the first routing was not
    // accepted and nets were negotiated again.
    EXPECT_GE(state.policy_state.net_order_per_iteration.size(), 3u) << "congestion should take several iterations";
    EXPECT_EQ(state.router_state.route_status.size(), problem.connection_count());
    expect_legal_routing(state.router_state.routing_forest, problem.graph(), problem.netlist());
}

TEST(DeviceRouting, AnyNumberOfThreadsGivesTheSameRoutingAndHeapCookie)
{
    ROUTER_MESSAGES one_thread(OPTIONS{{"tarvon_num_threads", "1"}});
    const DEVICE_ROUTING_PROBLEM problem("tiny52", crowded_design(20, 16), one_thread.get());
    const NEGOTIATION_POLICY policy;
    // Two iterations are enough to rip up and reroute; legality does not matter here.
    NEGOTIATION_STATE policy_state = problem.policy_state();
    policy_state.max_iterations = 2;
    const std::size_t num_nets = problem.netlist().nets.size();
    // Must come before the serial run and stay on for the parallel ones, whose cookies are
    // compared with the serial one.
    cfg_set_value("tarvon_heap_cookie", "on");

    const ROUTER::STATE serial =
        ROUTER(one_thread.get()).route_all(problem.graph(), problem.netlist(), policy, policy_state);
    EXPECT_TRUE(one_thread.get()->indent_enabled());
    // Without this, cookies left at 0 in both runs would compare equal below and prove nothing.
    EXPECT_NE(serial.router_state.heap.get_cookie(), 0u);
    // Workers in one search (from its first heap operation: the searches here are small), and nets routed ahead.
    for (const char* routed_ahead : {"off", "on"}) {
        for (const char* threads : {"-2", "-4", "-8"}) {
            SCOPED_TRACE(std::string(threads) + " threads, nets routed ahead " + routed_ahead);
            // Each combination gets its own services, so that neither its options nor its indent
            // setting carry over to the next; the problem itself is built once and shared.
            TARVON::ROUTER_SERVICES parallel_messages;
            parallel_messages.configure("test",
                                        {{"tarvon_num_threads", threads}, {"tarvon_route_nets_ahead", routed_ahead}});
            ROUTER parallel_router(&parallel_messages);
            parallel_router.set_worker_join_limits({0, 0, 0});
            const ROUTER::STATE parallel =
                parallel_router.route_all(problem.graph(), problem.netlist(), policy, policy_state);
            EXPECT_EQ(tree_edges(serial.router_state.routing_forest, num_nets),
                      tree_edges(parallel.router_state.routing_forest, num_nets));
            // Compares how many iterations were run, not the order of the nets within them.
            EXPECT_EQ(serial.policy_state.net_order_per_iteration.size(),
                      parallel.policy_state.net_order_per_iteration.size());
            EXPECT_EQ(serial.router_state.heap.get_cookie(), parallel.router_state.heap.get_cookie());
            EXPECT_FALSE(parallel_messages.indent_enabled()) << "searches on several threads are not indented";
            // Checks both directions: nets are taken ahead when the option is on, and none are
            // when it is off, even with several threads.
            EXPECT_EQ(parallel.router_state.nets_taken_ahead > 0, std::string(routed_ahead) == "on");
            EXPECT_GT(TARVON::WORKER_POOL::process_pool().get_num_threads(), 0u) << "threads joined the routing";
        }
    }
}

// Nets routed ahead, taken as routed or routed again in their turn, give the one-thread routing, heap cookie
// and statistics: a crowded design, whose nets read what the nets routed beside them change, and a sparse one.
TEST(DeviceRouting, NetsRoutedAheadGiveTheOneThreadRoutingCookieAndStatistics)
{
    struct CASE {
        const char* name;
        int luts;
        int registers;
        // Set where a second wave of nets taken ahead is expected; the sparse case makes no claim
        // about one.
        bool neighbours_conflict;
    };
    for (const CASE& c : {CASE{"crowded", 20, 16, true}, CASE{"sparse", 6, 14, false}}) {
        SCOPED_TRACE(c.name);
        ROUTER_MESSAGES one_thread(OPTIONS{{"tarvon_num_threads", "1"}});
        // Kept apart from the one-thread messages because each object gathers the statistics of
        // its own run, and the two sets are compared at the end.
        ROUTER_MESSAGES eight_threads(OPTIONS{{"tarvon_num_threads", "-8"}, {"tarvon_route_nets_ahead", "on"}});
        cfg_set_value("tarvon_heap_cookie", "on");
        const DEVICE_ROUTING_PROBLEM problem("tiny52", crowded_design(c.luts, c.registers), one_thread.get());
        NEGOTIATION_STATE policy_state = problem.policy_state();
        policy_state.max_iterations = 3;
        const std::size_t num_nets = problem.netlist().nets.size();
        const ROUTER::STATE serial =
            ROUTER(one_thread.get()).route_all(problem.graph(), problem.netlist(), NEGOTIATION_POLICY(), policy_state);
        // The serial run is the reference, so it must not route ahead at all; both counts are
        // summed, as either one above 0 would show.
        EXPECT_EQ(serial.router_state.nets_taken_ahead + serial.router_state.nets_routed_again, 0);

        const ROUTER::STATE ahead =
            ROUTER(eight_threads.get())
                .route_all(problem.graph(), problem.netlist(), NEGOTIATION_POLICY(), policy_state);
        EXPECT_EQ(tree_edges(serial.router_state.routing_forest, num_nets),
                  tree_edges(ahead.router_state.routing_forest, num_nets));
        EXPECT_NE(serial.router_state.heap.get_cookie(), 0u);
        EXPECT_EQ(serial.router_state.heap.get_cookie(), ahead.router_state.heap.get_cookie());
        EXPECT_EQ(serial.router_state.route_status.size(), ahead.router_state.route_status.size());
        EXPECT_EQ(serial.router_state.all_routes_found, ahead.router_state.all_routes_found);
        for (const TARVON::STAT_ID stat : {TARVON::CORE_HEAP_OPS, TARVON::CORE_ATTEMPTS_PER_ITER,
                                           TARVON::CORE_CONNECTIONS_PER_ITER, TARVON::CORE_MAIN_THREAD_SKIMWAY}) {
            EXPECT_EQ(one_thread.stat(stat), eight_threads.stat(stat)) << "statistic " << stat;
        }
        // Equal statistics could also be equal zeros, so at least the heap operations must have
        // been counted.
        EXPECT_GT(one_thread.stat(TARVON::CORE_HEAP_OPS), 0);
        EXPECT_GT(ahead.router_state.nets_taken_ahead, 0);
        if (c.neighbours_conflict) {
            EXPECT_GT(ahead.router_state.nets_taken_second_wave, 0) << ahead.router_state.nets_routed_again;
        }
    }
}

// The negotiation policy without its best-arrival check: every reachable child is priced and left to pruning
// after cost.
struct PRICE_EVERY_CHILD_POLICY : NEGOTIATION_POLICY {
    // Hides the base policy's function of the same name. True drops the child, which here happens
    // only if a lookahead exists and finds the sink unreachable from the node; without a lookahead
    // nothing is dropped. The heap element and the router state are left unnamed because neither
    // has a say.
    bool prune_next_node(NODE_ID node, HEAP_ELEM*, NODE_ID sink, ROUTER_STATE&, POLICY_STATE& ps) const
    {
        return ps.lookahead != nullptr && !ps.lookahead->is_reachable(node, sink);
    }
};

// Pruning a child before it is priced, by its exact back cost against the best arrival at its node, drops exactly
// the children pruning after cost would: the same routing, heap operations and heap cookie over several
// negotiation iterations.
TEST(DeviceRouting, BestArrivalCheckDropsOnlyChildrenPruningAfterCostWould)
{
    ROUTER_MESSAGES messages(OPTIONS{{"tarvon_num_threads", "1"}});
    const DEVICE_ROUTING_PROBLEM problem("tiny52", crowded_design(40, 30), messages.get());
    NEGOTIATION_STATE policy_state = problem.policy_state();
    policy_state.max_iterations = 3;
    cfg_set_value("tarvon_heap_cookie", "on");

    const ROUTER::STATE checked =
        ROUTER(messages.get()).route_all(problem.graph(), problem.netlist(), NEGOTIATION_POLICY(), policy_state);
    using PRICING_ROUTER = TARVON::GENERIC_ROUTER<TARVON::DEVICE_GRAPH, TEST_NETLIST, PRICE_EVERY_CHILD_POLICY>;
    const PRICING_ROUTER::STATE priced =
        PRICING_ROUTER(messages.get())
            .route_all(problem.graph(), problem.netlist(), PRICE_EVERY_CHILD_POLICY(), policy_state);
    const std::size_t num_nets = problem.netlist().nets.size();
    EXPECT_EQ(tree_edges(checked.router_state.routing_forest, num_nets),
              tree_edges(priced.router_state.routing_forest, num_nets));
    // Compares the full net order of each iteration, since a different congestion picture could
    // reorder the nets.
    EXPECT_EQ(checked.policy_state.net_order_per_iteration, priced.policy_state.net_order_per_iteration);
    // The most direct sign of a wrongly dropped child: if pruning after cost would have kept it,
    // the pricing router would do extra heap operations for it.
    EXPECT_EQ(checked.router_state.heap.get_heap_ops(), priced.router_state.heap.get_heap_ops());
    EXPECT_EQ(checked.router_state.heap.get_cookie(), priced.router_state.heap.get_cookie());
    EXPECT_NE(checked.router_state.heap.get_cookie(), 0u);
}

TEST(DeviceRouting, ManhattanLookaheadMeasuresTilesAndKeepsLabLinesInTheirTile)
{
    ROUTER_MESSAGES messages;
    HOST_SESSION session;
    // The graph wrapper below is given no device, only the messages, so the device is loaded
    // first.
    session.load_device(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/tiny52.dev");
    const TARVON::DYGR_GRAPH_WRAPPER graph(messages.get());
    const TARVON::DYGR_MANHATTAN_LOOKAHEAD_MANAGER lookahead(&graph);

    // One LAB line, one other node in its tile and one node of another tile.
    TARVON::NODE_ID lab_line, same_tile, other_tile;
    // A single forward pass fills the three nodes in order: the LAB line, then a node of its tile,
    // then a node elsewhere. The third is looked for only once the second is set, so a valid
    // other_tile implies that all three are valid, and the one assertion after the loop is enough.
    for (const TARVON::NODE_ID node : TARVON::node_ids(200000)) {
        if (other_tile.is_valid()) break;
        // Not every id in the range has a routing node behind it; those without one are skipped
        // before their element or position is asked for.
        if (graph.node_id_to_gid(node) == TARVON::INVALID_ROUTING_GID) continue;
        const bool is_lab_line = graph.get_dev_element_enum(node) == DEV_ELEMENT_LAB_LINE;
        if (!lab_line.is_valid() && is_lab_line) {
            lab_line = node;
        } else if (lab_line.is_valid() && !is_lab_line && graph.get_xy(node) == graph.get_xy(lab_line)) {
            // Later matches overwrite this one until other_tile is found, which does no harm, as
            // any node of the tile will do.
            same_tile = node;
        } else if (same_tile.is_valid() && !is_lab_line && graph.get_xy(node).first != graph.get_xy(lab_line).first) {
            // Asks for a different x, not just a different tile, so the expected distance below is
            // at least 100 and cannot be confused with the 0 of the target itself.
            other_tile = node;
        }
    }
    ASSERT_TRUE(other_tile.is_valid());

    const auto [x1, y1] = graph.get_xy(lab_line);
    const auto [x2, y2] = graph.get_xy(other_tile);
    // Each tile in x or y costs 100: from (2, 3) to (5, 7) it would be 100 * (3 + 4) = 700.
    const std::int64_t expected = 100 * (std::abs(x1 - x2) + std::abs(y1 - y2));
    EXPECT_EQ(lookahead.get_lookahead(lab_line, other_tile), TARVON::MINMAX_DELAY(expected));
    EXPECT_EQ(lookahead.get_lookahead(other_tile, other_tile), TARVON::MINMAX_DELAY(0));
    EXPECT_TRUE(lookahead.is_reachable(lab_line, same_tile));
    EXPECT_FALSE(lookahead.is_reachable(lab_line, other_tile));
    EXPECT_TRUE(lookahead.is_reachable(other_tile, lab_line));  // not a LAB line: always
    EXPECT_TRUE(lookahead.is_lookahead_node(lab_line));
}

}  // namespace
}  // namespace TARVON_SEARCH_TEST
