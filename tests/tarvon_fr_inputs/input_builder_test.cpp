/*
 * Builds fit router inputs from small example designs and compares them with values worked out
 * separately from the host netlist, the port map and the graph. A typical test sets
 * timing_driven_FR, creates a graph on the session's message manager, calls
 * build_fit_router_inputs, and then inspects the connections, port map and routing it returns.
 * Budget tests add a table and a fake allocator to see which source is consulted. Terminals cross
 * between host and FIT form through the session's architecture, so both sides of a comparison must
 * use the same session.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/fr/tarvon_fit_router_input_builder.h"
#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/h/tarvon_atom_portmap.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fr_inputs_test_support.h"
#include "tests/support/internal_error_expect.h"

using FIT_ROUTER::FIT_ROUTER_INPUTS;
using FR_INPUTS_TEST::DESIGN_SESSION;

namespace {

// The settings keep a pointer to the architecture, so pass one that outlives the build; the tests
// pass the session's member.
FIT_ROUTER::FIT_INPUT_SETTINGS settings_of(const FIT::ARCH& arch)
{
    FIT_ROUTER::FIT_INPUT_SETTINGS settings;
    settings.arch = &arch;
    return settings;
}

// An allocator that answers one fixed result for every port it knows, and records that it ran.
class FIXED_SLACK_ALLOCATION final : public FIT_ROUTER::SLACK_ALLOCATION {
public:
    FIXED_SLACK_ALLOCATION(FIT_ROUTER::LOGICAL_PORT_KEY port, int& runs) : m_port(port), m_runs(runs) {}
    // Only a run that receives connections is counted, so a count of 1 also shows that the
    // connections were collected before the allocator was started.
    void run(const FIT_ROUTER_INPUTS& inputs) override { m_runs += inputs.connections.empty() ? 0 : 1; }
    std::optional<FIT_ROUTER::SLACK_RESULT> result(const FIT_ROUTER::LOGICAL_PORT_KEY& port) const override
    {
        // A port other than the known one has no result, which lets a test see the defaults
        // applied next to the allocator's values.
        if (port != m_port) return std::nullopt;
        return FIT_ROUTER::SLACK_RESULT{0.75f, 900, 100};
    }

private:
    FIT_ROUTER::LOGICAL_PORT_KEY m_port;
    // A reference to the test's counter, because the allocator itself is handed over as a
    // unique_ptr and the test keeps no access to it.
    int& m_runs;
};

}  // namespace

TEST(FitInputBuilder, UnroutedDesignGivesEveryDrivenTerminalItsPins)
{
    DESIGN_SESSION pipe("pipe");
    // With timing off the connections carry default values, which is why the loop below can expect
    // the same budget and criticality throughout.
    cfg_set_value("timing_driven_FR", "off");
    // A fresh routing on the same netlist holds no routes, so no terminal drops out of the
    // connection list for being routed already.
    CDB_RE_ROUTING unrouted(&pipe.netlist());
    TARVON::DYGR_GRAPH_WRAPPER graph(pipe.message_manager());
    const FIT_ROUTER_INPUTS inputs =
        FIT_ROUTER::build_fit_router_inputs(settings_of(pipe.arch()), &unrouted, &pipe.netlist(), nullptr, &graph);

    const TARVON::U2B2_ATOM_PORTMAP tlps(&graph);
    std::size_t expected = 0;
    for (const CDB_ATOM_NODE* atom : pipe.netlist().nodes()) {
        for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
            for (const CDB_ATOM_ITERM* sink : oterm->fanout()) {
                const std::vector<TARVON::NODE_ID> sink_tlps = tlps.get_iterm_tlps(sink);
                // Adds 1 only when the driver has a node and the sink's first node exists and is
                // valid. The emptiness test must stand before front(), which may not be called on
                // an empty vector.
                expected += !tlps.get_oterm_tlps(oterm).empty() && !sink_tlps.empty() && sink_tlps.front().is_valid();
            }
        }
    }
    // Without this, a design that yields no pins would let the count comparison and the loop below
    // pass without checking anything.
    ASSERT_GT(expected, 0u);
    ASSERT_EQ(inputs.connections.size(), expected);
    for (const FIT_ROUTER::CONN_INFO& connection : inputs.connections) {
        const CDB_ATOM_ITERM* sink = FIT::KI::to_cdb(&pipe.netlist(), pipe.arch(), connection.sink);
        const CDB_ATOM_OTERM* source = FIT::KI::to_cdb(&pipe.netlist(), pipe.arch(), connection.source);
        // Stops the test here because the next line calls through the pointer.
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(sink->get_source(), source);
        EXPECT_EQ(inputs.portmap.sink_node(connection.sink), tlps.get_iterm_tlps(sink).front());
        const FIT_ROUTER::SOURCE_NODES nodes = inputs.portmap.source_nodes(connection.source);
        // Comparing whole vectors checks the order of the candidate source nodes as well as their
        // values.
        EXPECT_EQ(std::vector<TARVON::NODE_ID>(nodes.begin(), nodes.end()), tlps.get_oterm_tlps(source));
        EXPECT_EQ(connection.max_delay_budget, 2147483647);
        EXPECT_FLOAT_EQ(connection.criticality, 0.6f);
    }
    EXPECT_TRUE(inputs.routing.empty());
    EXPECT_TRUE(inputs.alm_masks.empty());  // no virtual sinks without virtual nodes
    EXPECT_TRUE(inputs.kelos.empty());
    EXPECT_TRUE(inputs.extra_iterms.empty());
    EXPECT_EQ(inputs.netlist.node_list.size(), pipe.netlist().nodes().size());
}

TEST(FitInputBuilder, RoutedDesignKeepsItsRoutingInNodeIds)
{
    DESIGN_SESSION pipe("pipe");
    cfg_set_value("timing_driven_FR", "off");
    TARVON::DYGR_GRAPH_WRAPPER graph(pipe.message_manager());
    const FIT_ROUTER_INPUTS inputs = FIT_ROUTER::build_fit_router_inputs(settings_of(pipe.arch()), &pipe.routing(),
                                                                         &pipe.netlist(), nullptr, &graph);
    // Every connection of the routed example is routed already; what is left has no routing.
    for (const FIT_ROUTER::CONN_INFO& connection : inputs.connections)
        EXPECT_EQ(inputs.routing.find_iterm(connection.sink), KGL::INVALID_ID);
    EXPECT_TRUE(FIT::sanity_check_routing_caches(inputs.routing));
    const FIT::ROUTING host = FIT::KI::gather_routing(&pipe.routing(), &pipe.netlist(), pipe.arch());
    // The walk below uses one index for both forests, so their sizes must agree before
    // host.forest()[i] is read.
    ASSERT_EQ(host.forest().nodes().size(), inputs.routing.forest().nodes().size());
    std::size_t elements = 0;
    inputs.routing.for_each_preorder([&](std::int32_t i, const FIT::ROUTING_NODE& node) {
        const auto* re = std::get_if<FIT::RE>(&node);
        if (re == nullptr) {
            // Payloads that are not routing elements, such as terminals, must come through the
            // conversion unchanged.
            EXPECT_EQ(node, host.forest()[i].payload);
            return;
        }
        ++elements;
        // Converts back to check: the node id stored in the inputs is turned into a gid again and
        // compared with the host's element. Both sides are cut to 32 unsigned bits so that
        // differences in type or sign do not matter.
        const auto gid = static_cast<std::uint32_t>(std::get<FIT::RE>(host.forest()[i].payload).value);
        EXPECT_EQ(static_cast<std::uint32_t>(graph.node_id_to_gid(static_cast<TARVON::NODE_ID>(re->value)).value), gid);
    });
    // Shows that the walk met routing elements, so the gid comparison really ran.
    EXPECT_GT(elements, 0u);
}

TEST(FitInputBuilder, PartialRouteMovesTheSinkToItsTop)
{
    DESIGN_SESSION pipe("pipe");
    cfg_set_value("timing_driven_FR", "off");
    TARVON::DYGR_GRAPH_WRAPPER graph(pipe.message_manager());
    const TARVON::U2B2_ATOM_PORTMAP tlps(&graph);
    const TARVON::NODE_ID pin = tlps.get_iterm_tlps(pipe.host_iterm("chain1")).front();
    std::vector<TARVON::NODE_ID> fanins;
    graph.get_fanins(pin, fanins);
    ASSERT_FALSE(fanins.empty());
    // A direct fanin of the pin, so the hand-made route from this node to the pin follows a
    // connection the graph has.
    const TARVON::NODE_ID top = fanins.front();
    // The driver's tree ends in a route request above two routing elements and the sink: a partial route.
    CDB_RE_ROUTING routing(&pipe.netlist());
    const auto element_of = [&](TARVON::NODE_ID node) {
        // Clears the top bit of the gid; the lower 31 bits are what append_child is given here.
        return static_cast<std::uint32_t>(graph.node_id_to_gid(node).value) & 0x7FFFFFFFu;
    };
    const int request = routing.insert_virtual_sink(routing.insert_source(pipe.host_oterm("chain0")));
    const int upper = routing.append_child(request, element_of(top));
    // Completes the chain chain0, route request, top, pin, chain1. The sink hangs below the pin's
    // element, while the piece left to route ends at the upper element.
    routing.insert_sink(routing.append_child(upper, element_of(pin)), pipe.host_iterm("chain1"), false);
    // chain2's partial route starts at an element beyond the device: it keeps its pin.
    const int unknown = routing.append_child(
        routing.insert_virtual_sink(routing.insert_source(pipe.host_oterm("chain1"))), 0x0FFFFFF0u);
    routing.insert_sink(unknown, pipe.host_iterm("chain2"), false);

    const FIT_ROUTER_INPUTS inputs =
        FIT_ROUTER::build_fit_router_inputs(settings_of(pipe.arch()), &routing, &pipe.netlist(), nullptr, &graph);
    // The router has to reach only the top of the existing piece, so the port map names that node
    // instead of the pin. chain2 falls back to its pin's first node.
    EXPECT_EQ(inputs.portmap.sink_node(pipe.iterm("chain1")), top);
    EXPECT_EQ(inputs.portmap.sink_node(pipe.iterm("chain2")), tlps.get_iterm_tlps(pipe.host_iterm("chain2")).front());
}

TEST(FitInputBuilder, KeloInputsAreNoSinks)
{
    DESIGN_SESSION kelo;
    cfg_set_value("timing_driven_FR", "off");
    TARVON::DYGR_GRAPH_WRAPPER graph(kelo.message_manager());
    const TARVON::U2B2_ATOM_PORTMAP tlps(&graph);
    const FIT_ROUTER_INPUTS inputs = FIT_ROUTER::build_fit_router_inputs(settings_of(kelo.arch()), &kelo.routing(),
                                                                         &kelo.netlist(), nullptr, &graph);
    // k0 is a kelo register: its input gets no sink node and its output no source nodes. The
    // ordinary terminals d0 and s0 keep the nodes of the atom port map, which shows that the
    // exclusion is limited to the register.
    EXPECT_EQ(inputs.portmap.sink_node(kelo.iterm("k0")), TARVON::INVALID_NODE_ID);
    EXPECT_EQ(inputs.portmap.sink_node(kelo.iterm("d0")), tlps.get_iterm_tlps(kelo.host_iterm("d0")).front());
    const FIT_ROUTER::SOURCE_NODES s0 = inputs.portmap.source_nodes(kelo.oterm("s0"));
    EXPECT_EQ(std::vector<TARVON::NODE_ID>(s0.begin(), s0.end()), tlps.get_oterm_tlps(kelo.host_oterm("s0")));
    EXPECT_TRUE(inputs.portmap.source_nodes(kelo.oterm("k0")).empty());
}

TEST(FitInputBuilder, BudgetsFromTheTableOrTheAllocator)
{
    DESIGN_SESSION kelo;
    TARVON::DYGR_GRAPH_WRAPPER graph(kelo.message_manager());
    const FIT::ITERM d0 = kelo.iterm("d0");
    const FIT::ITERM d1 = kelo.iterm("d1");
    // Builds the key from node, port symbol and port index. The table and the fake allocator share
    // this helper, so both are addressed by the same form of key.
    const auto port_of = [&](const FIT::ITERM& t) {
        return FIT_ROUTER::LOGICAL_PORT_KEY{t.node.value, FIT::KI::to_ksym(kelo.arch(), t.port.id).get_id(),
                                            t.port.index};
    };
    FIT_ROUTER::DB_AND_CRIT_TABLE table;
    // Times are in seconds: 1e-10 becomes a minimum of 100 ps, and 0.0025 is 2500000000 ps, which
    // exceeds the int range and becomes 2147483647.
    table[port_of(d0)] = FIT_ROUTER::DB_AND_CRIT{1e-10f, 0.0025f, 1.0f};
    table[port_of(d1)] = FIT_ROUTER::DB_AND_CRIT{0.0f, 5e-10f, 0.0f};
    int allocator_runs = 0;
    FIT_ROUTER::FIT_INPUT_SETTINGS settings = settings_of(kelo.arch());
    settings.logical_port_to_db_and_crit = &table;
    // Creates a new allocator on request. It captures d1 and the counter by reference, so both
    // must live as long as the settings are used.
    settings.make_slack_allocator = [&](const CDB_RE_ROUTING*, TARVON::DEVICE_GRAPH*) {
        return std::make_unique<FIXED_SLACK_ALLOCATION>(port_of(d1), allocator_runs);
    };
    // Captures the settings by reference, so a flag changed between calls takes effect at the next
    // build.
    const auto build = [&] {
        return FIT_ROUTER::build_fit_router_inputs(settings, &kelo.routing(), &kelo.netlist(), nullptr, &graph);
    };
    const auto find = [](const FIT_ROUTER_INPUTS& inputs, const FIT::ITERM& sink) {
        for (const FIT_ROUTER::CONN_INFO& c : inputs.connections)
            if (c.sink == sink) return c;
        // A missing connection is reported as a failure and a default record is returned, so the
        // remaining checks still run.
        ADD_FAILURE() << "no connection";
        return FIT_ROUTER::CONN_INFO();
    };

    // The read-in table wins over the allocator.
    settings.read_in_db_and_crit = true;
    FIT_ROUTER_INPUTS inputs = build();
    EXPECT_EQ(find(inputs, d0).max_delay_budget, 2147483647);  // above 2.147483647 ms
    EXPECT_EQ(find(inputs, d0).min_delay_budget, 100);
    // The table's criticalities 1.0 and 0.0 arrive as 0.989 and 0.011, just inside the range from
    // 0.01 to 0.99 that the router netlist accepts.
    EXPECT_FLOAT_EQ(find(inputs, d0).criticality, 0.989f);
    EXPECT_EQ(find(inputs, d1).max_delay_budget, 499);  // 5e-10 widened from a float is just below 500 ps
    EXPECT_EQ(find(inputs, d1).min_delay_budget, 0);
    EXPECT_FLOAT_EQ(find(inputs, d1).criticality, 0.011f);
    // d2 is not in the table, so it takes the defaults even though the table is in use.
    EXPECT_EQ(find(inputs, kelo.iterm("d2")).max_delay_budget, 2147483647);
    EXPECT_FLOAT_EQ(find(inputs, kelo.iterm("d2")).criticality, 0.6f);
    // The factory is set, yet reading the table means that no allocator ran.
    EXPECT_EQ(allocator_runs, 0);

    settings.read_in_db_and_crit = false;
    inputs = build();
    EXPECT_EQ(allocator_runs, 1);
    EXPECT_EQ(find(inputs, d1).max_delay_budget, 900);
    EXPECT_EQ(find(inputs, d1).min_delay_budget, 100);
    EXPECT_FLOAT_EQ(find(inputs, d1).criticality, 0.75f);
    // d0 is still in the table, but the table is switched off and the allocator knows only d1, so
    // the default budget applies.
    EXPECT_EQ(find(inputs, d0).max_delay_budget, 2147483647);

    // Without timing neither source is asked.
    cfg_set_value("timing_driven_FR", "off");
    inputs = build();
    // The count stays at 1 from the previous build.
    EXPECT_EQ(allocator_runs, 1);
    EXPECT_EQ(find(inputs, d1).max_delay_budget, 2147483647);
    EXPECT_FLOAT_EQ(find(inputs, d1).criticality, 0.6f);

    cfg_set_value("timing_driven_FR", "on");
    // The table was switched off above, so timing is now on with neither source enabled, and the
    // build must stop with an internal error instead of using defaults.
    settings.run_slack_allocator = false;
    TEST_SUPPORT::expect_internal_error(build, "false && \"not enable slack allocator or read in DBs and crits\"",
                                        "TARVON", "fitter/tarvon/fr/tarvon_fit_router_shell");
}

TEST(FitInputBuilder, FlatGraphIsFinishedAndLosesItsAlmGraph)
{
    DESIGN_SESSION kelo;
    cfg_set_value("timing_driven_FR", "off");
    TARVON::TARVON_FLAT_GRAPH graph(kelo.message_manager());
    const FIT_ROUTER_INPUTS inputs = FIT_ROUTER::build_fit_router_inputs(settings_of(kelo.arch()), &kelo.routing(),
                                                                         &kelo.netlist(), nullptr, &graph);
    EXPECT_FALSE(inputs.connections.empty());
    EXPECT_TRUE(inputs.alm_masks.empty());
    // The test never finishes the graph itself, so the builder must have done it. Asking for the
    // ALM graph afterwards is an internal error, so code that needs it has to run before the build
    // ends.
    EXPECT_TRUE(graph.is_finalized());
    EXPECT_EQ(TEST_SUPPORT::internal_error_text([&] { graph.alm_virtual_graph(); }), "m_alm_virtual_graph");
}

TEST(FitInputBuilder, UnknownRoutingElementsBecomeInvalidNodes)
{
    DESIGN_SESSION kelo;
    TARVON::DYGR_GRAPH_WRAPPER graph(kelo.message_manager());
    FIT::ROUTING routing;
    const std::int32_t root = routing.insert_oterm_or_nop(kelo.oterm("s0"));
    // Any node the device has would serve; its gid goes into the routing and must come back as
    // node id 3.
    const TARVON::NODE_ID known{3};
    const std::int32_t a =
        routing.insert_re(root, FIT::RE(static_cast<std::uint32_t>(graph.node_id_to_gid(known).value)));
    routing.insert_re(a, FIT::RE(0x8FFFFFF0u));  // beyond every element of the device
    const FIT::ROUTING converted = FIT_ROUTER::routing_convert_gids_to_tarvon(routing, graph);
    EXPECT_EQ(std::get<FIT::RE>(converted.forest()[a].payload).value, static_cast<std::uint64_t>(known.value));
    // The unknown element was inserted directly after a, so it sits at a + 1, and conversion keeps
    // the indexes. It stays in the tree as a default element instead of being dropped, which
    // preserves the tree's shape.
    EXPECT_EQ(std::get<FIT::RE>(converted.forest()[a + 1].payload), FIT::RE());
    EXPECT_EQ(std::get<FIT::OTERM>(converted.forest()[root].payload), kelo.oterm("s0"));
}
