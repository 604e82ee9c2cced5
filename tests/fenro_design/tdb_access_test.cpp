#include "design_fixture.h"

#include "fitter/fenro/h/fenro_depth_report.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_vpr_facade.h"
#include "host/timing/h/fdi_timing_model.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "tests/support/internal_error_expect.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {
// The model design (see examples/designs/model.net):
//   din -> lut_a -> reg_a.D;   reg_a.Q -> lut_b -> reg_b.D,  reg_a.Q -> lut_c -> reg_c.D,
//   reg_a.Q -> pr|wire_in -> pr|lut_p -> pr|reg_p.D;  sync0.Q -> sync1.D;  sync1.Q -> lut_b.DATAC;
//   reg_b.Q -> dout, ram.  clkpin -> clk (clock buffer) -> every register's CLK.
class FacadeAccess : public DesignModel {
protected:
    FENRO_TDB_API& facade()
    {
        FENRO_TDB_API& api = *create(FENRO_STRATEGY_POST_APL_BLE).get_tdb();
        tdb = api.get_timing_netlist();
        return api;
    }
    CDB_ATOM_ITERM* iterm(const char* name, int port) { return atom(name)->get_input_term_by_type(port); }
    static std::vector<std::string> names(const FENRO_FLOP_MAP* flops)
    {
        std::vector<std::string> out;
        for (const auto& [id, reg] : *flops) out.push_back(reg->get_string_hpath());
        return out;
    }

    TDB_NETLIST* tdb = nullptr;
};

TEST_F(FacadeAccess, ClockEdgeDelayIsTheSignedSkewOfTheLargerMagnitude)
{
    FENRO_TDB_API& api = facade();
    TDB_EDGE* clock = api.get_register_clock_edge(atom("reg_a"));
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock, api.get_clock_edge(iterm("reg_a", DB_IPORT_CLK)));
    const std::vector<std::pair<FENRO_4_DELAYS, int>> cases{
        {{5, 3, -2, 1}, 0}, {{-7, -3, -2, -9}, -9}, {{0, 4, 2, 0}, 4},  {{-4, 0, 0, 0}, -4},
        {{6, 6, 6, 6}, 6},  {{-5, 0, 5, 0}, 0},     {{0, -5, 0, 0}, -5}};
    for (const auto& [delays, skew] : cases) {
        api.set_edge_4_delays(clock, {delays}, true, false);
        EXPECT_EQ(api.get_clock_edge_delay(atom("reg_a")), skew) << delays.max_rise << " " << delays.min_rise;
    }
    EXPECT_EQ(api.get_clock_edge_delay(atom("lut_a")), 0) << "not a register: no clock edge";
    EXPECT_EQ(api.get_register_clock_edge(atom("lut_a")), nullptr);
    // Only the register whose clock edge was handed out is a tracer seed.
    ASSERT_EQ(api.trace_seed_flops().size(), 1u);
    EXPECT_EQ(api.trace_seed_flops().begin()->first, atom("reg_a"));
}

TEST_F(FacadeAccess, EdgeDelayWritesPerCornerOrIdeal)
{
    FENRO_TDB_API& api = facade();
    TDB_EDGE* edge = tdb->get_ic_edge_to_iterm(iterm("lut_b", DB_IPORT_DATAB));
    ASSERT_EQ(edge, api.get_ic_fanin_edge(tdb->get_tdb_node_from_iterm(iterm("lut_b", DB_IPORT_DATAB))));
    std::vector<FENRO_4_DELAYS> read;

    api.set_edge_4_delays(edge, {{10, 9, 8, 7}}, false, true);
    api.get_tdb_edge_delays(edge, read, false);
    EXPECT_EQ(read, (std::vector<FENRO_4_DELAYS>{{10, 9, 8, 7}, {10, 9, 8, 7}})) << "ideal: entry 0 everywhere";

    api.set_edge_4_delays(edge, {{1, 2, 3, 4}, {5, 6, 7, 8}}, false, false);
    read.clear();
    api.get_tdb_edge_delays(edge, read, true);
    EXPECT_EQ(read, (std::vector<FENRO_4_DELAYS>{{3, 4, 1, 2}, {7, 8, 5, 6}})) << "corner order, rise/fall swapped";

    api.set_edge_4_delays(edge, {{0, 0, 0, 0}, {20, 19, 18, 17}}, true, false);
    EXPECT_EQ(edge->get_4_delays(tdb->get_current_internal_corner()), (std::array<int, 4>{20, 19, 18, 17}))
        << "current corner only takes the last entry";

    const char* size_error = "delay_vec.size() == num_corners || (ideal_edge_delay && delay_vec.size() == 1)";
    TEST_SUPPORT::expect_internal_error(
        [&] {
            api.set_edge_4_delays(edge, {{1, 1, 1, 1}}, false, false);
        },
        size_error, "FENRO");
    TEST_SUPPORT::expect_internal_error([&] { api.set_edge_4_delays(edge, {}, true, false); }, "delay_vec.size() > 0",
                                        "FENRO");
    TEST_SUPPORT::expect_internal_error(
        [&] {
            api.set_edge_delays(atom("reg_a"), {{1, 1, 1, 1}});
        },
        size_error, "FENRO");

    // A register's clock edge takes one record per corner.
    api.set_edge_delays(atom("reg_c"), {{-30, -30, -30, -30}, {-12, -12, -12, -12}});
    EXPECT_EQ(api.get_clock_edge_delay(atom("reg_c")), tdb->get_current_internal_corner() == 0 ? -30 : -12);
}

