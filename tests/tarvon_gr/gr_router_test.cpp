/*
 * Tests global routing on the tile grid, from the price of a single node up to the device boxes
 * handed back for a connection. GR_POLICY prices nodes from what GR_CONGESTION_MANAGER has
 * counted, GENERIC_ROUTER iterates with that policy until the congestion is gone or the limit is
 * reached, and GR_ROUTER does this for one connection and turns the path into bounding boxes.
 * Several tests overwrite node capacities to force congestion, so each test that needs a grid
 * builds its own GRID. Settings are changed through overrides, which take effect when the options
 * are next read.
 */
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_vector_netlist_wrapper.h"
#include "fitter/tarvon/gr/tarvon_gr_congestion_manager.h"
#include "fitter/tarvon/gr/tarvon_gr_options.h"
#include "fitter/tarvon/gr/tarvon_gr_policy.h"
#include "fitter/tarvon/gr/tarvon_gr_router.h"
#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "gr_test_grid.h"
#include "tests/support/input_error_expect.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/scratch_dir.h"

namespace {

using GR_TEST::GRID;
using GR_TEST::LONG;
using GR_TEST::SHORT;
using TARVON::COST;
using TARVON::GR_BOX;
using TARVON::GR_CONGESTION_MANAGER;
using TARVON::GR_GRAPH;
using TARVON::GR_OPTIONS;
using TARVON::GR_POLICY;
using TARVON::GR_POLICY_STATE;
using TARVON::GR_ROUTER;
using TARVON::GR_WIRE_DIR;
using TARVON::NET_ID;
using TARVON::NODE_ID;
using TARVON::ROUTING_FOREST;
using TARVON::VECTOR_NETLIST_WRAPPER;
using TEST_SUPPORT::expect_internal_error;
using GR_ENGINE = TARVON::GENERIC_ROUTER<GR_GRAPH, VECTOR_NETLIST_WRAPPER, GR_POLICY>;

// A forest in which each of `nets` routes through every node of `nodes` (a chain below the root).
ROUTING_FOREST forest_of(int nets, const std::vector<NODE_ID>& nodes, std::uint64_t first_net = 0)
{
    // The nets are numbered from `first_net` up: forest_of(4, {one, none}, 10) holds nets 10 to
    // 13, all on the same two nodes. `nodes` must not be empty, because its first element is read
    // for the root.
    ROUTING_FOREST forest;
    for (std::uint64_t index = first_net; index < first_net + static_cast<std::uint64_t>(nets); ++index) {
        const NET_ID net{index};
        forest.add_net_root(net);
        // The first node has to be in the net before the loop names it as the parent of the
        // second.
        forest.find_or_add_node(net, nodes.front());
        for (std::size_t i = 1; i < nodes.size(); ++i) forest.add_node(net, nodes[i - 1], nodes[i]);
    }
    return forest;
}

// A run's policy state over `grid`, as the global router builds it.
GR_POLICY_STATE policy_state(const GR_GRAPH& grid, GR_CONGESTION_MANAGER& congestion, TARVON::ROUTER_SERVICES& mm)
{
    // The state holds plain pointers, so the grid, the congestion manager and the services must
    // outlive its use.
    GR_POLICY_STATE ps;
    ps.grid = &grid;
    ps.congestion_manager = &congestion;
    ps.message_manager = &mm;
    return ps;
}

TEST(GrPolicy, NodeCostScalesTheWireDelayByCongestion)
{
    GRID g("tiny52", true);
    GR_GRAPH& grid = g.grid();
    const NODE_ID node = grid.get_node_id(0, 0, GR_WIRE_DIR::RIGHT, SHORT);
    const NODE_ID long_node = grid.get_node_id(0, 0, GR_WIRE_DIR::UP, LONG);
    grid.set_node_resources(node, 4, 3.0f);
    grid.set_node_resources(long_node, 0, 0.0f);
    // The finite prices work out with hn at 1: 278 x (0.75 + 0.75) = 417 for the unused node and
    // 278 x (1 + 1) = 556 for the full one. With present congestion disabled, two users cost the
    // same as none.
    const struct {
        int present;
        bool disabled;
        COST cost;
    } cases[] = {
        {0, false, COST(417)},  // 278 x (0.75 x hn + 0.75)
        {1, false, COST(556)},  // full: 278 x (hn + 1)
        {2, false, COST::INF},  // over-full
        {2, true, COST(417)},   // present congestion left out of the price
    };
    for (const auto& c : cases) {
        TARVON::ROUTER_SERVICES mm;
        // The setting must be on before GR_OPTIONS::read runs in the manager's construction. It
        // can go off right afterwards because the manager keeps the options it was given, and the
        // next case then starts from off.
        if (c.disabled) cfg_set_value("tarvon_disable_present_congestion", "on");
        GR_CONGESTION_MANAGER congestion(&mm, &grid, GR_OPTIONS::read(mm));
        cfg_set_value("tarvon_disable_present_congestion", "off");
        if (c.present > 0) congestion.add_net_occupancy(NET_ID{0}, forest_of(1, {node}));
        // A second user needs its own net id and a forest that contains that net, hence the first
        // net number of 1.
        if (c.present > 1) congestion.add_net_occupancy(NET_ID{1}, forest_of(1, {node}, 1));
        const GR_POLICY_STATE ps = policy_state(grid, congestion, mm);
        const TARVON::GR_PAYLOAD payload = GR_POLICY().compute_node_cost(node, ps);
        EXPECT_EQ(payload.cost, c.cost) << c.present << " " << c.disabled;
        // The payload's delay is compared with the policy's constant for the length class, not
        // with the 3.0 set on the node above.
        EXPECT_EQ(payload.delay, GR_POLICY::SHORT_DELAY);
        // A node without capacity is priced out in all four cases, even with present congestion
        // disabled, yet its delay is still reported.
        EXPECT_EQ(GR_POLICY().compute_node_cost(long_node, ps).cost, COST::INF) << "no capacity";
        EXPECT_EQ(GR_POLICY().compute_node_cost(long_node, ps).delay, GR_POLICY::LONG_DELAY);
    }
}

TEST(GrCongestion, OverfullNodesGrowTheirHistoryUntilAnIterationIsClean)
{
    GRID g("tiny52", true);
    GR_GRAPH& grid = g.grid();
    const NODE_ID two = grid.get_node_id(0, 0, GR_WIRE_DIR::RIGHT, SHORT);
    const NODE_ID one = grid.get_node_id(0, 0, GR_WIRE_DIR::UP, SHORT);
    const NODE_ID none = grid.get_node_id(1, 1, GR_WIRE_DIR::DOWN, SHORT);
    const NODE_ID roomy = grid.get_node_id(1, 1, GR_WIRE_DIR::NONE, SHORT);
    grid.set_node_resources(two, 2, 0.0f);
    grid.set_node_resources(one, 1, 0.0f);
    grid.set_node_resources(none, 0, 0.0f);
    TARVON::ROUTER_SERVICES mm;
    GR_CONGESTION_MANAGER congestion(&mm, &grid, GR_OPTIONS::read(mm));
    // A new manager reports congestion until update_after_iteration has run, so a loop that tests
    // this flag can't stop before its first iteration.
    EXPECT_TRUE(congestion.is_congested()) << "illegal until an iteration has looked";

    // Iteration 0: five nets over the node of capacity 2, four over capacity 1 and the one without capacity.
    const ROUTING_FOREST crowded = forest_of(5, {two});
    // In iteration 0 each net is counted as it is passed in, one user for every node of its route.
    for (std::uint64_t net = 0; net < 5; ++net) congestion.update_after_net(0, NET_ID{net}, crowded);
    const ROUTING_FOREST others = forest_of(4, {one, none}, 10);
    for (std::uint64_t net = 10; net < 14; ++net) congestion.update_after_net(0, NET_ID{net}, others);
    EXPECT_EQ(congestion.present_occupancy(two), 5);
    congestion.update_after_iteration(0);
    EXPECT_TRUE(congestion.is_congested());
    // The first two results fit overuse / (2 x capacity), truncated: 5 users on capacity 2 are 3
    // over, 3 / 4 = 0.75, so 0; 4 users on capacity 1 are 3 over, 3 / 2 = 1.5, so 1. Without
    // capacity that division is impossible, and the 4 users are halved to 2 instead.
    EXPECT_EQ(congestion.historical_congestion(two), 0) << "3 over 2: 0.75 truncated";
    EXPECT_EQ(congestion.historical_congestion(one), 1) << "3 over 1: 1.5 truncated";
    EXPECT_EQ(congestion.historical_congestion(none), 2) << "no capacity: half the users";
    // Ending an iteration moves the present counts into the previous ones and starts the present
    // ones again from zero. The next iteration uses the previous counts to tell which nets are
    // congested.
    EXPECT_EQ(congestion.present_occupancy(two), 0);
    EXPECT_EQ(congestion.previous_occupancy(two), 5);
    EXPECT_FLOAT_EQ(congestion.present_cost_factor(), 0.75f);

    // Iteration 1: the crowded nets are congested and wait for their reroute; a clean net counts at once.
    ROUTING_FOREST next = forest_of(5, {two});
    // All five nets share the node that had 5 users for a capacity of 2, so all five count as
    // congested. Their old routes are left out of the present count, otherwise a net would be
    // charged for the route it is about to give up.
    congestion.update_before_iteration(1, next);
    EXPECT_EQ(congestion.congested_nets().size(), 5u);
    EXPECT_EQ(congestion.present_occupancy(two), 0);
    congestion.update_after_net(1, NET_ID{0}, next);
    congestion.update_after_net(1, NET_ID{1}, next);
    // Net 7 is not among the congested nets, so passing it in adds nothing. Its node stays at 0
    // because net 7 was not in `next` either, where a clean net would have been counted before the
    // iteration.
    congestion.update_after_net(1, NET_ID{7}, forest_of(1, {roomy}, 7)) /* not congested: not counted again */;
    EXPECT_EQ(congestion.present_occupancy(two), 2);
    EXPECT_EQ(congestion.present_occupancy(roomy), 0);
    congestion.update_after_iteration(1);
    EXPECT_FALSE(congestion.is_congested()) << "two users fit a capacity of 2";

    // A route node the previous iteration never counted.
    expect_internal_error([&] { congestion.update_before_iteration(2, forest_of(1, {roomy})); },
                          "previous_node_occupancy>=1", "TARVON");
}

TEST(VectorNetlistWrapper, NetsAreTheirNodeListsInOrder)
{
    // A net's id is its position in the outer list. The first node of its list is the source and
    // the others are its sinks.
    const VECTOR_NETLIST_WRAPPER netlist({{NODE_ID{7}, NODE_ID{8}, NODE_ID{9}}, {NODE_ID{4}}});
    EXPECT_EQ(netlist.get_net_ids(), (std::vector<NET_ID>{NET_ID{0}, NET_ID{1}}));
    EXPECT_EQ(netlist.get_sources(NET_ID{0}).front(), NODE_ID{7});
    // Sink i sits at position i + 1, after the source, so sink 1 of {7, 8, 9} is node 9.
    EXPECT_EQ(netlist.get_sink_node(NET_ID{0}, 1), NODE_ID{9});
    EXPECT_EQ(netlist.get_num_sinks(NET_ID{0}), 2);
    EXPECT_EQ(netlist.get_num_sinks(NET_ID{1}), 0) << "a net of its source only routes nothing";
    EXPECT_EQ(netlist.get_net_name(NET_ID{1}), "1");
    // Asking for the name of an unknown net gives a placeholder, while get_net stops with an
    // internal error for the same id.
    EXPECT_EQ(netlist.get_net_name(NET_ID{2}), "undefined_net_name");
    expect_internal_error([&] { (void)netlist.get_net(NET_ID{2}); }, "net < (signed)m_netlist.size()", "TARVON");
    // Net 0 has three nodes, so sink index 2 would need position 3, one past the end.
    expect_internal_error([&] { (void)netlist.get_sink_node(NET_ID{0}, 2); },
                          "(sink_index + 1) < m_netlist[net].size()", "TARVON");
}

// Routes the vector netlist on the grid as route_on_grid does, returning the engine's final state.
GR_ENGINE::STATE route_on(const GR_GRAPH& grid, VECTOR_NETLIST_WRAPPER::NODE_LISTS nets, int limit)
{
    TARVON::ROUTER_SERVICES mm;
    const VECTOR_NETLIST_WRAPPER netlist(std::move(nets));
    GR_CONGESTION_MANAGER congestion(&mm, &grid, GR_OPTIONS::read(mm));
    GR_POLICY_STATE ps = policy_state(grid, congestion, mm);
    // route_all takes its iteration limit from the policy state, so it has to be set before the
    // state is moved in.
    ps.max_iterations = limit;
    GR_ENGINE engine(&mm);
    GR_ENGINE::STATE state = engine.route_all(grid, netlist, GR_POLICY(), std::move(ps));
    // The returned state outlives the local congestion manager, so the pointer to it is cleared
    // here. Callers can read the router state but can't ask for congestion through it.
    state.policy_state.congestion_manager = nullptr;
    return state;
}

TEST(GrEngine, IteratesWhileTheGridStaysCongestedUpToItsLimit)
{
    GRID g("tiny52", true);
    GR_GRAPH& grid = g.grid();
    const NODE_ID source = grid.get_node_id(0, 0, GR_WIRE_DIR::NONE, SHORT);
    const NODE_ID sink = grid.get_node_id(1, 1, GR_WIRE_DIR::NONE, SHORT);
    {
        const GR_ENGINE::STATE state = route_on(grid, {{source, sink}}, 100);
        const TARVON::ROUTER_STATE& rs = state.router_state;
        // Iterations are numbered from 0, so this means that one pass was enough.
        EXPECT_EQ(rs.iteration, 0) << "legal after the first iteration";
        EXPECT_FALSE(rs.stop_routing);
        EXPECT_FALSE(rs.out_of_iterations);
        const auto paths = TARVON::get_routing_forest_paths(rs.routing_forest, NET_ID{0});
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0].front(), source);
        EXPECT_EQ(paths[0].back(), sink);
        // Each node must be a direct fanout of the one before it, which proves the path is
        // connected and not merely right at its ends.
        for (std::size_t i = 1; i < paths[0].size(); ++i) {
            std::vector<NODE_ID> fanouts;
            grid.get_fanouts(paths[0][i - 1], fanouts);
            EXPECT_NE(std::find(fanouts.begin(), fanouts.end(), paths[0][i]), fanouts.end()) << "a grid edge";
        }
    }
    // The source tile has no room left: the net stays over-full whatever it does.
    grid.set_node_resources(source, 1, 1.0f);
    for (const int limit : {3, 1, 0}) {
        const GR_ENGINE::STATE state = route_on(grid, {{source, sink}}, limit);
        // The last iteration is limit - 1, but at least one is run: limit 3 ends at 2, and limits
        // 1 and 0 both end at 0.
        EXPECT_EQ(state.router_state.iteration, std::max(limit, 1) - 1) << limit;
        EXPECT_TRUE(state.router_state.stop_routing) << limit;
        EXPECT_TRUE(state.router_state.out_of_iterations) << limit;
    }
}

