#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/design_file_compare.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

// The driver's Post Route phase on the structures example with the post-route duplication generator as the
// kelo script, the register copy into ALM register sites switched on, and the rotation's lines shown. The greedy
// skew step is off: its skew of an xclk register moves the xclk -> clk paths this road measures the swaps on.
TEST(AlmRotationRoad, PostRouteKeepsPredictedAlmSwapsWithLegalRoutingAndTheFunction)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("alm_rotation_road");
    const std::string design = TEST_SUPPORT::example_design_path("structures");
    const std::string written = scratch.file("post.net");
    const TEST_SUPPORT::DRIVER_ROAD road = TEST_SUPPORT::run_driver(scratch, design, "post",
                                                                    "fenro_post_route_kelo_tricks = pr_mdup\n"
                                                                    "fenro_pr_alm_rot_debug_msg = on\n"
                                                                    "fenro_pr_mdup_debug_msg = on\n"
                                                                    "fenro_pr_reg_dup_to_alm_reg = on\n"
                                                                    "fenro_pr_reg_dup_to_alm_reg_fanout_threshold = 2\n"
                                                                    "fenro_run_post_route_skewopt = off\n",
                                                                    written, TEST_SUPPORT::DESIGN_ROUTING::AS_WRITTEN);
    const std::string& out = road.out;
    ASSERT_EQ(road.status, 0) << road.errors << out;
    // Swaps are predicted with minimum-delay routes from the new pins, and the best one is applied.
    EXPECT_NE(out.find("In find_min_delays() iterm "), std::string::npos);
    EXPECT_NE(out.find("In choose_best_swap_fom_proxy() best_fom_proxy "), std::string::npos);
    EXPECT_NE(out.find("ACCEPT Post-Route ALM Rotation"), std::string::npos) << out;
    // Copies of critical registers are proposed (on this kelo family only registers of don't-care power-up
    // may be copied, which the example has none of).
    EXPECT_NE(out.find("TRY Post-Route Dup to ALM register"), std::string::npos);
    EXPECT_NE(out.find("Routing check after fenro: legal"), std::string::npos) << out;
    for (const auto& [domain, wns] : TEST_SUPPORT::estimated_wns(out)) {
        std::printf("routed WNS %s: %d ps -> %d ps\n", domain.c_str(), wns.first, wns.second);
        if (wns.first < 0) {
            EXPECT_GT(wns.second, wns.first) << domain;
        }
    }
    TEST_SUPPORT::expect_same_register_values(design, written, 1000);
}

}  // namespace
