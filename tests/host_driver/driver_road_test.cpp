#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/command_output.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

// What a run of the driver's default road on an example design must end with.
enum class ROAD_END {
    RUNS,             // exit 0, and every routing step's legality line says "legal"
    REFUSED,          // exit 2, one stderr line naming the design file, the line and the reason
    RUNS_OR_REFUSED,  // either of the two
    STEP_FAILS,       // exit 2 at a routing step (the design cannot be routed there), its output saying why
};

struct ROAD_CASE {
    const char* design;
    const char* device;
    ROAD_END end;
    const char* refusal = "";  // REFUSED: the "<line>: <reason>" that follows the design file's path;
                               // STEP_FAILS: the step's name and the reason its output gives
    const char* reason = "";
    const char* pending = "";  // not empty: the fix this row waits for (the row is skipped until it is merged)
};

void PrintTo(const ROAD_CASE& c, std::ostream* out) { *out << c.design << " on " << c.device; }

std::string road_case_name(const testing::TestParamInfo<ROAD_CASE>& info)
{
    return std::string(info.param.design) + "_on_" + info.param.device;
}

class DriverExampleRoad : public testing::TestWithParam<ROAD_CASE> {};

struct ROAD_RUN {
    int status = -1;
    std::string out;
    std::string errors;
};

// The road a user takes from the examples folder: its settings, the fit route (the design's own routing dropped
// unless `keep_routing`), the timing, the reroute and the optimiser; run in a scratch folder so that the files it
// writes stay there.
ROAD_RUN run_road(const std::string& design, const std::string& device, bool keep_routing = false)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("driver_road");
    const std::string errors = scratch.file("errors.txt");
    ROAD_RUN run;
    run.out = TEST_SUPPORT::command_output(
        "cd '" + scratch.path().string() + "' && OSTREL_INI='" + TEST_SUPPORT::example_path("ostrel.ini") + "' '" +
            OSTREL_BINARY_DIR + "/ostrel_host_driver' --device '" + TEST_SUPPORT::example_device_path(device) +
            "' --design '" + design + "'" + (keep_routing ? "" : " --fit-route") + " 2> '" + errors + "'",
        run.status);
    run.errors = TEST_SUPPORT::read_text_file(errors);
    return run;
}

TEST_P(DriverExampleRoad, EndsAsExpected)
{
    const ROAD_CASE& c = GetParam();
    if (*c.pending != '\0') GTEST_SKIP() << c.pending;
    const std::string design = TEST_SUPPORT::example_design_path(c.design);
    const auto [status, out, errors] = run_road(design, c.device);
    SCOPED_TRACE("stderr:\n" + errors);

    const bool ran = status == 0;
    if (c.end == ROAD_END::RUNS || (c.end == ROAD_END::RUNS_OR_REFUSED && ran)) {
        ASSERT_EQ(status, 0) << out;
        for (const char* step : {"fit route", "reroute", "fenro"})
            EXPECT_NE(out.find(std::string("Routing check after ") + step + ": legal ("), std::string::npos)
                << step << "\n"
                << out;
        return;
    }
    EXPECT_EQ(status, 2) << out;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "one line";
    if (c.end == ROAD_END::STEP_FAILS) {
        EXPECT_NE(errors.find("ostrel_host_driver: step \"" + std::string(c.refusal) + "\": "), std::string::npos);
        EXPECT_NE((out + errors).find(c.reason), std::string::npos) << out;
        return;
    }
    if (c.end == ROAD_END::REFUSED) {
        EXPECT_NE(errors.find("ostrel_host_driver: step \"design\": " + design + ":" + c.refusal), std::string::npos);
        return;
    }
    const std::size_t named = errors.find(design + ":");
    ASSERT_NE(named, std::string::npos) << "the refusal names the design file";
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(errors[named + design.size() + 1]))) << "and its line";
}

INSTANTIATE_TEST_SUITE_P(
    ExampleDesigns, DriverExampleRoad,
    testing::Values(
        ROAD_CASE{"model", "tiny29", ROAD_END::RUNS}, ROAD_CASE{"model", "tiny44", ROAD_END::RUNS},
        // On base 52 a register's input is reached only through the wire-LUT position the design's LUT holds.
        ROAD_CASE{"model", "tiny52", ROAD_END::STEP_FAILS, "fit route",
                  "the design cannot be routed on this device: no path from lut_b.COMBOUT to reg_b.D"},
        ROAD_CASE{"kelo", "tiny29", ROAD_END::RUNS},
        // k3's locked site is a LAB input far from d3 on this device: no route to d3 passes it.
        ROAD_CASE{"kelo", "tiny44", ROAD_END::STEP_FAILS, "reroute", "s3 -> k3 -> d3:D: no route, k3 at 0x8000371B"},
        ROAD_CASE{"kelo", "tiny52", ROAD_END::REFUSED,
                  "26: routing gid 0x8000371B is not a kelo site for kelo register k3"},
        ROAD_CASE{"pipe", "tiny29", ROAD_END::RUNS}, ROAD_CASE{"pipe", "tiny44", ROAD_END::RUNS},
        ROAD_CASE{"pipe", "tiny52", ROAD_END::RUNS}),
    road_case_name);

// A design file whose routing leaves one input unrouted: the reroute does not touch it, and the check after the
// reroute ends the run naming it.
TEST(DriverRoutingCheck, AnUnroutedInputEndsTheRunNamingIt)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("driver_check");
    std::string text = TEST_SUPPORT::read_text_file(TEST_SUPPORT::example_design_path("pipe"));
    const std::size_t route = text.find("route reg9.D ");
    ASSERT_NE(route, std::string::npos);
    text.erase(route, text.find('\n', route) + 1 - route);
    const auto [status, out, errors] = run_road(scratch.write("part.net", text), "tiny29", true);

    EXPECT_EQ(status, 2) << errors;
    EXPECT_NE(out.find("Routing check after reroute: not legal, 1 violation: sink reg9.D is not reached from its "
                       "driver\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(errors, "ostrel_host_driver: step \"reroute\": the committed routing is not legal: sink reg9.D is not "
                      "reached from its driver\n");
    EXPECT_EQ(out.find("Optimiser phase"), std::string::npos) << "the run ends at the failed check";
}

}  // namespace
