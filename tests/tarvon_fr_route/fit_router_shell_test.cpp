#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fit_route_session.h"
#include "host/core/h/cfg.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/scratch_dir.h"

namespace FIT_ROUTE_TEST {
namespace {

struct FAILING_RUN {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
    const char* error;
};

// A run that fails stops with its message and leaves the host routing exactly as it was.
TEST(FitRouterShell, FailedRunsCommitNothing)
{
    const FAILING_RUN runs[] = {
        {"outside-host mode", {{"fit_router_run_outside_ostrel", "on"}},
         "fit_router_run_outside_ostrel is on, but this build routes only inside the host process: switch it off"},
        {"crosstalk re-entry without a crosstalk manager",
         {{"dygr_rr_graph_use_simple_LA_and_delay_manager", "on"}, {"tarvon_fit_router_xtalk_re_enter_fr", "on"}},
         "xtalk_delay_manager != nullptr"},
        {"iterations run out", {{"tarvon_max_num_iterations", "1"}}, "FIT_ROUTER failed to route all connections!"},
    };
    for (const FAILING_RUN& run : runs) {
        SCOPED_TRACE(run.name);
        FIT_ROUTE_SESSION fixture("tiny29");
        fixture.generate(congested_design());
        for (const auto& [key, value] : run.settings) cfg_set_value(key, value);
        const std::string before = fixture.routing_text();
        FIT_ROUTER_SHELL shell;
        EXPECT_EQ(TEST_SUPPORT::internal_error_text([&] { shell.run(); }, "TARVON"), run.error);
        EXPECT_EQ(fixture.routing_text(), before);
        EXPECT_TRUE(FITCC_ENV::get_env()->is_fit_routing_pending());
    }
}

// A previous routing that names a node the routing graph lacks stops the run before anything is routed.
TEST(FitRouterShell, PreviousRoutingOffTheGraphIsRefused)
{
    FIT_ROUTE_SESSION fixture("tiny29");
    fixture.session().load_design(TEST_SUPPORT::example_design_path("pipe"));
    fixture.routing().append_child(0, 0x7FFFFF00u);
    const std::string before = fixture.routing_text();
    FIT_ROUTER_SHELL shell;
    const std::string error = TEST_SUPPORT::internal_error_text([&] { shell.run(); }, "TARVON");
    EXPECT_TRUE(error.starts_with("element ")) << error;
    EXPECT_TRUE(error.ends_with(" of the previous routing names no node of the routing graph")) << error;
    EXPECT_EQ(fixture.routing_text(), before);
}

TEST(FitRouterShell, HostWithoutDesignIsTheEnvironmentCheck)
{
    FIT_ROUTE_SESSION fixture("tiny29");
    FIT_ROUTER_SHELL shell;
    EXPECT_EQ(TEST_SUPPORT::internal_error_text([&] { shell.run(); }, "TARVON"), "env");
}

TEST(FitRouterShell, BudgetFileSwitchOnWithoutAReadableFileStopsTheConstruction)
{
    FIT_ROUTE_SESSION fixture("tiny29");
    cfg_set_value("fit_router_read_in_db_and_crit", "on");
    EXPECT_EQ(TEST_SUPPORT::internal_error_text([] { FIT_ROUTER_SHELL shell; }, "TARVON"), "deserialized.has_value()");
    cfg_set_value("fit_router_read_in_db_and_crit", "off");
    const FIT_ROUTER_SHELL shell;
    EXPECT_TRUE(shell.get_logical_port_db_and_crit().empty());
    EXPECT_TRUE(shell.runs_slack_allocator());
}

struct DUMP_CASE {
    const char* name;
    std::vector<const char*> switches;
    bool post_merge;
    bool outgoing;
};

// The debug files are written only under their switches; the outgoing dump also follows the commit switch.
TEST(FitRouterShell, DebugFilesFollowTheirSwitches)
{
    const DUMP_CASE cases[] = {
        {"none", {}, false, false},
        {"outgoing only", {"fit_router_dump_outgoing_routing"}, false, true},
        {"debug commit", {"fit_router_debug_commit"}, true, true},
    };
    for (const DUMP_CASE& dump : cases) {
        SCOPED_TRACE(dump.name);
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
            EXPECT_EQ(TEST_SUPPORT::read_text_file("fit_router_outgoing_routing"), fixture.routing_text());
        }
    }
}

}  // namespace
}  // namespace FIT_ROUTE_TEST
