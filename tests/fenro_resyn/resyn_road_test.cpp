#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/command_output.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using TEST_SUPPORT::estimated_wns;

struct ROAD {
    int status = -1;
    std::string out;
    std::string errors;
};

// The driver on the structures example: Post APL-BLE with the trick script `tricks`, then the fit route, the
// optimiser's try lines shown and its LAB check on.
ROAD run_apl_phase(const std::string& tricks)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("resyn_road");
    std::string settings = TEST_SUPPORT::read_text_file(TEST_SUPPORT::example_path("ostrel.ini"));
    const std::size_t level = settings.find("FENRO:1");
    if (level != std::string::npos) settings.replace(level, 7, "FENRO:2");
    const std::string ini = scratch.write("road.ini", settings +
                                                          "\nfenro_dispatch_check_legal = 1\n"
                                                          "fenro_resyn_in_trick_scripts = on\n"
                                                          "fenro_apl_ble_tricks = \"" +
                                                          tricks + "\"\n");
    const std::string errors = scratch.file("errors.txt");
    ROAD road;
    road.out = TEST_SUPPORT::command_output(
        "cd '" + scratch.path().string() + "' && OSTREL_INI='" + ini + "' '" + OSTREL_BINARY_DIR +
            "/ostrel_host_driver' --device '" + TEST_SUPPORT::example_device_path("tiny29") + "' --design '" +
            TEST_SUPPORT::example_design_path("structures") + "' --fit-route --flow apl,route 2> '" + errors + "'",
        road.status);
    road.errors = TEST_SUPPORT::read_text_file(errors);
    return road;
}

// "resyn -bob" in Post APL-BLE rewrites critical cones: rewrites are kept, every LAB passes the flow's LAB
// check, no domain's estimated WNS gets worse and a failing one improves, and the result routes legally.
TEST(ResynRoad, PostAplBleResynImprovesEstimatedWns)
{
    const ROAD road = run_apl_phase("resyn -bob");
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
