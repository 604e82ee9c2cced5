#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>

#include "tests/support/design_file_compare.h"
#include "tests/support/dont_care_design.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

// Every one of `lines` appears in the driver's output `out`.
void expect_lines(const std::string& out, std::initializer_list<const char*> lines)
{
    for (const char* line : lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// The driver's Post Route phase on the routed structures example (a kelo family whose three domains fail), on
// the design's own routing; the design as the phase left it is written to `<tag>.net`.
TEST_SUPPORT::DRIVER_ROAD post_route(const TEST_SUPPORT::SCRATCH_DIR& scratch, const std::string& tag,
                                     const std::string& settings,
                                     const std::string& design = TEST_SUPPORT::example_design_path("structures"))
{
    return TEST_SUPPORT::run_driver(scratch, design, "post", settings, scratch.file(tag + ".net"),
                                    TEST_SUPPORT::DESIGN_ROUTING::AS_WRITTEN);
}

// Incremental retiming moves critical registers of the failing domains into kelo slots on their routes (a move
// along the output's route bypasses the register and inverts the loads behind kelo registers that power up
// high): the routing stays legal, the outputs and the registers it did not move keep their values, clk -> clk
// gains over the routed start, and one thread writes what eight write. A move is judged by the design's WNS cost
// (the sum of the domains' WNS): with the connections through kelo registers timed from their routes and the LUTs
// of forward moves on cells that keep their ALMs legal, clk -> clk keeps eight moves of its first pass, and the
// backward moves of xdom0_b and xdom1_b are taken in the first pass, where they gain clk -> xclk more than they
// cost xclk -> clk. The design ends with a better WNS cost than without the retimer, though xclk -> clk ends
// 11 ps behind the run without it (whose skew step alone delays xdom0_c and xdom1_c).
TEST(IrtmRoad, PostRouteMovesCriticalRegistersIntoKeloSlots)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("irtm_road");
    const TEST_SUPPORT::DRIVER_ROAD on = post_route(scratch, "on", "fenro_irtm = on\nput_max_threads = 8\n");
    ASSERT_EQ(on.status, 0) << on.errors << on.out;
    const std::string& out = on.out;
    expect_lines(out, {"Rtm Number of DOMAINS: 3", "[0 0][0] Rtm[0] Forward: input = -1992 q = -2731",
                       "    cost IMPROVED (-4718/-4642)", "[0 0][0] Accepted Moves      : 8 (80%)",
                       "[0 1][0] Rtm[1] Backward: input = -1181 q = -806", "    cost IMPROVED (-4233/-4160)",
                       "    cost IMPROVED (-4160/-4063)", "[1 0][0] Accepted Moves      : 1 (50%)",
                       "Routing check after fenro: legal"});
    TEST_SUPPORT::expect_same_register_values(TEST_SUPPORT::example_design_path("structures"), scratch.file("on.net"),
                                              1000, true);

    const TEST_SUPPORT::DRIVER_ROAD off = post_route(scratch, "off", "fenro_irtm = off\n");
    ASSERT_EQ(off.status, 0) << off.errors << off.out;
    EXPECT_EQ(off.out.find("Rtm Number of DOMAINS"), std::string::npos);
    const auto wns = TEST_SUPPORT::estimated_wns(out);
    const auto wns_off = TEST_SUPPORT::estimated_wns(off.out);
    ASSERT_EQ(wns.size(), 3u) << out;
    int wns_cost = 0;
    int wns_cost_off = 0;
    for (const auto& [domain, before_after] : wns) {
        std::printf("retiming: routed WNS %s: %d ps -> %d ps (off: %d ps)\n", domain.c_str(), before_after.first,
                    before_after.second, wns_off.at(domain).second);
        wns_cost += before_after.second;
        wns_cost_off += wns_off.at(domain).second;
    }
    EXPECT_GT(wns_cost, wns_cost_off);
    EXPECT_GT(wns.at("clk -> clk").second, wns.at("clk -> clk").first);
    EXPECT_GE(wns.at("clk -> clk").second, wns_off.at("clk -> clk").second);
    EXPECT_GT(wns.at("clk -> xclk").second, wns_off.at("clk -> xclk").second);

    const TEST_SUPPORT::DRIVER_ROAD single = post_route(scratch, "single", "fenro_irtm = on\nput_max_threads = 1\n");
    ASSERT_EQ(single.status, 0) << single.errors << single.out;
    EXPECT_EQ(TEST_SUPPORT::read_text_file(scratch.file("single.net")),
              TEST_SUPPORT::read_text_file(scratch.file("on.net")));
}

// The structures example with don't-care power-ups and the conversion of kept kelo registers to ALM registers on:
// every move the first clk -> clk pass keeps (deep1_src forward into eight kelo registers, then reg6 into two) is
// turned into ALM registers at the kelos' LABs, each on a site whose ALM stays legal and whose data pin carries no
// other signal, and the conversion keeps the moves' gain. The other domains' moves are refused at conversion
// (an ALM register there is slower than the kelo register it replaces: the WNS cost degrades), and the second
// pass's move of hf finds no route for one of its loads: those batches go back. The written design holds no
// kelo register: every register a move made sits on an LAB site. Routing legal, the outputs and the registers
// left keep their values, one thread writes what eight write.
TEST(IrtmRoad, KeptKeloRegistersBecomeAlmRegisters)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("irtm_road_to_alm");
    const std::string design = TEST_SUPPORT::dont_care_power_up_design(scratch);
    const auto run = [&](const std::string& tag, const std::string& irtm, int threads) {
        return post_route(scratch, tag,
                          "fenro_irtm = " + irtm +
                              "\nfenro_irtm_convert_to_alm = on\nput_max_threads = " + std::to_string(threads) + "\n",
                          design);
    };
    const TEST_SUPPORT::DRIVER_ROAD on = run("on", "on", 8);
    ASSERT_EQ(on.status, 0) << on.errors << on.out;
    expect_lines(on.out, {"    Successfully converted 8 KELO to ALM", "    Successfully converted 2 KELO to ALM",
                          "[0 0][0] Accepted Moves      : 2 (100%)", "    cost DEGRADED during KELO conversion",
                          "Routing check after fenro: legal"});
    const std::string written = TEST_SUPPORT::read_text_file(scratch.file("on.net"));
    std::istringstream lines(written);
    int moved = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("place ") && line.find("~IRTM") != std::string::npos) {
            ++moved;
            EXPECT_EQ(line.find(" rgid "), std::string::npos) << line;
        }
    EXPECT_GE(moved, 10);
    TEST_SUPPORT::expect_same_register_values(design, scratch.file("on.net"), 1000, true);

    const TEST_SUPPORT::DRIVER_ROAD off = run("off", "off", 8);
    ASSERT_EQ(off.status, 0) << off.errors << off.out;
    const auto wns = TEST_SUPPORT::estimated_wns(on.out);
    const auto wns_off = TEST_SUPPORT::estimated_wns(off.out);
    for (const auto& [domain, before_after] : wns)
        std::printf("kelo to ALM: routed WNS %s: %d ps -> %d ps (off: %d ps)\n", domain.c_str(), before_after.first,
                    before_after.second, wns_off.at(domain).second);
    EXPECT_GT(wns.at("clk -> clk").second, wns_off.at("clk -> clk").second);

    const TEST_SUPPORT::DRIVER_ROAD single = run("single", "on", 1);
    ASSERT_EQ(single.status, 0) << single.errors << single.out;
    EXPECT_EQ(TEST_SUPPORT::read_text_file(scratch.file("single.net")), written);
}

