#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/design_file_compare.h"
#include "tests/support/dont_care_design.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

struct ROAD : TEST_SUPPORT::DRIVER_ROAD {
    std::string written;  // the design as the Post Route phase left it
};

// The first optimiser line ("Debug (FENRO:2): TRY ...", "ACCEPT ...") on which two runs part, with its number among
// those lines; "" when they agree. A one-thread and an eight-thread run that end differently are read from there.
std::string first_differing_move(const std::string& a, const std::string& b)
{
    const auto moves = [](const std::string& out) {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("Debug (FENRO")) lines.push_back(line);
        return lines;
    };
    const std::vector<std::string> in_a = moves(a);
    const std::vector<std::string> in_b = moves(b);
    const auto [at_a, at_b] = std::ranges::mismatch(in_a, in_b);
    if (at_a == in_a.end() && at_b == in_b.end()) return "";
    return "optimiser line " + std::to_string(at_a - in_a.begin() + 1) + ":\n  " +
           (at_a == in_a.end() ? std::string("(none)") : *at_a) + "\n  " +
           (at_b == in_b.end() ? std::string("(none)") : *at_b) + "\n";
}

// The driver's Post Route phase on the routed structures example with "incr_route" as the kelo script, the change
// of driver switched on (and `more` settings), the try lines shown and the router on `threads` threads, its own
// rip-up of other connections on as the family sets it.
ROAD run_incr_route(const TEST_SUPPORT::SCRATCH_DIR& scratch, const std::string& design, int threads,
                    const std::string& more = "")
{
    const std::string written = scratch.file("post" + std::to_string(threads) + (more.empty() ? "" : "b") + ".net");
    return {TEST_SUPPORT::run_driver(scratch, design, "post",
                                     "fenro_post_route_kelo_tricks = incr_route\n"
                                     "fenro_incr_route_change_driver = on\n"
                                     "tarvon_num_threads = " +
                                         std::to_string(threads) + "\n" + more,
                                     written, TEST_SUPPORT::DESIGN_ROUTING::AS_WRITTEN),
            written};
}

// The driver runs in its scope hand out heap blocks in the shuffled order `seed` picks: a result that changes
// with it follows where objects live.
class SHUFFLED_HEAP {
public:
    explicit SHUFFLED_HEAP(int seed)
    {
        setenv("SHUFFLED_HEAP_SEED", std::to_string(seed).c_str(), 1);
        setenv("LD_PRELOAD", library().c_str(), 1);
    }
    ~SHUFFLED_HEAP()
    {
        unsetenv("LD_PRELOAD");
        unsetenv("SHUFFLED_HEAP_SEED");
    }
    SHUFFLED_HEAP(const SHUFFLED_HEAP&) = delete;
    SHUFFLED_HEAP& operator=(const SHUFFLED_HEAP&) = delete;

    // Not built with the sanitizers, which bring their own allocator.
    static std::string library() { return std::string(OSTREL_BINARY_DIR) + "/ostrel_shuffled_heap.so"; }
};

