/*
 * Checks how U2B2_ATOM_PORTMAP turns a netlist terminal into the routing nodes it may use. A plain
 * terminal gives one node, a terminal without a routing port gives an empty list, and a shared
 * LUT6 input gives two. The answer depends on the LUT_MODE metadata, the port map database and one
 * configuration setting, which the tests change before asking.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_atom_portmap.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/netlist/h/a2c_interface.h"
#include "ir_test_support.h"

using namespace TARVON;
using IR_ENTRY_TEST::node_of;
using TEST_SUPPORT::internal_error_text;
using TEST_SUPPORT::PIPE_SESSION;

namespace {

struct PORTMAP_FIXTURE : ::testing::Test {
    PORTMAP_FIXTURE() { IR_ENTRY_TEST::set_up_router_messages(messages, {}); }

    void set_lut_mode(const std::string& atom, const std::string& mode)
    {
        pipe.session().get_a2c()->set_atom_metadata(pipe.netlist().find_atom(atom), KSYM::use("LUT_MODE"),
                                                    KSYM::use(mode));
    }

    PIPE_SESSION pipe;
    // Declared before graph, which is given its address while the members are being constructed.
    ROUTER_SERVICES messages;
    DYGR_GRAPH_WRAPPER graph{&messages};
};

}  // namespace

// The example design routes chain0.Q -> lut7.DATAD from gid 0x800004db to gid 0x80000887.
TEST_F(PORTMAP_FIXTURE, PlacedTerminalsMapToTheirRoutedPorts)
{
    const U2B2_ATOM_PORTMAP portmap(&graph);
    EXPECT_EQ(portmap.get_oterm_tlps(pipe.oterm("chain0", DB_OPORT_Q)), std::vector<NODE_ID>{node_of(0x800004db)});
    EXPECT_EQ(portmap.get_iterm_tlps(pipe.iterm("lut7", DB_IPORT_DATAD)), std::vector<NODE_ID>{node_of(0x80000887)});
    // Clock inputs and the clock buffer have no routing port here.
    EXPECT_TRUE(portmap.get_iterm_tlps(pipe.iterm("chain0", DB_IPORT_CLK)).empty());
    EXPECT_TRUE(portmap.get_oterm_tlps(pipe.oterm("clk", DB_OPORT_COMB_OUT)).empty());
}

TEST_F(PORTMAP_FIXTURE, SharedLut6InputGetsItsTwinOrIsMarkedUnroutable)
{
    // Both LUTs are put in LUT6 mode before the lookup, which refuses alternatives on a LUT in
    // another mode, as BadPortMapDataEndsInInternalErrors shows.
    set_lut_mode("lut7", "LUT6");
    set_lut_mode("lut47", "LUT6");
    const CDB_ATOM_ITERM* shared = pipe.iterm("lut7", DB_IPORT_DATAD);
    {
        const U2B2_ATOM_PORTMAP portmap(&graph);
        const std::vector<NODE_ID> tlps = portmap.get_iterm_tlps(shared);
        ASSERT_EQ(tlps.size(), 2u);
        // The port the design already uses comes first, its twin second.
        EXPECT_EQ(tlps[0], node_of(0x80000887));
        EXPECT_NE(tlps[1], INVALID_NODE_ID);
        EXPECT_NE(tlps[1], tlps[0]);
        EXPECT_TRUE(graph.is_alm_input_lab_re(tlps[1]));
        // Inputs that are not shared, and outputs, keep their single candidate.
        EXPECT_EQ(portmap.get_iterm_tlps(pipe.iterm("lut47", DB_IPORT_DATAE)).size(), 1u);
        EXPECT_EQ(portmap.get_oterm_tlps(pipe.oterm("lut7", DB_OPORT_COMB_OUT)).size(), 1u);
        // The netlist remembers that the sink is a six-input LUT's.
        IR_NETLIST_WRAPPER netlist(nullptr, nullptr, &messages, "");
        netlist.add_connection(pipe.oterm("chain0", DB_OPORT_Q), {NODE_ID{1}}, shared, tlps);
        EXPECT_TRUE(netlist.sink_is_lut6(tlps[0]));
    }
    cfg_set_value("tarvon_allow_multiple_iterm_tlps", "off");
    const U2B2_ATOM_PORTMAP single_tlp_portmap(&graph);
    // With the twin ruled out the answer is one INVALID_NODE_ID, not an empty list, so an
    // unroutable input differs from a terminal that has no port, such as chain0's clock.
    EXPECT_EQ(single_tlp_portmap.get_iterm_tlps(shared), std::vector<NODE_ID>{INVALID_NODE_ID});
}

TEST_F(PORTMAP_FIXTURE, BadPortMapDataEndsInInternalErrors)
{
    // Built before the injections below, which still take effect: the database is consulted at
    // lookup time.
    const U2B2_ATOM_PORTMAP portmap(&graph);
    const CDB_ATOM_ITERM* input = pipe.iterm("lut7", DB_IPORT_DATAC);
    // Two alternatives on a LUT that is not in LUT6 mode.
    U2B2_PORT_MAP_DB::get_instance()->inject_alternatives(
        input, {{static_cast<int>(0x80000880u)}, {static_cast<int>(0x80000881u)}});
    EXPECT_EQ(internal_error_text([&] { portmap.get_iterm_tlps(input); }), "lut_mode == BCM_SYMBOL(\"LUT6\")");
    // Takes the place of the alternatives injected above, so the lookup gets past the mode check
    // and stops at the invalid gid -1.
    U2B2_PORT_MAP_DB::get_instance()->inject_mapping(input, {{-1}});
    EXPECT_EQ(internal_error_text([&] { portmap.get_iterm_tlps(input); }), "gid != KGL::INVALID_ID");
}
