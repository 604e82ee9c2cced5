#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host_driver/driver_run.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

// The driver on an example design of tiny29 with `arguments` after the device and the design, and an ini file
// holding `ini` (no debug levels unless it sets them: the default message level).
DRIVER_RUN run_phases(const std::string& design, const std::string& arguments, const std::string& ini = "")
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("driver_phases");
    return run_driver(scratch,
                      "--ini " + scratch.write("phases.ini", ini + "\n") + " --device " +
                          TEST_SUPPORT::example_device_path("tiny29") + " --design " +
                          TEST_SUPPORT::example_design_path(design) + " " + arguments,
                      false, "");
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Positions of `parts` in `text`, each searched after the previous one; npos once one is missing.
bool appear_in_order(const std::string& text, const std::vector<std::string>& parts, std::string& missing)
{
    std::size_t at = 0;
    for (const std::string& part : parts) {
        at = text.find(part, at);
        if (at == std::string::npos) {
            missing = part;
            return false;
        }
        at += part.size();
    }
    return true;
}

TEST(DriverPhases, RunInTheOrderAskedBeforeAndAfterTheFitRoute)
{
    const DRIVER_RUN run = run_phases("pipe", "--fit-route --flow apl,quench,fixup,route,post");
    ASSERT_EQ(run.exit_code, 0) << run.errors << run.out;
    std::string missing;
    EXPECT_TRUE(appear_in_order(
        run.out,
        {"Flow: apl quench fixup route post\n", "Optimiser phase: FENRO::Post APL BLE (estimated delays)\n",
         "Optimiser call succeeded", "Optimiser phase: FENRO::Post Quench (estimated delays)\n",
         "Optimiser call succeeded", "Optimiser phase: FENRO::Post Quench, place fix-up (estimated delays)\n",
         "Optimiser call succeeded", "fit router (", "Routing check after fit route: legal (",
         "Optimiser phase: FENRO::Post Route (KeLo Device)\n", "Optimiser call succeeded",
         "Routing check after fenro: legal ("},
        missing))
        << missing << "\n"
        << run.out;
    EXPECT_EQ(count(run.out, "Optimiser phase: "), 4u);
    EXPECT_EQ(count(run.out, "Reroute: "), 0u) << "the reroute was not asked for";
}

// The flow is checked against the loaded design before any phase runs: the run ends on one line naming the
// design file and the phase, and nothing has touched the design.
TEST(DriverPhases, APhaseOnADesignInTheWrongStateIsRefusedBeforeAnythingRuns)
{
    struct CASE {
        const char* arguments;
        const char* reason;
    };
    const std::string pipe = TEST_SUPPORT::example_design_path("pipe");
    for (const CASE& c :
         {CASE{"--fit-route --flow post", "Post Route needs a routed design, and {design} has no routing at that point "
                                          "of the flow (list \"route\" before \"post\")"},
          CASE{"--fit-route --flow apl,reroute,route", "reroute needs a routed design, and {design} has no routing"},
          CASE{"--flow apl,route,post", "Post APL-BLE needs a placed, unrouted design, and {design} is routed at that "
                                        "point of the flow"},
          CASE{"--fit-route --flow route,quench", "Post Quench needs a placed, unrouted design, and {design} is "
                                                  "routed"}}) {
        SCOPED_TRACE(c.arguments);
        const DRIVER_RUN run = run_phases("pipe", c.arguments);
        EXPECT_EQ(run.exit_code, 2) << run.out;
        std::string reason = c.reason;
        reason.replace(reason.find("{design}"), 8, pipe);
        EXPECT_EQ(run.errors.rfind("ostrel_host_driver: step \"flow\": " + reason, 0), 0u) << run.errors;
        EXPECT_EQ(count(run.errors, "\n"), 1u) << run.errors;
        EXPECT_EQ(count(run.out, "Optimiser phase"), 0u) << run.out;
        EXPECT_EQ(count(run.out, "fit router ("), 0u) << run.out;
    }
}

