#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit_route_session.h"

namespace FIT_ROUTE_TEST {
namespace {

// Seeds of generated designs on demo52 whose routes the lookahead wave front used to cut off: at the default front
// of 1,000 values the last one to four overused nodes stayed for all 100 iterations, as the front dropped the cheap
// detours in favour of dear routes over the shared nodes. Every one converges now in about 20 iterations.
constexpr std::uint64_t CONVERGENCE_SEEDS[] = {1, 2, 3, 4, 5, 6, 7, 8};

// Each seed takes a few seconds in an optimised build and half a minute under the sanitizers, where one shows the
// same.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t SEEDS_TO_ROUTE = 1;
#else
constexpr std::size_t SEEDS_TO_ROUTE = std::size(CONVERGENCE_SEEDS);
#endif

class FitRouteConvergence : public testing::TestWithParam<std::uint64_t> {};

// Generated designs of about 1,060 connections on demo52 (the generator's defaults but the size: inputs drawn from
// the whole design, two ALMs per LAB) route from scratch to a legal routing at the router's default options.
TEST_P(FitRouteConvergence, GeneratedDesignConvergesAtTheDefaultWaveFront)
{
    FIT_ROUTE_SESSION fixture("demo52");
    DESIGN_GENERATOR_OPTIONS options;
    options.luts = 300;
    options.registers = 200;
    options.seed = GetParam();
    fixture.generate(options);

    FIT_ROUTER_SHELL shell;
    ASSERT_TRUE(shell.run());
    EXPECT_EQ(fixture.routing_violations(), std::vector<std::string>());
    ASSERT_EQ(shell.get_run_statistics().size(), 1u);
    const FIT_ROUTER::ROUTE_STATISTICS& run = shell.get_run_statistics().front();
    EXPECT_GT(run.connections, 1000);
    EXPECT_GT(run.overused_nodes_per_iteration.front(), 1000) << "the first iteration should be crowded";
    EXPECT_EQ(run.overused_nodes_per_iteration.back(), 0);
    EXPECT_LE(run.iterations, 30);
}

INSTANTIATE_TEST_SUITE_P(Demo52Seeds, FitRouteConvergence,
                         testing::ValuesIn(std::span(CONVERGENCE_SEEDS).first(SEEDS_TO_ROUTE)),
                         [](const testing::TestParamInfo<std::uint64_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace FIT_ROUTE_TEST
