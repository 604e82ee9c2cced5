/*
 * Checks find_shared_entry on a small hand-built graph. Each table row gives the edges and two
 * sinks; the test builds a fresh graph and netlist from it, runs the search and compares the
 * reported node and nets with the row. The design session, the message services and the two output
 * terminals are set up once and serve all rows.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_shared_entry.h"
#include "tests/support/fake_device_graph.h"
#include "tests/support/pipe_design_session.h"

namespace IR_ROUTE_TEST {
namespace {

using TARVON::IR_NETLIST_WRAPPER;
using TARVON::NET_ID;
using TARVON::NODE_ID;
using TEST_SUPPORT::FAKE_DEVICE_GRAPH;

// Nodes of the fake cell: two register inputs (10, 11) behind one cell pin (5), another pin (6) feeding a
// wire-LUT (7) and a second cell stage (8). Nodes 10, 11, 7 and 8 are cell nodes, 5 and 6 routing wires.
struct CASE {
    const char* what;
    std::vector<std::pair<int, int>> edges;
    int first_sink;
    int second_sink;
    // When set, both connections hang on the first output terminal, so they are two sinks of one
    // net.
    bool same_net;
    std::optional<int> shared;  // the node reported, none when the run can still resolve
};

TEST(SharedEntry, SinksOfTwoNetsBehindOneForcedPinAreFound)
{
    // In the first row 10 and 11 have 5 as their only fan-in, so both nets need it. In the second,
    // 11 can also be entered through 6 and 7, which leaves 5 to the other net.
    const CASE cases[] = {
        {"both registers only behind pin 5", {{5, 10}, {5, 11}}, 10, 11, false, 5},
        {"one register also behind the wire-LUT", {{5, 10}, {5, 11}, {6, 7}, {7, 11}}, 10, 11, false, std::nullopt},
        {"the same net may share its pin", {{5, 10}, {5, 11}}, 10, 11, true, std::nullopt},
        {"forced through a second cell stage", {{5, 8}, {8, 10}, {5, 11}}, 10, 11, false, 5},
        {"a routing wire as sink is not walked", {{5, 6}, {5, 11}}, 6, 11, false, std::nullopt},
    };
    TEST_SUPPORT::PIPE_SESSION pipe;
    TARVON::ROUTER_SERVICES messages;
    TARVON::register_detailed_router_ids(messages);
    const CDB_ATOM_OTERM* first = pipe.oterm("chain0", DB_OPORT_Q);
    const CDB_ATOM_OTERM* second = pipe.oterm("chain1", DB_OPORT_Q);
    for (const CASE& c : cases) {
        FAKE_DEVICE_GRAPH graph(12);
        // Nodes 5 and 6 stay unmarked; the last row depends on that, as its first sink is wire 6.
        for (const int node : {7, 8, 10, 11}) graph.node(NODE_ID{node}).is_virtual = true;
        for (const auto& [from, to] : c.edges) graph.add_edge(NODE_ID{from}, NODE_ID{to});
        IR_NETLIST_WRAPPER netlist(nullptr, nullptr, &messages, "");
        // The sources 0 and 1 have no edges in any row, so only the fan-in of the sinks decides
        // the result.
        netlist.add_connection(first, {NODE_ID{0}}, pipe.iterm("lut7", DB_IPORT_DATAD), {NODE_ID{c.first_sink}});
        netlist.add_connection(c.same_net ? first : second, {NODE_ID{1}}, pipe.iterm("lut29", DB_IPORT_DATAC),
                               {NODE_ID{c.second_sink}});
        const std::optional<TARVON::SHARED_ENTRY> found = TARVON::find_shared_entry(graph, netlist);
        // Has to stop the test on a mismatch, because c.shared is dereferenced below once
        // something was found.
        ASSERT_EQ(found.has_value(), c.shared.has_value()) << c.what;
        if (!found) continue;
        EXPECT_EQ(found->node, NODE_ID{*c.shared}) << c.what;
        const std::vector<NET_ID> nets{IR_NETLIST_WRAPPER::net_id_of(first), IR_NETLIST_WRAPPER::net_id_of(second)};
        EXPECT_NE(found->first_net, found->second_net) << c.what;
        // The two nets may come in either order; together with the inequality above this demands
        // exactly one of each.
        for (const NET_ID net : {found->first_net, found->second_net})
            EXPECT_TRUE(net == nets[0] || net == nets[1]) << c.what;
    }
}

}  // namespace
}  // namespace IR_ROUTE_TEST
