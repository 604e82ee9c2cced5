#include <algorithm>
#include <set>
#include <utility>

#include "fitter/tarvon/h/tarvon_iterm_info.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ir/tarvon_tearup_state.h"
#include "ir_route_test_support.h"

namespace IR_ROUTE_TEST {
namespace {

class AUTONOMOUS_RIPUP_TEST : public PIPE_FIXTURE {
protected:
    // A router with autonomous rip-up enabled, where no input terminal is hard
    // preserved by the host.
    std::unique_ptr<TARVON::INCREMENTAL_ROUTER> make_ripup_router(bool batch_sources_hard_preserved,
                                                                  const std::string& max_ripped_up_conns = "1000000")
    {
        return std::make_unique<TARVON::INCREMENTAL_ROUTER>(
            &routing(), route_graph(), "test",
            TARVON::INCREMENTAL_ROUTER::OPTIONS{
                {"tarvon_enable_autonomous_ripup", "1"},
                {"tarvon_auto_ripup_add_conn", batch_sources_hard_preserved ? "1" : "0"},
                {"tarvon_max_auto_ripped_up_conns", max_ripped_up_conns}},
            [](const CDB_ATOM_ITERM*) { return false; });
    }

    // Up to `count` nets of the design routed through at least two routing nodes.
    std::vector<const CDB_ATOM_OTERM*> routed_oterms(std::size_t count)
    {
        std::vector<const CDB_ATOM_OTERM*> oterms;
        for (const CDB_ATOM_OTERM* oterm : m_session.get_atom_netlist()->driving_oterms()) {
            if (routed_nodes(routing(), oterm).size() >= 2 && oterms.size() < count) oterms.push_back(oterm);
        }
        return oterms;
    }
};

TEST_F(AUTONOMOUS_RIPUP_TEST, PreservedTreeUnderTheRunsRoutesIsTornUpOnce)
{
    const std::vector<const CDB_ATOM_OTERM*> oterms = routed_oterms(2);
    ASSERT_EQ(oterms.size(), 2u);
    const CDB_ATOM_OTERM* preserved = oterms[0];
    const std::vector<std::uint32_t> preserved_nodes = routed_nodes(routing(), preserved);
    auto router = make_ripup_router(false);
    TARVON::TEARUP_STATE& tearup = *router->connection_batch().m_tearup_state;

    // Two nets of the run pass three nodes of the preserved tree.
    TARVON::ROUTING_FOREST forest;
    const TARVON::NET_ID first = TARVON::IR_NETLIST_WRAPPER::net_id_of(oterms[1]);
    forest.add_net_root(first);
    forest.find_or_add_node(first, NODE_ID{preserved_nodes[0]});
    forest.add_node(first, NODE_ID{preserved_nodes[0]}, NODE_ID{preserved_nodes[1]});
    const TARVON::NET_ID second{first.value + 1};
    forest.add_net_root(second);
    forest.find_or_add_node(second, NODE_ID{preserved_nodes[1]});
    EXPECT_EQ(tearup.find_new_oterms_to_tearup(forest), TARVON::TEARUP_STATE::OTERM_LIST{preserved});
    EXPECT_TRUE(tearup.find_new_oterms_to_tearup(forest).empty());

    std::vector<int> iterm_ids;
    const int element = routing().get_source_re(preserved);
    tearup.tearup_entire_route_tree(element, iterm_ids);
    EXPECT_EQ(*tearup.get_torn_up_oterms(), TARVON::TEARUP_STATE::OTERM_LIST{preserved});
    std::set<std::uint32_t> freed;
    for (const TARVON::NODE_ID node : tearup.get_freed_nodes()) freed.insert(static_cast<std::uint32_t>(node.value));
    EXPECT_EQ(freed, std::set<std::uint32_t>(preserved_nodes.begin(), preserved_nodes.end()));
    std::set<const CDB_ATOM_ITERM*> reached;
    for (const int id : iterm_ids) reached.insert(routing().get_port_record(id).m_iterm);
    std::set<const CDB_ATOM_ITERM*> fanout;
    for (const CDB_ATOM_ITERM* iterm : preserved->fanout())
        if (routing().get_valid_sink_re(iterm) != -1) fanout.insert(iterm);
    EXPECT_EQ(reached, fanout);
    // Children go first: every terminal element is listed after the routing below
    // which it hangs.
    EXPECT_EQ(iterm_ids.size(), fanout.size());

    // A routing element is no output terminal's.
    EXPECT_EQ(
        internal_error_text([&] { tearup.tearup_entire_route_tree(routing().get_first_child_re(element), iterm_ids); }),
        "port_info[port_id].is_output_atom_port()");
}

// A torn-up tree that reaches one input terminal along two paths hands that terminal back once; the
// callback receives every routed terminal of the tree.
TEST_F(AUTONOMOUS_RIPUP_TEST, TerminalReachedAlongTwoPathsIsHandedBackOnce)
{
    const std::vector<const CDB_ATOM_OTERM*> oterms = routed_oterms(2);
    ASSERT_EQ(oterms.size(), 2u);
    const CDB_ATOM_OTERM* preserved = oterms[0];
    const std::vector<std::uint32_t> preserved_nodes = routed_nodes(routing(), preserved);
    std::multiset<const CDB_ATOM_ITERM*> routed_terminals;
    for (const CDB_ATOM_ITERM* iterm : preserved->fanout())
        if (routing().get_valid_sink_re(iterm) != -1) routed_terminals.insert(iterm);
    ASSERT_FALSE(routed_terminals.empty());
    auto router = make_ripup_router(false);

    // A second path from the net's first routing element to one of its terminals, over a node that is no
    // wire and that no net uses.
    std::set<std::uint32_t> used;
    for (const CDB_ATOM_OTERM* oterm : m_session.get_atom_netlist()->driving_oterms())
        for (const std::uint32_t node : routed_nodes(routing(), oterm)) used.insert(node);
    const TARVON::DYGR_GRAPH_WRAPPER& graph = *router->session_state().m_rr_graph;
    std::uint32_t spare = 1;
    while (used.contains(spare) || graph.is_wire(NODE_ID{spare})) ++spare;
    const CDB_ATOM_ITERM* twice = *routed_terminals.begin();
    const int first = routing().get_first_child_re(routing().get_source_re(preserved));
    routing().insert_sink(routing().append_child(first, spare), twice, false);
    ASSERT_EQ(routing().get_sink_res(twice).size(), 2u);

    POLICY_RUN run(*router);
    TARVON::IR_POLICY_STATE ps = run.make_policy_state();
    std::multiset<const CDB_ATOM_ITERM*> handed;
    ps.m_autonomous_ripup = true;
    ps.m_ripup_candidates = [&](std::vector<TARVON::TARVON_ITERM_INFO>& infos) {
        for (TARVON::TARVON_ITERM_INFO& info : infos) {
            EXPECT_EQ(info.m_oterm, preserved);
            handed.insert(info.m_iterm);
            info.m_criticality = 0.5f;
        }
        return true;
    };
    TARVON::ROUTER_STATE rs;
    const TARVON::NET_ID net = TARVON::IR_NETLIST_WRAPPER::net_id_of(oterms[1]);
    rs.routing_forest.add_net_root(net);
    rs.routing_forest.find_or_add_node(net, NODE_ID{preserved_nodes.back()});
    const TARVON::INCREMENTAL_ROUTER_DYGR_POLICY policy;
    policy.process_autonomous_ripup(rs, ps);
    EXPECT_EQ(handed, routed_terminals);
    EXPECT_TRUE(router->connection_batch().m_tearup_state->is_freed(NODE_ID{spare}));
}

TEST_F(AUTONOMOUS_RIPUP_TEST, HardPreservedTreesStay)
{
    const std::vector<const CDB_ATOM_OTERM*> oterms = routed_oterms(2);
    ASSERT_EQ(oterms.size(), 2u);
    auto router = make_ripup_router(true);
    // A source of the batch is hard preserved for the run.
    const CDB_ATOM_ITERM* sink = oterms[0]->fanout().front();
    ASSERT_TRUE(router->add_connection(oterms[0], {{sink, -1}}, {}, 0.5f));
    router->session_state().m_rr_node_filter->construct_hard_preserved_oterms();
    TARVON::ROUTING_FOREST forest;
    const TARVON::NET_ID net = TARVON::IR_NETLIST_WRAPPER::net_id_of(oterms[1]);
    forest.add_net_root(net);
    forest.find_or_add_node(net, NODE_ID{routed_nodes(routing(), oterms[0]).front()});
    EXPECT_TRUE(router->connection_batch().m_tearup_state->find_new_oterms_to_tearup(forest).empty());
}

// Connections whose budgets no route meets search through other nets' routing;
// what they take is torn up, handed to the callback and routed again, and the
// committed routing is legal, whether or not the host took the torn-up
// connections out of the records itself: the commit erases the old trees. The
// callback is called at the end of every iteration until a tear-up exceeds the
// limit of torn-up connections.
TEST_F(AUTONOMOUS_RIPUP_TEST, TornUpConnectionsAreRoutedAgainAndTheRoutingStaysLegal)
{
    const std::vector<CONNECTION> ripped = rip_up_connections(6);
    const CDB_RE_ROUTING ripped_routing = routing();
    using CASE = std::pair<bool, bool>;  // limited, the host rips up
    for (const CASE& run : {CASE{false, true}, CASE{true, true}, CASE{false, false}}) {
        const bool limited = run.first;
        const bool host_rips_up = run.second;
        SCOPED_TRACE(limited ? "no connection may be torn up" : "default limit");
        SCOPED_TRACE(host_rips_up ? "the host rips up" : "the host only budgets");
        routing() = ripped_routing;
        auto router = make_ripup_router(true, limited ? "0" : "1000000");
        for (const CONNECTION& c : ripped)
            ASSERT_TRUE(router->add_connection(c.oterm, {{c.iterm, -1}}, {{0, 1}}, 0.6f));
        std::vector<TARVON::TARVON_ITERM_INFO> handed;
        int calls = 0;
        TARVON::IR_PARAMS params;
        params.m_autonomous_ripup = true;
        params.m_ripup_candidates = [&](std::vector<TARVON::TARVON_ITERM_INFO>& infos) {
            ++calls;
            for (TARVON::TARVON_ITERM_INFO& info : infos) {
                // The connection manager may take the connection out of the
                // records; it gives it a budget.
                if (host_rips_up) rip_up_connection_routing(routing(), info.m_iterm);
                info.m_delay_budgets = {{0, 20000}};
                info.m_criticality = 0.5f;
                handed.push_back(info);
            }
            return true;
        };
        const TARVON::IR_RESULT result = router->route_all_new_connections(params);
        ASSERT_TRUE(result.routing_succeeded()) << result.get_no_routed_conn().size() << " no route, "
                                                << result.get_autonomously_ripped_up_nets().size() << " ripped";
        // Without limit the iteration after a tear-up calls the callback again
        // (with nothing, or more).
        if (limited) {
            EXPECT_EQ(calls, 1);
        } else {
            EXPECT_GE(calls, 2);
        }
        ASSERT_FALSE(handed.empty()) << "no route passed through preserved routing";
        const auto rerouted = result.get_tarvon_rerouted_oterms();
        for (const TARVON::TARVON_ITERM_INFO& info : handed) {
            EXPECT_NE(std::find(rerouted->begin(), rerouted->end(), info.m_oterm), rerouted->end());
            EXPECT_TRUE(info.m_arcs.empty());
            EXPECT_EQ(result.get_delay_estimate(info.m_oterm, info.m_iterm).arc_delays.size(), 1u);
        }
        ASSERT_TRUE(router->commit(result, &routing()));
        for (const CONNECTION& c : ripped) EXPECT_TRUE(sink_is_connected(routing(), c.oterm, c.iterm));
        for (const TARVON::TARVON_ITERM_INFO& info : handed) {
            EXPECT_TRUE(sink_is_connected(routing(), info.m_oterm, info.m_iterm));
            EXPECT_EQ(routing().get_valid_sink_res(info.m_iterm).size(), 1u);
        }
        EXPECT_TRUE(no_node_shared(*m_session.get_atom_netlist(), routing()));
    }
}

}  // namespace
}  // namespace IR_ROUTE_TEST
