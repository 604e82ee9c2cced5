#include <gtest/gtest.h>

#include <string>

#include "tests/support/command_output.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

struct ROAD {
    int status = -1;
    std::string out;
    std::string written;
};

// The driver's Post Route phase on the routed structures example (a kelo family), with debug level 2.
ROAD run_post_route(const TEST_SUPPORT::SCRATCH_DIR& scratch, const std::string& tag, const std::string& more_settings)
{
    std::string settings = TEST_SUPPORT::read_text_file(TEST_SUPPORT::example_path("ostrel.ini"));
    const std::size_t level = settings.find("FENRO:1");
    if (level != std::string::npos) settings.replace(level, 7, "FENRO:2");
    const std::string ini = scratch.write(tag + ".ini", settings + "\n" + more_settings);
    ROAD road;
    road.written = scratch.file(tag + ".net");
    road.out = TEST_SUPPORT::command_output("cd '" + scratch.path().string() + "' && OSTREL_INI='" + ini + "' '" +
                                                OSTREL_BINARY_DIR + "/ostrel_host_driver' --device '" +
                                                TEST_SUPPORT::example_device_path("tiny29") + "' --design '" +
                                                TEST_SUPPORT::example_design_path("structures") +
                                                "' --flow post --write-design '" + road.written + "' 2>&1",
                                            road.status);
    return road;
}

// Incremental retiming walks each failing domain's queue worst register first and closes each pass with its
// statistics; its kelo utility reports the LUT delay it measured when the run ends. Each trial starts on
// fresh routed trees and passes the register-move legality tests; the register moves along the routing are
// not part of this build, so every trial is undone: the design the phase writes, and the timing it reports,
// are those with the retimer switched off.
TEST(IrtmRoad, PostRouteWalksTheQueuesAndUndoesEveryTrial)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("irtm_road");
    const ROAD on = run_post_route(scratch, "on", "");
    ASSERT_EQ(on.status, 0) << on.out;
    for (const char* line :
         {"Rtm Number of DOMAINS: 3", "Rtm domain {0 0} : wns=-3081 num_ffs=33", "QUEUE size: 33 min: -3081  max: -180",
          "[0 0][0] FF Queue Size : 33", "[0 0][0] Rtm[0] Forward: input = -1650 q = -3081",
          "    UNDO retiming moves: 1", "[0 0][0] Critical Moves      : 1", "[0 0][0] Non Critical Moves  : 1",
          "[0 0][0] Accepted Moves      : 0 (0%)", "[0 1][0] Rtm[0] Backward: input = -1862 q = -887",
          "[1 0][0] Accepted Moves      : 0 (0%)", "Lut MIN delay: 50", "Num TCO delay: 0"})
        EXPECT_NE(on.out.find(line), std::string::npos) << line << "\n" << on.out;

    const ROAD off = run_post_route(scratch, "off", "fenro_irtm = off\n");
    ASSERT_EQ(off.status, 0) << off.out;
    EXPECT_EQ(off.out.find("Rtm Number of DOMAINS"), std::string::npos);
    EXPECT_EQ(TEST_SUPPORT::read_text_file(on.written), TEST_SUPPORT::read_text_file(off.written));
    const auto wns = TEST_SUPPORT::estimated_wns(on.out);
    EXPECT_EQ(wns.size(), 3u) << on.out;
    EXPECT_EQ(wns, TEST_SUPPORT::estimated_wns(off.out));
}

}  // namespace
