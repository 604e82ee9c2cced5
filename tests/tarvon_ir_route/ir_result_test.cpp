/*
 * Checks the result object that the router's public entry returns, and what committing it does to
 * the routing records. The tests rip up connections, build a router on the remaining routing,
 * queue and route the connections, then query the result before and after commit. Failures are
 * provoked by limiting the heap operations to one. The remaining case routes an empty batch.
 */
#include "ir_route_test_support.h"

namespace IR_ROUTE_TEST {
namespace {

using IR_RESULT_TEST = PIPE_FIXTURE;

// Routes the ripped-up connections through the router's own entry, each with one budget.
TARVON::IR_RESULT route(TARVON::INCREMENTAL_ROUTER& router, const std::vector<CONNECTION>& connections)
{
    for (const CONNECTION& c : connections) {
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(router.add_connection(c.oterm, {{c.iterm, -1}}, {{0, 3000}}, 0.6f));
    }
    return router.route_all_new_connections(TARVON::IR_PARAMS());
}

TEST_F(IR_RESULT_TEST, RouteAndCommitReconnectEveryConnectionOnce)
{
    const std::vector<CONNECTION> ripped = rip_up_connections(6);
    // Saved after the rip-up, so that both rounds start from the same gaps; the second round must
    // then produce the same trees as the first.
    const CDB_RE_ROUTING ripped_routing = routing();
    std::vector<std::vector<std::uint32_t>> first_trees;
    for (int round = 0; round < 2; ++round) {
        // The records are restored before the router is made, since the router is built on them
        // and the previous round committed its routes there.
        routing() = ripped_routing;
        auto router = make_router();
        const TARVON::IR_RESULT result = route(*router, ripped);
        ASSERT_TRUE(result.routing_succeeded());
        EXPECT_TRUE(result.routing_acceptable());
        EXPECT_FALSE(result.routing_committed());
        EXPECT_TRUE(result.get_no_routed_conn().empty());
        for (const CONNECTION& c : ripped) {
            const TARVON::CONNECTION_RESULT delays = result.get_delay_estimate(c.oterm, c.iterm);
            ASSERT_EQ(delays.arc_delays.size(), 1u);
            EXPECT_GT(delays.arc_delays[0].second, 0);
            EXPECT_TRUE(result.get_kelo_placements(c.oterm, c.iterm).empty());
        }
        // Each ripped-up connection belongs to a different net, so this pairs a driver with
        // another net's terminal; such a pair gets a default result.
        EXPECT_EQ(result.get_delay_estimate(ripped[0].oterm, ripped[1].iterm), TARVON::CONNECTION_RESULT());

        // The copy is taken before the commit but reports it afterwards, so copies share the
        // committed state. That is also why committing through the copy is refused.
        const TARVON::IR_RESULT copy = result;
        EXPECT_TRUE(router->commit(result, &routing()));
        EXPECT_TRUE(copy.routing_committed());
        EXPECT_FALSE(router->commit(copy, &routing()));

        std::vector<std::vector<std::uint32_t>> trees;
        for (const CONNECTION& c : ripped) {
            EXPECT_TRUE(sink_is_connected(routing(), c.oterm, c.iterm));
            trees.push_back(routed_nodes(routing(), c.oterm));
        }
        // Covers the whole netlist, so a new route that runs over an untouched net's node is
        // caught too.
        EXPECT_TRUE(no_node_shared(*m_session.get_atom_netlist(), routing()));
        if (round == 0) {
            first_trees = trees;
        } else {
            EXPECT_EQ(trees, first_trees);
        }
    }
}

// With accurate delays each step is priced from the routing tree's delays; the run routes and commits as with
// the step delays.
TEST_F(IR_RESULT_TEST, AccurateDelaysRouteAndCommit)
{
    const std::vector<CONNECTION> ripped = rip_up_connections(6);
    auto router = make_router({{"tarvon_use_accurate_delays", "1"}});
    // Shows that the option took effect; otherwise the checks below could pass on the step delays
    // alone.
    ASSERT_NE(router->session_state().m_tree_delay_manager, nullptr);
    const TARVON::IR_RESULT result = route(*router, ripped);
    ASSERT_TRUE(result.routing_succeeded());
    for (const CONNECTION& c : ripped) {
        const TARVON::CONNECTION_RESULT delays = result.get_delay_estimate(c.oterm, c.iterm);
        ASSERT_EQ(delays.arc_delays.size(), 1u);
        EXPECT_GT(delays.arc_delays[0].second, 0);
    }
    EXPECT_TRUE(router->commit(result, &routing()));
    for (const CONNECTION& c : ripped) EXPECT_TRUE(sink_is_connected(routing(), c.oterm, c.iterm));
    EXPECT_TRUE(no_node_shared(*m_session.get_atom_netlist(), routing()));
}

TEST_F(IR_RESULT_TEST, EmptyBatchGivesAnEmptySuccessfulResult)
{
    auto router = make_router();
    const TARVON::IR_RESULT result = router->route_all_new_connections(TARVON::IR_PARAMS());
    EXPECT_TRUE(result.routing_succeeded());
    EXPECT_TRUE(result.routing_acceptable());
    const CDB_ATOM_OTERM* oterm = m_session.get_atom_netlist()->driving_oterms().front();
    EXPECT_EQ(result.get_delay_estimate(oterm, oterm->fanout().front()), TARVON::CONNECTION_RESULT());
    EXPECT_TRUE(result.get_tarvon_no_routed_iterms().empty());
    // This accessor returns a pointer that is dereferenced directly, so it must not be null even
    // for an empty batch.
    EXPECT_TRUE(result.get_tarvon_rerouted_oterms()->empty());
    EXPECT_TRUE(result.get_congested_nets().empty());
}

TEST_F(IR_RESULT_TEST, ConnectionWithoutRouteFailsTheRunAndNamesItsTerminal)
{
    const std::vector<CONNECTION> ripped = rip_up_connections(2);
    // With one heap operation allowed no connection finds its route, and exit_on_no_route stops
    // the run at the first failure. Hence one of the two terminals is named, and either one is
    // accepted.
    auto router = make_router({{"tarvon_exit_on_no_route", "1"}, {"tarvon_max_heap_ops", "1"}});
    const TARVON::IR_RESULT result = route(*router, ripped);
    ASSERT_FALSE(result.routing_succeeded());
    const auto no_route = result.get_no_routed_conn();
    ASSERT_EQ(no_route.size(), 1u);
    const std::vector<const CDB_ATOM_ITERM*> iterms = result.get_tarvon_no_routed_iterms();
    ASSERT_EQ(iterms.size(), 1u);
    EXPECT_TRUE(iterms[0] == ripped[0].iterm || iterms[0] == ripped[1].iterm);
    EXPECT_TRUE(result.get_autonomously_ripped_up_nets().empty());
    EXPECT_TRUE(result.get_congested_nets().empty());
    // A failed run cannot be committed: the call returns false and the result stays uncommitted.
    EXPECT_FALSE(router->commit(result, &routing()));
    EXPECT_FALSE(result.routing_committed());
}

TEST_F(IR_RESULT_TEST, RunThatGoesOnPastFailedConnectionsNamesEachOfThem)
{
    const std::vector<CONNECTION> ripped = rip_up_connections(3);
    // The same heap limit, but the run carries on after a failure, so all the ripped-up terminals
    // must be named.
    auto router = make_router({{"tarvon_exit_on_no_route", "0"}, {"tarvon_max_heap_ops", "1"}});
    const TARVON::IR_RESULT result = route(*router, ripped);
    EXPECT_FALSE(result.routing_acceptable());
    std::vector<const CDB_ATOM_ITERM*> expected;
    for (const CONNECTION& c : ripped) expected.push_back(c.iterm);
    std::vector<const CDB_ATOM_ITERM*> named = result.get_tarvon_no_routed_iterms();
    // Sorted by address because the order of the names does not matter; comparing whole vectors
    // still catches a missing or repeated terminal.
    std::sort(expected.begin(), expected.end());
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, expected);
}

}  // namespace
}  // namespace IR_ROUTE_TEST
