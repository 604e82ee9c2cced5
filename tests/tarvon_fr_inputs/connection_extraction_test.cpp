/*
 * Checks how a netlist sink is turned into a router connection. Extraction walks back from the
 * sink through routing kelos to the true driver, gives the kelos' own inputs no connection, and
 * can leave out sinks that the host routing already reaches. The tests gather a netlist snapshot
 * from a session, build the extraction on it and query single terminals. Changes to the design
 * therefore have to be made before gather_netlist, except where a test alters the snapshot on
 * purpose. A last test covers the separate check for six-input LUT sinks.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/fr/tarvon_fit_connection_extraction.h"
#include "fr_inputs_test_support.h"
#include "host/netlist/h/a2c_interface.h"
#include "tests/support/internal_error_expect.h"

using FIT_ROUTER::FIT_CONNECTION_EXTRACTION;
using FR_INPUTS_TEST::DESIGN_SESSION;

// Runs a table of sinks through one extraction. A kelo that is looked through appears twice: its
// own input has no connection, and the sink behind it gets the source in front of it, as in s0 ->
// d0 around k0.
TEST(FitConnectionExtraction, SinksAndTheirSources)
{
    DESIGN_SESSION kelo;
    // Two routing kelos in series in front of d4; k1 placed on a LAB site like any register.
    kelo.add_register("ka", "s2", true);
    kelo.add_register("kb", "ka", true);
    kelo.add_register("d4", "kb", false);
    // Taking the location after d1's turns k1 from a kelo that is looked through into an ordinary
    // end point. The table therefore expects two connections, s1 -> k1 and k1 -> d1, instead of s1
    // -> d1.
    kelo.atom("k1")->set_location(kelo.atom("d1")->get_location_index() + 1);
    const FIT::NETLIST netlist = kelo.gather_netlist();
    const FIT_CONNECTION_EXTRACTION extraction(kelo.arch(), &kelo.netlist(), false);

    struct CASE {
        std::string sink;
        int port;
        std::optional<std::string> source;  // none: no connection
        bool global;
    };
    const std::vector<CASE> cases = {
        {"d0", DB_IPORT_DATA_IN, "s0", false},  // behind one unplaced kelo
        {"k0", DB_IPORT_DATA_IN, std::nullopt, false},
        {"d3", DB_IPORT_DATA_IN, "s3", false},  // kelo placed on a routing element
        {"k3", DB_IPORT_DATA_IN, std::nullopt, false},
        {"d4", DB_IPORT_DATA_IN, "s2", false},  // behind two kelos in series
        {"ka", DB_IPORT_DATA_IN, std::nullopt, false},
        {"kb", DB_IPORT_DATA_IN, std::nullopt, false},
        {"k1", DB_IPORT_DATA_IN, "s1", false},  // a kelo register on a placement site is routed to
        {"d1", DB_IPORT_DATA_IN, "k1", false},
        {"s0", DB_IPORT_CLK, "clk", true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.sink);
        const FIT::ITERM sink = kelo.iterm(c.sink, c.port);
        const std::optional<FIT_ROUTER::EXTRACTED_CONNECTION> extracted =
            extraction.get_conn_from_iterm(sink, netlist, &kelo.routing());
        // Requiring both optionals to agree is what allows c.source to be dereferenced below once
        // extracted holds a value.
        ASSERT_EQ(extracted.has_value(), c.source.has_value());
        if (!extracted) continue;
        const FIT_ROUTER::CONN_INFO& connection = extracted->connection;
        EXPECT_EQ(connection.sink, sink);
        // The clock source drives from its combinational output, while the other sources in the
        // table are registers and drive from Q.
        const int source_port = *c.source == "clk" ? DB_OPORT_COMB_OUT : DB_OPORT_Q;
        EXPECT_EQ(connection.source, kelo.oterm(*c.source, source_port));
        EXPECT_EQ(connection.is_global, c.global);
        // Both budgets are the largest signed 32-bit integer, so they set no limit. The maximum
        // budget and the criticality of 0.6 are also what a newly constructed CONN_INFO holds.
        EXPECT_EQ(connection.min_delay_budget, 2147483647);
        EXPECT_EQ(connection.max_delay_budget, 2147483647);
        EXPECT_FLOAT_EQ(connection.criticality, 0.6f);
        EXPECT_EQ(connection.virtual_sink_max_delay, 0);
        EXPECT_TRUE(extracted->extra_iterms.empty());
    }
    // The kelo chain in front of d4, nearest the true source first.
    const FIT_ROUTER::ITERM_LIST chain = extraction.collect_kelos(kelo.iterm("d4"), netlist);
    EXPECT_EQ(std::vector<FIT::ITERM>(chain.begin(), chain.end()),
              (std::vector<FIT::ITERM>{kelo.iterm("ka"), kelo.iterm("kb")}));
    EXPECT_TRUE(extraction.collect_kelos(kelo.iterm("s0", DB_IPORT_CLK), netlist).empty());
    // A terminal of an unknown node is simply not global here, whereas is_routing_kelo_iterm
    // raises an internal error for the same terminal.
    EXPECT_FALSE(extraction.is_global_iterm(FIT::make_iterm(999, DB_IPORT_DATA_IN, 0), netlist));
}

// Builds three partial trees and enables the routed-sink check through the last constructor
// argument. Only a sink whose elements lead up to a driver's source element counts as routed; d1
// and d2 have routing above them but no such top.
TEST(FitConnectionExtraction, RoutedAlreadyFollowsTheHostRouting)
{
    DESIGN_SESSION kelo;
    CDB_RE_ROUTING& routing = kelo.routing();
    const std::uint32_t wire = 5;  // any routing node: only the element values matter here
    // s0 -> d0: from the driver's source element down to the sink.
    const int source = routing.insert_source(kelo.host_oterm("k0"));
    routing.insert_sink(routing.append_child(source, wire), kelo.host_iterm("d0"), false);
    // s1 -> d1 ends under a virtual element: only partly routed.
    const int virtual_top = routing.insert_virtual_sink(-1);
    routing.insert_sink(routing.append_child(virtual_top, wire), kelo.host_iterm("d1"), false);
    // s2 -> d2 hangs under a routing element without a parent.
    routing.insert_sink(routing.append_child(-1, wire), kelo.host_iterm("d2"), false);

    const FIT::NETLIST netlist = kelo.gather_netlist();
    const FIT_CONNECTION_EXTRACTION extraction(kelo.arch(), &kelo.netlist(), true);
    // The level is raised and old messages are cleared before the queries, so the captured text
    // contains only what the calls below report.
    msg_set_tag_level("TARVON", 2);
    msg_clear_captured();
    EXPECT_TRUE(extraction.routed_already(kelo.iterm("d0"), netlist, &routing));
    EXPECT_FALSE(extraction.get_conn_from_iterm(kelo.iterm("d0"), netlist, &routing).has_value());
    EXPECT_FALSE(extraction.routed_already(kelo.iterm("d1"), netlist, &routing));
    EXPECT_FALSE(extraction.routed_already(kelo.iterm("d2"), netlist, &routing));
    // This test inserts no sink element for d3, which covers the case of a sink with no routing of
    // its own.
    EXPECT_FALSE(extraction.routed_already(kelo.iterm("d3"), netlist, &routing));
    EXPECT_TRUE(extraction.get_conn_from_iterm(kelo.iterm("d1"), netlist, &routing).has_value());
    std::string captured;
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "TARVON")) captured += record.text + "\n";
    EXPECT_NE(captured.find("Iterm d0:" + kelo.host_iterm("d0")->get_wysiwyg_port_name() + " already routed"),
              std::string::npos)
        << captured;
    EXPECT_NE(captured.find("Iterm d1:" + kelo.host_iterm("d1")->get_wysiwyg_port_name() + " partially routed"),
              std::string::npos)
        << captured;
}

// The first case erases a driver from the snapshot only, so the host netlist still has the
// connection that the snapshot lacks. The second uses node id 999, for which there is no host
// terminal.
TEST(FitConnectionExtraction, MissingDriverOrTerminalIsAnInternalError)
{
    DESIGN_SESSION kelo;
    FIT::NETLIST netlist = kelo.gather_netlist();
    netlist.connectivity.iterm_drivers.erase(kelo.iterm("d2"));
    const FIT_CONNECTION_EXTRACTION extraction(kelo.arch(), &kelo.netlist(), false);
    TEST_SUPPORT::expect_internal_error(
        [&] { extraction.get_conn_from_iterm(kelo.iterm("d2"), netlist, &kelo.routing()); }, "maybe_oterm", "TARVON",
        "fitter/tarvon/fr/tarvon_fit_router_shell");
    TEST_SUPPORT::expect_internal_error(
        [&] { extraction.is_routing_kelo_iterm(FIT::make_iterm(999, DB_IPORT_DATA_IN, 0), netlist); }, "cdb_iterm",
        "TARVON");
}

// Only lut1 gets the LUT6 mark. The negative cases differ in kind: lut0 is a LUT without the mark,
// hf is a register, and node 99999 does not exist, which gives false and not an internal error.
TEST(FitConnectionExtraction, SixLutSinksAreLutCellsInLut6Mode)
{
    DESIGN_SESSION pipe("pipe");
    const std::unique_ptr<U2B2_TIMING_UTIL> util = U2B2_TIMING_UTIL::create_util();
    A2C_INTERFACE::get_instance()->set_atom_metadata(pipe.atom("lut1"),
                                                     KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "LUT_MODE"),
                                                     KSYM::use(KSYM_NAMESPACE::A2C_VALUE, "LUT6"));
    const auto first_input = [&](const std::string& atom) {
        return FIT::KI::to_iterm(pipe.arch(), pipe.atom(atom)->iterms().front());
    };
    EXPECT_TRUE(FIT_ROUTER::is_sixlut(pipe.arch(), first_input("lut1"), &pipe.netlist(), util.get()));
    EXPECT_FALSE(FIT_ROUTER::is_sixlut(pipe.arch(), first_input("lut0"), &pipe.netlist(), util.get()));
    EXPECT_FALSE(FIT_ROUTER::is_sixlut(pipe.arch(), first_input("hf"), &pipe.netlist(), util.get()));
    EXPECT_FALSE(
        FIT_ROUTER::is_sixlut(pipe.arch(), FIT::make_iterm(99999, DB_IPORT_DATAA, 0), &pipe.netlist(), util.get()));
}
