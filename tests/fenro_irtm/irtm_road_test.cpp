#include <gtest/gtest.h>

#include <string>

#include "tests/support/design_file_compare.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

// The driver's Post Route phase on the routed structures example (a kelo family whose three domains fail), on
// the design's own routing; the design as the phase left it is written to `<tag>.net`.
TEST_SUPPORT::DRIVER_ROAD post_route(const TEST_SUPPORT::SCRATCH_DIR& scratch, const std::string& tag,
                                     const std::string& settings)
{
    return TEST_SUPPORT::run_driver(scratch, TEST_SUPPORT::example_design_path("structures"), "post", settings,
                                    scratch.file(tag + ".net"), TEST_SUPPORT::DESIGN_ROUTING::AS_WRITTEN);
}

// Incremental retiming plans register moves along the routes of each failing domain's critical registers and
// creates their kelo registers; the connection manager refuses to implement them (it counts a kelo register's
// own record at its site as an overuse), so every trial is undone: the routing stays legal, the written design
// has the registers' values and the timing of the design with the retimer off, and one thread writes what eight
// write.
TEST(IrtmRoad, PostRoutePlansRegisterMovesAndUndoesTheRefusedOnes)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("irtm_road");
    const TEST_SUPPORT::DRIVER_ROAD on = post_route(scratch, "on", "put_max_threads = 8\n");
    ASSERT_EQ(on.status, 0) << on.errors << on.out;
    const std::string& out = on.out;
    for (const char* line :
         {"Rtm Number of DOMAINS: 3", "[0 0][0] Rtm[0] Forward: input = -1650 q = -3081", "    creating 8 KELO atoms",
          "VCM implement result: rowclock overuse or Kelo-register clock overuse or outside of "
          "clock region",
          "    UNDO retiming moves: 1", "[0 0][0] Accepted Moves      : 0 (0%)", "Routing check after fenro: legal"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

    const TEST_SUPPORT::DRIVER_ROAD off = post_route(scratch, "off", "fenro_irtm = off\n");
    ASSERT_EQ(off.status, 0) << off.errors << off.out;
    EXPECT_EQ(off.out.find("Rtm Number of DOMAINS"), std::string::npos);
    // An undone trial may leave a net's loads in another order, nothing else.
    TEST_SUPPORT::expect_same_register_values(scratch.file("off.net"), scratch.file("on.net"), 1000);
    const auto wns = TEST_SUPPORT::estimated_wns(out);
    EXPECT_EQ(wns.size(), 3u) << out;
    EXPECT_EQ(wns, TEST_SUPPORT::estimated_wns(off.out));

    const TEST_SUPPORT::DRIVER_ROAD single = post_route(scratch, "single", "put_max_threads = 1\n");
    ASSERT_EQ(single.status, 0) << single.errors << single.out;
    EXPECT_EQ(TEST_SUPPORT::read_text_file(scratch.file("single.net")),
              TEST_SUPPORT::read_text_file(scratch.file("on.net")));
}

}  // namespace
