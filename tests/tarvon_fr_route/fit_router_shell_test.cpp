/*
 * Runs the fit router shell on tiny29 sessions and checks what a run leaves behind: the host
 * routing, the pending flag, the run statistics, the messages and the debug files. A test first
 * builds a FIT_ROUTE_SESSION, whose constructor resets the host services, then sets its switches,
 * and constructs the shell after that because the shell's constructor already reads settings. The
 * failure tests take the routing as text before the run and compare it afterwards, so a partial
 * commit shows up as a difference.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fit_route_session.h"
#include "fitter/tarvon/fr/tarvon_fit_exchange_files.h"
#include "fitter/tarvon/h/tarvon_fit_route_failure.h"
#include "host/core/h/cfg.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/ktl_tie_file.h"
#include "host/core/h/msg_capture.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/scratch_dir.h"

namespace FIT_ROUTE_TEST {
namespace {

// One row of the failure table: the settings go in after the design is generated and before the
// shell is constructed.
struct FAILING_RUN {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
    // Compared whole with the error text, so rewording the failed condition in the router means
    // changing the row too.
    const char* error;
};

// A run that fails stops with its message and leaves the host routing exactly as it was.
TEST(FitRouterShell, FailedRunsCommitNothing)
{
    const FAILING_RUN runs[] = {
        {"crosstalk re-entry without a crosstalk manager",
         {{"dygr_rr_graph_use_simple_LA_and_delay_manager", "on"}, {"tarvon_fit_router_xtalk_re_enter_fr", "on"}},
         "xtalk_delay_manager != nullptr"},
    };
    for (const FAILING_RUN& run : runs) {
        SCOPED_TRACE(run.name);
        // A new session for each row resets the host services, so the switches of one row do not
        // reach the next.
        FIT_ROUTE_SESSION fixture("tiny29");
        fixture.generate(congested_design());
        for (const auto& [key, value] : run.settings) cfg_set_value(key, value);
        // Taken before the shell exists, so the comparison covers its construction as well as its
        // run.
        const std::string before = fixture.routing_text();
        FIT_ROUTER_SHELL shell;
        EXPECT_EQ(TEST_SUPPORT::internal_error_text([&] { shell.run(); }, "TARVON"), run.error);
        EXPECT_EQ(fixture.routing_text(), before);
        // The flag must still be set after the failure: the host goes on treating the fit routing
        // as work to be done.
        EXPECT_TRUE(FITCC_ENV::get_env()->is_fit_routing_pending());
    }
}

// A design the device cannot route in the iterations allowed is bad input: the error says how many nodes stay
// shared after how many iterations, the run's statistics name each of them with the nets through it, and the
// host routing is left as it was.
TEST(FitRouterShell, UnroutableDesignIsBadInputNamingTheOverusedNodes)
{
    FIT_ROUTE_SESSION fixture("tiny29");
    fixture.generate(congested_design());
    // The congested design overuses nodes in its first iteration, so a limit of one ends the run
    // with nodes still shared.
    cfg_set_value("tarvon_max_num_iterations", "1");
    const std::string before = fixture.routing_text();
    FIT_ROUTER_SHELL shell;
    try {
        shell.run();
        // Reached when run() returns normally. An exception of another type is not caught here and
        // fails the test through gtest.
        ADD_FAILURE() << "the run should fail";
    } catch (const HOST_INPUT_ERROR& error) {
        const std::string text = error.what();
        // The number of shared nodes stands between the checked start and end, so the test does
        // not depend on its exact value.
        EXPECT_TRUE(text.starts_with("the design cannot be routed on this device: after 1 iteration "
                                     "(tarvon_max_num_iterations), "))
            << text;
        EXPECT_TRUE(text.ends_with(" routing nodes are still used by more than one net: too few wires where those "
                                   "nets meet"))
            << text;
    }
    EXPECT_EQ(fixture.routing_text(), before);
    EXPECT_TRUE(FITCC_ENV::get_env()->is_fit_routing_pending());

    // The statistics are read from the shell after the exception, so the run has to store them
    // before it throws.
    ASSERT_EQ(shell.get_run_statistics().size(), 1u);
    const FIT_ROUTER::ROUTE_STATISTICS& run = shell.get_run_statistics().front();
    EXPECT_FALSE(run.success);
    // The failure is one of sharing alone: no connection was left without a route.
    EXPECT_TRUE(run.unrouted_connections.empty());
    ASSERT_EQ(run.overused_nodes_per_iteration.size(), 1u);
    // With one iteration allowed, the per-iteration list has a single entry, and that count must
    // equal the length of the list of named nodes. The cast avoids comparing signed with unsigned.
    EXPECT_EQ(run.overused_nodes.size(), static_cast<std::size_t>(run.overused_nodes_per_iteration.front()));
    for (const FIT_ROUTER::OVERUSED_NODE& node : run.overused_nodes) {
        EXPECT_FALSE(node.name.empty());
        EXPECT_GE(node.nets.size(), 2u) << node.name;
    }
    const std::vector<std::string> details =
        FIT_ROUTER::route_failure_details(run, fixture.session().get_atom_netlist(), shell.get_arch());
    // One detail line is expected per overused node, in the same order, which is why the first
    // line is checked against the first node.
    ASSERT_EQ(details.size(), run.overused_nodes.size());
    EXPECT_TRUE(details.front().starts_with("overused node " + run.overused_nodes.front().name + ", nets from "))
        << details.front();
}

// A previous routing that names a node the routing graph lacks stops the run before anything is routed.
TEST(FitRouterShell, PreviousRoutingOffTheGraphIsRefused)
{
    FIT_ROUTE_SESSION fixture("tiny29");
    fixture.session().load_design(TEST_SUPPORT::example_design_path("pipe"));
    // The design is loaded with its routing kept, and a child with a node id outside the graph is
    // hung under element 0.
    fixture.routing().append_child(0, 0x7FFFFF00u);
    // Taken after the bad element is added: the refused run must leave that element in place too,
    // neither dropping nor repairing it.
    const std::string before = fixture.routing_text();
    FIT_ROUTER_SHELL shell;
    const std::string error = TEST_SUPPORT::internal_error_text([&] { shell.run(); }, "TARVON");
    // The element's number is left open between the two checks, so changes to the example design's
    // routing do not break them.
    EXPECT_TRUE(error.starts_with("element ")) << error;
    EXPECT_TRUE(error.ends_with(" of the previous routing names no node of the routing graph")) << error;
    EXPECT_EQ(fixture.routing_text(), before);
}

// The session has a device but no design, and the run must stop with an internal error whose whole
// text is "env".
TEST(FitRouterShell, HostWithoutDesignIsTheEnvironmentCheck)
{
    FIT_ROUTE_SESSION fixture("tiny29");
    FIT_ROUTER_SHELL shell;
    EXPECT_EQ(TEST_SUPPORT::internal_error_text([&] { shell.run(); }, "TARVON"), "env");
}

// The budget file is read at construction when its switch is on: a missing or broken file stops it naming the file.
TEST(FitRouterShell, BudgetFileIsReadWhenItsSwitchIsOn)
{
    FIT_ROUTE_SESSION fixture("tiny29");
    // Clears a file left by an earlier run. Removing a file that does not exist is not an error
    // here.
    std::filesystem::remove(FIT_ROUTER::DB_AND_CRIT_FILE);
    cfg_set_value("fit_router_read_in_db_and_crit", "on");
    // Gives the message of the failed construction, or an empty string when the shell is
    // constructed, so an unexpected success shows up as a text mismatch.
    const auto construction_error = [] {
        try {
            FIT_ROUTER_SHELL shell;
        } catch (const HOST_INPUT_ERROR& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    EXPECT_EQ(construction_error(), "VPR_DB_lp_crit.out: delay budgets and criticalities: the file does not exist "
                                    "(the ini switch fit_router_read_in_db_and_crit asks for it)");
    FIT_ROUTER::DB_AND_CRIT_TABLE table;
    table.insert({1, 2, 3}, FIT_ROUTER::DB_AND_CRIT{1e-9f, 2e-9f, 0.5f});
    KTL::tie_write_file(FIT_ROUTER::DB_AND_CRIT_FILE, table, true);
    {
        const FIT_ROUTER_SHELL shell;
        ASSERT_EQ(shell.get_logical_port_db_and_crit().size(), 1u);
        // 0.5 has an exact binary form, so the float can be compared for equality after its trip
        // through the file.
        EXPECT_EQ(shell.get_logical_port_db_and_crit().at({1, 2, 3}).criticality, 0.5f);
    }
    // The temporary stream closes at the end of this statement, so the extra byte is on disk
    // before the next construction. The written table ends at byte 38 and one byte is left over,
    // hence the numbers in the message; another table size would change them.
    std::ofstream(FIT_ROUTER::DB_AND_CRIT_FILE, std::ios::app) << 'x';
    EXPECT_EQ(construction_error(), "VPR_DB_lp_crit.out: delay budgets and criticalities: 1 bytes after the value at "
                                    "byte 38");
    std::filesystem::remove(FIT_ROUTER::DB_AND_CRIT_FILE);
    cfg_set_value("fit_router_read_in_db_and_crit", "off");
    // With the switch off and the file gone, construction must succeed with an empty table, and
    // the shell reports that it will run the slack allocator.
    const FIT_ROUTER_SHELL shell;
    EXPECT_TRUE(shell.get_logical_port_db_and_crit().empty());
    EXPECT_TRUE(shell.runs_slack_allocator());
}

// One row of the debug file table: the switches to turn on, and which of the two files must exist
// after the run. post_merge is also the value expected from is_debug_commit_on().
struct DUMP_CASE {
    const char* name;
    std::vector<const char*> switches;
    bool post_merge;
    bool outgoing;
};

// The debug files are written only under their switches; the outgoing dump also follows the commit switch.
TEST(FitRouterShell, DebugFilesFollowTheirSwitches)
{
    // Declared first, so it is destroyed after the sessions and shells of all the cases.
    const TEST_SUPPORT::SCRATCH_WORKING_DIR working_dir;
    const DUMP_CASE cases[] = {
        {"none", {}, false, false},
        {"outgoing only", {"fit_router_dump_outgoing_routing"}, false, true},
        {"debug commit", {"fit_router_debug_commit"}, true, true},
    };
    for (const DUMP_CASE& dump : cases) {
        SCOPED_TRACE(dump.name);
        // The cases share one directory. Without the removal, the outgoing dump of the second case
        // would satisfy the third even if that run wrote none.
        std::filesystem::remove("post_merge");
        std::filesystem::remove("fit_router_outgoing_routing");
        FIT_ROUTE_SESSION fixture("tiny29");
        fixture.generate(congested_design());
        for (const char* key : dump.switches) cfg_set_value(key, "on");
        FIT_ROUTER_SHELL shell;
        ASSERT_TRUE(shell.run());
        EXPECT_EQ(FIT_ROUTER_SHELL::is_debug_commit_on(), dump.post_merge);
        EXPECT_EQ(std::filesystem::exists("post_merge"), dump.post_merge);
        EXPECT_EQ(std::filesystem::exists("fit_router_outgoing_routing"), dump.outgoing);
        if (dump.outgoing) {
            // The dump must match the host routing as it stands after the commit, in the same text
            // form as debug_dump.
            EXPECT_EQ(TEST_SUPPORT::read_text_file("fit_router_outgoing_routing"), fixture.routing_text());
        }
    }
}

// A debug file that cannot be written (a folder stands at its path) is named in a warning; the run still commits.
TEST(FitRouterShell, DebugFilesThatCannotBeWrittenAreNamedInWarnings)
{
    const TEST_SUPPORT::SCRATCH_WORKING_DIR working_dir;
    // A folder with the dump's name makes opening that path as a file for writing fail.
    for (const char* dump : {"post_merge", "fit_router_outgoing_routing"}) std::filesystem::create_directory(dump);
    FIT_ROUTE_SESSION fixture("tiny29");
    fixture.generate(congested_design());
    // This one switch asks for both files, as the "debug commit" case above shows.
    cfg_set_value("fit_router_debug_commit", "on");
    // Cleared after the design is generated, so the warnings collected below come from the shell's
    // construction and run.
    msg_clear_captured();
    FIT_ROUTER_SHELL shell;
    ASSERT_TRUE(shell.run());
    std::string warnings;
    // Joined into one text, so the check holds whether the two names come in one warning or two,
    // and in either order.
    for (const MSG_RECORD& warning : msg_captured(MSG_KIND::WARNING, "TARVON")) warnings += warning.text + "\n";
    for (const char* dump : {"post_merge", "fit_router_outgoing_routing"})
        EXPECT_NE(warnings.find(dump), std::string::npos) << dump << "\n" << warnings;
}

}  // namespace
}  // namespace FIT_ROUTE_TEST
