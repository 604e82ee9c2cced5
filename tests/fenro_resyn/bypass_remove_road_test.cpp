#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/design_file_compare.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

// Post Route on the bypass example with "bypass_remove" as the kelo script: the bypass register on the failing
// path is taken out (its load moves to the last LUT and the register is deleted), the connection manager
// reroutes it legally, the domain's routed WNS improves, the next pass of the engine walks the changed timing
// netlist without tripping over the deleted register, and the other registers keep their values.
TEST(BypassRemoveRoad, PostRouteRemovesTheBypassRegisterLegally)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("bypass_remove_road");
    const std::string design = TEST_SUPPORT::example_design_path("bypass");
    const std::string written = scratch.file("post.net");
    const TEST_SUPPORT::DRIVER_ROAD road = TEST_SUPPORT::run_driver(
        scratch, design, "route,post",
        "fenro_post_route_kelo_tricks = bypass_remove\nfenro_bypass_removal_debug_msg = on\n", written);
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    EXPECT_NE(road.out.find("BypassSuccess["), std::string::npos) << road.out;
    EXPECT_NE(road.out.find("ACCEPT BYPASS Removal"), std::string::npos) << road.out;
    EXPECT_NE(road.out.find("Routing check after fenro: legal"), std::string::npos) << road.out;
    const auto wns = TEST_SUPPORT::estimated_wns(road.out);
    ASSERT_TRUE(wns.contains("clk -> clk")) << road.out;
    for (const auto& [domain, values] : wns) {
        std::printf("bypass removal: routed WNS %s: %d ps -> %d ps\n", domain.c_str(), values.first, values.second);
        EXPECT_GT(values.second, values.first) << domain;
    }
    const std::string after = TEST_SUPPORT::read_text_file(written);
    EXPECT_EQ(after.find("atom byp "), std::string::npos);
    EXPECT_NE(after.find("net l2.COMBOUT -> dst.D"), std::string::npos) << after;
    // The bypass register is a pass-through: it has no value of its own to compare.
    TEST_SUPPORT::expect_same_register_values(design, written, 1000, true);
}

}  // namespace
