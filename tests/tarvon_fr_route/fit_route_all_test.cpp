/*
 * Runs route_all on empty inputs to pin down its edges: the result when there is nothing to route,
 * the checks on its graph and message pointers, and the numbering of its attempt files. Each test
 * opens a device session first, then creates the message services, then a graph that is handed
 * their address, so they are destroyed in the reverse order. The attempt-file test works through
 * the current directory, where it both deletes and counts files.
 */
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit_route_session.h"
#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/fr/tarvon_fit_router.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_simple_delay_manager.h"
#include "fitter/tarvon/h/tarvon_simple_lookahead_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/core/h/cfg.h"
#include "tests/support/internal_error_expect.h"

namespace FIT_ROUTE_TEST {
namespace {

// The host-graph wrapper of the session's device with the fixed-step delay models.
struct SIMPLE_GRAPH {
    explicit SIMPLE_GRAPH(TARVON::ROUTER_SERVICES* messages) : graph(messages)
    {
        // Each manager is built from raw pointers to the ones before it, which fixes this order.
        // Moving the shared pointers into the graph leaves the managers at the same addresses, so
        // those raw pointers still hold.
        auto delay = std::make_shared<TARVON::SIMPLE_DELAY_MANAGER>();
        auto explorer = std::make_shared<TARVON::REVERSE_EXPLORER>(delay.get(), &graph, messages);
        auto lookahead = std::make_shared<TARVON::SIMPLE_LOOKAHEAD_MANAGER>(&graph, messages, explorer.get());
        graph.set_managers(std::move(delay), std::move(lookahead), std::move(explorer));
    }
    TARVON::DYGR_GRAPH_WRAPPER graph;
};

// Empty inputs: nothing to route, nothing routed before.
struct EMPTY_INPUTS {
    FIT_ROUTER::FIT_ROUTER_INPUTS inputs;
    FIT::ARCH arch;

    FIT_ROUTER::RESULT route(TARVON::DEVICE_GRAPH* graph, TARVON::ROUTER_SERVICES* messages,
                             FIT_ROUTER::ROUTE_STATISTICS* statistics = nullptr) const
    {
        return FIT_ROUTER::route_all(inputs.connections, inputs.portmap, inputs.constant_signal_iterms,
                                     inputs.alm_masks, inputs.netlist, inputs.routing, arch, graph, messages,
                                     statistics);
    }
};

std::set<std::string> attempt_files()
{
    std::set<std::string> names;
    // Looks in the working directory only, not below it, and matches any configured name after
    // "fitrouter.", not just "base".
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().starts_with("tarvon_attempt_stats.fitrouter."))
            names.insert(entry.path().filename().string());
    return names;
}

TEST(FitRouteAll, NoConnectionsIsASuccessWithAnEmptyRouting)
{
    FIT_ROUTE_SESSION fixture("tiny29");
    TARVON::ROUTER_SERVICES messages;
    SIMPLE_GRAPH simple(&messages);
    FIT_ROUTER::ROUTE_STATISTICS statistics;
    const FIT_ROUTER::RESULT result = EMPTY_INPUTS().route(&simple.graph, &messages, &statistics);
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(result.routing.empty());
    EXPECT_TRUE(result.connection_results.empty());
    EXPECT_EQ(statistics.connections, 0);
    // One iteration is counted even when there are no connections.
    EXPECT_EQ(statistics.iterations, 1);
    EXPECT_EQ(statistics.routing_nodes, 0);
}

TEST(FitRouteAll, NullMessageManagerOrGraphIsAnInternalError)
{
    FIT_ROUTE_SESSION fixture("tiny29");
    TARVON::ROUTER_SERVICES messages;
    SIMPLE_GRAPH simple(&messages);
    const EMPTY_INPUTS empty;
    // The expected text is the failed condition itself, so rewording the check in the router
    // breaks this test.
    EXPECT_EQ(TEST_SUPPORT::internal_error_text([&] { empty.route(&simple.graph, nullptr); }, "TARVON"),
              "message_manager != nullptr");
    EXPECT_EQ(TEST_SUPPORT::internal_error_text([&] { empty.route(nullptr, &messages); }, "TARVON"),
              "rr_graph != nullptr");
}

// Each call with attempt statistics on starts its own empty file, numbered by a counter of the process.
TEST(FitRouteAll, EveryRunOpensANewAttemptFile)
{
    FIT_ROUTE_SESSION fixture("tiny29");
    cfg_set_value("tarvon_attempt_stats", "on");
    // Files left by earlier runs would spoil the count of two below. The set of names is complete
    // before the first removal, so no directory is being walked while its files go.
    for (const std::string& name : attempt_files()) std::filesystem::remove(name);
    for (int run = 0; run < 2; ++run) {
        TARVON::ROUTER_SERVICES messages;
        // The name given here becomes the "base" part of the prefix below.
        messages.configure("base", {});
        SIMPLE_GRAPH simple(&messages);
        EMPTY_INPUTS().route(&simple.graph, &messages);
    }
    std::vector<int> counters;
    const std::string prefix = "tarvon_attempt_stats.fitrouter.base.";
    // stoi stops at the first character that is not a digit, so whatever follows the counter in
    // the name is ignored.
    for (const std::string& name : attempt_files()) counters.push_back(std::stoi(name.substr(prefix.size())));
    ASSERT_EQ(counters.size(), 2u);
    // The set orders names as text, which puts 10 before 9, so the counters are sorted again as
    // numbers.
    std::sort(counters.begin(), counters.end());
    // Only the step is checked: the counter belongs to the process, so earlier runs in it may have
    // moved the starting value.
    EXPECT_EQ(counters[1] - counters[0], 1);
}

}  // namespace
}  // namespace FIT_ROUTE_TEST
