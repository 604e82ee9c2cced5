/*
 * Rips up routed inputs of a generated design, routes them again with the pins inside the ALMs as
 * graph nodes, commits the result and inspects the committed routing. The first test does this
 * twice from the same ripped-up state, with one and with eight threads, and compares a record of
 * each run as well as checking ports and LEIMs. The second builds its own session on another
 * device and checks that the chosen register inputs are connected again.
 */
#include <map>
#include <string>

#include "fitter/tarvon/h/tarvon_ir_result.h"
#include "fitter/tarvon/h/tarvon_portmap_diff.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/design_generator.h"
#include "ir_route_test_support.h"

namespace IR_ROUTE_TEST {
namespace {

using VIRTUAL_NODES_REROUTE_TEST = PIPE_FIXTURE;

// What one run leaves behind for the comparison between thread counts.
struct RUN_RECORD {
    // One entry per ripped connection, in the order of the ripped list; the comparison is
    // sensitive to that order.
    std::vector<std::vector<std::uint32_t>> trees;
    std::map<std::uint32_t, std::string> pin_changes;  // iterm id -> new port

    friend bool operator==(const RUN_RECORD&, const RUN_RECORD&) = default;
};

// With pins inside the ALMs as graph nodes, every rerouted input enters its ALM through a LEIM that
// reaches its cell input, the port-map difference names exactly the LEIMs the committed routing uses,
// and the outcome does not depend on the thread count.
TEST_F(VIRTUAL_NODES_REROUTE_TEST, RoutesEndOnLegalLutInputsAndThePortMapFollowsTheRouting)
{
    const std::vector<CONNECTION> ripped = rip_up_connections(8);
    ASSERT_EQ(ripped.size(), 8u);
    // A copy taken after the rip-up and before any routing, so that it can serve as the start of
    // both runs.
    const CDB_RE_ROUTING ripped_routing = routing();
    const A2C_INTERFACE& a2c = *A2C_INTERFACE::get_instance();
    std::vector<RUN_RECORD> records;
    for (const char* threads : {"1", "8"}) {
        // The commit below writes into routing(), so without this reset the second run would start
        // from the routes of the first.
        routing() = ripped_routing;
        auto router = make_router({{"tarvon_enable_virtual_nodes", "on"}, {"tarvon_num_threads", threads}});
        // Each connection has a single arc with a delay budget from 0 to 3000.
        for (const CONNECTION& c : ripped)
            ASSERT_TRUE(router->add_connection(c.oterm, {{c.iterm, -1}}, {{0, 3000}}, 0.6f));
        const TARVON::IR_RESULT result = router->route_all_new_connections(TARVON::IR_PARAMS());
        ASSERT_TRUE(result.routing_acceptable());
        ASSERT_TRUE(router->commit(result, &routing()));
        const TARVON::PORTMAP_DIFF* diff = result.get_portmap_diff();
        ASSERT_NE(diff, nullptr);

        const TARVON::DYGR_GRAPH_WRAPPER& graph = *router->session_state().m_rr_graph;
        const TARVON::ALM_VIRTUAL_GRAPH alm(&graph.get_device_util(), &router->message_manager());
        RUN_RECORD record;
        for (const CONNECTION& c : ripped) {
            ASSERT_TRUE(sink_is_connected(routing(), c.oterm, c.iterm));
            // The parent of the sink's routing element is the last step before the cell pin, so
            // its port name tells which ALM input the committed route really uses.
            const int tlp_re = routing().get_parent_re(routing().get_valid_sink_re(c.iterm));
            const TARVON::NODE_ID tlp{routing().get_node_id(tlp_re)};
            ASSERT_TRUE(graph.is_alm_input_lab_re(tlp)) << graph.get_node_name(tlp);
            const KSYM used_port = graph.get_port_name(tlp);

            // The difference lists changed inputs only. An input missing from it must have kept
            // its port, so the port is then taken from the present atom mapping; either way it has
            // to equal the port the route uses.
            const auto change = diff->m_sink_portmap_changes.find(c.iterm);
            const KSYM mapped_port = change != diff->m_sink_portmap_changes.end()
                                         ? change->second.port
                                         : *a2c.get_atom_mapping(c.iterm).begin();
            EXPECT_STREQ(mapped_port.cname(), used_port.cname());
            // Only inputs with an entry are recorded, which lets the check after the loop tell
            // whether anything moved at all.
            if (change != diff->m_sink_portmap_changes.end()) {
                EXPECT_EQ(change->second.tlp, tlp);
                record.pin_changes[c.iterm->get_id()] = used_port.cname();
            }

            const CDB_ATOM_NODE* atom = c.iterm->get_my_node();
            // Six positions make up one ALM: z / 6 picks the ALM and z % 6 the position in it, so
            // z = 14 is position 2 of ALM 2.
            const int z =
                graph.get_device_util().get_place_info()->get_place_block(atom->get_location_index())->get_z();
            const int leim = TARVON::ALM_VIRTUAL_GRAPH::get_leim_type_of_port(used_port);
            const int cell_input = alm.get_iterm_node_type(
                z % 6, c.iterm,
                alm.get_alm_mode(alm.get_alm_atoms(graph.get_xy(tlp).first, graph.get_xy(tlp).second, z / 6)));
            // The LEIM may lead to the cell input directly or by way of the wire-LUT in front of a
            // register input; one of the two is enough.
            EXPECT_TRUE(alm.edge_is_possible(leim, cell_input) ||
                        alm.edge_is_possible(leim, TARVON::get_wirelut_of_ff_input(cell_input)))
                << used_port.cname() << " does not reach " << TARVON::to_string(static_cast<TARVON::VNT>(cell_input));
            record.trees.push_back(routed_nodes(routing(), c.oterm));
        }
        // Takes the whole netlist, as a new route could also collide with a net that was not
        // ripped up.
        EXPECT_TRUE(no_node_shared(*m_session.get_atom_netlist(), routing()));
        records.push_back(record);
    }
    // Without a changed port the checks on the difference entries would never have run and the
    // test would prove little. Looking at the single-threaded run is enough, since the next line
    // requires the other to be equal.
    EXPECT_FALSE(records.front().pin_changes.empty()) << "the run rotated no input";
    EXPECT_EQ(records.front(), records.back());
}

}  // namespace
}  // namespace IR_ROUTE_TEST

