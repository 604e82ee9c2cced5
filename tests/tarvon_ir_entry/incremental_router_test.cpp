/*
 * Runs the incremental router on an example design, from construction through adding connections,
 * routing an empty batch and committing, to tile queries and the input cookie. The fixture
 * supplies the session and a few named terminals, from which each test builds its routers. Added
 * connections collect in the router's connection batch, which holds the netlist, the budgets and
 * the cookie and which the tests read directly. Resetting the connections empties that batch, and
 * several checks rely on this to start again with the same router.
 */
#include <algorithm>
#include <bit>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_session_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/core/h/gen_cookie_buster.h"
#include "host/core/h/ksym.h"
#include "host/netlist/h/a2c_interface.h"
#include "ir_test_support.h"
#include "standin_connection_manager.h"

using namespace TARVON;
using IR_ENTRY_TEST::node_of;
using IR_ENTRY_TEST::STANDIN_CONNECTION_MANAGER;
using IR_ENTRY_TEST::U;
using TEST_SUPPORT::internal_error_text;
using TEST_SUPPORT::PIPE_SESSION;

namespace {

// The terminals are looked up by member initialisers, which run in declaration order, so pipe has
// to stay the first member. GoogleTest creates a new fixture for every test, so no routing state
// carries over through it.
struct ROUTER_FIXTURE : ::testing::Test {
    PIPE_SESSION pipe;
    CDB_ATOM_OTERM* chain0_q = pipe.oterm("chain0", DB_OPORT_Q);
    CDB_ATOM_OTERM* chain1_q = pipe.oterm("chain1", DB_OPORT_Q);
    CDB_ATOM_ITERM* lut7_d = pipe.iterm("lut7", DB_IPORT_DATAD);
    CDB_ATOM_ITERM* lut29_c = pipe.iterm("lut29", DB_IPORT_DATAC);
    CDB_ATOM_ITERM* chain1_d = pipe.iterm("chain1", DB_IPORT_DATA_IN);

    static const IR_CONNECTION_BATCH& batch(const INCREMENTAL_ROUTER& router) { return router.connection_batch(); }
    static NET_ID net_of(const CDB_ATOM_OTERM* oterm) { return IR_NETLIST_WRAPPER::net_id_of(oterm); }
};

}  // namespace

// The connection manager's road: the router is built on the example design's routing records and takes
// every connection of the design that can be rerouted.
TEST_F(ROUTER_FIXTURE, ConnectionManagerAddsEveryConnectionOfTheDesign)
{
    STANDIN_CONNECTION_MANAGER vcm(pipe.session());
    INCREMENTAL_ROUTER& router = vcm.router();
    EXPECT_EQ(router.get_router_client(), "fenro");
    // The existing routing is known to the node filter.
    EXPECT_TRUE(router.session_state().m_rr_node_filter->is_used(node_of(0x800004db)));

    std::vector<const CDB_ATOM_ITERM*> refused;
    // The call returns how many connections were added and reports the terminals it could not add
    // in refused, so an empty list together with the count shows that nothing was dropped.
    const int added = vcm.reroute_nets(pipe.netlist().driving_oterms(), refused);
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(added, 170);  // one per route record of the design; clock inputs are global

    const IR_NETLIST_WRAPPER& netlist = *batch(router).m_netlist;
    const DELAY_BUDGET_MANAGER& budgets = *batch(router).m_delay_budget_manager;
    // Sinks are also counted through the netlist. Terminals of one net that share a sink node
    // share an index, so this sum would fall below the 170 added connections if some of them had
    // been merged.
    int sinks = 0;
    for (const NET_ID net : netlist.get_net_ids()) {
        sinks += netlist.get_num_sinks(net);
        for (int s = 0; s < netlist.get_num_sinks(net); ++s) {
            // The connections carry the manager's default criticality and no budgets. Budget
            // queries then answer undefined, which is why arc 0 can be asked for without checking
            // that budgets exist.
            EXPECT_FLOAT_EQ(budgets.get_criticality(net, s), STANDIN_CONNECTION_MANAGER::DEFAULT_CRITICALITY);
            EXPECT_FALSE(budgets.get_arc_min_budget(net, s, 0).is_defined());
            EXPECT_FALSE(budgets.get_max_budget(net, s).is_defined());
        }
    }
    EXPECT_EQ(sinks, 170);
    const NET_ID chain0 = net_of(chain0_q);
    // This is the node that the filter reported as used above: chain0's new connections start from
    // the source of its existing routing.
    EXPECT_EQ(netlist.get_net_sources(chain0), std::vector<NODE_ID>{node_of(0x800004db)});
    EXPECT_EQ(netlist.get_sink_node(chain0, 0), node_of(0x80000887));
}

