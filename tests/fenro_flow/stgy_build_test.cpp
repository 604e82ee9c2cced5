/*
 * Builds FENRO_STGY plans for several strategies and compares what each plan holds with fixed
 * expectations: the planned steps, the algorithm objects with their names, type ids and domains,
 * and the messages printed on the way. Each test first creates the design for a strategy, then
 * sets configuration values, and only then constructs the plan, because the constructor is what
 * reads the settings and builds the algorithms. No plan is run here. Messages are checked through
 * the capture buffer, which tests clear just before construction when they compare or index its
 * contents.
 */
#include <gtest/gtest.h>
#include <utility>

#include "fitter/fenro/h/fenro_stgy.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "tests/fenro_design/design_fixture.h"

namespace {

// The model design's one clock domain at 400 ps misses by 100 ps with the test's delays: within reach of
// the default threshold, hopeless when the threshold is 0 ns.
class STGY_BUILD_TEST : public DesignModel {
protected:
    // Fatal assertions in a void helper leave only the helper, not the calling test. After a
    // failure here the test goes on with a default domain, so the first reported failure is the
    // one to read.
    void create_failing_design(FENRO_STRATEGY_TYPE strategy)
    {
        FENRO_TDB_API& api = *create(strategy).get_tdb();
        TDB_NETLIST* tdb = api.get_timing_netlist();
        // The new period has no effect on slacks until the full update below, so the map must be
        // read after it.
        tdb->set_clock_period(0, 400);
        sta_full_update_timing();
        const FENRO_WNS_MAP map = api.get_wns_map();
        ASSERT_EQ(map.size(), 1u);
        // The map's key is the domain itself. The tests compare plan steps with this key instead
        // of spelling out clock numbers.
        domain = map.begin()->first;
        ASSERT_LT(map.begin()->second.second, 0);
    }
    // Keeps the captured order, so tests may address lines by index.
    static std::vector<std::string> debug_texts()
    {
        std::vector<std::string> texts;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) texts.push_back(record.text);
        return texts;
    }
    TDC_INCR_WNS_DOMAIN domain;
};

TEST_F(STGY_BUILD_TEST, PlanReadsDomainsAndBuildsItsAlgorithms)
{
    create_failing_design(FENRO_STRATEGY_PRE_APL_BLE);
    // Two iterations give the domain two retime and dispatch pairs: 1 sector copy step + 2 * 2 = 5
    // steps.
    cfg_set_int_value("fenro_domain_max_iter", 2);
    msg_set_tag_level("FENRO", 2);
    // Drops whatever design creation printed, since the debug lines are compared below as a
    // complete list.
    msg_clear_captured();
    const FENRO_STGY plan(FENRO_STRATEGY_PRE_APL_BLE, false);
    EXPECT_EQ(plan.name(), "FENRO::Pre APL BLE");
    EXPECT_EQ(plan.planned_steps(), (std::vector<FENRO_PLAN_STEP>{{FENRO_ALG_KIND::SDUP, {}},
                                                                  {FENRO_ALG_KIND::RETIME, domain},
                                                                  {FENRO_ALG_KIND::DISPATCH, domain},
                                                                  {FENRO_ALG_KIND::RETIME, domain},
                                                                  {FENRO_ALG_KIND::DISPATCH, domain}}));
    // The sector copies for the whole design, then retiming and a dispatcher, twice, each for the domain.
    ASSERT_EQ(plan.algorithms().size(), 5u);
    EXPECT_STREQ(plan.algorithms()[0]->name(), "fenro_sdup");
    EXPECT_EQ(plan.algorithms()[0]->domain(), TDC_INCR_WNS_DOMAIN{});
    // Index 0 is the whole-design step, so odd indices are retiming (1, 3) and even ones dispatch
    // (2, 4). The three index checks below follow from this.
    for (std::size_t i = 1; i < plan.algorithms().size(); ++i) {
        EXPECT_STREQ(plan.algorithms()[i]->name(), i % 2 == 1 ? "fenro_retime" : "Flow Dispatch");
        EXPECT_EQ(plan.algorithms()[i]->domain(), domain);
    }
    EXPECT_EQ(plan.first_retime_index(), 1);
    EXPECT_EQ(plan.last_retime_index(), 3);
    EXPECT_EQ(plan.last_dispatch_index(), 4);
    EXPECT_EQ(debug_texts(), (std::vector<std::string>{"Using Domain-specific optimization."}));
    // The counterpart of the next test: a plan that did build algorithms prints no such line.
    EXPECT_TRUE(msg_captured(MSG_KIND::POST, "FENRO").empty());
}