// The route, then Post Route, of the retiming example on the device whose LAB inputs carry no kelo sites, with
// verification hints on and the given extra settings; the design as the phase left it is written to `<tag>.net`.
TEST_SUPPORT::DRIVER_ROAD retime_example(const TEST_SUPPORT::SCRATCH_DIR& scratch, const std::string& tag,
                                         const std::string& settings)
{
    return TEST_SUPPORT::run_driver(scratch, TEST_SUPPORT::example_design_path("retime"), "route,post",
                                    "rtm_fv_hints = on\n" + settings, scratch.file(tag + ".net"),
                                    TEST_SUPPORT::DESIGN_ROUTING::FIT_ROUTE, "tiny29nlk");
}

using LUT_ROAD_RUN = std::function<TEST_SUPPORT::DRIVER_ROAD(const std::string&, int, const std::string&)>;

struct LUT_ROAD_WNS {
    int before;
    int after;
    int off_after;  // after a run without the retimer
};

// Checks the retiming example's run with the retimer (output `out`, written to on.net) against the runs `run` makes
// without the retimer and with one thread: the registers `observed` (all registers left when empty) keep their
// values and one thread writes what eight write. Prints and answers clk -> clk.
LUT_ROAD_WNS check_lut_road(const TEST_SUPPORT::SCRATCH_DIR& scratch, const std::string& out, const LUT_ROAD_RUN& run,
                            const char* label, const std::vector<std::string>& observed = {})
{
    const TEST_SUPPORT::DRIVER_ROAD off = run("off", 8, "off");
    EXPECT_EQ(off.status, 0) << off.errors << off.out;
    const auto [before, after] = TEST_SUPPORT::estimated_wns(out).at("clk -> clk");
    const int off_after = TEST_SUPPORT::estimated_wns(off.out).at("clk -> clk").second;
    std::printf("%s: WNS clk -> clk: %d ps -> %d ps (off: %d ps)\n", label, before, after, off_after);
    if (observed.empty())
        TEST_SUPPORT::expect_same_register_values(TEST_SUPPORT::example_design_path("retime"), scratch.file("on.net"),
                                                  1000, true, "tiny29nlk");
    else
        TEST_SUPPORT::expect_same_values_of(observed, TEST_SUPPORT::example_design_path("retime"),
                                            scratch.file("on.net"), 1000, "tiny29nlk");
    const TEST_SUPPORT::DRIVER_ROAD single = run("single", 1, "on");
    EXPECT_EQ(single.status, 0) << single.errors << single.out;
    EXPECT_EQ(TEST_SUPPORT::read_text_file(scratch.file("single.net")),
              TEST_SUPPORT::read_text_file(scratch.file("on.net")));
    return {before, after, off_after};
}

