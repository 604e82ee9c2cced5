/*
 * Exercises single steps of the incremental policy on router state assembled by hand, without a
 * full routing run except in the last test. The fixture rips up one connection, queues it in a
 * real router and wraps that router in a policy run. Each test calls prepare first, then a policy
 * method or a run, and reads the outcome from the router state, the policy state, the batch or the
 * captured debug lines. The policy reads the batch through the policy state, so changes to the
 * batch made after prepare still reach it.
 */
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ir/tarvon_tearup_state.h"
#include "ir_route_test_support.h"
#include "tests/support/input_error_expect.h"

namespace IR_ROUTE_TEST {
namespace {

using TARVON::HEAP_ELEM;
using TARVON::PAYLOAD;

// One ripped-up connection whose net keeps routing, in a router's batch, with a router state on it.
class CONNECTION_UPDATE_TEST : public PIPE_FIXTURE {
protected:
    // The order matters: the connection is ripped up before the router is built on the routing
    // records, and the run and policy state are built last because they refer to the router and
    // its current batch. An ASSERT that fails in here ends only this helper, not the calling test.
    void prepare(const TARVON::INCREMENTAL_ROUTER::OPTIONS& options = {})
    {
        msg_set_tag_level("TARVON", 2);
        m_connection = rip_up_connections(1).at(0);
        m_router = make_router(options);
        ASSERT_TRUE(m_router->add_connection(m_connection.oterm, {{m_connection.iterm, -1}}, {{150, 2500}}, 0.7f));
        m_run = std::make_unique<POLICY_RUN>(*m_router);
        m_ps = std::make_unique<TARVON::IR_POLICY_STATE>(m_run->make_policy_state());
        m_net = TARVON::IR_NETLIST_WRAPPER::net_id_of(m_connection.oterm);
        m_rs.set_payload_size(sizeof(PAYLOAD));
        m_rs.net_id = m_net;
        // The batch holds a single connection, so its sink has index 0.
        m_rs.sink_node = m_router->connection_batch().m_netlist->get_sink_node(m_net, 0);
        m_rs.routing_forest.add_net_root(m_net);
    }

