#include <string>

#include <gtest/gtest.h>

#include "fit_route_session.h"
#include "host/core/h/cfg.h"
#include "host/fitcc/h/fitcc_tdc_utility.h"
#include "host/timing/h/tdb_timing_model.h"

namespace FIT_ROUTE_TEST {
namespace {

// One legal run of the congested generated design on the base-29 device with `threads` and the setting `name` =
// `value`: its statistics and committed routing. `check` sees the run before the session closes.
struct GENERATED_RUN {
    FIT_ROUTER::ROUTE_STATISTICS statistics;
    std::string routing;
};
template <class CHECK>
GENERATED_RUN route_generated_design(const char* threads, const char* name, const char* value, CHECK&& check)
{
    SCOPED_TRACE(threads);
    FIT_ROUTE_SESSION fixture("tiny29");
    fixture.generate(congested_design());
    cfg_set_value("tarvon_num_threads", threads);
    cfg_set_value(name, value);
    FIT_ROUTER_SHELL shell;
    EXPECT_TRUE(shell.run());
    EXPECT_EQ(fixture.routing_violations(), std::vector<std::string>());
    if (shell.get_run_statistics().size() != 1u) {
        ADD_FAILURE() << "one run statistics record expected";
        return {};
    }
    const FIT_ROUTER::ROUTE_STATISTICS& run = shell.get_run_statistics().front();
    EXPECT_TRUE(run.success);
    EXPECT_GE(run.overused_nodes_per_iteration.size(), 2u) << "the first iteration should leave overuse";
    check(run);
    return {run, fixture.routing_text()};
}

// A generated design routed from scratch: congestion is negotiated away, the committed routing passes the
// independent checker, one and eight search threads commit the same routing (with eight, workers join every
// search they may), and the host is told the routing is in with its delays annotated for the slow corner.
TEST(FitRouteRoad, GeneratedDesignRoutesLegallyAndTheSameAtOneAndEightThreads)
{
    std::string one_thread;
    for (const char* threads : {"1", "-8"}) {
        const GENERATED_RUN run = route_generated_design(
            threads, "tarvon_worker_join_heap_ops", "0", [&](const FIT_ROUTER::ROUTE_STATISTICS& r) {
                EXPECT_GT(r.connections, 300);
                ASSERT_FALSE(r.overused_nodes_per_iteration.empty());
                EXPECT_GT(r.overused_nodes_per_iteration.front(), 0);
                EXPECT_EQ(r.overused_nodes_per_iteration.back(), 0);
                EXPECT_EQ(r.iterations, static_cast<std::int64_t>(r.overused_nodes_per_iteration.size()));
                EXPECT_GT(r.wirelength, 0);
                if (std::string(threads) == "1")
                    EXPECT_EQ(r.workers_joined, 0);
                else
                    EXPECT_GT(r.workers_joined, 0);

                const FITCC_ENV* environment = FITCC_ENV::get_env();
                EXPECT_FALSE(environment->is_fit_routing_pending());
                ASSERT_NE(environment->get_tdc_utility(), nullptr);
                EXPECT_EQ(environment->get_tdc_utility()->get_annotated_timing_model()->get_timing_model_enum(), 0);
            });
        if (one_thread.empty())
            one_thread = run.routing;
        else
            EXPECT_EQ(run.routing, one_thread);
    }
}

// Routing nets ahead: two and eight threads route the nets of each iteration several at a time on replicas of
// the congestion, and commit the same routing, iterations and wirelength as one thread, with nets actually taken
// as routed ahead, some of them as the second wave routed them.
TEST(FitRouteRoad, NetsRoutedAheadCommitTheOneThreadRouting)
{
    const auto no_check = [](const FIT_ROUTER::ROUTE_STATISTICS&) {};
    const GENERATED_RUN one = route_generated_design("1", "tarvon_route_nets_ahead", "on", no_check);
    EXPECT_EQ(one.statistics.nets_taken_ahead, 0);
    for (const char* threads : {"-2", "-8"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const GENERATED_RUN many = route_generated_design(threads, "tarvon_route_nets_ahead", "on", no_check);
        EXPECT_GT(many.statistics.nets_taken_ahead, 0);
        EXPECT_GT(many.statistics.nets_taken_second_wave, 0);
        EXPECT_EQ(many.routing, one.routing);
        EXPECT_EQ(many.statistics.iterations, one.statistics.iterations);
        EXPECT_EQ(many.statistics.overused_nodes_per_iteration, one.statistics.overused_nodes_per_iteration);
        EXPECT_EQ(many.statistics.wirelength, one.statistics.wirelength);
        EXPECT_EQ(many.statistics.heap_pushes, one.statistics.heap_pushes);
    }
}

// The model design routes legally on the base-29 and base-44 devices it is made for: its global input takes no
// routing, and on base 44 a register reached through a switch inside its ALM hangs below the ALM's pin.
TEST(FitRouteRoad, TheModelDesignRoutesLegally)
{
    for (const char* device : {"tiny29", "tiny44"}) {
        SCOPED_TRACE(device);
        FIT_ROUTE_SESSION fixture(device);
        fixture.session().load_design(TEST_SUPPORT::example_design_path("model"), HOST_SESSION::DESIGN_ROUTING::DROP);
        FIT_ROUTER_SHELL shell;
        ASSERT_TRUE(shell.run());
        EXPECT_EQ(fixture.routing_violations(), std::vector<std::string>());
        ASSERT_FALSE(shell.get_run_statistics().empty());
        EXPECT_TRUE(shell.get_run_statistics().front().success);
    }
}

}  // namespace
}  // namespace FIT_ROUTE_TEST
