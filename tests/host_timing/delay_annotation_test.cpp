// Interconnect delays of the example design: routed connections from their hops, unrouted ones from the
// placement estimate, clock connections from the row clocks; and the timing summary of its two domains.

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/host_session.h"
#include "host/session/h/routing_ripup.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/pti_dem.h"
#include "host/timing/h/pti_routing_annotator.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/sta_report.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_timing_model.h"
#include "tests/support/example_files.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
int ps(float seconds) { return static_cast<int>(std::llround(static_cast<double>(seconds) * 1e12)); }

class PIPE_TIMING : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        m_session.load_design(TEST_SUPPORT::example_design_path("pipe"));
        m_tdb = create_session_timing_netlist(m_session);
    }
    void TearDown() override { TDB_MANAGER::get()->delete_tdb_netlist(); }

    // A routed connection whose net has one sink (no branch load).
    const CDB_ATOM_ITERM* single_sink_routed_connection() const
    {
        for (const CDB_ATOM_OTERM* oterm : m_session.get_atom_netlist()->driving_oterms())
            if (oterm->fanout().size() == 1 && m_session.get_routing()->get_valid_sink_re(oterm->fanout().front()) >= 0)
                return oterm->fanout().front();
        return nullptr;
    }

    HOST_SESSION m_session;
    TDB_NETLIST* m_tdb = nullptr;
};
}  // namespace

TEST_F(PIPE_TIMING, RoutedConnectionsCostTheirStepsAsTheRouterPricesThem)
{
    const CDB_ATOM_ITERM* sink = single_sink_routed_connection();
    ASSERT_NE(sink, nullptr);
    // Walk the routing records from the sink up and price each step with the routing annotator.
    const CDB_RE_ROUTING& routing = *m_session.get_routing();
    std::vector<int> gids;
    for (int re = routing.get_valid_sink_re(sink); re >= 0; re = routing.get_parent_re(re))
        if (routing.is_routing_re(re)) gids.insert(gids.begin(), routing.get_re_value(re));
    ASSERT_FALSE(gids.empty());
    for (int corner : {0, 1}) {
        PTI_ROUTING_ANNOTATOR annotator(nullptr,
                                        {TDB_TIMING_MODEL::create_default_timing_model(nullptr, corner, false)},
                                        nullptr, PTI_ROUTING_ANNOTATOR_FLAGS{});
        TDB_RE_HOP expected;
        int previous = DEV_ILLEGAL_GLOBAL_ID;
        for (const int gid : gids) {
            TDB_RE_HOP a, b;
            annotator.get_gid_to_gid_delay(a, b, previous, gid, -1);
            expected += a;
            expected += b;
            previous = gid;
        }
        const TDB_EDGE* edge = m_tdb->get_ic_edge_to_iterm(sink);
        ASSERT_NE(edge, nullptr);
        EXPECT_FALSE(edge->is_estimate());
        EXPECT_EQ(edge->get_4_delays(corner),
                  (std::array<int, 4>{ps(expected.max_a), ps(expected.min_a), ps(expected.max_b), ps(expected.min_b)}))
            << "corner " << corner;
    }
}

TEST_F(PIPE_TIMING, UnroutedConnectionsAreEstimatedFromPlacementAndClocksFromRowClocks)
{
    const CDB_ATOM_ITERM* sink = single_sink_routed_connection();
    ASSERT_NE(sink, nullptr);
    ASSERT_FALSE(rip_up_connection_routing(*m_session.get_routing(), sink).empty());
    m_tdb->annotate_net(*sink->get_source());
    const TDB_EDGE* edge = m_tdb->get_ic_edge_to_iterm(sink);
    EXPECT_TRUE(edge->is_estimate());
    PTI_DEM::IC_DELAY estimate;
    PTI_DEM::get_instance(nullptr, 0)->get_connection_delay(estimate, sink, nullptr, -1);
    EXPECT_EQ(edge->get_4_delays(0), (std::array<int, 4>{ps(estimate.delays[2]), ps(estimate.delays[0]),
                                                         ps(estimate.delays[3]), ps(estimate.delays[1])}));
    std::string difference;
    m_tdb->get_sta().incremental_update();
    EXPECT_TRUE(m_tdb->get_sta().matches_full_computation(&difference)) << difference;

    // Register chain0 sits in row 0 (row region 0): the row clock's base delay only.
    const CDB_ATOM_NODE* reg = m_session.get_atom_netlist()->find_atom("chain0");
    const TDB_EDGE* clock_edge = m_tdb->get_ic_edge_to_iterm(reg->get_input_term_by_type(DB_IPORT_CLK));
    ASSERT_NE(clock_edge, nullptr);
    EXPECT_EQ(clock_edge->get_delay(TDB_MAX, TDB_RISE, 0), PTI_DEM::ROW_CLOCK_BASE_PS);
    EXPECT_TRUE(sta_is_node_in_clock_network(clock_edge->get_dst_node()));
}

