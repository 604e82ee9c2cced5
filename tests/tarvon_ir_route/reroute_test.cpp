#include "ir_route_test_support.h"

#include <algorithm>
#include <climits>

#include "fitter/tarvon/h/tarvon_worker_backoff.h"
#include "fitter/tarvon/h/tarvon_worker_pool.h"
#include "host/core/h/cfg.h"
#include "host/place/h/cut_dev_driver_location_util.h"
#include "tests/support/connection_region.h"

namespace IR_ROUTE_TEST {
namespace {

using REROUTE_TEST = PIPE_FIXTURE;

// Adds every ripped-up connection to the router with one budget per arc.
void add_connections(TARVON::INCREMENTAL_ROUTER& router, const std::vector<CONNECTION>& connections,
                     const TARVON::DELAY_BUDGET& budget = {0, 3000})
{
    for (const CONNECTION& c : connections) {
        ASSERT_TRUE(router.add_connection(c.oterm, {{c.iterm, -1}}, {budget}, 0.6f));
    }
}

TEST_F(REROUTE_TEST, RoutedConnectionsAreCommittedAsConnectedTreesWithoutSharedNodes)
{
    const std::vector<CONNECTION> ripped = rip_up_connections(6);
    ASSERT_EQ(ripped.size(), 6u);
    for (const CONNECTION& c : ripped) ASSERT_FALSE(sink_is_connected(routing(), c.oterm, c.iterm));

    auto router = make_router();
    add_connections(*router, ripped);
    POLICY_RUN run(*router);
    const TARVON::IR_ENGINE_STATE state = run.route_and_commit(routing());
    EXPECT_FALSE(state.router_state.stop_routing);
    EXPECT_TRUE(state.router_state.all_routes_acceptable);

    for (const CONNECTION& c : ripped) EXPECT_TRUE(sink_is_connected(routing(), c.oterm, c.iterm));
    for (const CDB_ATOM_OTERM* oterm : m_session.get_atom_netlist()->driving_oterms()) {
        for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
            if (routing().get_valid_sink_re(iterm) != -1) {
                EXPECT_TRUE(sink_is_connected(routing(), oterm, iterm));
            }
        }
    }
    EXPECT_TRUE(no_node_shared(*m_session.get_atom_netlist(), routing()));
}

// Also across thread counts, with workers joining from the start of every search, on either graph, and while
// searches borrow fewer workers than they ask for (or, but for a probe now and then, none), as on a machine
// without free cores: the search's worker threads only expand, the main thread decides, so the routing and the
// heap cookie are those of one thread.
TEST_F(REROUTE_TEST, RoutingTheSameInputTwiceGivesTheSameRouting)
{
    const std::vector<CONNECTION> ripped = rip_up_connections(16);
    const CDB_RE_ROUTING ripped_routing = routing();
    const auto workers_from_start = [](const char* threads) {
        return TARVON::INCREMENTAL_ROUTER::OPTIONS{{"tarvon_num_threads", threads},
                                                   {"tarvon_worker_join_heap_ops", "0"},
                                                   {"tarvon_worker_join_far_percent", "0"}};
    };
    TARVON::INCREMENTAL_ROUTER::OPTIONS flat = workers_from_start("-4");
    flat.emplace_back("tarvon_ir_use_flat_graph", "on");
    struct RUN {
        TARVON::INCREMENTAL_ROUTER::OPTIONS options;
        std::uint64_t workers_allowed = ULLONG_MAX;  // by the process's back-off
    };
    const RUN runs[] = {
        {{{"tarvon_num_threads", "-1"}}},
        {{{"tarvon_num_threads", "-4"}}},
        {workers_from_start("-2")},
        {workers_from_start("-8")},
        {flat},
        {workers_from_start("-8"), 2},
        {workers_from_start("-8"), 0},
    };
    TARVON::WORKER_BACKOFF& backoff = TARVON::WORKER_BACKOFF::process_backoff();
    cfg_set_value("tarvon_heap_cookie", "on");
    std::vector<std::vector<std::uint32_t>> first;
    std::uint64_t first_cookie = 0;
    for (const auto& [options, workers_allowed] : runs) {
        std::string trace = "workers allowed " + std::to_string(workers_allowed) + ": ";
        for (const auto& [key, value] : options) trace += key + "=" + value + " ";
        SCOPED_TRACE(trace);
        // Stops that waited long for their workers: each halves what later searches borrow.
        while (backoff.get_limit() > workers_allowed) {
            backoff.note_stop(std::min<std::uint64_t>(backoff.get_limit(), 64), TARVON::WORKER_BACKOFF::STALLED_STOP);
        }
        routing() = ripped_routing;
        auto router = make_router(options);
        add_connections(*router, ripped);
        POLICY_RUN run(*router);
        const TARVON::IR_ENGINE_STATE state = run.route_and_commit(routing());
        const auto sets_join_limits = [](const auto& option) { return option.first.starts_with("tarvon_worker_join"); };
        if (std::ranges::none_of(options, sets_join_limits)) {
            EXPECT_EQ(state.router_state.worker_join_limits, TARVON::INCREMENTAL_ROUTER_DYGR_POLICY::WORKER_JOIN_LIMITS)
                << "the policy's own join limits";
        }
        std::vector<std::vector<std::uint32_t>> trees;
        for (const CONNECTION& c : ripped) trees.push_back(routed_nodes(routing(), c.oterm));
        if (first.empty()) {
            first = trees;
            first_cookie = state.router_state.heap.get_cookie();
            EXPECT_NE(first_cookie, 0u);
        } else {
            EXPECT_EQ(trees, first);
            EXPECT_EQ(state.router_state.heap.get_cookie(), first_cookie);
        }
    }
    cfg_set_value("tarvon_heap_cookie", "off");
    EXPECT_GT(TARVON::WORKER_POOL::process_pool().get_num_threads(), 0u) << "no search took workers";
}

// The demo reroute through the router's own entry: the search expanding over the flat graph gives the routing
// it gives over the host-graph wrapper, and commits it the same way.
TEST_F(REROUTE_TEST, TheFlatGraphRoutesLikeTheHostGraphWrapper)
{
    const std::vector<CONNECTION> ripped = rip_up_connections(6);
    ASSERT_EQ(ripped.size(), 6u);
    const CDB_RE_ROUTING ripped_routing = routing();
    std::vector<std::vector<std::uint32_t>> trees[2];
    for (const bool flat : {false, true}) {
        routing() = ripped_routing;
        auto router = make_router({{"tarvon_ir_use_flat_graph", flat ? "on" : "off"}});
        ASSERT_EQ(router->session_state().m_flat_graph != nullptr, flat);
        add_connections(*router, ripped);
        const TARVON::IR_RESULT result = router->route_all_new_connections(TARVON::IR_PARAMS());
        ASSERT_TRUE(result.routing_acceptable());
        ASSERT_TRUE(router->commit(result, &routing()));
        for (const CONNECTION& c : ripped) {
            EXPECT_TRUE(sink_is_connected(routing(), c.oterm, c.iterm));
            trees[flat].push_back(routed_nodes(routing(), c.oterm));
        }
    }
    EXPECT_EQ(trees[1], trees[0]);

    // With virtual nodes the two graphs number nodes differently: the wrapper serves the search.
    auto router = make_router({{"tarvon_ir_use_flat_graph", "on"}, {"tarvon_enable_virtual_nodes", "on"}});
    EXPECT_EQ(router->session_state().m_flat_graph, nullptr);
}

// A connection whose instances carry a routing region stays inside it: with the box its free route spans, it
// routes again with every node driven from a tile of the box; with a box away from both ends it finds no route.
TEST_F(REROUTE_TEST, RoutingRegionsBoundTheSearch)
{
    const std::vector<CONNECTION> ripped = rip_up_connections(1);
    ASSERT_EQ(ripped.size(), 1u);
    const CONNECTION& c = ripped.front();
    const CDB_RE_ROUTING ripped_routing = routing();
    const CUT_DEV_DRIVER_LOCATION_UTIL driver_location;
    const auto tiles = [&] {
        std::vector<std::pair<int, int>> driven_from;
        for (const std::uint32_t node : routed_nodes(routing(), c.oterm))
            driven_from.push_back(driver_location.get_driver_location(static_cast<int>(node | 0x80000000U)));
        return driven_from;
    };
    // Routes the connection under `box` (none when null); whether it reached its sink.
    const auto route_within = [&](const LREGION::REGION_BOX* box) {
        routing() = ripped_routing;
        LREGION::MANAGER& regions = LREGION::MANAGER::get();
        regions.clear();
        if (box != nullptr) TEST_SUPPORT::bound_connection_by_region(c.oterm, c.iterm, *box);
        auto router = make_router({{"tarvon_exit_on_no_route", "off"}});
        add_connections(*router, ripped);
        const TARVON::IR_RESULT result = router->route_all_new_connections(TARVON::IR_PARAMS());
        regions.clear();
        if (result.routing_acceptable()) router->commit(result, &routing());
        return result.routing_acceptable() && sink_is_connected(routing(), c.oterm, c.iterm);
    };

    ASSERT_TRUE(route_within(nullptr));
    LREGION::REGION_BOX spanned{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (const auto& [x, y] : tiles()) {
        spanned = {std::min(spanned.x_lo, x), std::min(spanned.y_lo, y), std::max(spanned.x_hi, x),
                   std::max(spanned.y_hi, y)};
    }
    ASSERT_TRUE(route_within(&spanned));
    for (const auto& [x, y] : tiles()) {
        EXPECT_TRUE(x >= spanned.x_lo && x <= spanned.x_hi && y >= spanned.y_lo && y <= spanned.y_hi) << x << "," << y;
    }

    const LREGION::REGION_BOX elsewhere{spanned.x_hi + 2, spanned.y_hi + 2, spanned.x_hi + 2, spanned.y_hi + 2};
    EXPECT_FALSE(route_within(&elsewhere));
}

}  // namespace
}  // namespace IR_ROUTE_TEST
