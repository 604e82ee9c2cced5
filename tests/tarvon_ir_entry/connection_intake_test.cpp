/*
 * Covers what INCREMENTAL_ROUTER does with a connection between being handed over and being
 * routed. add_connection resolves the terminals to nodes, checks the input and fills one batch:
 * sinks in the netlist, arc budgets and criticality in the budget manager, passed registers in the
 * KELO_MANAGER. The tests read that batch back, along with the session state for source
 * restrictions and used nodes. Sinks are numbered per net in the order they are added, which is
 * why the assertions speak of sink 0 and sink 1.
 */
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/ir/tarvon_ir_session_state.h"
#include "host/core/h/ksym.h"
#include "host/netlist/h/a2c_interface.h"
#include "ir_test_support.h"

using namespace TARVON;
using IR_ENTRY_TEST::node_of;
using IR_ENTRY_TEST::U;
using TEST_SUPPORT::internal_error_text;
using TEST_SUPPORT::PIPE_SESSION;

namespace {

using ARC = std::pair<std::int64_t, std::int64_t>;  // (minDB, maxDB) in picoseconds

struct INTAKE_FIXTURE : ::testing::Test {
    // Has to stay ahead of the terminal pointers below: they are initialised from it, in order of
    // declaration.
    PIPE_SESSION pipe;
    CDB_ATOM_OTERM* chain0_q = pipe.oterm("chain0", DB_OPORT_Q);
    CDB_ATOM_OTERM* chain1_q = pipe.oterm("chain1", DB_OPORT_Q);
    CDB_ATOM_ITERM* lut7_d = pipe.iterm("lut7", DB_IPORT_DATAD);
    CDB_ATOM_ITERM* chain1_d = pipe.iterm("chain1", DB_IPORT_DATA_IN);
    CDB_ATOM_ITERM* chain2_d = pipe.iterm("chain2", DB_IPORT_DATA_IN);
    const NET_ID chain0 = IR_NETLIST_WRAPPER::net_id_of(chain0_q);

    static const IR_CONNECTION_BATCH& batch(const INCREMENTAL_ROUTER& router) { return router.connection_batch(); }
    // Gives one (min, max) pair per arc of a connection. An empty vector means that no budgets are
    // stored, since the arcs are read only once has_db says so.
    static std::vector<ARC> stored_budgets(const INCREMENTAL_ROUTER& router, NET_ID net, std::int32_t sink)
    {
        const DELAY_BUDGET_MANAGER& m = *batch(router).m_delay_budget_manager;
        std::vector<ARC> arcs;
        if (!m.has_db(net, sink)) return arcs;
        for (int a = 0; a < m.get_number_arcs(net, sink); ++a)
            arcs.emplace_back(m.get_arc_min_budget(net, sink, a).value(), m.get_arc_max_budget(net, sink, a).value());
        return arcs;
    }
    void set_p2c_kelo(const std::string& atom, const std::string& direction)
    {
        pipe.session().get_a2c()->set_atom_metadata(pipe.netlist().find_atom(atom), KSYM::use("P2C_KELO"),
                                                    KSYM::use(direction));
    }
};

}  // namespace

TEST_F(INTAKE_FIXTURE, CriticalityAndTheTwoTerminalForm)
{
    const auto router = pipe.make_router({{"tarvon_default_criticality", "0.4"}});
    const DELAY_BUDGET_MANAGER& budgets = *batch(*router).m_delay_budget_manager;
    // The two-terminal form passes neither budgets nor criticality, so no budgets are stored and
    // the configured 0.4 applies.
    EXPECT_TRUE(router->add_connection(chain0_q, lut7_d));
    EXPECT_FALSE(budgets.has_db(chain0, 0));
    EXPECT_FLOAT_EQ(budgets.get_criticality(chain0, 0), 0.4f);

    EXPECT_TRUE(router->add_connection(chain0_q, {{chain1_d, -1}}, {}, 0.99f));
    EXPECT_TRUE(router->add_connection(chain0_q, {{chain1_d, -1}}, {}, 0.01f));
    EXPECT_FLOAT_EQ(budgets.get_criticality(chain0, 1), 0.99f);  // never lowered within the batch
    // -1 asks for the default and replaces the stored 0.99 by 0.4, though a plain lower value,
    // 0.01, has just been ignored.
    EXPECT_TRUE(router->add_connection(chain0_q, {{chain1_d, -1}}, {}, -1.0f));
    EXPECT_FLOAT_EQ(budgets.get_criticality(chain0, 1), 0.4f);
}