TEST_F(ROUTER_FIXTURE, ConstructionNeedsRoutingAndGraph)
{
    // The previous routing is required even if the route graph is present.
    EXPECT_EQ(internal_error_text([&] { INCREMENTAL_ROUTER(nullptr, pipe.route_graph(), "test", {}, nullptr); }),
              "previous_routing && dygr_route_graph");
    // The simple delay manager and fast pruning exclude each other, and the constructor rejects
    // the pair. The same delay manager without fast pruning builds below, which shows that the
    // combination is what fails.
    EXPECT_EQ(internal_error_text([&] {
                  INCREMENTAL_ROUTER(pipe.routing(), pipe.route_graph(), "test",
                                     {{"tarvon_ir_use_dumb_delay_manager", "on"}, {"tarvon_fast_pruning", "on"}},
                                     nullptr);
              }),
              "!m_message_manager->get_bool_value(\"tarvon_fast_pruning\", false)");
    const auto router = pipe.make_router({{"tarvon_ir_use_dumb_delay_manager", "on"}});
    EXPECT_NE(router->session_state().m_delay_manager, nullptr);
    EXPECT_NE(router->session_state().m_lookahead_manager, nullptr);
}

TEST_F(ROUTER_FIXTURE, EmptyRunCommitUndoAndQueries)
{
    const auto router = pipe.make_router();
    // With no connections added, the run succeeds with nothing left unrouted. Success does not
    // mean committed: the result stays uncommitted until commit is called.
    const IR_RESULT result = router->route_all_new_connections(IR_PARAMS());
    EXPECT_TRUE(result.routing_succeeded());
    EXPECT_TRUE(result.routing_acceptable());
    EXPECT_FALSE(result.routing_committed());
    EXPECT_TRUE(result.get_no_routed_conn().empty());
    EXPECT_EQ(batch(*router).m_netlist->num_nets(), 0u);

    // The commit counter is static and shared by all routers in the process, so the test compares
    // with the value before the call and not with a fixed number.
    const std::uint32_t commits = INCREMENTAL_ROUTER::number_of_commits;
    EXPECT_TRUE(router->commit(result, pipe.routing()));  // an empty routing difference writes nothing
    EXPECT_EQ(INCREMENTAL_ROUTER::number_of_commits, commits + 1);
    // A second routing over the same netlist is still refused. Commit compares the object's
    // address with the routing the router was built on, so equal content would not be enough.
    CDB_RE_ROUTING other(&pipe.netlist());
    EXPECT_EQ(internal_error_text([&] { router->commit(result, &other); }),
              "routing_to_update == m_session_state->m_previous_routing");
    EXPECT_EQ(internal_error_text([&] { router->undo(result, pipe.routing()); }),
              "Direct Tarvon undo no longer supported; use VCM");

    // Asking for autonomous rip-up in the run parameters is not sufficient; the session must have
    // it enabled too, and this router was made without any options.
    IR_PARAMS ripup;
    ripup.m_autonomous_ripup = true;
    EXPECT_EQ(internal_error_text([&] { router->route_all_new_connections(ripup); }),
              "m_session_state->m_enable_autonomous_ripup");

    // The wire map's tiles answer; outside them, and on the last column and row, every query answers 0.
    const int max_x = router->get_max_x();
    // The limits are one less than the graph's size and are themselves outside the answering
    // range, so the loops below stop before max_x and max_y. Only the total capacity is tested,
    // which leaves single tiles free to be 0.
    const int max_y = router->get_max_y();
    EXPECT_EQ(max_x, router->session_state().m_rr_graph->get_nx() - 1);
    EXPECT_EQ(max_y, router->session_state().m_rr_graph->get_ny() - 1);
    int capacity = 0;
    for (int x = 0; x < max_x; ++x)
        for (int y = 0; y < max_y; ++y) capacity += router->get_capacity(x, y);
    EXPECT_GT(capacity, 0);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{max_x, 0}, {0, max_y}, {-1, 2}, {2, -1}})
        EXPECT_EQ(router->get_capacity(x, y) + router->get_occupancy(x, y), 0) << x << "," << y;

    // Without a wire map every tile answers 0.
    const auto unmapped = pipe.make_router({{"tarvon_enable_wire_map", "off"}});
    EXPECT_EQ(unmapped->get_max_x(), 0);
    EXPECT_EQ(unmapped->get_max_y(), 0);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {-1, 2}, {3, 3}})
        EXPECT_EQ(unmapped->get_capacity(x, y) + unmapped->get_occupancy(x, y), 0);
}

