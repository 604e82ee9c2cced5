// Post Route through the driver runs the greedy skew step on the routed structures example: the failing
// register of clk -> xclk gets a skew setting, that domain's setup WNS improves, no domain gets worse, hold
// stays met, and the skew dump lists the register.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"

namespace {

int worst_hold_after_skew(const std::string& out)
{
    const std::string tag = "Worst hold slack after skew optimization: ";
    int worst = INT_MAX;
    for (std::size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1))
        worst = std::min(worst, std::stoi(out.substr(at + tag.size())));
    return worst;
}

TEST(SkewRoad, PostRouteSkewsFailingRegistersAndKeepsHold)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("skew_road");
    const std::string design = TEST_SUPPORT::example_design_path("structures");
    const TEST_SUPPORT::DRIVER_ROAD road = TEST_SUPPORT::run_driver(
        scratch, design, "route,post", "fenro_dump_clock_skew_values = on\nfenro_skew_debug_msg = on\n");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    EXPECT_NE(road.out.find("Routing check after fenro: legal"), std::string::npos) << road.out;
    EXPECT_NE(road.out.find("SkewOptSuccess["), std::string::npos) << road.out;

    const auto wns = TEST_SUPPORT::estimated_wns(road.out);
    ASSERT_TRUE(wns.contains("clk -> xclk")) << road.out;
    for (const auto& [domain, pair] : wns) {
        std::printf("Post Route %s: WNS %d ps -> %d ps\n", domain.c_str(), pair.first, pair.second);
        EXPECT_GE(pair.second, pair.first) << domain;
    }
    EXPECT_GT(wns.at("clk -> xclk").second, wns.at("clk -> xclk").first);

    const int hold = worst_hold_after_skew(road.out);
    ASSERT_NE(hold, INT_MAX) << road.out;
    EXPECT_GE(hold, 0);

    const std::string dump = TEST_SUPPORT::read_text_file(scratch.file("fenro_dump_skew_values.txt"));
    EXPECT_NE(dump.find("clock-name:xdom1_b|CLK, node-ID:104, skew-index:1, cell_mode:ALM_FF\n"), std::string::npos)
        << dump;
}

// With the post-route tricks on, every critical-path pass installs an incremental skew core: the registers a
// kept change touches get their skews re-optimised in its costing, and the repeated Post Route pass (whose
// plan leaves the skew steps out) still reaches the core through the skew_opt solutions.
TEST(SkewRoad, RepeatedPostRoutePassRunsTheIncrementalCore)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("skew_road_incr");
    const std::string design = TEST_SUPPORT::example_design_path("structures");
    const TEST_SUPPORT::DRIVER_ROAD road = TEST_SUPPORT::run_driver(
        scratch, design, "route,post",
        "fenro_run_post_route_kelo_flow = 1\nfenro_skew_debug_msg = on\nfenro_disable_incr_skew = off\n");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    EXPECT_NE(road.out.find("Routing check after fenro: legal"), std::string::npos) << road.out;
    const std::size_t repeated = road.out.find("fenro_post_route_iteration[1]");
    ASSERT_NE(repeated, std::string::npos) << road.out;
    EXPECT_NE(road.out.find("TRY Incr-Skew-Opt", repeated), std::string::npos) << road.out;

    const auto wns = TEST_SUPPORT::estimated_wns(road.out);
    ASSERT_TRUE(wns.contains("clk -> xclk")) << road.out;
    for (const auto& [domain, pair] : wns) {
        std::printf("Post Route with tricks %s: WNS %d ps -> %d ps\n", domain.c_str(), pair.first, pair.second);
        EXPECT_GE(pair.second, pair.first) << domain;
    }
    EXPECT_GE(worst_hold_after_skew(road.out), 0);
}

}  // namespace