// Critical connections are rerouted within budgets and their LUT inputs rotated, and register stages move forward
// into kelo sites (on this fixed-power-up family behind an inverter); every kept change leaves legal routing, the
// function stays, and the router's thread count changes nothing.
TEST(IncrRouteRoad, PostRouteReroutesCriticalConnectionsLegallyAndRepeatably)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("incr_route_road");
    const std::string design = TEST_SUPPORT::example_design_path("structures");
    const ROAD one = run_incr_route(scratch, design, 1);
    ASSERT_EQ(one.status, 0) << one.errors << one.out;
    EXPECT_NE(one.out.find("TRY Incremental Route"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("ACCEPT Incremental Route"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("ACCEPT Rotate and Reroute"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("ACCEPT Reschedule Forward"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("Routing check after fenro: legal"), std::string::npos) << one.out;
    for (const auto& [domain, wns] : TEST_SUPPORT::estimated_wns(one.out)) {
        std::printf("routed WNS %s: %d ps -> %d ps\n", domain.c_str(), wns.first, wns.second);
        if (wns.first < 0) {
            EXPECT_GT(wns.second, wns.first) << domain;
        }
    }
    TEST_SUPPORT::expect_same_register_values(design, one.written, 1000, true);

    const ROAD eight = run_incr_route(scratch, design, 8);
    ASSERT_EQ(eight.status, 0) << eight.errors << eight.out;
    EXPECT_TRUE(TEST_SUPPORT::read_text_file(eight.written) == TEST_SUPPORT::read_text_file(one.written))
        << "the one- and eight-thread runs part at " << first_differing_move(one.out, eight.out);
}

// Without the rotation the critical loads the reroute cannot help are given equal drivers instead; the kept
// changes route legally and the function stays.
TEST(IncrRouteRoad, PostRouteChangesDriversLegally)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("incr_route_road_driver");
    const std::string design = TEST_SUPPORT::example_design_path("structures");
    const ROAD road = run_incr_route(scratch, design, 1, "fenro_incr_route_rotate_and_reroute = off\n");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    EXPECT_NE(road.out.find("ACCEPT Change driver"), std::string::npos) << road.out;
    EXPECT_NE(road.out.find("Routing check after fenro: legal"), std::string::npos) << road.out;
    TEST_SUPPORT::expect_same_register_values(design, road.written, 1000, true);
}

// On the structures example with don't-care power-ups (the fixed-power-up family refuses to reschedule any other
// ALM register) critical register stages move backward into the kelo site above their input and forward into the
// kelo sites below their output: the connection manager routes through the new kelo registers, the routing stays legal, the function stays, every failing domain
// improves and the router's thread count changes nothing; also with the incremental skew re-run after every kept
// change, whose reroutes keep nets partly ripped up with their kelo registers on the branches they keep.
class IncrRouteKeloRoad : public testing::TestWithParam<const char*> {};

TEST_P(IncrRouteKeloRoad, PostRouteReschedulesKeloRegistersBothWaysLegallyAndRepeatably)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch(std::string("incr_route_kelo_road_skew_") + GetParam());
    const std::string design = TEST_SUPPORT::dont_care_power_up_design(scratch);
    const std::string skew = std::string("fenro_disable_incr_skew = ") + GetParam() + "\n";
    const ROAD one = run_incr_route(scratch, design, 1, skew);
    ASSERT_EQ(one.status, 0) << one.errors << one.out;
    EXPECT_NE(one.out.find("ACCEPT Reschedule Backward"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("ACCEPT Reschedule Forward"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("Routing check after fenro: legal"), std::string::npos) << one.out;
    EXPECT_NE(TEST_SUPPORT::read_text_file(one.written).find(" kelo"), std::string::npos) << "a kelo register";
    for (const auto& [domain, wns] : TEST_SUPPORT::estimated_wns(one.out)) {
        std::printf("routed WNS %s: %d ps -> %d ps\n", domain.c_str(), wns.first, wns.second);
        if (wns.first < 0) {
            EXPECT_GT(wns.second, wns.first) << domain;
        }
    }
    TEST_SUPPORT::expect_same_register_values(design, one.written, 1000, true);

    const ROAD eight = run_incr_route(scratch, design, 8, skew);
    ASSERT_EQ(eight.status, 0) << eight.errors << eight.out;
    EXPECT_TRUE(TEST_SUPPORT::read_text_file(eight.written) == TEST_SUPPORT::read_text_file(one.written))
        << "the one- and eight-thread runs part at " << first_differing_move(one.out, eight.out);

    // Nor does where the allocator puts the netlist's objects: the runs walk their edits in netlist order.
    if (!std::filesystem::exists(SHUFFLED_HEAP::library())) GTEST_SKIP() << "no shuffled heap in this build";
    const std::string expected = TEST_SUPPORT::read_text_file(one.written);
    for (const int seed : {1, 2, 3}) {
        const SHUFFLED_HEAP heap(seed);
        const ROAD shuffled = run_incr_route(scratch, design, 1, skew);
        ASSERT_EQ(shuffled.status, 0) << shuffled.errors << shuffled.out;
        EXPECT_TRUE(TEST_SUPPORT::read_text_file(shuffled.written) == expected)
            << "with heap seed " << seed << " the runs part at " << first_differing_move(one.out, shuffled.out);
    }
}

// "on" leaves the skew re-run out, "off" runs it after every kept change.
INSTANTIATE_TEST_SUITE_P(IncrSkewReRun, IncrRouteKeloRoad, testing::Values("on", "off"));

}  // namespace