namespace IR_ROUTE_TEST {
namespace {

// On base family 52 only LEIM B reaches FF4 directly: the generator's FF4 registers, their inputs ripped
// up, route again through the pins inside the ALMs. (FF5 is reached only through the bottom wire-LUT,
// which a bottom LUT would occupy.)
TEST(VirtualNodesRerouteBase52, RegisterInputsRouteThroughTheAlmPins)
{
    // There is no fixture here, so the test clears the configuration overrides itself, before the
    // session exists and again at its end.
    cfg_clear_overrides();
    HOST_SESSION session;
    session.load_device(example_path("devices/tiny52.dev"));
    DESIGN_GENERATOR_OPTIONS options;
    options.luts = 24;
    options.registers = 24;
    options.seed = 52;
    session.install_design(generate_design(*session.get_device(), options).design);
    CDB_RE_ROUTING& routing = *session.get_routing();
    const DYGR_PLACE_INFO& place = *session.get_device()->get_dygr_die_info()->get_place_info();
    // Accepts the data input of registers at z % 3 == 1, which is one position in each half of an
    // ALM: z = 1, 4, 7 and 10 pass, while 2 and 5 do not.
    const auto first_register_of_half = [&place](const CDB_ATOM_ITERM* iterm) {
        const CDB_ATOM_NODE* atom = iterm->get_my_node();
        return atom->is_ff() && iterm->get_port_type() == DB_IPORT_DATA_IN &&
               place.get_place_block(atom->get_location_index())->get_z() % 3 == 1;
    };
    std::vector<CONNECTION> ripped;
    for (const CDB_ATOM_OTERM* oterm : session.get_atom_netlist()->driving_oterms()) {
        for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
            // The position test comes first so that other inputs keep their routing. An input for
            // which the rip-up returns nothing is not collected.
            if (first_register_of_half(iterm) && !rip_up_connection_routing(routing, iterm).empty())
                ripped.push_back({oterm, iterm});
        }
    }
    // Keeps the test from passing on a design that offers hardly any matching inputs.
    ASSERT_GE(ripped.size(), 4u);
    const DYGR_ROUTE_GRAPH* graph =
        session.get_device()->get_dygr_die_info()->get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
    TARVON::INCREMENTAL_ROUTER router(&routing, graph, "test", {{"tarvon_enable_virtual_nodes", "on"}}, nullptr);
    for (const CONNECTION& c : ripped) ASSERT_TRUE(router.add_connection(c.oterm, {{c.iterm, -1}}, {{0, 3000}}, 0.6f));
    const TARVON::IR_RESULT result = router.route_all_new_connections(TARVON::IR_PARAMS());
    ASSERT_TRUE(result.routing_acceptable());
    // Writes the new routes into the same routing the inputs were ripped out of, which the
    // connection check then reads.
    ASSERT_TRUE(router.commit(result, &routing));
    for (const CONNECTION& c : ripped) EXPECT_TRUE(sink_is_connected(routing, c.oterm, c.iterm));
    cfg_clear_overrides();
}

}  // namespace
}  // namespace IR_ROUTE_TEST
