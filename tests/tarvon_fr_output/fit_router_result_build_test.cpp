/*
 * Checks the two steps that turn a finished route into fitter output. compute_portmap_diff finds
 * the device port on which a terminal ended up, and build_result turns the forest into a fit
 * routing, collects the connection delays and takes over the port changes. The fixture describes
 * one small design in parallel structures that must agree: a device graph, a router netlist, a fit
 * netlist with its type tables, and a routing forest. Its constructor fills them, and a test
 * changes a member and then calls diff() or build_result on the current state.
 */
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/fr/tarvon_fr_netlist.h"
#include "fitter/tarvon/h/tarvon_fit_router_result.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "host/core/h/msg.h"
#include "tests/support/fake_device_graph.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/router_debug_capture.h"
#include "tests/tarvon_fr_output/fr_output_fixture.h"

namespace {

using FR_OUTPUT_TEST::text_of;
using TARVON::NET_ID;
using TARVON::NODE_ID;

// Type ids are also positions in the type_categories table filled by the constructor: entry 1 is a
// register, entry 2 a LUT, and entry 3, the pad, falls under "other".
constexpr std::uint16_t REGISTER_TYPE = 1;
constexpr std::uint16_t LUT_TYPE = 2;
constexpr std::uint16_t PAD_TYPE = 3;
// This port is registered as the register data input in the constructor. CLOCK_PORT merely has to
// differ from it, to stand for some other register port.
constexpr std::uint16_t DATA_PORT = 20;
constexpr std::uint16_t CLOCK_PORT = 7;

FIT::ITERM input(std::uint32_t atom, std::uint16_t port = DATA_PORT) { return FIT::make_iterm(atom, port, 0); }
// Port 9 and index 0 are fixed, which is why the source of atom 100 prints as "oterm 100:9:0".
FIT::OTERM output(std::uint32_t atom) { return FIT::make_oterm(atom, 9, 0); }

// A routed design on a hand-made graph:
//   net 0, LUT 100:      root - 10 (virtual source pin) - 1 (output pin) - 2 - 4 (leima: register 201)
//                                                                           2 - 3 - 5 (leimc0: register 202)
//                                                                               3 - 6 (leimd0) - 7 (wire LUT) - 8 (register 203)
//   net 1, register 101: root - 11 - 9 (leimb: LUT 204, not optimizable)
//   net 2, pad 102:      root - 12 (leime: LUTs 205 and 206, sharing the pin)
//   net 3, LUT 103:      not routed (sink node 15)
class FitRouterOutput : public testing::Test {
protected:
    FitRouterOutput() : m_graph(20), m_fr_netlist(nullptr)
    {
        // Marks a node as an input or output pin of the cell and names it. The name is what the
        // port map difference reports, so a sink that arrives at node 4 is reported as "leima".
        const auto pin = [this](std::int64_t node, const char* port, bool input_pin) {
            (input_pin ? m_graph.node(node).alm_input_lab_re : m_graph.node(node).alm_output_lab_re) = true;
            m_graph.node(node).port_name = port;
        };
        pin(1, "b0leout[0]", false);
        pin(4, "leima", true);
        pin(5, "leimc0", true);
        pin(6, "leimd0", true);
        pin(9, "leimb", true);
        pin(12, "leime", true);
        // Nodes 13 and 14 lie on no route. They serve as the pins of constant terminals, which
        // lets a test tell a constant's entry from a routed one.
        pin(13, "leimb", true);
        pin(14, "leimf", true);
        // leimc0 (5) and leimd0 (6) reach the registers behind them only through a wire LUT.
        for (const int v : {5, 6}) m_graph.node(v).register_direct = false;
        // Virtual nodes take part in the route but are left out of the fit routing: the expected
        // text further down has no element for 7, 8 or 10.
        for (const int v : {7, 8, 10}) m_graph.node(v).is_virtual = true;
        m_graph.node(7).wirelut = true;

        // Indexed by atom id, so it must be larger than 207, the highest atom used below.
        m_fit_netlist.node_types.resize(210);
        for (const std::uint32_t lut : {100, 103, 204, 205, 206})
            m_fit_netlist.node_types[lut] = FIT::TYPE_ID(LUT_TYPE);
        for (const std::uint32_t reg : {101, 201, 202, 203})
            m_fit_netlist.node_types[reg] = FIT::TYPE_ID(REGISTER_TYPE);
        m_fit_netlist.node_types[102] = FIT::TYPE_ID(PAD_TYPE);
        // LUT 204 and pad 102 are left out on purpose: the first gives a routed sink that must not
        // be changed, the second a source that gets no change.
        m_fit_netlist.name_tree = optimizable({100, 101, 103, 201, 202, 203, 205, 206});
        m_arch.lookup.type_categories = {FIT::TYPE_CATEGORY_OTHER, FIT::TYPE_CATEGORY_REGISTER, FIT::TYPE_CATEGORY_LUT,
                                         FIT::TYPE_CATEGORY_OTHER};
        // Tells a register's data input from its other ports. That is why the constant on port 7
        // of register 202 yields no entry below.
        m_arch.lookup.special_iport_ids[FIT::SPECIAL_IPORT_REGISTER_DATA] = FIT::IPORT_ID(DATA_PORT);

        // Net numbers are handed out by the netlist as new sources appear, so the order of these
        // calls matters; connect checks the number it gets. Sinks are numbered within a net: 201,
        // 202 and 203 become sinks 0, 1 and 2 of net 0.
        connect(0, output(100), input(201), 4);
        connect(0, output(100), input(202), 5);
        connect(0, output(100), input(203), 8);
        connect(1, output(101), input(204), 9);
        connect(2, output(102), input(205), 12);
        connect(2, output(102), input(206), 12);
        connect(3, output(103), input(207), 15);
        route(NET_ID{0}, {{0, 10}, {10, 1}, {1, 2}, {2, 4}, {2, 3}, {3, 5}, {3, 6}, {6, 7}, {7, 8}});
        route(NET_ID{1}, {{0, 11}, {11, 9}});
        route(NET_ID{2}, {{0, 12}});
        // Ties a forest node to a sink number of its net. LUTs 205 and 206 were connected at the
        // same node 12, so they share sink 0 and need one entry. Net 3 has none because it is not
        // routed.
        for (const auto& [net, node, sink] : std::vector<std::tuple<std::uint64_t, std::int64_t, int>>{
                 {0, 4, 0}, {0, 5, 1}, {0, 8, 2}, {1, 9, 0}, {2, 12, 0}}) {
            m_forest.add_sink(NET_ID{net}, NODE_ID{node}, sink);
        }
        // The value is the graph node of the pin that carries the constant: 201 moves to node 13
        // (leimb) and 206 to node 14 (leimf).
        m_constants[input(201)] = 13;              // replaces the routed entry
        m_constants[input(202, CLOCK_PORT)] = 13;  // a register's other port: no entry
        m_constants[input(206)] = 14;              // a LUT input: replaces the routed entry
    }