TEST_F(ROUTER_FIXTURE, InputCookieSequence)
{
    const std::vector<CONNECTION_ARC> arcs{{lut7_d, -1}};
    const std::vector<DELAY_BUDGET> budgets{{100, 900}};
    // The fold of one call, word by word, as the host's cookie log expects it.
    auto fold = [](std::uint32_t cookie, std::initializer_list<std::uint32_t> words) {
        for (const std::uint32_t w : words) cookie = (cookie ^ w) * 16777619u;
        return cookie;
    };
    // The words follow the call: source atom and port, sink atom and port, the budgets 100 and
    // 900, the criticality, then the marker for no source. The criticality is folded as its bit
    // pattern; converting 0.5 to an integer would give 0 and lose it.
    const std::uint32_t expected =
        fold(0, {chain0_q->get_my_node()->get_id(), KSYM::use(KSYM_NAMESPACE::OUTPUT_PORT_TYPE, "Q").get_id(), 0u,
                 lut7_d->get_my_node()->get_id(), KSYM::use(KSYM_NAMESPACE::INPUT_PORT_TYPE, "DATAD").get_id(), 0u,
                 100u, 900u, std::bit_cast<std::uint32_t>(0.5f), INCREMENTAL_ROUTER::NO_SOURCE_GID});

    {  // Off: the cookie stays 0 and nothing is logged.
        const auto router = pipe.make_router();
        router->add_connection(chain0_q, arcs, budgets, 0.5f);
        EXPECT_EQ(batch(*router).m_input_cookie, 0u);
        router->reset_connections();
        // The cookie log is static, so records left by earlier runs would otherwise be counted
        // here.
        GEN::COOKIE_BUSTER::clear();
        router->route_all_new_connections(IR_PARAMS{});
        EXPECT_TRUE(GEN::COOKIE_BUSTER::records().empty());
    }
    // Switched on before the next router is built, so that its construction and all its calls run
    // with the setting.
    cfg_set_value("sta_print_outgoing_cookie", "on");
    const auto router = pipe.make_router();
    router->add_connection(chain0_q, arcs, budgets, 0.5f);
    EXPECT_EQ(batch(*router).m_input_cookie, expected);
    // A refused call still folds its inputs; a reset starts the next batch from 0.
    EXPECT_FALSE(router->add_connection(chain1_q, arcs, budgets, 0.5f));
    const std::uint32_t after_refusal = batch(*router).m_input_cookie;
    EXPECT_NE(after_refusal, expected);
    router->reset_connections();
    EXPECT_EQ(batch(*router).m_input_cookie, 0u);
    EXPECT_EQ(batch(*router).m_netlist->num_nets(), 0u);
    router->add_connection(chain0_q, arcs, budgets, 0.5f);
    router->add_connection(chain1_q, arcs, budgets, 0.5f);
    EXPECT_EQ(batch(*router).m_input_cookie, after_refusal);  // same inputs, same order, same cookie

    // The run logs the batch's cookie, widened, under the router's key.
    router->reset_connections();
    GEN::COOKIE_BUSTER::clear();
    router->route_all_new_connections(IR_PARAMS{});
    // The engine's run logs its heap cookie as well.
    std::vector<GEN::COOKIE_RECORD> logged = GEN::COOKIE_BUSTER::records();
    // Other records are removed first, so the size check below counts the input cookie alone.
    std::erase_if(logged, [](const GEN::COOKIE_RECORD& record) { return record.key != "ir_input"; });
    // An assertion that ends the test on failure, because the next lines index the first record.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].tool, "tarvon");
    EXPECT_EQ(logged[0].key, "ir_input");
    EXPECT_EQ(logged[0].description, "ir input cookie");
    // The reset just before the run emptied the batch, so the logged cookie is the starting value
    // 0.
    EXPECT_EQ(logged[0].value, 0u);
}