// Without any algorithm built the plan says so once, at the default message level: the unit-test script
// replaces the plan by the unit tester, which this build leaves out.
TEST_F(STGY_BUILD_TEST, PlanWithoutAnyBuiltAlgorithmSaysSo)
{
    create(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL);
    cfg_set_value("fenro_run_unit_script", "noop");
    msg_clear_captured();
    const FENRO_STGY plan(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL, false);
    EXPECT_TRUE(plan.algorithms().empty());
    std::vector<std::string> posts;
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::POST, "FENRO")) posts.push_back(record.text);
    // Comparing the whole list, not searching it, is what proves that the line appears exactly
    // once.
    EXPECT_EQ(posts, std::vector<std::string>{"FENRO::Post Route Wirelut Removal Only: none of the plan's algorithms "
                                              "is built yet (FENRO_UNIT); the phase changes nothing"});
}

TEST_F(STGY_BUILD_TEST, WireLutRemovalPhaseHoldsTheRemoval)
{
    create(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL);
    const FENRO_STGY removal(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL, false);
    ASSERT_EQ(removal.algorithms().size(), 1u);
    EXPECT_STREQ(removal.algorithms()[0]->name(), "fenro_wirelut_removal");
    EXPECT_EQ(removal.algorithms()[0]->GetAlgType(), 20);
}

TEST_F(STGY_BUILD_TEST, PostQuenchPlanEndsWithTheHoldPatch)
{
    create(FENRO_STRATEGY_POST_QUENCH);
    const FENRO_STGY quench(FENRO_STRATEGY_POST_QUENCH, false);
    // Fatal on purpose, because back() on an empty vector is undefined.
    ASSERT_FALSE(quench.algorithms().empty());
    EXPECT_STREQ(quench.algorithms().back()->name(), "fenro_hold_patch");
    EXPECT_EQ(quench.algorithms().back()->GetAlgType(), 13);
}

// The global and skew-based RACAD strategies hold one step of their kind per timing domain (type 9 or 11).
TEST_F(STGY_BUILD_TEST, SkewStrategiesHoldTheirKindPerDomain)
{
    for (const auto& [strategy, type] :
         {std::pair{FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL, 9}, std::pair{FENRO_STRATEGY_SKEW_RACAD, 11}}) {
        create(strategy);
        const FENRO_STGY plan(strategy, false);
        // Without this check an empty plan would pass, as the loop below would have nothing to
        // test. The type is printed to tell which of the two strategies failed.
        ASSERT_FALSE(plan.algorithms().empty()) << type;
        for (const auto& algorithm : plan.algorithms()) {
            EXPECT_EQ(algorithm->GetAlgType(), type);
            EXPECT_STREQ(algorithm->name(), "fenro_useful_skew_opt");
        }
    }
}

TEST_F(STGY_BUILD_TEST, HopelessDomainGetsNoRetimingAndAWarningLine)
{
    create_failing_design(FENRO_STRATEGY_PRE_APL_BLE);
    cfg_set_int_value("fenro_timing_opt_skip_threshold", 0);
    msg_set_tag_level("FENRO", 2);
    msg_clear_captured();
    const FENRO_STGY plan(FENRO_STRATEGY_PRE_APL_BLE, false);
    // Only the whole-design step is left: the same setup with the default threshold plans retiming
    // and dispatch as well.
    EXPECT_EQ(plan.planned_steps(), (std::vector<FENRO_PLAN_STEP>{{FENRO_ALG_KIND::SDUP, {}}}));
    const auto texts = debug_texts();
    // Guards the access to texts[1] below.
    ASSERT_GE(texts.size(), 2u);
    // A search from position 0 backwards can match only at the start, so this is a prefix test.
    EXPECT_EQ(texts[1].rfind("WARNING: Clock: '", 0), 0u) << texts[1];
    // The constraint is printed as a frequency: a 400 ps period is 1 / 400 ps = 2500 MHz.
    EXPECT_NE(texts[1].find("is unlikely to meet the 2500.000000 MHz constraint with FENRO."), std::string::npos)
        << texts[1];
}

TEST_F(STGY_BUILD_TEST, UnreadableSuccessRateFallsBackWithAWarning)
{
    create(FENRO_STRATEGY_POST_QUENCH);
    cfg_set_value("fenro_rtm_min_success_rate", "0.5");
    // Each check constructs a fresh temporary plan, so it sees the value set just before it.
    EXPECT_FLOAT_EQ(FENRO_STGY(FENRO_STRATEGY_POST_QUENCH, false).min_success_rate(), 0.5f);
    cfg_set_value("fenro_rtm_min_success_rate", "half");
    EXPECT_FLOAT_EQ(FENRO_STGY(FENRO_STRATEGY_POST_QUENCH, false).min_success_rate(), 0.3f);
    // Nothing clears the capture in this test, so the single warning also shows that the readable
    // value 0.5 gave none.
    EXPECT_EQ(msg_captured(MSG_KIND::WARNING, "FENRO").size(), 1u);
}

}  // namespace