    // Gives a listed atom a root entry with the first flag set and its node id as the child. An
    // atom that is not listed has no entry here and counts as not optimizable.
    static FIT::NAME_TREE optimizable(const std::vector<std::uint32_t>& nodes)
    {
        FIT::NAME_TREE::FOREST forest;
        for (const std::uint32_t node : nodes) {
            const std::int32_t entry = forest.add_root({"atom", FIT::NAME_FLAGS{true, false, false}});
            forest.append_child(entry, {"id", FIT::NODE_ID(node)});
        }
        return FIT::NAME_TREE(std::move(forest));
    }

    // A void helper because a fatal gtest assertion returns from the function it is in and cannot
    // be used in a constructor. The net argument is just an expectation; the netlist picks the
    // number.
    void connect(std::uint64_t net, const FIT::OTERM& source, const FIT::ITERM& sink, std::int64_t node)
    {
        const FIT_ROUTER::FR_NETLIST::SINK_REF ref =
            m_fr_netlist.add_connection(source, {}, sink, NODE_ID{node}, false, false);
        ASSERT_EQ(static_cast<std::uint64_t>(ref.net), net);
    }
    // Edges run from the root downwards, so a parent is in the forest before its child is added. A
    // parent of 0 stands for the net's root: {0, 10} starts the route at node 10. Graph node 0
    // therefore cannot be a parent here, and ResultKeepsGraphNodeZero builds its forest by hand.
    void route(TARVON::NET_ID net, const std::vector<std::pair<std::int64_t, std::int64_t>>& edges)
    {
        m_forest.add_net_root(net);
        for (const auto& [parent, child] : edges) {
            if (parent == 0) {
                m_forest.find_or_add_node(net, NODE_ID{child});
            } else {
                ASSERT_TRUE(m_forest.add_node(net, NODE_ID{parent}, NODE_ID{child}));
            }
        }
    }