// Bad input is refused before the batch changes: the connection is not added and nothing it would have
// touched changes.
TEST_F(INTAKE_FIXTURE, InconsistentConnectionsLeaveTheBatchAsItWas)
{
    const auto router = pipe.make_router();
    const IR_NETLIST_WRAPPER& netlist = *batch(*router).m_netlist;
    ASSERT_TRUE(router->add_connection(chain0_q, {{lut7_d, -1}}, {{100, 900}}, 0.5f));

    for (const float bad : {0.0f, 1.0f}) {
        EXPECT_EQ(internal_error_text([&] {
                      router->add_connection(chain0_q, {{chain1_d, -1}}, {}, bad);
                  }),
                  "criticality >= 0.01f && criticality <= 0.99f");
    }
    // Budgets may be left out altogether, but if given there has to be one per arc; here two meet
    // a single arc.
    EXPECT_EQ(internal_error_text([&] {
                  router->add_connection(chain0_q, {{lut7_d, -1}}, {{1, 2}, {3, 4}}, 0.5f);
              }),
              "delay_budgets.size() == 0 || delay_budgets.size() == arcs.size()");
    EXPECT_EQ(internal_error_text([&] { router->add_connection(nullptr, {{lut7_d, -1}}, {}, 0.5f); }), "src");
    EXPECT_EQ(internal_error_text([&] {
                  router->add_connection(chain0_q, {{nullptr, -1}}, {}, 0.5f);
              }),
              "conn.dest_iterm");
    // A repeated connection whose budgets cannot merge with the stored ones.
    EXPECT_EQ(internal_error_text([&] {
                  // The last arc names the sink, so this is lut7 again, now reached through chain1
                  // with two budgets where one is stored.
                  router->add_connection(chain0_q, {{chain1_d, -1}, {lut7_d, -1}}, {{1, 2}, {3, 4}}, 0.5f);
              }),
              "Incoming delay budgets vector has different size (2) than existing one (1)");

    EXPECT_EQ(netlist.get_num_sinks(chain0), 1);
    EXPECT_EQ(netlist.get_sink_iterms(netlist.get_sink_node(chain0, 0)), std::vector<const CDB_ATOM_ITERM*>{lut7_d});
    EXPECT_EQ(stored_budgets(*router, chain0, 0), std::vector<ARC>{ARC(100, 900)});
    EXPECT_FLOAT_EQ(batch(*router).m_delay_budget_manager->get_criticality(chain0, 0), 0.5f);
    EXPECT_EQ(batch(*router).m_kelo_manager->get_num_kelos(chain0, 0), 0);

    // A sink node owned by another net: refused, with no budgets for the second net.
    EXPECT_FALSE(router->add_connection(chain1_q, {{lut7_d, -1}}, {{5, 50}}, 0.5f));
    // The clash is answered with false, not with an internal error, and the 5 to 50 budget is
    // dropped with the connection.
    const NET_ID chain1 = IR_NETLIST_WRAPPER::net_id_of(chain1_q);
    EXPECT_EQ(netlist.get_num_sinks(chain1), 0);
    EXPECT_FALSE(batch(*router).m_delay_budget_manager->has_db(chain1, 0));
}