// The retiming example: a and b feed the AND gate ab in their own LAB with nothing between, so the retimer moves
// a forward across ab (b joins the stage: two registers bypassed) into a kelo register on ab's long route to c.
// No kelo register sits on that route's wire kinds yet, so each slot's clock-to-output delay is the unknown
// delay (400 ps), which the delay passed (a's clock-to-output and ab's delay less the guard band, 50 ps, and
// 80 ps a hop) never reaches: the stage goes down to the slot next to c, taking the whole route into ab's side
// (-519 ps becomes -842 ps). The move is refused; the backward move of c into that slot gains a little
// (-519 ps becomes -497 ps) and is kept, so the design ends no worse than without the retimer, routing legal,
// the registers left keeping their values, one thread writing what eight write.
TEST(IrtmRoad, ForwardMoveAcrossALutIsEvaluatedOnItsSlot)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("irtm_road_lut");
    const auto run = [&](const std::string& tag, int threads, const std::string& irtm = "on") {
        return retime_example(scratch, tag,
                              "fenro_irtm = " + irtm + "\nput_max_threads = " + std::to_string(threads) + "\n");
    };
    const TEST_SUPPORT::DRIVER_ROAD on = run("on", 8);
    ASSERT_EQ(on.status, 0) << on.errors << on.out;
    const std::string& out = on.out;
    expect_lines(out, {"[0 0][0] Rtm[0] Forward: input = 215 q = -519 -- (166) [FF_X1_Y1_N4] (4)  a",
                       "Missing TCO delay H6_X2_Y1_N0_I5 (H6)",
                       "    Created KELO atom 10 at (2147507170) H2_X8_Y9_N0_I5 -- a~IRTM",
                       "    Update[0]: input = -842  q = 542  WNS_COST = -842 (bypased=2 hold=1) -- H2_X8_Y9_N0_I5",
                       "    cost DEGRADED (-519/-842)", "    cost IMPROVED (-519/-497)",
                       "[0 0][0] Accepted Moves      : 1 (20%)", "Routing check after fenro: legal"});
    const LUT_ROAD_WNS wns = check_lut_road(scratch, out, run, "retiming across a LUT, slot evaluated");
    EXPECT_GE(wns.after, wns.off_after);
}

