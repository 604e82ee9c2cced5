/*
 * Rips up six connections of a generated design, reroutes them with the incremental router with
 * global routing on, and checks that the added nodes are driven from inside the boxes of the
 * global routes. The boxes come from a separate global router run on the same graph, and the
 * attempt files confirm that the real searches were given the same ones. The steps depend on their
 * order: rip up, build the router, add a connection, probe its boxes, route and commit, then
 * destroy the router and read its files.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/gr/tarvon_gr_router.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/h/tarvon_ir_result.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_session_state.h"
#include "host/core/h/cfg.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/place/h/cut_dev_driver_location_util.h"
#include "host/session/h/design_generator.h"
#include "host/session/h/host_session.h"
#include "host/session/h/routing_ripup.h"
#include "tests/support/scratch_dir.h"

namespace {

// Routing nodes of the net's tree in the records.
std::vector<std::uint32_t> routed_nodes(const CDB_RE_ROUTING& routing, const CDB_ATOM_OTERM* oterm)
{
    std::vector<std::uint32_t> nodes;
    const int source = routing.get_valid_source_re(oterm);
    // A net without a source element has no tree in the records, so it gives an empty list.
    if (source == -1) return nodes;
    // The tree also holds port elements, which are filtered out because they do not stand for
    // routing nodes.
    for (const int re : routing.get_subtree_preorder(source))
        if (routing.is_routing_re(re)) nodes.push_back(routing.get_node_id(re));
    return nodes;
}

// A connection whose first search finds nothing is searched again within the boxes of its global route: the
// route it gets is legal and every node it adds is driven from inside those boxes.
TEST(GrBounds, BoundedSearchesStayInsideTheGlobalRoute)
{
    // Starts from default settings, whatever an earlier test in the same process has set.
    cfg_clear_overrides();
    cfg_set_value("tarvon_global_router_enabled", "on");
    HOST_SESSION session;
    session.load_device(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/demo52.dev");
    DESIGN_GENERATOR_OPTIONS options;
    options.luts = 30;
    options.registers = 16;
    // One ALM per LAB spreads the cells out, so that some connections have to cross tiles, which
    // the count of spanning routes below relies on.
    options.alms_per_lab = 1;
    options.seed = 28;
    session.install_design(generate_design(*session.get_device(), options).design);
    CDB_RE_ROUTING& routing = *session.get_routing();
    const DYGR_ROUTE_GRAPH* route_graph =
        session.get_device()->get_dygr_die_info()->get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
    const CUT_DEV_DRIVER_LOCATION_UTIL driver_location;

    // One connection per net, ripped up.
    struct RIPPED {
        const CDB_ATOM_OTERM* oterm;
        const CDB_ATOM_ITERM* iterm;
        // Nodes still in the net's tree after the rip-up, so that the final check can tell them
        // from the nodes the reroute adds.
        std::vector<std::uint32_t> before;
        // Left empty here and filled from the probe once the router exists.
        std::vector<TARVON::GR_BOX> boxes;
    };
    std::vector<RIPPED> ripped;
    for (const CDB_ATOM_OTERM* oterm : session.get_atom_netlist()->driving_oterms()) {
        if (ripped.size() == 6) break;
        const CDB_ATOM_ITERM* iterm = oterm->fanout().empty() ? nullptr : oterm->fanout().back();
        // The null test has to come first, as the rip-up changes the routing as part of the
        // condition. A net without sinks, or whose last sink had nothing to remove, is passed
        // over.
        if (iterm == nullptr || rip_up_connection_routing(routing, iterm).empty()) continue;
        // The arguments are evaluated after the rip-up, so the recorded nodes are those the net
        // kept for its other sinks.
        ripped.push_back({oterm, iterm, routed_nodes(routing, oterm), {}});
    }
    ASSERT_EQ(ripped.size(), 6u);

    // A first search of one heap operation finds nothing; the next strategy asks for global bounds. The attempt
    // file tells the bounds each search had.
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        // The check below joins all files with this prefix, so one from an earlier run could
        // supply the expected line. The prefix contains the name given to the router.
        if (entry.path().filename().string().starts_with("tarvon_attempt_stats.ir.grbounds.")) {
            std::filesystem::remove(entry.path());
        }
    }
    // Held by pointer so that the test can destroy the router before it reads the attempt files.
    auto router = std::make_unique<TARVON::INCREMENTAL_ROUTER>(
        &routing, route_graph, "grbounds",
        TARVON::INCREMENTAL_ROUTER::OPTIONS{{"tarvon_timing_default_max_heap_ops", "1"},
                                            {"tarvon_exit_on_no_route", "off"},
                                            {"tarvon_attempt_stats", "on"}},
        nullptr);
    int spanning = 0;
    for (RIPPED& c : ripped) {
        ASSERT_TRUE(router->add_connection(c.oterm, {{c.iterm, -1}}, {{0, 20000}}, 0.6f));
        // The boxes the router will get: global routing starts afresh for every connection.
        TARVON::GR_ROUTER probe(*router->session_state().m_gr_graph, nullptr);
        // Has to follow add_connection, which puts the net into the batch's netlist; the probe
        // finds it there by the net id of its source.
        probe.build_netlist_connection(*router->connection_batch().m_netlist,
                                       TARVON::IR_NETLIST_WRAPPER::net_id_of(c.oterm), 0);
        probe.route_on_grid();
        c.boxes = probe.get_bounds();
        ASSERT_FALSE(c.boxes.empty());
        // The whole condition before the question mark decides: several boxes, or a first box more
        // than 8 wide. From xmin 3, an xmax of 11 gives 8 and does not count, while 12 gives 9 and
        // does.
        spanning += c.boxes.size() > 1 || c.boxes.front().xmax - c.boxes.front().xmin > 8 ? 1 : 0;
    }
    EXPECT_GT(spanning, 0) << "some global routes leave their tile";
    const TARVON::IR_RESULT result = router->route_all_new_connections(TARVON::IR_PARAMS());
    ASSERT_TRUE(result.routing_acceptable());
    ASSERT_TRUE(router->commit(result, &routing));
    // Destroyed before the files are read, so that anything it still writes or closes at its end
    // is in them.
    router.reset();

    std::string attempts;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        if (entry.path().filename().string().starts_with("tarvon_attempt_stats.ir.grbounds.")) {
            attempts += TEST_SUPPORT::read_text_file(entry.path());
        }
    }
    for (const RIPPED& c : ripped) {
        // Rebuilds the line the router logs, with no separator between boxes: two boxes read like
        // (0,0) -> (8,8)(9,0) -> (12,8). Their order has to match too.
        std::string line = "GR Bounds have been set: ";
        for (const TARVON::GR_BOX& b : c.boxes) {
            line += "(" + std::to_string(b.xmin) + "," + std::to_string(b.ymin) + ") -> (" + std::to_string(b.xmax) +
                    "," + std::to_string(b.ymax) + ")";
        }
        // The line break belongs to the search text: without it, a logged line with further boxes
        // after these would also match.
        EXPECT_NE(attempts.find(line + "\n"), std::string::npos) << line;
    }

    for (const RIPPED& c : ripped) {
        EXPECT_NE(routing.get_valid_sink_re(c.iterm), -1);
        for (const std::uint32_t node : routed_nodes(routing, c.oterm)) {
            // Nodes kept from before the rip-up may lie outside the boxes, since they were routed
            // without them.
            if (std::find(c.before.begin(), c.before.end(), node) != c.before.end()) continue;
            // Setting the top bit turns the node id of the records into the id the location lookup
            // takes: node 5 becomes 0x80000005.
            const auto [x, y] = driver_location.get_driver_location(static_cast<int>(node | 0x80000000U));
            // One box that holds the point is enough, and the edges count as inside: with xmin 3
            // and xmax 11, both x = 3 and x = 11 pass.
            const bool inside = std::any_of(c.boxes.begin(), c.boxes.end(), [x, y](const TARVON::GR_BOX& b) {
                return b.xmin <= x && x <= b.xmax && b.ymin <= y && y <= b.ymax;
            });
            EXPECT_TRUE(inside) << "node " << node << " driven from " << x << "," << y;
        }
    }
    cfg_clear_overrides();
}

}  // namespace