// At the default message level each phase ends with one short table per timing domain (WNS, TNS and failing
// endpoints before and after) and a line per algorithm that tried solutions.
TEST(DriverPhases, EachPhaseEndsWithATablePerDomainAndItsAlgorithms)
{
    const DRIVER_RUN run = run_phases("structures", "--fit-route --flow apl");
    ASSERT_EQ(run.exit_code, 0) << run.errors << run.out;
    const std::string phase = run.out.substr(run.out.find("Optimiser call succeeded"));
    for (const char* domain : {"clk -> clk", "clk -> xclk", "xclk -> clk"}) {
        SCOPED_TRACE(domain);
        const std::size_t at = phase.find(std::string("Timing domain ") + domain + ":\n");
        ASSERT_NE(at, std::string::npos) << phase;
        std::istringstream table(phase.substr(at));
        std::string line;
        std::getline(table, line);
        std::getline(table, line);
        EXPECT_TRUE(std::regex_match(line, std::regex(" +before +after"))) << line;
        for (const char* row : {"WNS", "TNS"}) {
            std::getline(table, line);
            EXPECT_TRUE(std::regex_match(line, std::regex(std::string("  ") + row + " +-?\\d+ ps +-?\\d+ ps"))) << line;
        }
        std::getline(table, line);
        EXPECT_TRUE(std::regex_match(line, std::regex("  failing endpoints +\\d+ of \\d+ +\\d+ of \\d+"))) << line;
    }
    EXPECT_EQ(count(phase, "Timing domain "), 3u) << phase;
    // The domains fail: the before column shows it.
    EXPECT_TRUE(std::regex_search(phase, std::regex("Timing domain clk -> xclk:\n.*\n  WNS +-\\d+ ps"))) << phase;
    // Either no algorithm tried anything, or one line per algorithm with its counts and time.
    const std::regex algorithm_line("Algorithm [^:]+: \\d+ solutions tried, \\d+ accepted, \\d+ rejected, "
                                    "\\d+\\.\\d{3} s");
    std::istringstream lines(phase);
    int algorithm_lines = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Algorithm", 0) == 0) {
            ++algorithm_lines;
            EXPECT_TRUE(line == "Algorithms: none tried a solution" || std::regex_match(line, algorithm_line)) << line;
        }
    EXPECT_GE(algorithm_lines, 1);
}

// A plan none of whose algorithms exists in the build says so in one line without any debug level set.
TEST(DriverPhases, APlanWithEveryAlgorithmMissingSaysSoInOneLine)
{
    // The unit-test script replaces every plan by the unit tester alone.
    const DRIVER_RUN run = run_phases("pipe", "--fit-route --flow quench", "fenro_run_unit_script = noop");
    ASSERT_EQ(run.exit_code, 0) << run.errors << run.out;
    EXPECT_EQ(count(run.out, "Info (FENRO): FENRO::Post Quench: none of the plan's algorithms is built yet "
                             "(FENRO_UNIT); the phase changes nothing\n"),
              1u)
        << run.out;
}

// The flow comes from the command line, else from the ini's driver_flow; a bad list is a usage error naming
// where it came from.
TEST(DriverPhases, FlowComesFromTheCommandLineOrTheIni)
{
    const DRIVER_RUN from_ini = run_phases("pipe", "--fit-route", "driver_flow = quench");
    ASSERT_EQ(from_ini.exit_code, 0) << from_ini.errors;
    EXPECT_NE(from_ini.out.find("Flow: quench\n"), std::string::npos) << from_ini.out;
    EXPECT_EQ(count(from_ini.out, "Optimiser phase: "), 1u);

    const DRIVER_RUN overridden = run_phases("pipe", "--fit-route --flow apl", "driver_flow = quench");
    EXPECT_NE(overridden.out.find("Flow: apl\n"), std::string::npos) << overridden.out;

    const DRIVER_RUN bad_ini = run_phases("pipe", "", "driver_flow = apl,,post");
    EXPECT_EQ(bad_ini.exit_code, 1);
    EXPECT_TRUE(std::regex_match(
        bad_ini.errors,
        std::regex("ostrel_host_driver: driver_flow = \"apl,,post\" "
                   "\\(.*phases.ini:1\\): unknown phase \"\" \\(phases: "
                   "pre,apl,quench,fixup,racadskew,route,reroute,early,post,greedyskew,globalskew\\)\n")))
        << bad_ini.errors;

    const DRIVER_RUN twice = run_phases("pipe", "--flow route,route");
    EXPECT_EQ(twice.exit_code, 1);
    EXPECT_EQ(twice.errors.rfind("ostrel_host_driver: --flow: phase \"route\" is listed twice\n", 0), 0u)
        << twice.errors;
}

}  // namespace