// The retiming example with a hop counted as costly as a kelo register of unknown delay (400 ps): the stage that
// crosses ab stops at the first slot of ab's route, just past the LUT, and the move splits the path: clk -> clk
// goes from -519 ps to -491 ps and the move is kept; sa's forward move into a, then the forward moves of d and sb
// (sb into b) take it to -340 ps. The kept move across ab is written as a verification hint; the routing stays
// legal and one thread writes what eight write. a and b are registers again but hold the stages of sa and sb, so
// only c, which no kept move touched, is compared by name; it sees every stage of the ring.
TEST(IrtmRoad, ForwardMoveAcrossALutIsKeptAndHinted)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("irtm_road_lut_kept");
    const auto run = [&](const std::string& tag, int threads, const std::string& irtm = "on") {
        return retime_example(scratch, tag,
                              "fenro_irtm = " + irtm + "\nfenro_irtm_heuristic_hop_delay = 400\nput_max_threads = " +
                                  std::to_string(threads) + "\n");
    };
    const TEST_SUPPORT::DRIVER_ROAD on = run("on", 8);
    ASSERT_EQ(on.status, 0) << on.errors << on.out;
    const std::string& out = on.out;
    expect_lines(out, {"[0 0][0] Rtm[0] Forward: input = 215 q = -519 -- (166) [FF_X1_Y1_N4] (4)  a",
                       "    Created KELO atom 10 at (2147488387) H6_X2_Y1_N0_I5 -- a~IRTM",
                       "    Update[0]: input = -491  q = 182  WNS_COST = -491 (bypased=2 hold=0) -- H6_X2_Y1_N0_I5",
                       "    cost IMPROVED (-519/-491)", "[0 0][0] Accepted Moves      : 3 (50%)",
                       "Wrote 1 retiming Hints", "Routing check after fenro: legal"});
    const LUT_ROAD_WNS wns = check_lut_road(scratch, out, run, "retiming across a LUT", {"c"});
    EXPECT_GT(wns.after, wns.off_after);
}

