#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/design_file_compare.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

// The value printed after `label` ("AIC: Num AIC Inferred: ") in the driver's output; -1 when absent.
int printed_count(const std::string& out, const std::string& label)
{
    const std::size_t at = out.rfind(label);
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + label.size()));
}

// AIC inference on the structures example (tiny29's family runs it, though the device has no AIC sites): Post
// APL-BLE chooses LUTs and, in the default map-to-LUT mode, assigns them to the module site, leaving the
// netlist's logic as it was;
// the Post Route passes then find the assignments and only report the ALM usage, with "aic.csv" per LUT.
TEST(AicRoad, PostAplBleAssignsAndPostRouteReports)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("aic_road");
    const TEST_SUPPORT::DRIVER_ROAD road =
        TEST_SUPPORT::run_driver(scratch, TEST_SUPPORT::example_design_path("structures"), "apl,route,post",
                                 "fenro_enable_aic = on\nfenro_write_aic_locations = on\n");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    const int candidates = printed_count(road.out, "AIC: Num AIC Candidates: ");
    const int inferred = printed_count(road.out, "AIC: Num AIC Inferred: ");
    std::printf("AIC candidates %d, inferred %d, LUT-to-AIC %d of %d LUTs\n", candidates, inferred,
                printed_count(road.out, "AIC: Num LUT-to-AIC          : "),
                printed_count(road.out, "AIC: Num LCELL               : "));
    EXPECT_GT(inferred, 0) << road.out;
    EXPECT_EQ(road.out.find("AIC: Num AIC regpack"), std::string::npos);
    EXPECT_GT(printed_count(road.out, "AIC: Num LUT-to-AIC          : "), 0) << road.out;
    EXPECT_NE(road.out.find("Routing check after fit route: legal"), std::string::npos) << road.out;

    std::ifstream csv(scratch.file("aic.csv"));
    ASSERT_TRUE(csv.good());
    int lines = 0;
    for (std::string line; std::getline(csv, line); ++lines) {
        int x = 0, y = 0, z = 0, size = 0, id = 0;
        char path[256] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%d,%d,%d,%255s", &x, &y, &z, &size, &id, path), 6) << line;
        EXPECT_TRUE(size == 0 || size == 2 || size == 4 || size == 8) << line;
    }
    EXPECT_GT(lines, 0);
}

// Without Post APL-BLE, the last Post Route pass selects per ALM and annotates the AIC delay: the
// statistics count the LUTs it marked.
TEST(AicRoad, PostRouteSelectsAndAnnotates)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("aic_road_pr");
    const TEST_SUPPORT::DRIVER_ROAD road = TEST_SUPPORT::run_driver(
        scratch, TEST_SUPPORT::example_design_path("structures"), "route,post", "fenro_enable_aic = on\n");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    const int annotated = printed_count(road.out, "AIC: Annotating ");
    std::printf("AIC post route: %d LUTs annotated\n", annotated);
    EXPECT_GT(annotated, 0) << road.out;
    EXPECT_EQ(printed_count(road.out, "AIC: Num LUT-to-AIC          : "), annotated);
    EXPECT_FALSE(std::filesystem::exists(scratch.file("aic.csv")));
}

// The AIC family variant (tiny29aic): Post APL-BLE runs "resyn -bob" and then AIC inference with new modules
// (map-to-LUT off). Resynthesis rewrites are proved by its BDD check, the chosen LUTs become "aic4"/"aic8" logic
// modules on the AIC sites of free ALMs, the design routes legally, the last Post Route pass reports the ALM usage
// with "aic.csv", and the written design computes what the original does, cycle by cycle.
TEST(AicRoad, ModulesOnTheAicFamilyKeepTheFunction)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("aic_road_modules");
    const std::string design = TEST_SUPPORT::example_design_path("structures");
    const std::string written = scratch.file("written.net");
    const TEST_SUPPORT::DRIVER_ROAD road =
        TEST_SUPPORT::run_driver(scratch, design, "apl,route,post",
                                 "fenro_enable_aic = on\nfenro_aic_map_to_lut = off\nfenro_write_aic_locations = on\n"
                                 "fenro_dispatch_check_legal = 1\nfenro_apl_ble_tricks = \"resyn -bob\"\n",
                                 written, TEST_SUPPORT::DESIGN_ROUTING::FIT_ROUTE, "tiny29aic");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    EXPECT_NE(road.out.find("ACCEPT RESYN"), std::string::npos) << road.out;
    EXPECT_EQ(road.out.find(" ILLEGAL"), std::string::npos) << road.out;
    const int inferred = printed_count(road.out, "AIC: Num AIC Inferred: ");
    const int placed = printed_count(road.out, "AIC logic modules placed: ");
    std::printf("AIC modules: %d inferred, %d placed\n", inferred, placed);
    EXPECT_GT(inferred, 0) << road.out;
    EXPECT_EQ(placed, inferred) << road.out;
    EXPECT_NE(road.out.find("Routing check after fit route: legal"), std::string::npos) << road.out;
    // The Post Route pass finds the site assignments and only reports: the modules' ALMs are logic-module ALMs.
    EXPECT_NE(road.out.find("AIC: Num ALM       (a+b+c+d) : "), std::string::npos) << road.out;
    EXPECT_GT(printed_count(road.out, "AIC:   Num LM-Reg ALM  (a.1) : ") +
                  printed_count(road.out, "AIC:   Num LM ALM      (b.1) : "),
              0)
        << road.out;
    EXPECT_TRUE(std::filesystem::exists(scratch.file("aic.csv")));

    const std::string placement_phase = road.out.substr(0, road.out.find("Routing check after fit route"));
    bool improved = false;
    for (const auto& [domain, wns] : TEST_SUPPORT::estimated_wns(placement_phase)) {
        std::printf("estimated WNS %s: %d ps -> %d ps\n", domain.c_str(), wns.first, wns.second);
        EXPECT_GE(wns.second, wns.first) << domain;
        improved = improved || (wns.first < 0 && wns.second > wns.first);
    }
    EXPECT_TRUE(improved) << road.out;
    TEST_SUPPORT::expect_same_register_values(design, written, 1000, false, "tiny29aic");
}

}  // namespace
