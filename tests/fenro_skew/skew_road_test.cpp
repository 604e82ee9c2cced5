// Post Route through the driver runs the greedy skew step on the routed structures example: the failing
// registers get skew settings, the failing domains' setup WNS improves or stays, hold stays met, and the skew dump
// lists the registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "tests/support/design_file_compare.h"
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

// The design's worst hold slack after the driver's optimiser phase ("Worst hold slack: 173 ps before, 109 ps
// after"); INT_MIN when the output has no such line.
int worst_hold_after_phase(const std::string& out)
{
    const std::string tag = " ps before, ";
    const std::size_t at = out.rfind(tag);
    return at == std::string::npos ? INT_MIN : std::stoi(out.substr(at + tag.size()));
}

// The most steps one skew run kept ("Num Skews Succeeded: 3 [100.00%]"); 0 when the output has none.
int most_skews_succeeded(const std::string& out)
{
    const std::string tag = "Num Skews Succeeded: ";
    int most = 0;
    for (std::size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1))
        most = std::max(most, std::stoi(out.substr(at + tag.size())));
    return most;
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

    // The xclk -> clk capture registers xdom0_c and xdom1_c take three and two steps. clk -> xclk keeps its WNS:
    // its failing register xdom1_b, which launches into xclk -> clk, has 59 ps of output margin, too little for a
    // skew step.
    const auto wns = TEST_SUPPORT::estimated_wns(road.out);
    ASSERT_EQ(wns.size(), 3u) << road.out;
    for (const auto& [domain, pair] : wns) {
        std::printf("Post Route %s: WNS %d ps -> %d ps\n", domain.c_str(), pair.first, pair.second);
        EXPECT_LT(pair.first, 0) << domain;
        if (domain == "clk -> xclk") {
            EXPECT_EQ(pair.second, pair.first) << domain;
        } else {
            EXPECT_GT(pair.second, pair.first) << domain;
        }
    }

    const int hold = worst_hold_after_skew(road.out);
    ASSERT_NE(hold, INT_MAX) << road.out;
    EXPECT_GE(hold, 0);

    const std::string dump = TEST_SUPPORT::read_text_file(scratch.file("fenro_dump_skew_values.txt"));
    for (const char* line : {"clock-name:xdom0_c|CLK, node-ID:101, skew-index:3, cell_mode:ALM_FF\n",
                             "clock-name:xdom1_c|CLK, node-ID:106, skew-index:2, cell_mode:ALM_FF\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << dump;
}

// With the post-route tricks on, every critical-path pass installs an incremental skew core: the registers a
// kept change touches get their skews re-optimised in its costing, and the repeated Post Route pass (whose
// plan leaves the skew steps out) still reaches the core through the skew_opt solutions. Every domain fails at
// the start and every one gains.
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
        EXPECT_LT(pair.first, 0) << domain;
        EXPECT_GT(pair.second, pair.first) << domain;
    }
    EXPECT_GE(worst_hold_after_skew(road.out), 0);
}