// A family-29 device of `columns` x `rows` with one track per wire type (quick to build), written next to the test.
std::string device_file(const TEST_SUPPORT::SCRATCH_DIR& dir, int columns, int rows)
{
    std::string text = TEST_SUPPORT::read_text_file(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/demo29.dev");
    const std::size_t grid_line = text.find("grid 40 30");
    // The replaced text "grid 40 30" is 10 characters long. If the example device no longer
    // contains it, find returns npos and replace throws std::out_of_range.
    text.replace(grid_line, 10, "grid " + std::to_string(columns) + " " + std::to_string(rows));
    // "tracks " is 7 characters long, so the number from there to the next space becomes 1. The
    // search resumes one character past the current match, so each line is changed once.
    for (std::size_t at = text.find("tracks "); at != std::string::npos; at = text.find("tracks ", at + 1))
        text.replace(at + 7, text.find(' ', at + 7) - (at + 7), "1");
    const std::string path = (dir.path() / "wide29.dev").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path) << text;
    return path;
}

TEST(GrRouter, BoundsHoldOneBoxPerStraightRunOfThePath)
{
    const TEST_SUPPORT::SCRATCH_DIR dir;
    const GRID g(device_file(dir, 60, 17), true);
    // With tiles of 12 x 8, 60 columns make (60 - 1) / 12 + 1 = 5 tiles and 17 rows make (17 - 1)
    // / 8 + 1 = 3. The hand-made path below needs tiles up to (4, 2).
    ASSERT_EQ(g.grid().get_nx(), 5);
    ASSERT_EQ(g.grid().get_ny(), 3);
    GR_ROUTER router(g.grid(), nullptr);
    const auto id = [&](int x, int y, GR_WIRE_DIR dir) { return g.grid().get_node_id(x, y, dir, SHORT); };
    const ROUTING_FOREST forest =
        forest_of(1, {id(2, 1, GR_WIRE_DIR::NONE), id(2, 1, GR_WIRE_DIR::RIGHT), id(3, 1, GR_WIRE_DIR::NONE),
                      id(3, 1, GR_WIRE_DIR::RIGHT), id(4, 1, GR_WIRE_DIR::NONE), id(4, 1, GR_WIRE_DIR::UP),
                      id(4, 2, GR_WIRE_DIR::NONE)});
    TARVON::ROUTER_SERVICES mm;
    TARVON::register_router_messages(mm);
    router.compute_global_path_bounding_boxes(forest, mm);
    // The path runs right through tiles (2, 1) to (4, 1), giving x from 2 * 12 to 5 * 12 and y
    // from 8 to 16. It then goes up to (4, 2), giving x from 48 to 60 and y from 8 to 24. The
    // corner tile belongs to both boxes, so they overlap, and 24 lies beyond the device's 17 rows
    // because boxes cover whole tiles.
    EXPECT_EQ(router.get_bounds(), (std::vector<GR_BOX>{{24, 8, 60, 16}, {48, 8, 60, 24}}));
    router.compute_global_path_grid_elements(forest, mm);
    const auto& elements = router.get_grid_elements();
    ASSERT_FALSE(elements.empty());
    EXPECT_EQ(elements.back().x, 4);
    EXPECT_EQ(elements.back().y, 2);
    // Delay accumulates along the path, so it may stay level from one element to the next but not
    // drop.
    for (std::size_t i = 1; i < elements.size(); ++i) EXPECT_GE(elements[i].delay, elements[i - 1].delay);
}

