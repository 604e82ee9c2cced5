#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "fitter/tarvon/fr/tarvon_fr_route_hash_history.h"

namespace FR_POLICY_TEST {

namespace {

// A connection's latest route is its last recorded one, however many iterations ago; the routes before the current
// iteration leave out the current iteration's, which a later record of the same iteration replaces.
TEST(FrRouteHashHistory, KeepsEachConnectionsLatestRouteAcrossIterations)
{
    const TARVON::CONNECTION_ID quiet{TARVON::NET_ID{1}, 0};
    const TARVON::CONNECTION_ID busy{TARVON::NET_ID{2}, 3};
    FIT_ROUTER::FR_ROUTE_HASH_HISTORY history;
    history.start_iteration();
    history.record(quiet, 10);
    history.record(busy, 30);
    EXPECT_EQ(history.latest(busy), 30u);
    EXPECT_EQ(history.before_current_iteration(busy), std::nullopt);
    for (std::uint32_t iteration = 1; iteration <= 4; ++iteration) {
        history.start_iteration();
        history.record(busy, 20 + iteration);
        history.record(busy, 30 + iteration);
        EXPECT_EQ(history.latest(quiet), 10u);
        EXPECT_EQ(history.before_current_iteration(quiet), 10u);
        EXPECT_EQ(history.latest(busy), 30 + iteration);
        EXPECT_EQ(history.before_current_iteration(busy), 29 + iteration);
    }
    EXPECT_EQ(history.iterations(), 5);
    EXPECT_EQ(history.latest(TARVON::CONNECTION_ID{TARVON::NET_ID{1}, 1}), std::nullopt);

    history.forget_current_iteration();
    EXPECT_EQ(history.latest(busy), 33u);
}

}  // namespace

}  // namespace FR_POLICY_TEST