    // Works on whatever the members hold at the time of the call, so a test can change the graph,
    // the types or the constants and call it again.
    FIT_ROUTER::FIT_PORTMAP_DIFF diff()
    {
        return FIT_ROUTER::compute_portmap_diff(m_forest, m_fr_netlist, m_fit_netlist, &m_constants, m_arch, m_graph,
                                                m_messages);
    }

    TEST_SUPPORT::FAKE_DEVICE_GRAPH m_graph;
    FIT_ROUTER::FR_NETLIST m_fr_netlist;
    FIT::NETLIST m_fit_netlist;
    FIT::ARCH m_arch;
    TARVON::ROUTING_FOREST m_forest;
    KTL::DENSE_HASH<FIT::ITERM, long long> m_constants;
    TARVON::ROUTER_SERVICES m_messages;
};

// Goes through the sinks and sources of the fixture once. For sink 8, the register behind the wire
// LUT, the search passes the virtual nodes 8 and 7 and ends at pin 6, so the change names leimd0
// and asks for the wire LUT.
TEST_F(FitRouterOutput, PortMapDifferenceOfEveryKindOfSink)
{
    const FIT_ROUTER::FIT_PORTMAP_DIFF result = diff();

    EXPECT_EQ(result.oterm_changes.size(), 2u);
    EXPECT_EQ(result.oterm_changes.at(output(100)), (FIT_ROUTER::OTERM_PORT_CHANGE{{"b0leout[0]"}, 0}));
    EXPECT_EQ(result.oterm_changes.at(output(101)), (FIT_ROUTER::OTERM_PORT_CHANGE{{}, 1}));  // no output pin
    EXPECT_FALSE(result.oterm_changes.contains(output(102)));                                 // a pad
    EXPECT_FALSE(result.oterm_changes.contains(output(103)));                                 // not routed

    using CHANGE = FIT_ROUTER::ITERM_PORT_CHANGE;
    // Of the six routed terminals, 204 drops out, which leaves 201, 202, 203, 205 and 206. The
    // constants on 201 and 206 replace entries and add none.
    EXPECT_EQ(result.iterm_changes.size(), 5u);
    EXPECT_EQ(result.iterm_changes.at(input(201)), (CHANGE{NODE_ID{13}, "leimb", false}));  // the constant's entry wins
    EXPECT_EQ(result.iterm_changes.at(input(202)), (CHANGE{NODE_ID{5}, "leimc0", true}));  // a register off leima/leimb
    EXPECT_EQ(result.iterm_changes.at(input(203)), (CHANGE{NODE_ID{6}, "leimd0", true}));  // through the wire LUT
    EXPECT_FALSE(result.iterm_changes.contains(input(204)));                               // not optimizable
    EXPECT_EQ(result.iterm_changes.at(input(205)), (CHANGE{NODE_ID{12}, "leime", false}));
    EXPECT_EQ(result.iterm_changes.at(input(206)), (CHANGE{NODE_ID{14}, "leimf", false}));
    EXPECT_FALSE(result.iterm_changes.contains(input(202, CLOCK_PORT)));
}

// Whether a register needs its wire LUT is the device's answer for that pin and that register, not the pin's
// name: leima is wired straight to some registers and reaches others only through their wire LUT, for a routed
// sink as for a constant one.
TEST_F(FitRouterOutput, PortMapDifferenceAsksTheDeviceWhichPinsAreDirect)
{
    using CHANGE = FIT_ROUTER::ITERM_PORT_CHANGE;
    // Without its constant, 201 shows its routed pin, node 4. The next line does the reverse for
    // 202, whose constant at node 13 replaces the routed node 5. One loop thus checks a routed and
    // a constant sink.
    m_constants.erase(input(201));
    m_constants[input(202)] = 13;
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct);
        // The expected wire LUT flag is the opposite of this answer while the port name stays the
        // same, so the name alone cannot decide it.
        m_graph.node(4).register_direct = direct;
        m_graph.node(13).register_direct = direct;
        const FIT_ROUTER::FIT_PORTMAP_DIFF result = diff();
        EXPECT_EQ(result.iterm_changes.at(input(201)), (CHANGE{NODE_ID{4}, "leima", !direct}));
        EXPECT_EQ(result.iterm_changes.at(input(202)), (CHANGE{NODE_ID{13}, "leimb", !direct}));
    }
}