TEST(GrRouter, RoutesOneConnectionIntoDeviceBoxes)
{
    GRID g("tiny52", true);
    const TARVON::DYGR_GRAPH_WRAPPER& graph = g.graph();
    // A route node at each far corner of the device, and one beside the first.
    const auto node_at = [&](int x, int y) {
        // A plain scan over all route nodes that returns the first one at the position, or the
        // invalid id when there is none. The assertion below stops the test in that case.
        const std::int64_t count = graph.get_device_util().get_route_graph()->get_num_elements();
        for (const NODE_ID n : TARVON::node_ids(count))
            if (graph.get_xy(n) == std::pair<int, int>{x, y}) return n;
        return TARVON::INVALID_NODE_ID;
    };
    // With 8 x 8 tiles, (1, 1) and (2, 2) both fall in tile (0, 0), while (10, 9) falls in tile
    // (1, 1). Sink 0 thus stays in the source's tile and sink 1 has to leave it.
    const NODE_ID a = node_at(1, 1);
    const NODE_ID b = node_at(2, 2);
    const NODE_ID far = node_at(10, 9);
    ASSERT_TRUE(a.is_valid() && b.is_valid() && far.is_valid());
    const VECTOR_NETLIST_WRAPPER nets({{a, b, far}});

    GR_ROUTER router(g.grid(), nullptr);
    router.build_netlist_connection(nets, NET_ID{0}, 0);
    EXPECT_EQ(router.get_netlist().size(), 1u);
    EXPECT_TRUE(router.route_on_grid());
    EXPECT_EQ(router.get_bounds(), (std::vector<GR_BOX>{{0, 0, 8, 8}})) << "one tile";

    // The same router is reused without clear(), and the bounds checked below must be those of the
    // new connection.
    router.build_netlist_connection(nets, NET_ID{0}, 1);
    EXPECT_TRUE(router.route_on_grid());
    ASSERT_FALSE(router.get_bounds().empty());
    GR_BOX all;
    // Tile (1, 1) can be reached by going right first or up first, and the two ways give different
    // boxes. The test therefore checks their union.
    for (const GR_BOX& box : router.get_bounds()) {
        all = all.is_empty() ? box
                             : GR_BOX{std::min(all.xmin, box.xmin), std::min(all.ymin, box.ymin),
                                      std::max(all.xmax, box.xmax), std::max(all.ymax, box.ymax)};
    }
    EXPECT_EQ(all, (GR_BOX{0, 0, 16, 16})) << "both corner tiles";
    EXPECT_GT(router.get_total_delay(), 0.0f);

    // The net has sinks 0 and 1, so index 2 is the first one refused.
    expect_internal_error([&] { router.build_netlist_connection(nets, NET_ID{0}, 2); },
                          "sink_index >= 0 && sink_index < it->second.sink_nodes.size()", "TARVON");
    router.clear();
    EXPECT_TRUE(router.get_bounds().empty());
    EXPECT_TRUE(router.get_netlist().empty());

    // Over-full at the source: still the last routing's bounds, and the failure said.
    const NODE_ID source_tile = g.grid().get_node_id(0, 0, GR_WIRE_DIR::NONE, SHORT);
    g.grid().set_node_resources(source_tile, 0, 0.0f);
    cfg_set_value("tarvon_gr_policy_max_num_iterations", "2");
    GR_ROUTER congested(g.grid(), nullptr);
    congested.build_netlist_connection(nets, NET_ID{0}, 0);
    // A false result does not mean there are no bounds: source and sink share a tile, so a path
    // exists even though the node stays over-full.
    EXPECT_FALSE(congested.route_on_grid());
    EXPECT_EQ(congested.get_bounds(), (std::vector<GR_BOX>{{0, 0, 8, 8}}));

    // No capacity anywhere: no path, the iterations end at their limit, and no bounds that would cut the sink off.
    cfg_set_value("tarvon_gr_policy_max_num_iterations", "100");
    for (const NODE_ID node : TARVON::node_ids(g.grid().adjacency().num_nodes()))
        g.grid().set_node_resources(node, 0, 0.0f);
    GR_ROUTER blocked(g.grid(), nullptr);
    // Sink 1 is used because it lies in another tile; sink 0 needs no wire and would still give a
    // box, as just shown.
    blocked.build_netlist_connection(nets, NET_ID{0}, 1);
    EXPECT_FALSE(blocked.route_on_grid());
    EXPECT_TRUE(blocked.get_bounds().empty());

    // An iteration limit outside 1 to 1000 is refused, naming the setting.
    for (const std::string limit : {"0", "1001"}) {
        cfg_set_value("tarvon_gr_policy_max_num_iterations", limit);
        GR_ROUTER refused(g.grid(), nullptr);
        refused.build_netlist_connection(nets, NET_ID{0}, 1);
        // The limit is checked when routing starts, so building the router and its connection
        // above raises no error. 0 and 1001 are the nearest values outside the range.
        EXPECT_EQ(TEST_SUPPORT::input_error_text([&] { refused.route_on_grid(); }),
                  "tarvon_gr_policy_max_num_iterations = \"" + limit + "\" (override) must be between 1 and 1000");
    }
    cfg_set_value("tarvon_gr_policy_max_num_iterations", "");
}

TEST(GrRouter, DisabledGridDoesNothing)
{
    const GRID g("tiny52", false);
    GR_ROUTER router(g.grid(), nullptr);
    router.build_netlist_connection(VECTOR_NETLIST_WRAPPER({{NODE_ID{1}, NODE_ID{2}}}), NET_ID{0}, 0);
    EXPECT_TRUE(router.get_netlist().empty());
    // A disabled grid reports success because nothing failed, so a caller must check the bounds
    // before relying on them.
    EXPECT_TRUE(router.route_on_grid());
    EXPECT_TRUE(router.get_bounds().empty());
}

}  // namespace
