/*
 * Runs the host driver on wrong, odd and good input and checks its exit code, its error text and
 * its printed report. A test makes a SCRATCH_DIR, writes the files the run needs into it, builds
 * the argument string, mostly through expand(), and hands both to run_driver(), which gives back
 * exit_code, errors and out. occurrences() then counts a message, so that a missing one and a
 * repeated one both fail. Input files must be in place before the run, and runs share a scratch
 * folder only where the test is about what an earlier run left behind.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host_driver/driver_run.h"
#include "tests/support/command_output.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using TEST_SUPPORT::example_path;

// Counts the places where part starts in text. The search goes on one character after the last
// hit, not behind it, so overlapping hits count too: "aa" is found twice in "aaa".
int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// One row of the table below, filled by position, so a new field has to go at the end or every row
// changes. Placeholders in braces are expanded in arguments and message only; file names, file
// texts and stdout_path are used as written.
struct BAD_RUN {
    const char* what;
    std::string arguments;  // {dir} is the scratch folder, {tiny} the example device, {pipe} the example design
    std::vector<std::pair<std::string, std::string>> files;  // written into the scratch folder first
    // Compared for equality, so a run that fails with the right message but as the wrong kind of
    // error still fails the test.
    int exit_code;
    std::string message;  // must appear exactly once on stderr
    // Handed on to run_driver. The one case that sets it expects the driver to fail on creating a
    // file it names without a folder.
    bool unwritable_folder = false;
    // Also handed on to run_driver. The one case that names a path uses /dev/full, a Linux device
    // on which a write fails with "No space left on device".
    std::string stdout_path;
};

// Works on its own copy of text and replaces the names one after the other, each as often as it
// occurs. A name that is not in the list stays in the text as it is, so a misspelt placeholder
// reaches the driver literally.
std::string expand(std::string text, const TEST_SUPPORT::SCRATCH_DIR& scratch)
{
    // The closing brace is part of the name: without it, {tiny} would also match the start of
    // {tiny44} and leave "44}" behind the wrong path.
    const std::pair<std::string, std::string> names[] = {{"{dir}", scratch.path().string()},
                                                         {"{tiny}", example_path("devices/tiny29.dev")},
                                                         {"{tiny44}", example_path("devices/tiny44.dev")},
                                                         {"{pipe}", example_path("designs/pipe.net")},
                                                         {"{kelo}", example_path("designs/kelo.net")}};
    // The search starts again from the front after a replacement, so a value must not contain its
    // own name, or the loop would not end. Names later in the list are also replaced inside values
    // put in earlier.
    for (const auto& [name, value] : names)
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name))
            text.replace(at, name.size(), value);
    return text;
}

TEST(DriverBadInput, EveryCaseGivesOneClearMessageAndItsExitCode)
{
    // The exit codes the driver is held to: 1 for arguments that do not fit together or an ini
    // file that cannot be read, 2 for a device, design, setting or output that a step refuses, 3
    // for a switch value that is neither on nor off. Tests further down write the 2 as a plain
    // number.
    constexpr int BAD_USAGE = 1, BAD_INPUT = 2, INTERNAL_ERROR = 3;
    // The grid record stands on the third line, which is why the expected message says big.dev:3.
    // The grid has 1024 * 1024 = 1048576 places, and the case sets a limit of 1000 for it in
    // limit.ini.
    const std::string big_device =
        "device big\nfamily 52\ngrid 1024 1024\nwire 273 len 4 axis h tracks 2 kelo_every 0\n";
    const std::vector<BAD_RUN> cases = {
        {"design without device", "--design {pipe}", {}, BAD_USAGE, "--design needs --device", false, ""},
        {"written design without design",
         "--device {dir}/none.dev --write-design {dir}/out.net",
         {},
         BAD_USAGE,
         "--write-design needs --design",
         false,
         ""},
        {"written design in a missing folder",
         "--device {tiny} --design {pipe} --flow early --write-design {dir}/none/out.net",
         {},
         BAD_INPUT,
         "step \"write design\": cannot write the design file {dir}/none/out.net",
         false,
         ""},
        {"missing device file",
         "--device {dir}/none.dev --design {pipe}",
         {},
         BAD_INPUT,
         "step \"device\": {dir}/none.dev: cannot open the device file: No such file or directory",
         false,
         ""},
        {"device path is a folder",
         "--device {dir} --design {pipe}",
         {},
         BAD_INPUT,
         "{dir}: cannot read the device file: Is a directory",
         false,
         ""},
        {"second device record",
         "--device {dir}/two.dev",
         {{"two.dev", "device a\ndevice b\n"}},
         BAD_INPUT,
         "{dir}/two.dev:2: a second 'device' record (the first is on line 1)",
         false,
         ""},
        {"grid beyond the memory limit",
         "--ini {dir}/limit.ini --device {dir}/big.dev",
         {{"big.dev", big_device}, {"limit.ini", "device_memory_limit_mb = 1000\n"}},
         BAD_INPUT,
         "{dir}/big.dev:3: grid 1024 x 1024 needs an estimated ",
         false,
         ""},
        {"empty design file",
         "--device {tiny} --design {dir}/empty.net",
         {{"empty.net", ""}},
         BAD_INPUT,
         "step \"design\": {dir}/empty.net: no 'design' record",
         false,
         ""},
        {"second design record",
         "--device {tiny} --design {dir}/two.net",
         {{"two.net", "design a\ndesign b\n"}},
         BAD_INPUT,
         "{dir}/two.net:2: a second 'design' record (the first is on line 1)",
         false,
         ""},
        {"ini path is a folder",
         "--ini {dir}",
         {},
         BAD_USAGE,
         "{dir}: cannot read the ini file: Is a directory",
         false,
         ""},
        {"malformed debug target",
         "--ini {dir}/t.ini --device {tiny} --design {pipe}",
         {{"t.ini", "tarvon_debug_tins = x,y\n"}},
         BAD_INPUT,
         "tarvon_debug_tins = \"x,y\" ({dir}/t.ini:1) is not a list of task,iteration,net,sink targets",
         false,
         ""},
        {"switch that is no switch",
         "--ini {dir}/b.ini --device {tiny} --design {pipe}",
         {{"b.ini", "tarvon_ir_xtalk_delay = maybe\n"}},
         INTERNAL_ERROR,
         "Tarvon option tarvon_ir_xtalk_delay = \"maybe\" ({dir}/b.ini:1)",
         false,
         ""},
        {"unwritable working folder",
         "--ini {dir}/m.ini --device {tiny} --design {pipe}",
         {{"m.ini", "tarvon_messages_in_files = on\n"}},
         BAD_INPUT,
         "step \"device\": pti_dem_lookahead.dat: cannot create the delay-model data file: No such file or directory",
         true,
         ""},
        {"output to a full device",
         "--device {tiny} --design {pipe}",
         {},
         BAD_INPUT,
         "cannot write the standard output: No space left on device",
         false,
         "/dev/full"},
        // Router settings out of range are refused when read, naming the key and where it was set.
        {"internal delay model with virtual nodes",
         "--ini {dir}/d.ini --device {tiny} --design {pipe} --fit-route",
         {{"d.ini", "tarvon_fit_router_use_internal_dem_lookahead = on\n"}},
         BAD_INPUT,
         "step \"fit route\": Tarvon option tarvon_enable_virtual_nodes = \"on\" (router override) cannot be used "
         "with tarvon_fit_router_use_internal_dem_lookahead = \"on\" ({dir}/d.ini:1): the internal delay model has no "
         "delays for the ALMs' virtual nodes; switch one of them off",
         false,
         ""},
        {"device-model graph without a device model",
         "--ini {dir}/u.ini --device {tiny} --design {pipe} --fit-route",
         {{"u.ini", "fit_router_udm_graph = on\n"}},
         BAD_INPUT,
         "step \"fit route\": fit_router_udm_graph = \"on\" ({dir}/u.ini:1): the device has no unified device "
         "model to build the routing graph from; switch it off",
         false,
         ""},
        {"no routing iteration",
         "--ini {dir}/i.ini --device {tiny} --design {pipe} --fit-route",
         {{"i.ini", "tarvon_max_num_iterations = 0\n"}},
         BAD_INPUT,
         "step \"fit route\": Tarvon option tarvon_max_num_iterations = \"0\" ({dir}/i.ini:1) must be between 1 "
         "and 1000",
         false,
         ""},
        {"routing iterations beyond the bound",
         "--ini {dir}/i.ini --device {tiny} --design {pipe}",
         {{"i.ini", "tarvon_max_num_iterations = 2147483647\n"}},
         BAD_INPUT,
         "step \"reroute\": Tarvon option tarvon_max_num_iterations = \"2147483647\" ({dir}/i.ini:1) must be "
         "between 1 and 1000",
         false,
         ""},
        {"detours beyond the bound",
         "--ini {dir}/f.ini --device {tiny} --design {pipe}",
         {{"f.ini", "tarvon_ir_path_fixup = on\ntarvon_fixup_depth = 2147483647\n"}},
         BAD_INPUT,
         "step \"reroute\": Tarvon option tarvon_fixup_depth = \"2147483647\" ({dir}/f.ini:2) must be between 0 "
         "and 8",
         false,
         ""},
        {"negative congestion factor",
         "--ini {dir}/c.ini --device {tiny} --design {pipe} --fit-route",
         {{"c.ini", "# costs\ntarvon_present_cost_factor = -1\n"}},
         BAD_INPUT,
         "step \"fit route\": Tarvon option tarvon_present_cost_factor = \"-1\" ({dir}/c.ini:2) must not be "
         "negative",
         false,
         ""},
        {"negative path cost coefficient",
         "--ini {dir}/c.ini --device {tiny} --design {pipe} --fit-route",
         {{"c.ini", "tarvon_rcv_short_path_const_cost = -0.5\n"}},
         BAD_INPUT,
         "Tarvon option tarvon_rcv_short_path_const_cost = \"-0.5\" ({dir}/c.ini:1) must not be negative",
         false,
         ""},
        {"negative A* factor",
         "--ini {dir}/c.ini --device {tiny} --design {pipe}",
         {{"c.ini", "tarvon_timing_default_astar_fac = -3\n"}},
         BAD_INPUT,
         "step \"reroute\": Tarvon option tarvon_timing_default_astar_fac = \"-3\" ({dir}/c.ini:1) must not be "
         "negative",
         false,
         ""},
        {"negative lower congestion factor",
         "--ini {dir}/c.ini --device {tiny} --design {pipe}",
         {{"c.ini", "tarvon_lower_cong_cost_factor = -0.001\n"}},
         BAD_INPUT,
         "Tarvon option tarvon_lower_cong_cost_factor = \"-0.001\" ({dir}/c.ini:1) must not be negative",
         false,
         ""},
        {"negative halo factor",
         "--ini {dir}/c.ini --device {tiny} --design {pipe}",
         {{"c.ini", "tarvon_halo_cost_scaling_factor = -1\n"}},
         BAD_INPUT,
         "Tarvon option tarvon_halo_cost_scaling_factor = \"-1\" ({dir}/c.ini:1) must not be negative",
         false,
         ""},
        {"negative revisit budget",
         "--ini {dir}/r.ini --device {tiny} --design {pipe}",
         {{"r.ini", "tarvon_sink_revisit_budget = -1\n"}},
         BAD_INPUT,
         "step \"reroute\": Tarvon option tarvon_sink_revisit_budget = \"-1\" ({dir}/r.ini:1) must be between 0 "
         "and 2147483647",
         false,
         ""},
        {"smallest revisit budget",
         "--ini {dir}/r.ini --device {tiny} --design {pipe}",
         {{"r.ini", "tarvon_sink_revisit_budget = -2147483648\n"}},
         BAD_INPUT,
         "Tarvon option tarvon_sink_revisit_budget = \"-2147483648\" ({dir}/r.ini:1) must be between 0 and "
         "2147483647",
         false,
         ""},
    };
    for (const BAD_RUN& c : cases) {
        // Puts the name of the case into the failure output. The checks below do not stop the
        // loop, so several cases can fail in one go.
        SCOPED_TRACE(c.what);
        // A fresh folder for each case: several rows reuse a name such as c.ini with other
        // contents, and output of one run must not be there for the next.
        const TEST_SUPPORT::SCRATCH_DIR scratch("driver");
        for (const auto& [name, text] : c.files) scratch.write(name, text);
        const DRIVER_RUN run = run_driver(scratch, expand(c.arguments, scratch), c.unwritable_folder, c.stdout_path);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.errors;
        // The message is expanded with the same scratch folder as the arguments, so that the paths
        // in it are those the driver was given. Zero hits mean a missing or reworded message, two
        // mean that the error was reported at two levels.
        EXPECT_EQ(occurrences(run.errors, expand(c.message, scratch)), 1) << run.errors;
        // A failed step ends the flow: no routing result is reported.
        EXPECT_EQ(run.out.find("Reroute: routing"), std::string::npos) << run.out;
    }
}

// The attempt trace of --trace (the reroute's) and of tarvon_enable_sql_recorder (the fit route's, in the working
// folder): a later run adds a run of its own, and what is at the path when the run cannot use it is kept.
TEST(DriverTrace, ASecondRunAddsItsOwnRunAndAnythingElseAtThePathIsKept)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("driver");
    // Made before the runs because --output-dir names it. The fit route's recorder writes to the
    // work folder instead, which the second path below shows.
    std::filesystem::create_directory(scratch.file("out"));
    scratch.write("t.ini", "tarvon_enable_sql_recorder = on\n");
    const std::string arguments = expand("--ini {dir}/t.ini --device {tiny} --design {pipe} --fit-route "
                                         "--trace --output-dir {dir}/out",
                                         scratch);
    // Both runs use the same folder and arguments, so the second finds the databases the first one
    // wrote.
    for (int run = 1; run <= 2; ++run) {
        const DRIVER_RUN result = run_driver(scratch, arguments, false, "");
        EXPECT_EQ(result.exit_code, 0) << "run " << run << ": " << result.errors;
    }
    int status = 0;
    // The sqlite3 command line program must be installed for these checks. It ends its answer with
    // a newline, hence "2\n". A database that was replaced would hold one run, not two.
    for (const std::string& path : {scratch.file("out/tarvon_driver_ir_attempt_db.sqlite"),
                                    scratch.file("work/tarvon_base_fit_attempt_db.sqlite")})
        EXPECT_EQ(TEST_SUPPORT::command_output("sqlite3 '" + path + "' 'SELECT COUNT(*) FROM runs;'", status), "2\n")
            << path;
    // Two rows in runs do not yet show that the attempts are kept apart. If the second run had
    // filed its attempts under the first one's number, this count would be 1.
    EXPECT_EQ(TEST_SUPPORT::command_output("sqlite3 '" + scratch.file("work/tarvon_base_fit_attempt_db.sqlite") +
                                               "' 'SELECT COUNT(DISTINCT run) FROM attempts;'",
                                           status),
              "2\n");

    const std::string database = scratch.file("out/tarvon_driver_ir_attempt_db.sqlite");
    // The real database has to go first; what takes its place is plain text, which SQLite refuses
    // as "file is not a database".
    std::filesystem::remove(database);
    scratch.write("out/tarvon_driver_ir_attempt_db.sqlite", "my notes\n");
    // Without --ini and --fit-route the fit route's recorder stays out of it, and the trace of the
    // reroute is the one thing that can fail here.
    const std::string trace_only = expand("--device {tiny} --design {pipe} --trace --output-dir {dir}/out", scratch);
    DRIVER_RUN run = run_driver(scratch, trace_only, false, "");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(occurrences(run.errors, "step \"reroute\": " + database +
                                          ": cannot open the routing trace database: file is not a database"),
              1)
        << run.errors;
    // Compares inside EXPECT_TRUE, so a failure prints the short note and not the bytes of a
    // database that took the place of the text.
    EXPECT_TRUE(TEST_SUPPORT::read_text_file(database) == "my notes\n") << "the file at the path was replaced";

    // The text file must be removed before a folder of the same name can be made.
    std::filesystem::remove(database);
    std::filesystem::create_directory(database);
    // A file inside the folder shows two things at the end: the folder was not replaced, and its
    // contents were not cleared to make room for a database.
    scratch.write("out/tarvon_driver_ir_attempt_db.sqlite/kept.txt", "kept\n");
    run = run_driver(scratch, trace_only, false, "");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(occurrences(run.errors,
                          "step \"reroute\": " + database + ": cannot open the routing trace database: Is a directory"),
              1)
        << run.errors;
    EXPECT_EQ(TEST_SUPPORT::read_text_file(database + "/kept.txt"), "kept\n");
}

// The counterpart of the bad input cases: the same device and design without the disturbance
// succeed, so those failures come from what the case changes. It also pins the wording "Reroute:
// routing", whose absence the cases check; if the driver's text changed, that check would pass
// without meaning anything.
TEST(DriverBadInput, TheExampleRunsToTheEndAndSucceeds)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("driver");
    const DRIVER_RUN run = run_driver(scratch, expand("--device {tiny} --design {pipe}", scratch), false, "");
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_NE(run.out.find("Reroute: routing succeeded, acceptable, committed"), std::string::npos) << run.out;
}

// The kelo example's four connections s<i> -> k<i> -> d<i> run through their kelo registers: the reroute hands
// each to the router from s<i> through k<i>, and every register ends on the site the router chose for it.
TEST(DriverKeloReroute, ConnectionsRunThroughTheirKeloRegistersToTheEnd)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("driver");
    const DRIVER_RUN run =
        run_driver(scratch, expand("--device {tiny} --design {kelo} --fit-route", scratch), false, "");
    EXPECT_EQ(run.exit_code, 0) << run.errors << run.out;
    EXPECT_NE(run.out.find("Reroute: routing succeeded, acceptable, committed"), std::string::npos) << run.out;
    // k3 is left out, as its site is fixed and can be checked in full further down.
    for (const char* i : {"0", "1", "2"}) {
        const std::string line = std::string("  s") + i + " -> k" + i + " -> d" + i + ":D: delay [";
        const std::size_t at = run.out.find(line);
        // Has to stop the test: with at at npos, the substr below would throw instead of giving a
        // readable failure.
        ASSERT_NE(at, std::string::npos) << line << "\n" << run.out;
        // Cuts out this connection's line alone, so that "met, routed" on the line of another
        // connection cannot satisfy the check. Without a newline the length reaches past the end
        // and substr takes the rest.
        const std::string rest = run.out.substr(at, run.out.find('\n', at) - at);
        // The router is free to choose the site, so just the start of its number is compared.
        EXPECT_NE(rest.find("per stage, met, routed, k" + std::string(i) + " at 0x8"), std::string::npos) << rest;
    }
    // The don't-touch register stays on its site, and its connection passes it.
    EXPECT_NE(run.out.find("  s3 -> k3 -> d3:D: delay ["), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("met, routed, k3 at 0x8000371B\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("not accepted"), std::string::npos) << run.out;
    // Printed by a step of its own, so the flow must have gone on after the reroute.
    EXPECT_NE(run.out.find("Optimiser call succeeded"), std::string::npos) << run.out;
}

// On tiny44 the don't-touch register's site is a LAB input far from its sink: no route can pass it. The
// reroute says so, names the connection, and the flow ends as for any design that cannot be routed.
TEST(DriverKeloReroute, AKeloConnectionWithoutARouteEndsTheFlowWithOneVerdict)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("driver");
    const DRIVER_RUN run =
        run_driver(scratch, expand("--device {tiny44} --design {kelo} --fit-route", scratch), false, "");
    EXPECT_EQ(run.exit_code, 2) << run.errors;
    EXPECT_EQ(occurrences(run.errors, "step \"reroute\": the reroute did not complete (see above)"), 1) << run.errors;
    EXPECT_EQ(occurrences(run.out, "Reroute: routing failed, not acceptable, not committed\n"), 1) << run.out;
    // Covers the reroute's verdict and the optimiser's "Optimiser call succeeded" in one check:
    // neither may appear after the failure.
    EXPECT_EQ(run.out.find("succeeded"), std::string::npos) << run.out;
    // The connection at fault reads "no route", while s0 below reads "not routed": one connection
    // without a path keeps the others from being routed as well.
    EXPECT_NE(run.out.find("  s3 -> k3 -> d3:D: no route, k3 at 0x8000371B\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  s0 -> k0 -> d0:D: not routed\n"), std::string::npos) << run.out;
}

// A kelo register without a clock cannot be placed: its connection is refused by name, and nothing is routed.
TEST(DriverKeloReroute, AConnectionThroughAnUnclockedKeloRegisterIsRefusedByName)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("driver");
    std::string design = TEST_SUPPORT::read_text_file(example_path("designs/kelo.net"));
    // Takes the first hit of each text. " k0.CLK" also occurs in the global line, so the example
    // must name the pin somewhere before that line; otherwise the first cut would spoil the line
    // and the second would not be found, which the ASSERT reports.
    for (const std::string cut : {" k0.CLK", "global k0.CLK 2\n"}) {
        const std::size_t at = design.find(cut);
        ASSERT_NE(at, std::string::npos) << cut;
        design.erase(at, cut.size());
    }
    scratch.write("unclocked.net", design);
    const DRIVER_RUN run =
        run_driver(scratch, expand("--device {tiny} --design {dir}/unclocked.net", scratch), false, "");
    EXPECT_EQ(run.exit_code, 2) << run.errors;
    EXPECT_EQ(occurrences(run.errors, "step \"reroute\": the reroute did not complete (see above)"), 1) << run.errors;
    // Both lines are matched as one text, so the summary must follow the refusal directly. One
    // refused connection out of four is enough to hold back the whole reroute.
    EXPECT_NE(run.out.find("  not accepted: s0 -> k0 -> d0:D: kelo register k0 has no clock\n"
                           "Reroute: not routed: 1 of 4 connections not accepted\n"),
              std::string::npos)
        << run.out;
    // "Reroute: not routed" above does not contain this text, so the check fails only if a routing
    // verdict was printed after all.
    EXPECT_EQ(run.out.find("Reroute: routing"), std::string::npos) << run.out;
}

// The example design routes on the devices it is made for and the whole road runs to its end: the global input
// of the design is fed by the global network and takes no routing; on base 44 a register input reached through a
// switch inside the ALM is committed below the ALM's pin.
TEST(DriverFitRoute, TheModelDesignRoutesOnTheBase29And44DevicesAndTheRoadSucceeds)
{
    for (const char* device : {"tiny29", "tiny44"}) {
        SCOPED_TRACE(device);
        const TEST_SUPPORT::SCRATCH_DIR scratch("driver");
        const DRIVER_RUN run = run_driver(scratch,
                                          "--device " + example_path(std::string("devices/") + device + ".dev") +
                                              " --design " + example_path("designs/model.net"),
                                          false, "");
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        // The count leaves out the global input, which takes no routing.
        EXPECT_NE(run.out.find("fit router (base): 13 connections, "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(", no overused node, "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Reroute: routing succeeded, acceptable, committed"), std::string::npos) << run.out;
    }
}

// Registers between I/O pads: the fan-in cone of an output pad's input, which no LAB line feeds, is walked back
// through the outputs of ALMs no connection uses; it crosses none of them, and the design routes.
TEST(DriverFitRoute, RegistersBetweenIoPadsRoute)
{
    std::string design = "design io_registers\n";
    // Builds eight chains of pad, register and pad. For n = 5 these are i5 at "0 2 1", f5 at "2 2
    // 7" and o5 at "11 7 1".
    for (int n = 0; n < 8; ++n) {
        const std::string k = std::to_string(n), row = std::to_string(1 + n / 4), pad = std::to_string(n % 4);
        design += "atom i" + k + " io in\nplace i" + k + " 0 " + row + " " + pad + "\n";
        // The last number is 6 * (n % 4) + 1, plus 1 when n / 2 is odd: 1, 7, 14, 20 for n = 0 to
        // 3 and the same again for 4 to 7, where the row is 2 instead of 1. No two registers share
        // a place.
        design += "atom f" + k + " ff\nplace f" + k + " " + std::to_string(1 + n % 2) + " " + row + " " +
                  std::to_string(6 * (n % 4) + 1 + n / 2 % 8 % 2) + "\n";
        design += "atom o" + k + " io out\nplace o" + k + " 11 " + std::to_string(8 - n / 4) + " " + pad + "\n";
        // Two nets per chain, each with one sink, give the 8 * 2 = 16 connections expected from
        // the fit router.
        design += "net i" + k + ".COMBOUT -> f" + k + ".D\nnet f" + k + ".Q -> o" + k + ".D\n";
    }
    const TEST_SUPPORT::SCRATCH_DIR scratch("driver");
    scratch.write("io.net", design);
    const DRIVER_RUN run = run_driver(
        scratch, "--device " + example_path("devices/tiny29.dev") + " --design " + scratch.file("io.net"), false, "");
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_NE(run.out.find("fit router (base): 16 connections, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", no overused node, "), std::string::npos) << run.out;
}

// One design failure, with the same design in each case; device is the bare name, from which the
// test builds devices/<name>.dev, and ini is the text of the run.ini it writes.
struct UNROUTABLE_RUN {
    const char* what;
    const char* device;
    const char* ini;
    std::string message;              // the one error line, after the step's name
    std::vector<std::string> report;  // lines of the fit router's report on the standard output
};

// A design the device cannot route is bad input: one error line says why, the report before it shows the
// overuse of every iteration, the connections without a path and the overused nodes with the nets through them,
// and nothing speaks of an internal error.
TEST(DriverFitRoute, AnUnroutableDesignIsBadInputWithTheFitRoutersReport)
{
    // In the first case three nodes are overused as well, yet the error names the connection
    // without a path: more iterations could not help it. In the second, the limit of one iteration
    // ends the negotiation early, and the 5 in the message must agree with the 5 in the report.
    // Both reports list a single figure per iteration because one iteration was run.
    const std::vector<UNROUTABLE_RUN> cases = {
        {"no path to a register behind its own ALM's LUT",
         "tiny52",
         "",
         "no path from lut_b.COMBOUT to reg_b.D",
         {"fit router (base): 13 connections, 1 iteration, overused nodes left, ",
          "  overused nodes per iteration: 3\n", "  no path from lut_b.COMBOUT to reg_b.D\n"}},
        {"too few iterations to share the wires out",
         "tiny44",
         // Without budgets: the figures below are those of the route that congestion alone drives.
         "tarvon_max_num_iterations = 1\ntiming_driven_FR = off\n",
         "after 1 iteration (tarvon_max_num_iterations), 5 routing nodes are still used by more than one net: too "
         "few wires where those nets meet",
         {"fit router (base): 13 connections, 1 iteration, overused nodes left, ",
          "  overused nodes per iteration: 5\n", " LEIM_X2_Y2_N0_I2], nets from din.COMBOUT lut_a.COMBOUT\n"}},
    };
    for (const UNROUTABLE_RUN& c : cases) {
        SCOPED_TRACE(c.what);
        const TEST_SUPPORT::SCRATCH_DIR scratch("driver");
        scratch.write("run.ini", c.ini);
        const DRIVER_RUN run = run_driver(scratch,
                                          "--ini " + scratch.file("run.ini") + " --device " +
                                              example_path(std::string("devices/") + c.device + ".dev") + " --design " +
                                              example_path("designs/model.net"),
                                          false, "");
        EXPECT_EQ(run.exit_code, 2) << run.errors;
        // Compares the whole of the error output, so an extra warning or a second error line fails
        // here, unlike in the bad input cases, which count one message.
        EXPECT_EQ(run.errors, "ostrel_host_driver: step \"fit route\": the design cannot be routed on this device: " +
                                  c.message + "\n");
        // These lines are looked for on the standard output, so the report must still be written
        // when the step fails.
        for (const std::string& line : c.report) EXPECT_EQ(occurrences(run.out, line), 1) << line << "\n" << run.out;
        EXPECT_EQ(run.out.find("Internal Error"), std::string::npos) << run.out;
    }
}

}  // namespace