    CONNECTION m_connection;
    // Declared in order of dependency: members are destroyed in reverse, so the policy state goes
    // before the run it points into, and the run before its router.
    std::unique_ptr<TARVON::INCREMENTAL_ROUTER> m_router;
    std::unique_ptr<POLICY_RUN> m_run;
    std::unique_ptr<TARVON::IR_POLICY_STATE> m_ps;
    TARVON::ROUTER_STATE m_rs;
    TARVON::NET_ID m_net{0};
    const TARVON::INCREMENTAL_ROUTER_DYGR_POLICY m_policy{};
};

TEST_F(CONNECTION_UPDATE_TEST, ConnectionIsAnnouncedWithItsBudgetsAndCriticality)
{
    prepare({{"tarvon_messages", "TARVON_PRINT_ROUTE"}});
    m_policy.update_before_connection(m_rs, *m_ps);
    // No option sets the budget here, so this is the default.
    EXPECT_EQ(m_ps->m_sink_revisit_budget, 1000);
    const std::vector<std::string> lines = tarvon_debug_lines();
    // has_line searches for a substring, so the entries that end in a colon check only that the
    // label is printed.
    EXPECT_TRUE(has_line(lines, "Net name: "));
    EXPECT_TRUE(has_line(lines, "Source: "));
    EXPECT_TRUE(has_line(lines, "Dest: " + m_run->graph().get_node_name(m_rs.sink_node)));
    EXPECT_TRUE(has_line(lines, "Arc DBs: "));
    EXPECT_TRUE(has_line(lines, "Criticality: 0.7"));
    EXPECT_TRUE(has_line(lines, "Number of kelos = 0"));
}

TEST_F(CONNECTION_UPDATE_TEST, SinkRevisitBudgetMustNotBeNegative)
{
    // 0 is the lowest accepted value, -1 lies just below it, and -2147483648 is the smallest
    // 32-bit integer.
    for (const auto& [value, accepted] :
         {std::pair{"0", true}, std::pair{"-1", false}, std::pair{"-2147483648", false}}) {
        // prepare rips up a connection in the session's routing, so the design is reloaded to give
        // each value the same fully routed start.
        TearDown();
        SetUp();
        m_rs = TARVON::ROUTER_STATE();
        // Released in reverse order of construction, since each object refers to the ones built
        // before it.
        m_ps.reset();
        m_run.reset();
        m_router.reset();
        if (accepted) {
            prepare({{"tarvon_sink_revisit_budget", value}});
            m_policy.update_before_connection(m_rs, *m_ps);
            EXPECT_EQ(m_ps->m_sink_revisit_budget, 0);
        } else {
            // Refused when the router reads its options.
            EXPECT_EQ(TEST_SUPPORT::input_error_text([&] {
                          prepare({{"tarvon_sink_revisit_budget", value}});
                      }),
                      std::string("Tarvon option tarvon_sink_revisit_budget = \"") + value +
                          "\" (router override) must be between 0 and 2147483647");
        }
    }
}

TEST_F(CONNECTION_UPDATE_TEST, StartingPointsAreTheSourcesAndTheNetsKeptRouting)
{
    prepare();
    m_policy.get_starting_points(m_rs, *m_ps);
    const std::vector<std::uint32_t> kept = routed_nodes(routing(), m_connection.oterm);
    // Guards the loop below, which would pass without checking anything if the net had kept no
    // routing.
    ASSERT_FALSE(kept.empty());
    for (const std::uint32_t host_node : kept) {
        const NODE_ID node{host_node};
        ASSERT_TRUE(m_rs.starting_points.contains(node)) << node;
        // prepare put only the net's root into the forest, so the kept nodes must have been added
        // by get_starting_points.
        EXPECT_TRUE(m_rs.routing_forest.has_node(m_net, node));
    }
    // Every starting point below the source hangs below its routing parent.
    for (const auto& entry : m_rs.starting_points) {
        const HEAP_ELEM* he = entry.second;
        EXPECT_EQ(he->payload_as<PAYLOAD>().hold_slack, TARVON::NO_HOLD_SLACK);
        if (he->parent != nullptr) {
            EXPECT_EQ(m_rs.routing_forest.get_parent_node(m_net, he->node_id), he->parent->node_id);
        }
    }

    // The starting points must be empty on entry. The first call filled them, so a second call on
    // the same router state is an internal error.
    EXPECT_EQ(internal_error_text([&] { m_policy.get_starting_points(m_rs, *m_ps); }), "starting_points.empty()");
}

TEST_F(CONNECTION_UPDATE_TEST, FreedRoutingIsCutOffWithItsSubtree)
{
    prepare();
    const std::vector<std::uint32_t> kept = routed_nodes(routing(), m_connection.oterm);
    const NODE_ID source = m_router->connection_batch().m_netlist->get_net_sources(m_net).front();
    // The first routing node below the source's TLP is freed: everything below it goes too.
    const NODE_ID freed{kept.at(1)};
    ASSERT_NE(freed, source);
    // Only the tear-up state learns of the freed node. The routing records still contain it, so
    // the policy itself has to leave out the node and what hangs below it.
    m_router->connection_batch().m_tearup_state->add_freed_node(freed);
    m_policy.get_starting_points(m_rs, *m_ps);
    EXPECT_TRUE(m_rs.starting_points.contains(source));
    EXPECT_FALSE(m_rs.starting_points.contains(freed));
    // Finds the routing element of the freed node, because the subtree walk below takes element
    // indices rather than node ids; -1 means that it was not found.
    const int freed_re = [&] {
        for (const int re : routing().get_subtree_preorder(routing().get_valid_source_re(m_connection.oterm))) {
            if (routing().is_routing_re(re) && NODE_ID{routing().get_node_id(re)} == freed) return re;
        }
        return -1;
    }();
    ASSERT_NE(freed_re, -1);
    for (const int re : routing().get_subtree_preorder(freed_re)) {
        if (routing().is_routing_re(re)) {
            EXPECT_FALSE(m_rs.starting_points.contains(NODE_ID{routing().get_node_id(re)}));
        }
    }
}

TEST_F(CONNECTION_UPDATE_TEST, ChosenRouteLeavesItsDelaysAndStrategyStatistic)
{
    prepare();
    // route makes its own policy state, so m_ps and m_rs play no part here; the delays are read
    // back from the batch's delay budget manager, which both share.
    const TARVON::IR_ENGINE_STATE state = m_run->route();
    ASSERT_TRUE(state.router_state.all_routes_found);
    const TARVON::CONNECTION_RESULT result =
        m_router->connection_batch().m_delay_budget_manager->get_connection_result(m_net, 0);
    ASSERT_EQ(result.arc_delays.size(), 1u);
    EXPECT_GT(result.arc_delays[0].second, 0);
    EXPECT_LE(result.arc_delays[0].first, result.arc_delays[0].second);
    EXPECT_NE(result.sink_cell_delay, TARVON::CONNECTION_RESULT::NO_DELAY);
    // One connection routed once gives a count of exactly one.
    EXPECT_EQ(m_router->message_manager().stats().get_stat(TARVON::STRATEGY_TIMING_DEFAULT), 1);
}

}  // namespace
}  // namespace IR_ROUTE_TEST