TEST_F(INTAKE_FIXTURE, BudgetsThroughKelosAndFakeBudgets)
{
    // An arc pairs the terminal it ends at with a gid, -1 where none is given. The gid passed for
    // chain1 comes back as former_gid below, and the cast makes 0x80000123 fit the signed field.
    const std::vector<CONNECTION_ARC> two_arcs{{chain1_d, static_cast<std::int32_t>(0x80000123u)}, {lut7_d, -1}};
    // The register the connection passes is a kelo register.
    chain1_d->get_my_node()->set_physical_implementation(DEV_PHYS_IMPL_KELO_REGISTER);
    {
        // With no budgets passed in, this setting supplies 300 to 600 for each arc, not for the
        // path as a whole.
        const auto router = pipe.make_router({{"tarvon_ir_fake_db", "on"}});
        EXPECT_TRUE(router->add_connection(chain0_q, two_arcs, {}, 0.5f));
        EXPECT_EQ(stored_budgets(*router, chain0, 0), (std::vector<ARC>{{300, 600}, {300, 600}}));
        const KELO_MANAGER& kelos = *batch(*router).m_kelo_manager;
        ASSERT_EQ(kelos.get_num_kelos(chain0, 0), 1);
        EXPECT_EQ(kelos.get_constraint(chain0, 0, 0).kelo_atom, chain1_d->get_my_node());
        EXPECT_EQ(kelos.get_constraint(chain0, 0, 0).former_gid, static_cast<std::int32_t>(0x80000123u));
    }
    // The register is a core-to-periphery kelo: the last arc's minimum budget becomes 0.
    set_p2c_kelo("chain1", "C2P");
    {
        const auto router = pipe.make_router();
        // Only the last minimum changes, 200 to 0; its maximum of 800 and the first arc stay as
        // given.
        EXPECT_TRUE(router->add_connection(chain0_q, two_arcs, {{100, 900}, {200, 800}}, 0.5f));
        EXPECT_EQ(stored_budgets(*router, chain0, 0), (std::vector<ARC>{{100, 900}, {0, 800}}));
        EXPECT_TRUE(batch(*router).m_kelo_manager->is_last_kelo_c2p(chain0, 0));
    }
    // A periphery-to-core kelo: the first arc's minimum budget becomes undefined.
    set_p2c_kelo("chain1", "P2C");
    // A new router for each direction starts from an empty batch, so the budgets of the case
    // before cannot be merged in.
    const auto router = pipe.make_router();
    EXPECT_TRUE(router->add_connection(chain0_q, two_arcs, {{100, 900}, {U, 800}}, 0.5f));
    EXPECT_EQ(stored_budgets(*router, chain0, 0),
              (std::vector<ARC>{{DELAY_PICOS::UNDEF_VALUE, 900}, {DELAY_PICOS::UNDEF_VALUE, 800}}));
}

TEST_F(INTAKE_FIXTURE, QueryAndCanRoute)
{
    const auto router = pipe.make_router({{"tarvon_ir_diagnose_unroutable", "on"}});
    // A query enters the sink in the netlist and finds its node, but stores no budgets.
    EXPECT_TRUE(router->query_connection(chain0_q, {{lut7_d, -1}}));
    EXPECT_EQ(batch(*router).m_netlist->get_sink_node(chain0, 0), node_of(0x80000887));
    EXPECT_FALSE(batch(*router).m_delay_budget_manager->has_db(chain0, 0));

    EXPECT_TRUE(router->can_route_connection(chain0_q, lut7_d));
    msg_set_tag_level("TARVON", 2);
    msg_clear_captured();
    EXPECT_FALSE(
        router->can_route_connection(pipe.oterm("clk", DB_OPORT_COMB_OUT), pipe.iterm("chain0", DB_IPORT_CLK)));
    EXPECT_EQ(
        TEST_SUPPORT::captured_debug_lines(),
        (std::vector<std::string>{"Cannot reroute: atom clk to chain0", "Cannot reroute: Globally routed iterm"}));
    msg_clear_captured();
    // A null source is a plain false here, whereas add_connection treats it as an internal error.
    // The clock buffer fails for a different reason: it has no source node to start from.
    EXPECT_FALSE(router->can_route_connection(nullptr, lut7_d));
    EXPECT_FALSE(router->can_route_connection(pipe.oterm("clk", DB_OPORT_COMB_OUT), lut7_d));
    EXPECT_EQ(TEST_SUPPORT::captured_debug_lines(),
              (std::vector<std::string>{"Cannot reroute: null oterm", "Cannot reroute (no source TLPs)"}));
    EXPECT_FALSE(router->add_connection(pipe.oterm("clk", DB_OPORT_COMB_OUT), lut7_d));

    // Made without the diagnose option, so the answer is the same but nothing is logged.
    const auto quiet = pipe.make_router();
    msg_clear_captured();
    EXPECT_FALSE(quiet->can_route_connection(nullptr, lut7_d));
    EXPECT_TRUE(TEST_SUPPORT::captured_debug_lines().empty());
}