TEST_F(PIPE_TIMING, SummaryShowsBothDomainsWithFailingAndPassingPaths)
{
    const std::string summary = sta_timing_summary(*m_tdb);
    for (const char* expected :
         {"clk -> clk: WNS -", "clk2 -> clk2: WNS ", "failing endpoints 0 of", "worst hold slack"})
        EXPECT_NE(summary.find(expected), std::string::npos) << expected << "\n" << summary;
    const TDC_INCR_WNS_MAP wns = sta_get_wns_map(m_tdb);
    EXPECT_EQ(wns.size(), 4u);
    EXPECT_LT(wns.at({0, 0, 0, 0}).first, 0);
    EXPECT_GT(wns.at({1, 1, 1, 1}).first, 0);
}

// A register on a wire of a routed connection (a kelo register) splits its route: its data input is timed by the
// route up to and including the register's wire, its load by the route from that wire on, and together they cost
// what the connection cost before.
TEST_F(PIPE_TIMING, RegisterOnAWireIsTimedFromTheRouteThroughIt)
{
    CDB_ATOM_NETLIST& atoms = *m_session.get_atom_netlist();
    const CDB_RE_ROUTING& routing = *m_session.get_routing();
    const CDB_ATOM_ITERM* sink = nullptr;
    std::vector<int> wires;
    for (const CDB_ATOM_OTERM* oterm : atoms.driving_oterms()) {
        if (oterm->fanout().size() != 1 || oterm->get_my_node()->get_input_term_by_type(DB_IPORT_CLK) == nullptr)
            continue;
        wires.clear();
        for (int re = routing.get_valid_sink_re(oterm->fanout().front()); re >= 0; re = routing.get_parent_re(re))
            if (routing.is_routing_re(re)) wires.insert(wires.begin(), routing.get_re_value(re));
        if (wires.size() >= 3) {
            sink = oterm->fanout().front();
            break;
        }
    }
    ASSERT_NE(sink, nullptr);
    const TDB_EDGE* before = m_tdb->get_ic_edge_to_iterm(sink);
    ASSERT_FALSE(before->is_estimate());
    const std::array<int, 4> routed = before->get_4_delays(0);

    // A register on the middle wire takes over the load; the routing records stay as they are.
    TDB_MANAGER::get()->delete_tdb_netlist();
    CDB_ATOM_OTERM* source = sink->get_source();
    CDB_ATOM_NODE* reg = atoms.create_atom(CDB_ATOM_FF, "wire_reg");
    reg->set_location(wires[wires.size() / 2]);
    atoms.connect(source, atoms.get_or_create_iterm(reg, DB_IPORT_DATA_IN, 0));
    atoms.connect(source->get_my_node()->get_input_term_by_type(DB_IPORT_CLK)->get_source(),
                  atoms.get_or_create_iterm(reg, DB_IPORT_CLK, 0));
    CDB_ATOM_ITERM* load =
        atoms.get_or_create_iterm(sink->get_my_node(), sink->get_port_type(), sink->get_port_index());
    atoms.disconnect(load);
    atoms.connect(atoms.get_or_create_oterm(reg, DB_OPORT_Q, 0), load);
    m_tdb = create_session_timing_netlist(m_session);

    const TDB_EDGE* into_reg = m_tdb->get_ic_edge_to_iterm(reg->get_input_term_by_type(DB_IPORT_DATA_IN));
    const TDB_EDGE* out_of_reg = m_tdb->get_ic_edge_to_iterm(load);
    ASSERT_NE(into_reg, nullptr);
    ASSERT_NE(out_of_reg, nullptr);
    EXPECT_FALSE(into_reg->is_estimate());
    EXPECT_FALSE(out_of_reg->is_estimate());
    EXPECT_GT(into_reg->get_delay(TDB_MAX, TDB_RISE, 0), 0);
    EXPECT_GT(out_of_reg->get_delay(TDB_MAX, TDB_RISE, 0), 0);
    for (std::size_t i = 0; i < routed.size(); ++i)
        EXPECT_NEAR(into_reg->get_4_delays(0)[i] + out_of_reg->get_4_delays(0)[i], routed[i], 1) << i;

    // Annotating the feeding net again annotates the register's output with it.
    m_tdb->annotate_net(*source);
    EXPECT_FALSE(m_tdb->get_ic_edge_to_iterm(load)->is_estimate());
}