// The hold-fix example: the forward moves of p and of the kelo register it left leave z failing hold (-332 ps) and
// no follow-up adds delay in front of z: the reroute gets its delay budgets but finds no slower route, and the
// wire-LUT, on z's half of its ALM, gets no route from the kelo register on z's LAB input line. The batch goes
// back. Every created register stays on the slot its move chose (the next move
// starts from it), so no move repeats: a pass accepts a few moves, not one per trial. The forward move of z is
// refused: its kelo register is clocked without z's late clock, so the path from r loses it (minimum slack -123 ps
// becomes -250 ps). No move is kept, and the design ends as without the retimer. The post-route skew step stays off
// so that z keeps its clock setting. Routing legal, the registers keep their values, and one thread writes what
// eight write.
TEST(IrtmRoad, HoldFixExampleAcceptsEachMoveOnce)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("irtm_road_hold");
    const auto run = [&](const std::string& tag, int threads, const std::string& irtm = "on") {
        return TEST_SUPPORT::run_driver(
            scratch, TEST_SUPPORT::example_design_path("holdfix"), "route,post",
            "fenro_irtm = " + irtm +
                "\nfenro_run_post_route_skewopt = off\nput_max_threads = " + std::to_string(threads) + "\n",
            scratch.file(tag + ".net"), TEST_SUPPORT::DESIGN_ROUTING::FIT_ROUTE);
    };
    const TEST_SUPPORT::DRIVER_ROAD on = run("on", 8);
    ASSERT_EQ(on.status, 0) << on.errors << on.out;
    const std::string& out = on.out;
    expect_lines(
        out, {"    Created KELO atom 13 at (2147484712) LEIM_X1_Y0_N0_I1 -- p~IRTM_1",
              "[0 0][0] Rtm[2] Forward: input = 67 q = -562 -- (2147484712) [LEIM_X1_Y0_N0_I1] (13)  p~IRTM_1",
              "    hold_slack DEGRADED: -332  ( setup = 854  FF_X3_Y0_N4 )", "    Delay Budget (hold): {341, 343} +332",
              "     Assigned location centred (3 0)  LABCELL_X3_Y0_N3 to (15) z~IRTM", "VCM implement result: no-route",
              "    hold fix FAILED", "    min_slack DEGRADED (-123/-250)", "Routing check after fenro: legal"});
    const std::string accepted = "Accepted Moves      : ";
    for (std::size_t at = out.find(accepted); at != std::string::npos; at = out.find(accepted, at + 1))
        EXPECT_LE(std::stoi(out.substr(at + accepted.size())), 2) << out.substr(at, 40);
    const TEST_SUPPORT::DRIVER_ROAD off = run("off", 8, "off");
    ASSERT_EQ(off.status, 0) << off.errors << off.out;
    const auto wns = TEST_SUPPORT::estimated_wns(out);
    const int off_after = TEST_SUPPORT::estimated_wns(off.out).at("clk -> clk").second;
    const auto& [before, after] = wns.at("clk -> clk");
    std::printf("retiming with a hold fix: routed WNS clk -> clk: %d ps -> %d ps (off: %d ps)\n", before, after,
                off_after);
    EXPECT_EQ(after, off_after);
    TEST_SUPPORT::expect_same_register_values(TEST_SUPPORT::example_design_path("holdfix"), scratch.file("on.net"),
                                              1000, true);

    const TEST_SUPPORT::DRIVER_ROAD single = run("single", 1);
    ASSERT_EQ(single.status, 0) << single.errors << single.out;
    EXPECT_EQ(TEST_SUPPORT::read_text_file(scratch.file("single.net")),
              TEST_SUPPORT::read_text_file(scratch.file("on.net")));
}

