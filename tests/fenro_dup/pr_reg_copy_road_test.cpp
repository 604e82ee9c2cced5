#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/design_file_compare.h"
#include "tests/support/dont_care_design.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

// Post Route with the post-route duplication generator as the kelo script and the copy into ALM register sites
// on (the kelo copies and moves, the rotation and the greedy skew step off, so that the copies meet the critical
// registers first): copies
// of critical registers into free register sites are proposed and kept, with legal routing, the same register
// values and no domain worse; also with the incremental skew re-run inside the costing of every change.
class RegisterCopyAlmRoad : public testing::TestWithParam<const char*> {};

TEST_P(RegisterCopyAlmRoad, PostRouteKeepsRegisterCopiesInFreeSitesWithLegalRouting)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch(std::string("pr_reg_copy_road_skew_") + GetParam());
    const std::string design = TEST_SUPPORT::dont_care_power_up_design(scratch);
    ASSERT_NE(TEST_SUPPORT::read_text_file(design).find("ff powerup x"), std::string::npos);
    const std::string written = scratch.file("post.net");
    const TEST_SUPPORT::DRIVER_ROAD road =
        TEST_SUPPORT::run_driver(scratch, design, "post",
                                 "fenro_post_route_kelo_tricks = pr_mdup\n"
                                 "fenro_pr_mdup_debug_msg = on\n"
                                 "fenro_pr_alm_rot = off\n"
                                 "fenro_pr_reg_dup_to_kelo = off\n"
                                 "fenro_pr_reg_move_to_kelo = off\n"
                                 "fenro_pr_reg_dup_to_alm_reg = on\n"
                                 "fenro_pr_reg_dup_to_alm_reg_fanout_threshold = 2\n"
                                 "fenro_run_post_route_skewopt = off\n" +
                                     std::string("fenro_disable_incr_skew = ") + GetParam() + "\n",
                                 written, TEST_SUPPORT::DESIGN_ROUTING::AS_WRITTEN);
    const std::string& out = road.out;
    ASSERT_EQ(road.status, 0) << road.errors << out;
    EXPECT_NE(out.find("Try dup alm reg "), std::string::npos) << out;
    int kept = 0;
    for (std::size_t at = out.find("ACCEPT Post-Route Dup to ALM register"); at != std::string::npos;
         at = out.find("ACCEPT Post-Route Dup to ALM register", at + 1))
        ++kept;
    EXPECT_GT(kept, 0) << out;
    std::printf("register copies kept: %d\n", kept);
    EXPECT_NE(out.find("Routing check after fenro: legal"), std::string::npos) << out;
    EXPECT_NE(TEST_SUPPORT::read_text_file(written).find("~dup"), std::string::npos) << "a copy is written";
    for (const auto& [domain, wns] : TEST_SUPPORT::estimated_wns(out)) {
        std::printf("routed WNS %s: %d ps -> %d ps\n", domain.c_str(), wns.first, wns.second);
        EXPECT_GE(wns.second, wns.first) << domain;
    }
    TEST_SUPPORT::expect_same_register_values(design, written, 1000);
}

// "on" leaves the skew re-run out, "off" runs it after every change before it is judged.
INSTANTIATE_TEST_SUITE_P(IncrSkewReRun, RegisterCopyAlmRoad, testing::Values("on", "off"));

// Post Route with the post-route duplication generator and only its kelo solutions: the connection manager routes
// each copy of a critical register through a kelo site the router chooses (the copy lives in the routing), so
// copies and moves into kelo registers are kept, with legal routing, the same register values and no domain worse.
TEST(RegisterCopyRoad, PostRouteKeepsKeloRegisterCopiesRoutedThroughKeloSites)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("pr_kelo_copy_road");
    const std::string design = TEST_SUPPORT::dont_care_power_up_design(scratch);
    const std::string written = scratch.file("post.net");
    const TEST_SUPPORT::DRIVER_ROAD road = TEST_SUPPORT::run_driver(scratch, design, "post",
                                                                    "fenro_post_route_kelo_tricks = pr_mdup\n"
                                                                    "fenro_pr_mdup_debug_msg = on\n"
                                                                    "fenro_pr_alm_rot = off\n"
                                                                    "fenro_run_post_route_skewopt = off\n",
                                                                    written, TEST_SUPPORT::DESIGN_ROUTING::AS_WRITTEN);
    const std::string& out = road.out;
    ASSERT_EQ(road.status, 0) << road.errors << out;
    EXPECT_EQ(out.find("Implement Failed (incomplete placement)"), std::string::npos) << out;
    int kept = 0;
    for (const char* accepted : {"ACCEPT Post-Route Duplication to KeLo", "ACCEPT Post-Route Move to KeLo"})
        for (std::size_t at = out.find(accepted); at != std::string::npos; at = out.find(accepted, at + 1)) ++kept;
    EXPECT_GT(kept, 0) << out;
    std::printf("kelo copies and moves kept: %d\n", kept);
    EXPECT_NE(out.find("Routing check after fenro: legal"), std::string::npos) << out;
    EXPECT_NE(TEST_SUPPORT::read_text_file(written).find(" ff powerup x kelo"), std::string::npos)
        << "a kelo register is written";
    for (const auto& [domain, wns] : TEST_SUPPORT::estimated_wns(out)) {
        std::printf("routed WNS %s: %d ps -> %d ps\n", domain.c_str(), wns.first, wns.second);
        EXPECT_GE(wns.second, wns.first) << domain;
    }
    TEST_SUPPORT::expect_same_register_values(design, written, 1000, true);
}

}  // namespace
