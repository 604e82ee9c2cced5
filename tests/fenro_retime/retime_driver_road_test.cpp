// Retiming through the driver: Post APL-BLE (the options record asks for its options pass) and Post Quench (the
// dispatcher's late retiming) retime the structures example before the fit route, and the routed design beats the
// same design routed without retiming.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/design_file_compare.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"

namespace {

TEST(RetimeDriverRoad, RetimedStructuresRouteBetterAndKeepTheFunction)
{
    struct CASE {
        const char* flow;
        const char* settings;
    };
    for (const CASE& c :
         {CASE{"apl,quench,route",
               "fenro_run_early_retime = on\nfenro_run_late_retime = on\ndriver_post_apl_ble_opts = on\n"},
          CASE{"quench,route", "fenro_run_late_retime = on\n"}}) {
        SCOPED_TRACE(c.flow);
        const TEST_SUPPORT::SCRATCH_DIR scratch("retime_driver_road");
        const std::string design = TEST_SUPPORT::example_design_path("structures");
        const TEST_SUPPORT::DRIVER_ROAD base = TEST_SUPPORT::run_driver(scratch, design, "route", c.settings);
        ASSERT_EQ(base.status, 0) << base.errors << base.out;
        const std::string written = scratch.file("retimed.net");
        const TEST_SUPPORT::DRIVER_ROAD road = TEST_SUPPORT::run_driver(scratch, design, c.flow, c.settings, written);
        ASSERT_EQ(road.status, 0) << road.errors << road.out;
        EXPECT_NE(road.out.find("Routing check after fit route: legal"), std::string::npos) << road.out;

        const auto before = TEST_SUPPORT::routed_wns(base.out);
        const auto after = TEST_SUPPORT::routed_wns(road.out);
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(after.size(), before.size());
        bool improved = false;
        for (const auto& [domain, wns] : before) {
            std::printf("%s: routed WNS %s: %d ps unretimed, %d ps retimed\n", c.flow, domain.c_str(), wns,
                        after.at(domain));
            EXPECT_GE(after.at(domain), wns) << domain;
            improved |= wns < 0 && after.at(domain) > wns;
        }
        EXPECT_TRUE(improved) << road.out;
        TEST_SUPPORT::expect_same_register_values(design, written, 2000, true);
    }
}

}  // namespace