// The global skew phase (strategy 512, with the flow setting that lets it run) on the LEIM example: the
// registers on LAB input muxes take ideal clock-edge steps, the plan's last skew step turns them into settings,
// both failing domains gain (xclk only part of the way: its lanes fail by more than the largest setting), hold
// stays met, the skew dump lists the registers, the function stays, and one thread writes what eight write.
TEST(SkewRoad, GlobalSkewPhaseStepsTheLeimRegisters)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("skew_road_global");
    const std::string design = TEST_SUPPORT::example_design_path("leim");
    const auto run = [&](const char* threads) {
        return TEST_SUPPORT::run_driver(scratch, design, "route,globalskew",
                                        std::string("flow_call_global_skew_opt = on\nfenro_skew_debug_msg = on\n"
                                                    "fenro_skew_flop_value_debug = on\nput_max_threads = ") +
                                            threads + "\n",
                                        scratch.file(std::string("threads") + threads + ".net"),
                                        TEST_SUPPORT::DESIGN_ROUTING::FIT_ROUTE, "tiny29skew");
    };
    const TEST_SUPPORT::DRIVER_ROAD road = run("8");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    EXPECT_NE(road.out.find("Optimiser phase: FENRO::Post Route global skew-opt"), std::string::npos) << road.out;
    EXPECT_NE(road.out.find("ff_mode:LAB_LEIM"), std::string::npos) << road.out;
    EXPECT_NE(road.out.find("Routing check after fenro: legal"), std::string::npos) << road.out;

    const auto wns = TEST_SUPPORT::estimated_wns(road.out);
    ASSERT_EQ(wns.size(), 2u) << road.out;
    for (const auto& [domain, pair] : wns) {
        std::printf("Global skew %s: WNS %d ps -> %d ps\n", domain.c_str(), pair.first, pair.second);
        EXPECT_LT(pair.first, 0) << domain;
        EXPECT_GT(pair.second, pair.first) << domain;
    }
    EXPECT_LT(wns.at("xclk -> xclk").second, 0);
    EXPECT_GE(worst_hold_after_phase(road.out), 0) << road.out;

    // Timed from their routes through the LEIM registers, every lane takes a setting; m2 the smallest one that
    // covers its step.
    const std::string dump = TEST_SUPPORT::read_text_file(scratch.file("fenro_dump_skew_values.txt"));
    for (const char* lane : {"m0", "m1", "m2", "m3", "m4", "m5"})
        EXPECT_NE(dump.find(std::string("clock-name:") + lane + "|CLK, flop-ID:"), std::string::npos) << lane << dump;
    EXPECT_NE(dump.find("clock-name:m2|CLK, flop-ID:18\nskew-value:2,  real_value:110"), std::string::npos) << dump;
    EXPECT_NE(dump.find("skew-value:4,  real_value:250,  cell-mode:LAB_LEIM"), std::string::npos) << dump;
    TEST_SUPPORT::expect_same_register_values(design, scratch.file("threads8.net"), 1000, false, "tiny29skew");

    const TEST_SUPPORT::DRIVER_ROAD single = run("1");
    ASSERT_EQ(single.status, 0) << single.errors << single.out;
    EXPECT_EQ(TEST_SUPPORT::read_text_file(scratch.file("threads1.net")),
              TEST_SUPPORT::read_text_file(scratch.file("threads8.net")));
}

// The most moves of one skew run that raised the WNS cost ("Fmax improving moves: 3 [100.00%]").
int most_fmax_improving_moves(const std::string& out)
{
    const std::string tag = "Fmax improving moves: ";
    int most = 0;
    for (std::size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1))
        most = std::max(most, std::stoi(out.substr(at + tag.size())));
    return most;
}