// The hold-fix example with z and zz one column from r: the forward moves of r, p and the kelo register p left
// take clk -> clk from -356 ps to -313 ps but leave z failing hold by 332 ps behind the kelo register on its LAB
// input line. The reroute gets its budgets ({341, 343} ps in front of z) but the router finds no slower route; the
// wire-LUT then lands on z's half of its ALM (LABCELL_X2_Y0_N3) and routes, so z's hold slack becomes 316 ps, the
// hold fix passes and the chain is kept. The design's worst hold slack goes from -168 ps (r to z before retiming)
// to 14 ps, clk -> clk ends better than without the retimer, and the kept moves are written as hints. Routing
// legal, the registers kept keep their values, one thread writes what eight write.
TEST(IrtmRoad, HoldFixOnAdjacentColumnPasses)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("irtm_road_hold_pass");
    const std::string design = TEST_SUPPORT::example_design_path("holdfix_adjacent");
    const auto run = [&](const std::string& tag, int threads, const std::string& irtm = "on") {
        return TEST_SUPPORT::run_driver(scratch, design, "route,post",
                                        "fenro_irtm = " + irtm +
                                            "\nrtm_fv_hints = on\nfenro_run_post_route_skewopt = off\n"
                                            "put_max_threads = " +
                                            std::to_string(threads) + "\n",
                                        scratch.file(tag + ".net"), TEST_SUPPORT::DESIGN_ROUTING::FIT_ROUTE);
    };
    const TEST_SUPPORT::DRIVER_ROAD on = run("on", 8);
    ASSERT_EQ(on.status, 0) << on.errors << on.out;
    expect_lines(on.out,
                 {"    cost IMPROVED (-356/-313)", "    hold_slack DEGRADED: -332  ( setup = 854  FF_X2_Y0_N4 )",
                  "    Delay Budget (hold): {341, 343} +332",
                  "    Update[3]: input = 854  q = 854  WNS_COST = -313 (bypased=0 hold=1) -- FF_X2_Y0_N4",
                  "     Assigned location centred (2 0)  LABCELL_X2_Y0_N3 to (15) z~IRTM",
                  "    Update[4]: input = 316  q = 316  WNS_COST = -313 (bypased=0 hold=0) -- FF_X2_Y0_N4",
                  "    hold fix PASSED", "[0 0][0] Accepted Moves      : 2 (50%)", "Wrote 2 retiming Hints",
                  "Worst hold slack: -168 ps before, 14 ps after", "Routing check after fenro: legal"});
    TEST_SUPPORT::expect_same_register_values(design, scratch.file("on.net"), 1000, true);

    const TEST_SUPPORT::DRIVER_ROAD off = run("off", 8, "off");
    ASSERT_EQ(off.status, 0) << off.errors << off.out;
    const auto wns = TEST_SUPPORT::estimated_wns(on.out);
    const auto& [before, after] = wns.at("clk -> clk");
    const int off_after = TEST_SUPPORT::estimated_wns(off.out).at("clk -> clk").second;
    std::printf("hold fix passed: routed WNS clk -> clk: %d ps -> %d ps (off: %d ps)\n", before, after, off_after);
    EXPECT_GT(after, off_after);

    const TEST_SUPPORT::DRIVER_ROAD single = run("single", 1);
    ASSERT_EQ(single.status, 0) << single.errors << single.out;
    EXPECT_EQ(TEST_SUPPORT::read_text_file(scratch.file("single.net")),
              TEST_SUPPORT::read_text_file(scratch.file("on.net")));
}

// The hold-fix example with the conversion of kept kelo registers to ALM registers, verification hints and the
// Verilog dumps of moves on. No move is kept (z's forward move loses z's late clock), so there is no batch to
// convert: nothing counts as accepted, no hint is written, no move is dumped, and the design ends as without the
// retimer. A conversion that fails is undone in the conversion's own tests.
TEST(IrtmRoad, HoldFixExampleWithConversionKeepsNothing)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("irtm_road_convert");
    const auto run = [&](const std::string& tag, const std::string& irtm) {
        return TEST_SUPPORT::run_driver(scratch, TEST_SUPPORT::example_design_path("holdfix"), "route,post",
                                        "fenro_irtm = " + irtm +
                                            "\nrtm_fv_hints = on\nfenro_irtm_convert_to_alm = on\n"
                                            "fenro_irtm_dump_verilog = on\n",
                                        scratch.file(tag + ".net"), TEST_SUPPORT::DESIGN_ROUTING::FIT_ROUTE);
    };
    const TEST_SUPPORT::DRIVER_ROAD on = run("on", "on");
    ASSERT_EQ(on.status, 0) << on.errors << on.out;
    expect_lines(on.out, {"    min_slack DEGRADED (-123/-250)", "[0 0][0] Accepted Moves      : 0 (0%)",
                          "Routing check after fenro: legal"});
    EXPECT_EQ(on.out.find("Failed to convert"), std::string::npos);
    EXPECT_EQ(on.out.find("retiming Hints"), std::string::npos);
    const TEST_SUPPORT::DRIVER_ROAD off = run("off", "off");
    ASSERT_EQ(off.status, 0) << off.errors << off.out;
    EXPECT_EQ(TEST_SUPPORT::estimated_wns(on.out), TEST_SUPPORT::estimated_wns(off.out));
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path() / "vdump"))
        EXPECT_NE(entry.path().extension(), ".v") << entry.path();
}

}  // namespace