TEST_F(INTAKE_FIXTURE, SourceRestrictionExcludesTheOtherSources)
{
    // chain0.Q with two candidate sources; the restriction keeps the routed one.
    const unsigned routed_gid = 0x800004db;
    const unsigned other_gid = 0x800004da;
    U2B2_PORT_MAP_DB::get_instance()->inject_mapping(chain0_q,
                                                     {{static_cast<int>(routed_gid)}, {static_cast<int>(other_gid)}});
    const auto router = pipe.make_router();
    const auto& excluded = router->session_state().m_restricted_source_pairs;
    // Atoms that timing can update incrementally are not restricted.
    EXPECT_TRUE(router->add_connection(chain0_q, {{lut7_d, -1}}, {}, 0.5f, routed_gid));
    EXPECT_TRUE(excluded.empty());

    sta_set_cannot_be_updated_incrementally(chain0_q->get_my_node(), true);
    sta_set_cannot_be_updated_incrementally(chain1_d->get_my_node(), true);
    EXPECT_TRUE(router->add_connection(chain0_q, {{chain1_d, -1}}, {}, 0.5f, routed_gid));
    const NODE_ID sink = batch(*router).m_netlist->get_sink_node(chain0, 1);
    // The restriction is stored by exclusion: one pair of sink and forbidden source for the other
    // gid, none for the routed one.
    EXPECT_EQ(excluded.size(), 1u);
    EXPECT_TRUE(excluded.contains({sink, node_of(other_gid)}));
    // A gid that names none of the sources restricts nothing.
    EXPECT_TRUE(router->add_connection(chain0_q, {{chain1_d, -1}}, {}, 0.5f, 0x80000001));
    // Nor does it lift the pair already stored.
    EXPECT_EQ(excluded.size(), 1u);

    // Restrictions outlast single add_connection calls and are gone once the connections are reset
    // and a routing call with no new connections has run.
    router->reset_connections();
    router->route_all_new_connections(IR_PARAMS{});
    EXPECT_TRUE(excluded.empty());
}

TEST_F(INTAKE_FIXTURE, RoutingMarksFromOutside)
{
    const auto router = pipe.make_router();
    const RR_NODE_FILTER& filter = *router->session_state().m_rr_node_filter;
    const unsigned used_gid = 0x800004db;
    // The design comes in already routed, so this node counts as used before any marking; without
    // that the free step would prove nothing.
    ASSERT_TRUE(filter.is_used(node_of(used_gid)));
    router->mark_routing_gid_free(used_gid);
    EXPECT_FALSE(filter.is_used(node_of(used_gid)));
    router->mark_routing_gid_used_from_oterm_id(used_gid, 42);
    EXPECT_EQ(filter.get_used_nodes().at(node_of(used_gid)), 42);
    // This gid belongs to no node, which the check sees as a negative node id.
    EXPECT_EQ(internal_error_text([&] { router->mark_routing_gid_used_from_oterm_id(0xFFFFFFFFu, 1); }),
              "node_id >= 0");
}