TEST_F(FacadeAccess, InterconnectBoundsIgnoreTheirSentinels)
{
    FENRO_TDB_API& api = facade();
    CDB_ATOM_ITERM* load = iterm("lut_b", DB_IPORT_DATAB);
    TDB_EDGE* edge = tdb->get_ic_edge_to_iterm(load);
    edge->set_4_delays(CDB_MAX_TSM_DELAY, CDB_MAX_TSM_DELAY, CDB_MAX_TSM_DELAY, CDB_MAX_TSM_DELAY);
    EXPECT_EQ(api.get_iterm_ic_max_delay(load), CDB_MAX_TSM_DELAY);
    edge->set_4_delays(120, CDB_ILLEGAL_TSM_DELAY, CDB_ILLEGAL_TSM_DELAY, CDB_ILLEGAL_TSM_DELAY);
    EXPECT_EQ(api.get_iterm_ic_min_delay(load), 120);
    EXPECT_EQ(api.get_iterm_ic_max_delay(load), 120);
    edge->set_4_delays(300, 90, CDB_MAX_TSM_DELAY, 110);
    EXPECT_EQ(api.get_iterm_ic_max_delay(load), 300);
    EXPECT_EQ(api.get_iterm_ic_min_delay(load), 90);
    EXPECT_EQ(api.get_iterm_ic_max_delay(nullptr), CDB_MAX_TSM_DELAY);
    EXPECT_EQ(api.get_iterm_ic_min_delay(nullptr), CDB_ILLEGAL_TSM_DELAY);
}

TEST_F(FacadeAccess, LutArcDelaysComeInEdgeOrderZeroTwoOneThreePerPoint)
{
    // Outside post-route the placer answers: edge kinds 0..3 at the fast point, ten times that at the slow one.
    FENRO_TDB_API& api = facade();
    const FMAIN_LUT_ARC_DELAYS arc{{{1e-10f, 1e-9f}, {2e-10f, 2e-9f}, {3e-10f, 3e-9f}, {4e-10f, 4e-9f}}};
    FENRO_DESIGN::Get()->get_vpr_facade()->set_lut_delays(2, 1, arc);
    std::array<int, 8> out{};
    api.get_comb_cell_delay(2, 1, out, false);
    // Single-precision products are truncated: 1e-9 s gives 999.99994 ps, hence 999.
    EXPECT_EQ(out, (std::array<int, 8>{100, 300, 200, 400, 999, 3000, 1999, 3999}));
    api.get_comb_cell_delay(2, 1, out, true);
    EXPECT_EQ(out, (std::array<int, 8>{400, 200, 300, 100, 3999, 1999, 3000, 999}));
    fenro_delete_design();

    // Post-route reads the device timing model: LUT input A's arc, the same on every edge.
    FENRO_TDB_API& post_route = *create(FENRO_STRATEGY_POST_ROUTE_EARLY).get_tdb();
    post_route.get_comb_cell_delay(0, 1, out, false);
    const FDI_CELL_DELAY* model_arc = post_route.get_fdi_timing_model()->get_lut_cell_delay(0, 1);
    ASSERT_NE(model_arc, nullptr);
    for (int point = 0; point < 2; ++point)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[point * 4 + i], static_cast<int>(model_arc->get_delay(0, point) * 1e12f)) << point << i;
    EXPECT_GT(out[4], out[0]) << "the slow point is slower";
}

TEST_F(FacadeAccess, ClockNetworkAtomsAndNodeValues)
{
    FENRO_TDB_API& api = facade();
    for (const char* name : {"reg_a", "lut_a", "sync1", "ram"})
        EXPECT_FALSE(api.is_clock_network_atom(atom(name))) << name;
    EXPECT_TRUE(api.is_iterm_in_clock_network(atom("reg_a"), DB_IPORT_CLK));
    EXPECT_FALSE(api.is_iterm_in_clock_network(atom("reg_a"), DB_IPORT_DATA_IN));
    EXPECT_FALSE(api.is_iterm_in_clock_network(atom("reg_a"), DB_IPORT_SLOAD)) << "no such input";

    std::vector<int> values{7};
    const TDB_NODE* far = tdb->get_node(tdb->get_node_bound() - 1);
    FENRO_TDB_API::set_node_value(far, values, 3);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(far->get_id()) + 1);
    EXPECT_EQ(values.front(), 7);
    EXPECT_EQ(values.back(), 3);
    EXPECT_EQ(std::count(values.begin(), values.end(), -1), static_cast<long>(values.size()) - 2);
}

