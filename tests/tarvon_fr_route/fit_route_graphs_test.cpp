#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit_route_session.h"
#include "host/core/h/cfg.h"
#include "tests/support/scratch_dir.h"

namespace FIT_ROUTE_TEST {
namespace {

// A road on one routing graph: the device, the switch that chooses the graph (none: the host-graph wrapper)
// and the ini values the run needs besides.
struct GRAPH_ROAD {
    const char* device;
    const char* graph_switch;
    std::vector<std::pair<const char*, const char*>> settings;
};

// Routes a generated design from scratch on the road's graph at `threads` search threads, checks that the
// run succeeds and commits a legal routing, and returns that routing as text.
std::string route_generated(const GRAPH_ROAD& road, const char* threads)
{
    // The device files a device load writes (the delay-model lookahead among them) are this test's own.
    const TEST_SUPPORT::SCRATCH_WORKING_DIR own_folder;
    FIT_ROUTE_SESSION fixture(road.device);
    // The device-model graph reads the device's unified model, which only a trait-44 device carries.
    if (std::string(road.graph_switch) == "fit_router_udm_graph")
        fixture.session().load_device(TEST_SUPPORT::example_device_with_udm(road.device));
    // Smaller than the wrapper's road design: the flat graph's fixed-step lookahead searches wider.
    DESIGN_GENERATOR_OPTIONS design = congested_design();
    design.luts = 60;
    design.registers = 45;
    design.high_fanout = 10;
    fixture.generate(design);
    if (road.graph_switch[0] != '\0') cfg_set_value(road.graph_switch, "on");
    for (const auto& [key, value] : road.settings) cfg_set_value(key, value);
    cfg_set_value("tarvon_num_threads", threads);
    FIT_ROUTER_SHELL shell;
    EXPECT_TRUE(shell.run());
    EXPECT_EQ(fixture.routing_violations(), std::vector<std::string>());
    EXPECT_EQ(shell.get_run_statistics().size(), 1u);
    for (const FIT_ROUTER::ROUTE_STATISTICS& run : shell.get_run_statistics()) {
        EXPECT_TRUE(run.success);
        EXPECT_GT(run.connections, 150);
    }
    return fixture.routing_text();
}

class FitRouteGraphs : public testing::TestWithParam<GRAPH_ROAD> {};

TEST_P(FitRouteGraphs, GeneratedDesignRoutesLegallyAndTheSameAtOneAndEightThreads)
{
    const std::string one_thread = route_generated(GetParam(), "1");
    EXPECT_EQ(route_generated(GetParam(), "-8"), one_thread);
}

INSTANTIATE_TEST_SUITE_P(Roads, FitRouteGraphs,
                         testing::Values(GRAPH_ROAD{"tiny29", "fit_router_uses_flat_graph", {}},
                                         GRAPH_ROAD{"tiny44", "fit_router_udm_graph", {}},
                                         GRAPH_ROAD{"tiny52", "fit_router_uses_flat_graph", {}}),
                         [](const testing::TestParamInfo<GRAPH_ROAD>& road) {
                             return std::string(road.param.device) + "_" + road.param.graph_switch;
                         });

// Where the two graphs hold the same nodes and edges in the same order (no fanout limits on family 29) and
// the router prices them with the same models, the flat graph routes exactly as the host-graph wrapper does.
TEST(FitRouteGraphs, FlatGraphRoutesAsTheHostGraphWrapperWithTheSameModels)
{
    const std::string flat = route_generated({"tiny29", "fit_router_uses_flat_graph", {}}, "1");
    EXPECT_EQ(route_generated({"tiny29", "", {{"dygr_rr_graph_use_simple_LA_and_delay_manager", "on"}}}, "1"), flat);
}

// The device-model graph prices with the internal delay model unless told otherwise, without writing that choice
// into the host's settings: a later run on the host graph in the same process keeps its own default (the host's
// delay estimates, which the ALMs' virtual nodes need) and routes.
TEST(FitRouteGraphs, DeviceModelRunLeavesTheNextRunsModelsAlone)
{
    const TEST_SUPPORT::SCRATCH_WORKING_DIR own_folder;
    FIT_ROUTE_SESSION fixture("tiny44");
    fixture.session().load_device(TEST_SUPPORT::example_device_with_udm("tiny44"));
    DESIGN_GENERATOR_OPTIONS design = congested_design();
    design.luts = 60;
    design.registers = 45;
    design.high_fanout = 10;
    fixture.generate(design);
    cfg_set_value("fit_router_udm_graph", "on");
    EXPECT_TRUE(FIT_ROUTER_SHELL().run());
    EXPECT_EQ(cfg_get_value("tarvon_fit_router_use_internal_dem_lookahead"), "");

    cfg_set_value("fit_router_udm_graph", "off");
    FIT_ROUTER_SHELL host_graph_run;
    EXPECT_TRUE(host_graph_run.run());
    EXPECT_EQ(fixture.routing_violations(), std::vector<std::string>());
}

}  // namespace
}  // namespace FIT_ROUTE_TEST
