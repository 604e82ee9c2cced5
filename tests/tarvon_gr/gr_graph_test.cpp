/*
 * Checks the coarse tile grid laid over a device's routing graph: how it is sized, numbered and
 * connected, what capacity and delay it takes from the wires, and what it echoes to files. The
 * first four tests take their grid from GRID, which builds the edges before it loads capacity and
 * delay; the last loads a device and a design itself and lets INCREMENTAL_ROUTER build the grid
 * and fill in its occupancy. Settings overrides and the working directory outlive a test, so the
 * echo test first deletes old files and the last test clears its overrides.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/gr/tarvon_gr_graph.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_session_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "gr_test_grid.h"
#include "host/core/h/cfg.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/session/h/host_session.h"
#include "kcore/h/ktl_internal_error.h"

namespace {

using GR_TEST::GRID;
using GR_TEST::LONG;
using GR_TEST::SHORT;
using TARVON::GR_GRAPH;
using TARVON::GR_WIRE_DIR;
using TARVON::GR_WIRE_LENGTH;
using TARVON::NODE_ID;

// A directory is iterated in no specified order, so comparing the result with a list is sound for
// at most one match. Giving rfind position 0 makes it test the start of the name alone.
std::vector<std::string> echo_files(const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) names.push_back(entry.path().filename().string());
    return names;
}

TEST(GrGraph, TilesFollowTheBaseFamily)
{
    const struct {
        const char* device;
        int tile_width, tile_height, span_across, span_along_y;
    } cases[] = {{"tiny29", 12, 8, 1, 1}, {"tiny52", 8, 8, 3, 2}};
    for (const auto& c : cases) {
        const GRID g(c.device, true);
        const GR_GRAPH& grid = g.grid();
        EXPECT_EQ(grid.get_tile_width(), c.tile_width) << c.device;
        EXPECT_EQ(grid.get_tile_height(), c.tile_height) << c.device;
        EXPECT_EQ(grid.get_long_span_across(), c.span_across) << c.device;
        EXPECT_EQ(grid.get_long_span_along_y(), c.span_along_y) << c.device;
        // Rounds up, so a partly filled last tile still counts: at width 12, 12 columns give 1
        // tile and 13 give 2.
        EXPECT_EQ(grid.get_nx(), (g.graph().get_nx() - 1) / c.tile_width + 1) << c.device;
        EXPECT_EQ(grid.get_ny(), (g.graph().get_ny() - 1) / c.tile_height + 1) << c.device;
        // Ten nodes per tile: NONE and the four directions, times two length classes.
        EXPECT_EQ(grid.adjacency().num_nodes(), std::int64_t{grid.get_nx()} * grid.get_ny() * 10) << c.device;
        const int tx = grid.get_nx() - 1;
        const int ty = grid.get_ny() - 1;
        // Length varies fastest in an id, then direction, then the tile's row, then its column, so
        // this node has the highest id, num_nodes - 1. With 2 x 2 tiles it is ((1 * 2 + 1) * 5 +
        // 4) * 2 + 1 = 39 of 40 nodes.
        EXPECT_EQ(grid.get_node_id(tx, ty, GR_WIRE_DIR::DOWN, LONG),
                  NODE_ID{((tx * grid.get_ny() + ty) * 5 + 4) * 2 + 1});
        EXPECT_EQ(grid.get_node_id(0, 0, GR_WIRE_DIR::NONE, SHORT), NODE_ID{0});
    }
    EXPECT_THROW(GRID("tiny44", true), HOST_INTERNAL_ERROR);
}

// A route enters a tile at a NONE node, may change length class there, leaves by a direction node and
// arrives at the next tile's NONE node; direction nodes at the grid's edge lead nowhere.
TEST(GrGraph, EdgesLeaveTilesByDirectionNodes)
{
    const GRID g("tiny52", true);
    const GR_GRAPH& grid = g.grid();
    // Tile (1, 0) is used below and get_node_id throws outside the grid, so a smaller grid ends
    // the test here.
    ASSERT_GE(grid.get_nx(), 2);
    ASSERT_GE(grid.get_ny(), 2);
    EXPECT_TRUE(grid.adjacency().is_finalized());
    const auto id = [&grid](int tx, int ty, GR_WIRE_DIR d, GR_WIRE_LENGTH l) { return grid.get_node_id(tx, ty, d, l); };
    // The vectors are compared in order: the change of length class comes first, then RIGHT, LEFT,
    // UP and DOWN.
    EXPECT_EQ(g.out_nodes(id(0, 0, GR_WIRE_DIR::NONE, SHORT)),
              (std::vector<NODE_ID>{id(0, 0, GR_WIRE_DIR::NONE, LONG), id(0, 0, GR_WIRE_DIR::RIGHT, SHORT),
                                    id(0, 0, GR_WIRE_DIR::LEFT, SHORT), id(0, 0, GR_WIRE_DIR::UP, SHORT),
                                    id(0, 0, GR_WIRE_DIR::DOWN, SHORT)}));
    EXPECT_EQ(g.out_nodes(id(0, 0, GR_WIRE_DIR::RIGHT, SHORT)),
              (std::vector<NODE_ID>{id(1, 0, GR_WIRE_DIR::NONE, SHORT)}));
    EXPECT_TRUE(g.out_nodes(id(grid.get_nx() - 1, 0, GR_WIRE_DIR::RIGHT, SHORT)).empty());
    EXPECT_TRUE(g.out_nodes(id(0, grid.get_ny() - 1, GR_WIRE_DIR::UP, SHORT)).empty());
    EXPECT_TRUE(g.out_nodes(id(0, 0, GR_WIRE_DIR::LEFT, LONG)).empty());
    // Long wires reach as far as the long span, inside the grid.
    const std::vector<NODE_ID> right_long = g.out_nodes(id(0, 0, GR_WIRE_DIR::RIGHT, LONG));
    // A node's own tile is no target, hence nx - 1: 2 columns give 1 target, 4 or more give the
    // full span of 3.
    EXPECT_EQ(right_long.size(), std::size_t(std::min(3, grid.get_nx() - 1)));
    EXPECT_EQ(right_long.front(), id(1, 0, GR_WIRE_DIR::NONE, LONG));
    // Tile indexes end at nx - 1, so nx is the first one refused.
    EXPECT_THROW((void)grid.get_node_id(grid.get_nx(), 0, GR_WIRE_DIR::NONE, SHORT), HOST_INTERNAL_ERROR);
}

// Capacity counts the device's wires by the tile and direction they leave in; delays average the wires'
// delays, per crossed tile for short wires; elements without samples take 1.0 (times the tile size).
TEST(GrGraph, CapacityAndDelayFromTheDeviceWires)
{
    const GRID g("tiny29", true);
    const GR_GRAPH& grid = g.grid();
    std::int64_t directional_capacity = 0;
    for (const NODE_ID node : TARVON::node_ids(grid.adjacency().num_nodes())) {
        const TARVON::GR_NODE payload = grid.get_node(node);
        const auto dir = static_cast<GR_WIRE_DIR>(payload.dir);
        // GRID loads a device but no design, so no wire is in use yet.
        EXPECT_EQ(grid.get_occupancy(node), 0.0f);
        if (dir == GR_WIRE_DIR::NONE) {
            EXPECT_EQ(grid.get_delay(node), 0.0f);
            if (payload.is_long()) {
                EXPECT_EQ(grid.get_capacity(node), 1000000);
            }
            continue;
        }
        directional_capacity += grid.get_capacity(node);
        EXPECT_GT(grid.get_delay(node), 0.0f);
        // A short node without wires has no delays to average and falls back to 1.0 per step
        // across the tile: 12 for RIGHT and LEFT, 8 for UP and DOWN with this device's tiles.
        if (grid.get_capacity(node) == 0 && !payload.is_long()) {
            const bool across = dir == GR_WIRE_DIR::RIGHT || dir == GR_WIRE_DIR::LEFT;
            EXPECT_EQ(grid.get_delay(node), float(across ? grid.get_tile_width() : grid.get_tile_height()));
        }
    }
    // Without this check the loop would also pass on a grid that counted no wires at all.
    EXPECT_GT(directional_capacity, 0);
}

TEST(GrGraph, EchoFilesOnlyWhenEnabledAndAsked)
{
    // Left by an earlier run in this scratch folder.
    for (const char* prefix : {"ir_gr_cap_", "ir_gr_delay_"})
        for (const std::string& name : echo_files(prefix)) std::filesystem::remove(name);
    {
        // Here the message is on but the grid is off, so there are no nodes and no file may
        // appear. The block closes this GRID before the next one opens its session.
        GRID off("tiny29", false);
        off.messages().enable_message(TARVON::PRINT_GR_GRAPH);
        EXPECT_EQ(off.grid().adjacency().num_nodes(), 0);
        off.grid().write_capacity_echo(off.messages());
        EXPECT_TRUE(echo_files("ir_gr_cap_").empty());
    }
    GRID g("tiny29", true);
    g.grid().write_capacity_echo(g.messages());
    EXPECT_TRUE(echo_files("ir_gr_cap_").empty()) << "message not enabled";
    g.messages().enable_message(TARVON::PRINT_GR_GRAPH);
    g.grid().write_capacity_echo(g.messages());
    g.grid().write_delay_echo(g.messages());
    const std::vector<std::string> caps = echo_files("ir_gr_cap_");
    // The earlier call on this grid wrote nothing, and the first file written still gets number 0.
    // This is an assertion because caps.front() is read below.
    ASSERT_EQ(caps, std::vector<std::string>{"ir_gr_cap_0.echo"});
    EXPECT_EQ(echo_files("ir_gr_delay_"), std::vector<std::string>{"ir_gr_delay_0.echo"});

    std::ifstream in(caps.front());
    std::stringstream text;
    text << in.rdbuf();
    const std::string echo = text.str();
    std::string header;
    for (int tx = 0; tx < g.grid().get_nx(); ++tx) header += std::to_string(tx) + "\t";
    // Rows are printed from the highest y down, so the first row label is ny - 1. With 2 x 2 tiles
    // the labels 0 and 1 are followed by row 1.
    EXPECT_EQ(echo.rfind("SHORT NONE\n\n" + header + " \n" + std::to_string(g.grid().get_ny() - 1) + "\t", 0), 0u);
    const std::size_t long_none = echo.find("LONG NONE\n\n");
    ASSERT_NE(long_none, std::string::npos);
    // The long NONE capacity of 1000000 appears in this form when streamed as a floating-point
    // value with the default six digits. The search starts at the LONG NONE block so that earlier
    // blocks can't satisfy it.
    EXPECT_NE(echo.find("\t1e+06\t", long_none), std::string::npos);
    EXPECT_EQ(echo.substr(echo.size() - 5), "\t \n \n");
}

}  // namespace

namespace {

// The incremental router builds its grid once, loaded from the routing it starts on.
TEST(GrGraph, IncrementalRouterBuildsItsGridWhenEnabled)
{
    for (const bool enabled : {false, true}) {
        cfg_clear_overrides();
        if (enabled) cfg_set_value("tarvon_global_router_enabled", "on");
        HOST_SESSION session;
        session.load_device(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/tiny29.dev");
        session.load_design(std::string(OSTREL_SOURCE_DIR) + "/examples/designs/pipe.net");
        const DYGR_ROUTE_GRAPH* route_graph =
            session.get_device()->get_dygr_die_info()->get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
        // No routing call follows, so the edges, capacities and occupancy checked below must all
        // come from the constructor.
        const TARVON::INCREMENTAL_ROUTER router(session.get_routing(), route_graph, "test", {}, nullptr);
        const GR_GRAPH& grid = *router.session_state().m_gr_graph;
        EXPECT_EQ(grid.is_enabled(), enabled);
        if (!enabled) {
            EXPECT_EQ(grid.adjacency().num_nodes(), 0);
            continue;
        }
        float occupancy = 0.0f;
        for (const NODE_ID node : TARVON::node_ids(grid.adjacency().num_nodes())) {
            occupancy += grid.get_occupancy(node);
            // The starting routing may fill a node but not exceed its capacity.
            EXPECT_LE(grid.get_occupancy(node), float(grid.get_capacity(node)));
        }
        EXPECT_GT(occupancy, 0.0f) << "the design's routing uses wires";
    }
    // The last pass leaves the global router switched on, which would otherwise carry over into
    // later tests of the same process.
    cfg_clear_overrides();
}

}  // namespace