// Computes the difference once without debug text and once with it, then compares the two and
// checks the text itself.
TEST_F(FitRouterOutput, PortMapDifferenceTextDoesNotChangeTheResult)
{
    // Has to run before the message is enabled, as it is the reference without text.
    const FIT_ROUTER::FIT_PORTMAP_DIFF quiet = diff();
    TARVON::register_detailed_router_ids(m_messages);
    m_messages.configure("test", {});
    // The message id must have been registered before it can be switched on here; the tag level is
    // raised as well before the second run.
    m_messages.enable_message(TARVON::TARVON_VIRTUAL_GRAPH);
    msg_set_tag_level("TARVON", 2);
    msg_clear_captured();
    const FIT_ROUTER::FIT_PORTMAP_DIFF loud = diff();
    // Copied out before the capture is cleared two lines below. The levels and the captured text
    // are reset so that they do not reach later tests.
    std::vector<std::string> lines = TEST_SUPPORT::captured_debug_lines();
    msg_clear_tag_levels();
    msg_clear_captured();

    EXPECT_EQ(loud.iterm_changes.size(), quiet.iterm_changes.size());
    // Together with the equal sizes above, finding every quiet entry in the loud table means the
    // two input tables are the same.
    for (const auto& [iterm, change] : quiet.iterm_changes) EXPECT_EQ(loud.iterm_changes.at(iterm), change);
    for (const auto& [oterm, change] : quiet.oterm_changes) EXPECT_EQ(loud.oterm_changes.at(oterm), change);

    // Net 1: its source leaves by no output pin; its sink is skipped.
    const auto net1 = std::find(lines.begin(), lines.end(), "Net 1");
    ASSERT_NE(net1, lines.end());
    // Pins the order as well as the wording: the source of the net is reported before its nodes,
    // and node 9 before node 11.
    EXPECT_EQ(
        std::vector<std::string>(net1, net1 + 5),
        (std::vector<std::string>{"Net 1", "  Oterm portmap diff elem for net 1:", "    mapping: ",
                                  "  Skipping n9 (not a virtual sink and atom not optimizable or not an input lab_re)",
                                  "  Skipping n11 (not registered as sink in netlist)"}));
    // The sink behind the wire LUT, one indentation level deeper than the net's lines.
    const auto wirelut = std::find(lines.begin(), lines.end(), "      sink: 8 n8");
    ASSERT_NE(wirelut, lines.end());
    // The sink is node 8, but the change is reported for node 6, the pin found above the wire LUT.
    // Checking the neighbouring lines ties the text to that one sink.
    EXPECT_EQ(*(wirelut - 1), "    Sink iterm portmap change in net 0");
    EXPECT_EQ(*(wirelut + 1), "      tlp: 6 n6");
    EXPECT_EQ(*(wirelut + 2), "      -> Adding portmap diff leimd0, use_wirelut 1");
}

TEST_F(FitRouterOutput, PortMapDifferenceInternalErrors)
{
    // The table of constants is passed by pointer but is required: null raises an internal error,
    // so a caller without constants must pass an empty table.
    TEST_SUPPORT::expect_internal_error(
        [&] {
            FIT_ROUTER::compute_portmap_diff(m_forest, m_fr_netlist, m_fit_netlist, nullptr, m_arch, m_graph,
                                             m_messages);
        },
        "constant_signal_iterms", "TARVON");

    // A LUT input behind the wire LUT.
    m_fit_netlist.node_types[203] = FIT::TYPE_ID(LUT_TYPE);
    // Sink 203 is reached through the wire LUT, which is accepted for a register and for nothing
    // else.
    TEST_SUPPORT::expect_internal_error([&] { diff(); }, "FIT::is_ff(*fit_netlist, *arch, iterm.node)", "TARVON");
    // Restored so that the next case meets the missing net and not this error again.
    m_fit_netlist.node_types[203] = FIT::TYPE_ID(REGISTER_TYPE);

    // A routed net the netlist does not have.
    m_forest.add_net_root(NET_ID{9});
    m_forest.find_or_add_node(NET_ID{9}, NODE_ID{11});
    // The netlist holds nets 0 to 3, so net 9 of the forest fails the bounds check.
    TEST_SUPPORT::expect_internal_error([&] { diff(); }, "net < m_nets.size()", "TARVON");
}