TEST_F(FacadeAccess, TracerWalksOneRegisterStage)
{
    FENRO_TDB_API& api = facade();
    api.get_register_clock_edge(atom("reg_a"));
    // Forward from reg_a's Q: reg_a itself and reg_b behind lut_b. reg_c and pr|reg_p are entered too, but
    // their Q outputs drive nothing and have no timing node to report them at.
    EXPECT_EQ(names(api.get_changed_flops(true)), (std::vector<std::string>{"reg_a", "reg_b"}));
    // Backward from reg_a's data input: lut_a is fed by the input pin only, so no register.
    EXPECT_TRUE(api.get_changed_flop_fanins(true, false)->empty());

    api.clear_trace_tables();
    api.get_register_clock_edge(atom("reg_b"));
    api.get_register_clock_edge(atom("sync0"));
    // sync0 drives sync1 directly; sync1 is reported at its Q and the walk stops there (lut_b not re-entered).
    EXPECT_EQ(names(api.get_changed_flops(true)), (std::vector<std::string>{"reg_b", "sync0", "sync1"}));
    // reg_b's data comes through lut_b from reg_a and sync1; reg_b's clock input is no seed.
    EXPECT_EQ(names(api.get_changed_flop_fanins(true, false)), (std::vector<std::string>{"reg_a", "sync1"}));

    // A seed held out of moves is not reported, but the register after it is.
    atom("sync0")->set_parameter(FENRO_FF_PARAM_FLAG5, 1);
    EXPECT_EQ(names(api.get_changed_flops(true)), (std::vector<std::string>{"reg_b", "sync1"}));
    // ... and the backward walk stops at its keeper.
    api.clear_trace_tables();
    api.get_register_clock_edge(atom("sync1"));
    EXPECT_TRUE(api.get_changed_flop_fanins(true, false)->empty());

    // The tracker's window is stale right after it is attached.
    api.get_tracker()->attach_or_detach_observers(true);
    EXPECT_EQ(api.get_changed_flop_fanins(false, false), nullptr);
    api.get_tracker()->set_stale(false);
    EXPECT_TRUE(api.get_changed_flop_fanins(false, false)->empty());
    api.get_tracker()->attach_or_detach_observers(false);
}

TEST_F(FacadeAccess, TracerSkipsClockInputSeedsOnlyBackward)
{
    facade();
    const int clock_input = tdb->get_tdb_node_from_iterm(iterm("reg_b", DB_IPORT_CLK))->get_id();
    FENRO_FLOP_MAP fanins;
    FENRO_TRACER(tdb).trace_fanin({clock_input}, fanins);
    EXPECT_TRUE(fanins.empty());
    FENRO_FLOP_MAP fanouts;
    FENRO_TRACER(tdb).trace_fanout({clock_input}, fanouts);
    EXPECT_EQ(names(&fanouts), (std::vector<std::string>{"reg_b"})) << "through the keeper to its Q";
    TEST_SUPPORT::expect_internal_error([&] { FENRO_TRACER(tdb).trace_fanout({tdb->get_node_bound()}, fanouts); },
                                        "node", "FENRO");
}

TEST_F(FacadeAccess, DepthHistogramCountsCellInputsBackToAKeeper)
{
    FENRO_TDB_API& api = facade();
    msg_set_tag_level("FENRO", 2);
    const std::map<int, int> histogram = FENRO_DEPTH_REPORT(tdb, &api).show_endpoint_depth_histogram();
    std::vector<int> depths;
    EXPECT_EQ(api.get_fanin_depth(tdb->get_tdb_node_from_iterm(iterm("pr|reg_p", DB_IPORT_DATA_IN)), depths), 2);
    EXPECT_EQ(api.get_fanin_depth(tdb->get_tdb_node_from_iterm(iterm("reg_b", DB_IPORT_DATA_IN)), depths), 1);
    EXPECT_EQ(api.get_fanin_depth(tdb->get_tdb_node_from_iterm(iterm("sync1", DB_IPORT_DATA_IN)), depths), 0);
    EXPECT_EQ(api.get_fanin_depth(tdb->get_tdb_node_from_iterm(iterm("reg_c", DB_IPORT_DATA_IN)), depths), 2)
        << "din -> lut_a -> lut_c: two cell inputs";
    // Register data inputs fed by a LUT or a register: sync1 at 0; reg_a, reg_b at 1; reg_c, pr|reg_p at 2.
    // sync0 is fed by an input pin and not counted.
    EXPECT_EQ(histogram, (std::map<int, int>{{0, 1}, {1, 2}, {2, 2}}));
    std::vector<std::string> lines;
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) lines.push_back(record.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"Endpoint Depth Histogram", "------------------------",
                                               "DEPTH: 0      CNT: 1    ", "DEPTH: 1      CNT: 2    ",
                                               "DEPTH: 2      CNT: 2    "}));
}
}  // namespace
