#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using TEST_SUPPORT::estimated_wns;

// The driver on the structures example: Post APL-BLE with the trick script `tricks`, then the fit route, the
// optimiser's try lines shown and its LAB check on.
TEST_SUPPORT::DRIVER_ROAD run_apl_phase(const std::string& tricks)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("resyn_road");
    return TEST_SUPPORT::run_driver(scratch, TEST_SUPPORT::example_design_path("structures"), "apl,route",
                                    "fenro_dispatch_check_legal = 1\n"
                                    "fenro_apl_ble_tricks = \"" +
                                        tricks + "\"\n");
}

// "resyn -bob" in Post APL-BLE rewrites critical cones: rewrites are kept, every LAB passes the flow's LAB
// check, no domain's estimated WNS gets worse and a failing one improves, and the result routes legally.
TEST(ResynRoad, PostAplBleResynImprovesEstimatedWns)
{
    const TEST_SUPPORT::DRIVER_ROAD road = run_apl_phase("resyn -bob");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    EXPECT_NE(road.out.find("ACCEPT RESYN"), std::string::npos) << road.out;
    EXPECT_EQ(road.out.find(" ILLEGAL"), std::string::npos) << road.out;
    EXPECT_NE(road.out.find("Routing check after fit route: legal"), std::string::npos) << road.out;
    bool improved = false;
    for (const auto& [domain, wns] : estimated_wns(road.out)) {
        std::printf("estimated WNS %s: %d ps -> %d ps\n", domain.c_str(), wns.first, wns.second);
        EXPECT_GE(wns.second, wns.first) << domain;
        improved = improved || (wns.first < 0 && wns.second > wns.first);
    }
    EXPECT_TRUE(improved) << road.out;
}

}  // namespace