// The RAM example on the four-step skew device: the fit route reaches the RAM's address input and its read
// data, the greedy phase's block loop steps the RAM's clock onto delayed row clocks, and each step delays the
// RAM's clock edge by its row clock, so the loop's WNS cost rises with every kept step; the global phase (which
// keeps no row-clock steps) passes the RAM over. The row clocks are the chip's, so the driver's timing after the
// phase, built afresh from the netlist, sees the kept steps: clk -> clk gains there too. The routing stays legal,
// hold stays met, and one thread does what eight do. (The cycle simulator models no RAM block; the phase changes
// only the clock routing.)
TEST(SkewRoad, BlockLoopStepsTheRamClock)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("skew_road_ram");
    const std::string design = TEST_SUPPORT::example_design_path("ramskew");
    const auto run = [&](const std::string& phase, const char* threads) {
        return TEST_SUPPORT::run_driver(scratch, design, "route," + phase,
                                        std::string("fenro_skew_debug_msg = on\nput_max_threads = ") + threads + "\n",
                                        scratch.file(phase + threads + ".net"), TEST_SUPPORT::DESIGN_ROUTING::FIT_ROUTE,
                                        "tiny29skew");
    };
    for (const std::string phase : {"greedyskew", "globalskew"}) {
        SCOPED_TRACE(phase);
        const TEST_SUPPORT::DRIVER_ROAD road = run(phase, "8");
        ASSERT_EQ(road.status, 0) << road.errors << road.out;
        EXPECT_NE(road.out.find("Routing check after fit route: legal (5 nets"), std::string::npos) << road.out;
        EXPECT_NE(road.out.find("Routing check after fenro: legal"), std::string::npos) << road.out;
        const auto wns = TEST_SUPPORT::estimated_wns(road.out);
        ASSERT_TRUE(wns.contains("clk -> clk")) << road.out;
        const auto [before, after] = wns.at("clk -> clk");
        std::printf("RAM %s clk -> clk: WNS %d ps -> %d ps\n", phase.c_str(), before, after);
        if (phase == "greedyskew") {
            EXPECT_GT(most_skews_succeeded(road.out), 0) << road.out;
            EXPECT_EQ(most_fmax_improving_moves(road.out), most_skews_succeeded(road.out)) << road.out;
            EXPECT_GT(after, before) << road.out;
        } else {
            EXPECT_EQ(after, before) << road.out;
        }
        EXPECT_GE(worst_hold_after_phase(road.out), 0) << road.out;
        EXPECT_GE(worst_hold_after_skew(road.out), 0) << road.out;

        const TEST_SUPPORT::DRIVER_ROAD single = run(phase, "1");
        ASSERT_EQ(single.status, 0) << single.errors << single.out;
        EXPECT_EQ(most_fmax_improving_moves(single.out), most_fmax_improving_moves(road.out));
        EXPECT_EQ(TEST_SUPPORT::estimated_wns(single.out), wns);
        EXPECT_EQ(TEST_SUPPORT::read_text_file(scratch.file(phase + "1.net")),
                  TEST_SUPPORT::read_text_file(scratch.file(phase + "8.net")));
    }
}

}  // namespace

// The skew-based RACAD phase (strategy 1024) on the placed structures example on the four-step device: the
// failing capture registers of xclk -> clk (xdom0_c and xdom1_c) take ideal clock-edge steps, which go to the
// RACAD analysis, not into the
// design: the edges get their delays back (every domain's WNS as before), no register gets a skew setting, hold
// stays met, and one thread writes what eight write. (On the three-step device a register has no ideal step to
// take, and the LEIM example's kelo registers have no cell mode before routing.)
TEST(SkewRoad, RacadPhaseStepsTheFailingRegisterOnItsClockEdge)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("skew_road_racad");
    const std::string design = TEST_SUPPORT::example_design_path("structures");
    const auto run = [&](const char* threads) {
        return TEST_SUPPORT::run_driver(scratch, design, "racadskew",
                                        std::string("fenro_skew_debug_msg = on\nput_max_threads = ") + threads + "\n",
                                        scratch.file(std::string("threads") + threads + ".net"),
                                        TEST_SUPPORT::DESIGN_ROUTING::FIT_ROUTE, "tiny29skew");
    };
    const TEST_SUPPORT::DRIVER_ROAD road = run("8");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    EXPECT_NE(road.out.find("Optimiser phase: FENRO::Skew Based RACAD"), std::string::npos) << road.out;
    for (const char* flop : {"SkewOptSuccess[     101]", "SkewOptSuccess[     106]"})
        EXPECT_NE(road.out.find(flop), std::string::npos) << flop << road.out;
    for (const auto& [domain, pair] : TEST_SUPPORT::estimated_wns(road.out)) {
        std::printf("RACAD skew %s: WNS %d ps -> %d ps\n", domain.c_str(), pair.first, pair.second);
        EXPECT_EQ(pair.second, pair.first) << domain;
    }
    EXPECT_GE(worst_hold_after_phase(road.out), 0);
    const std::string written = TEST_SUPPORT::read_text_file(scratch.file("threads8.net"));
    for (const char* reg : {"xdom0_c", "xdom1_c", "xdom1_b"})
        EXPECT_EQ(written.find(std::string("param ") + reg + " 73 "), std::string::npos) << reg;

    ASSERT_EQ(run("1").status, 0);
    EXPECT_EQ(TEST_SUPPORT::read_text_file(scratch.file("threads1.net")), written);
}
