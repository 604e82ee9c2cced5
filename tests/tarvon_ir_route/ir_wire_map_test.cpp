/*
 * Checks how the session's wire map keeps its books: routing adds occupancy, a commit adds that
 * amount to the preserved demand, and marking gids free or used moves the preserved demand
 * directly. The map and the node filter's used nodes are separate records of the same wires, so
 * the tests rebuild a map from the filter after such changes and compare the two.
 */
#include "ir_route_test_support.h"

namespace IR_ROUTE_TEST {
namespace {

using IR_WIRE_MAP_TEST = PIPE_FIXTURE;

// The preserved demand always equals what a map built now from the node filter's used nodes counts.
void expect_preserved_matches_used_nodes(TARVON::INCREMENTAL_ROUTER& router)
{
    const TARVON::IR_SESSION_STATE& session = router.session_state();
    const TARVON::RR_WIRE_MAP fresh(session.m_rr_graph.get(), session.m_rr_node_filter.get(),
                                    &router.message_manager());
    // Compares the individual entries as well as the totals, since demand booked on the wrong tile
    // could leave the totals equal.
    EXPECT_EQ(session.m_wire_map->preserved().elements(), fresh.preserved().elements());
    EXPECT_EQ(session.m_wire_map->total_preserved(), fresh.total_preserved());
}

TEST_F(IR_WIRE_MAP_TEST, RouteCountsOccupancyAndCommitBooksItAsPreserved)
{
    const std::vector<CONNECTION> ripped = rip_up_connections(6);
    auto router = make_router();
    // A reference to the live map, so later reads see the effects of routing and commit, while
    // preserved_before is a copy that keeps the starting totals.
    const TARVON::RR_WIRE_MAP& map = *router->session_state().m_wire_map;
    ASSERT_TRUE(map.is_enabled());
    const TARVON::WIRE_TOTALS preserved_before = map.total_preserved();
    EXPECT_GT(map.total_capacity()[TARVON::WIRE_TOTAL], preserved_before[TARVON::WIRE_TOTAL]);

    for (const CONNECTION& c : ripped) ASSERT_TRUE(router->add_connection(c.oterm, {{c.iterm, -1}}, {}, 0.5f));
    const TARVON::IR_RESULT result = router->route_all_new_connections(TARVON::IR_PARAMS());
    ASSERT_TRUE(result.routing_acceptable());
    // Read before the commit, because this is the amount by which preserved demand must grow: with
    // 40 preserved and 6 occupied, the commit must leave 46.
    const int occupied = map.total_occupancy()[TARVON::WIRE_TOTAL];
    EXPECT_GT(occupied, 0);
    EXPECT_EQ(map.total_preserved(), preserved_before);  // routing alone books nothing

    ASSERT_TRUE(router->commit(result, &routing()));
    EXPECT_EQ(map.total_preserved()[TARVON::WIRE_TOTAL], preserved_before[TARVON::WIRE_TOTAL] + occupied);
    expect_preserved_matches_used_nodes(*router);

    // The optimiser's view: Total capacity, and preserved plus new demand, of the tiles inside the map.
    int busy_tiles = 0;
    for (int x = 0; x < router->get_max_x(); ++x) {
        for (int y = 0; y < router->get_max_y(); ++y) {
            EXPECT_EQ(router->get_capacity(x, y), map.capacity()[x][y][TARVON::WIRE_TOTAL]);
            EXPECT_EQ(router->get_occupancy(x, y),
                      map.preserved()[x][y][TARVON::WIRE_TOTAL] + map.occupancy()[x][y][TARVON::WIRE_TOTAL]);
            if (router->get_occupancy(x, y) > 0) ++busy_tiles;
        }
    }
    // Without a busy tile the comparisons above could pass on zeros alone.
    EXPECT_GT(busy_tiles, 0);
}

TEST_F(IR_WIRE_MAP_TEST, HostMarkingMovesPreservedDemand)
{
    auto router = make_router();
    const TARVON::IR_SESSION_STATE& session = router->session_state();
    // A used wire of the existing routing.
    TARVON::NODE_ID wire = TARVON::INVALID_NODE_ID;
    for (const auto& [node, root] : session.m_rr_node_filter->get_used_nodes()) {
        if (session.m_rr_graph->is_wire(node)) {
            wire = node;
            break;
        }
    }
    ASSERT_NE(wire, TARVON::INVALID_NODE_ID);
    // The marking calls take the host's gid, while the filter and the graph work with node ids.
    const auto gid = static_cast<unsigned>(session.m_rr_graph->node_id_to_gid(wire).value);
    const int total = session.m_wire_map->total_preserved()[TARVON::WIRE_TOTAL];

    router->mark_routing_gid_free(gid);
    EXPECT_LT(session.m_wire_map->total_preserved()[TARVON::WIRE_TOTAL], total);
    expect_preserved_matches_used_nodes(*router);
    router->mark_routing_gid_free(gid);  // no longer used: nothing more to take out
    expect_preserved_matches_used_nodes(*router);

    router->mark_routing_gid_used_from_oterm_id(gid, 3);
    router->mark_routing_gid_used_from_oterm_id(gid, 3);  // already used: booked once
    // Back to the exact starting total: the wire was taken out once and put back once, although
    // each call was made twice.
    EXPECT_EQ(session.m_wire_map->total_preserved()[TARVON::WIRE_TOTAL], total);
    expect_preserved_matches_used_nodes(*router);
}

}  // namespace
}  // namespace IR_ROUTE_TEST