// Builds the full result from the fixture's routes and checks the tree, the delays and the port
// changes. Constants affect just the port changes: 201 still hangs below re 4, its routed pin,
// although its change names node 13.
TEST_F(FitRouterOutput, ResultHangsEverySinkBelowItsCellEntry)
{
    const std::vector<TARVON::MINMAX_DELAY> arcs{TARVON::MINMAX_DELAY{100, 100, 120, 120}};
    // Stored for sink 0 of net 2, the sink that 205 and 206 share. The other sinks keep no delays.
    m_fr_netlist.get_delay_budgets().set_route_delays(NET_ID{2}, 0, arcs, TARVON::MINMAX_DELAY(5),
                                                      TARVON::MINMAX_DELAY(7));
    FIT_ROUTER::FIT_PORTMAP_DIFF portmap = diff();
    // Counted now because the difference is moved into build_result and must not be read
    // afterwards.
    const std::uint32_t num_iterm_changes = portmap.iterm_changes.size();
    FIT_ROUTER::RESULT result;
    FIT_ROUTER::build_result(result, true, m_forest, m_fr_netlist, m_fr_netlist.get_delay_budgets(), std::move(portmap),
                             m_graph);

    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.second_flag);
    // Node 10 is virtual, so re 1 hangs directly below its source. Nodes 7 and 8 are skipped too,
    // which puts iterm 203 below pin 6. Net 3 is not routed but still gets its source, with
    // nothing below it.
    EXPECT_EQ(text_of(result.routing), "oterm 100:9:0\n"
                                       "  re 1\n"
                                       "    re 2\n"
                                       "      re 4\n"
                                       "        iterm 201:20:0\n"
                                       "      re 3\n"
                                       "        re 5\n"
                                       "          iterm 202:20:0\n"
                                       "        re 6\n"
                                       "          iterm 203:20:0\n"
                                       "oterm 101:9:0\n"
                                       "  re 11\n"
                                       "    re 9\n"
                                       "      iterm 204:20:0\n"
                                       "oterm 102:9:0\n"
                                       "  re 12\n"
                                       "    iterm 205:20:0\n"
                                       "    iterm 206:20:0\n"
                                       "oterm 103:9:0\n");
    // Seven connections were made; the one to 207 belongs to the net without a route and has no
    // result.
    EXPECT_EQ(result.connection_results.size(), 6u);
    const TARVON::CONNECTION_RESULT shared = result.connection_results.at(input(205));
    // The four delay values of an arc are reduced to one pair: {100, 100, 120, 120} becomes {100,
    // 120}.
    EXPECT_EQ(shared.arc_delays, (std::vector<TARVON::CONNECTION_RESULT::DELAY_PAIR>{{100, 120}}));
    // Both terminals take the stored result of the one sink they share.
    EXPECT_EQ(result.connection_results.at(input(206)), shared);
    EXPECT_EQ(result.connection_results.at(input(201)), TARVON::CONNECTION_RESULT());  // nothing stored
    EXPECT_EQ(result.iterm_port_changes.size(), num_iterm_changes);
    EXPECT_EQ(result.oterm_port_changes.size(), 2u);
}

// Graph node 0 is a routing node like any other, though the forest's root carries the same value: as a route start
// and in the middle of a route it gets its own element, and its children hang below it.
TEST_F(FitRouterOutput, ResultKeepsGraphNodeZero)
{
    struct ROUTE_CASE {
        const char* name;
        std::vector<std::int64_t> path;  // from the route start to the sink node 9
        const char* text;
    };
    for (const ROUTE_CASE& c : std::vector<ROUTE_CASE>{
             {"route start", {0, 9}, "oterm 101:9:0\n  re 0\n    re 9\n      iterm 204:20:0\n"},
             {"inside the route", {11, 0, 9}, "oterm 101:9:0\n  re 11\n    re 0\n      re 9\n        iterm 204:20:0\n"},
         }) {
        SCOPED_TRACE(c.name);
        TARVON::ROUTING_FOREST forest;
        forest.add_net_root(NET_ID{1});
        // The first node of the path goes below the net's root without naming a parent. The loop
        // then links the rest pairwise, so {11, 0, 9} adds 11 to 0 and 0 to 9.
        forest.find_or_add_node(NET_ID{1}, NODE_ID{c.path.front()});
        for (std::size_t i = 1; i < c.path.size(); ++i)
            ASSERT_TRUE(forest.add_node(NET_ID{1}, NODE_ID{c.path[i - 1]}, NODE_ID{c.path[i]}));
        forest.add_sink(NET_ID{1}, NODE_ID{9}, 0);
        FIT_ROUTER::RESULT result;
        // The fixture's netlist is reused with a forest that holds net 1 alone, and with no port
        // changes.
        FIT_ROUTER::build_result(result, true, forest, m_fr_netlist, m_fr_netlist.get_delay_budgets(), {}, m_graph);
        const std::string text = text_of(result.routing);
        // Searched for and not compared whole, since the netlist still has the other three nets,
        // whose sources may also appear in the text.
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}

}  // namespace
