/*
 * Checks how a strategy, the device family and a few switches become an ordered list of
 * optimisation steps, and which clock domains those steps leave out. input() builds a request with
 * three domains of which D2 is in the skip set; the tests adjust it, call fenro_plan_list() and
 * compare both lists as text through describe(). The later tests cover the rules behind the skip
 * set: the threshold per strategy, the test for a hopeless domain, and the user's setting. The
 * last one pins the plan names.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_plan_list.h"
#include "fitter/fenro/h/fenro_skip_domains.h"
#include "host/core/h/cfg.h"
#include "tests/fenro_flow/flow_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using K = FENRO_ALG_KIND;
constexpr TDC_INCR_WNS_DOMAIN WHOLE{};
// Each domain repeats one number in its four fields, so src_clock alone tells the domains apart in
// describe().
constexpr TDC_INCR_WNS_DOMAIN D1{1, 1, 1, 1};
constexpr TDC_INCR_WNS_DOMAIN D2{2, 2, 2, 2};
constexpr TDC_INCR_WNS_DOMAIN D3{3, 3, 3, 3};

// Steps written as (kind, domain) pairs; a kind alone is a whole-design step.
struct STEP_TEXT {
    // Left implicit so that a list can mix a bare kind such as K::SDUP with a pair such as
    // {K::RETIME, D1}.
    STEP_TEXT(K kind, TDC_INCR_WNS_DOMAIN domain = WHOLE) : step{kind, domain} {}
    FENRO_PLAN_STEP step;
};
std::vector<FENRO_PLAN_STEP> steps(std::initializer_list<STEP_TEXT> list)
{
    std::vector<FENRO_PLAN_STEP> out;
    for (const STEP_TEXT& s : list) out.push_back(s.step);
    return out;
}

// Text makes a failed comparison readable. It holds the class name and src_clock of each step, for
// example "(1) " after the name for a step on D1, so a difference in another domain field would
// not show.
std::string describe(const std::vector<FENRO_PLAN_STEP>& list)
{
    std::string text;
    for (const FENRO_PLAN_STEP& s : list)
        text += std::string(fenro_alg_class_name(s.kind)) + "(" + std::to_string(s.domain.src_clock) + ") ";
    return text;
}

// Fields that are not set here keep their defaults. The skip set is passed as a function, so a
// list that has no use for it need not compute it.
FENRO_PLAN_INPUT input(FENRO_STRATEGY_TYPE strategy, bool kelo, int iterations = 1)
{
    FENRO_PLAN_INPUT in{.strategy = strategy};
    in.kelo_family = kelo;
    in.iterations = iterations;
    in.domains = {D1, D2, D3};
    in.skip_domains = [] { return std::set<TDC_INCR_WNS_DOMAIN>{D2}; };
    return in;
}

using PLAN_LIST_TEST = FENRO_FLOW_TEST;

TEST_F(PLAN_LIST_TEST, PreAplBleRunsRetimeDispatchPairsOnDomainsOutsideTheSkipSet)
{
    const FENRO_PLAN_LIST list = fenro_plan_list(input(FENRO_STRATEGY_PRE_APL_BLE, false, 2));
    EXPECT_EQ(describe(list.steps), describe(steps({K::SDUP,
                                                    {K::RETIME, D1},
                                                    {K::DISPATCH, D1},
                                                    {K::RETIME, D1},
                                                    {K::DISPATCH, D1},
                                                    {K::RETIME, D3},
                                                    {K::DISPATCH, D3},
                                                    {K::RETIME, D3},
                                                    {K::DISPATCH, D3}})));
    // Indexes count from SDUP at 0. Two iterations on D1 fill 1 to 4 and two on D3 fill 5 to 8, so
    // the retimes run from 1 to 7 and the last dispatch is 8. D2 is skipped.
    EXPECT_EQ(list.first_retime_index, 1);
    EXPECT_EQ(list.last_retime_index, 7);
    EXPECT_EQ(list.last_dispatch_index, 8);
    EXPECT_EQ(fenro_debug_texts(), std::vector<std::string>{"Using Domain-specific optimization."});
}

TEST_F(PLAN_LIST_TEST, ListPerStrategyAndFamily)
{
    struct CASE {
        FENRO_STRATEGY_TYPE strategy;
        bool kelo;
        bool early_interleave;
        bool post_apl_ble_opts;
        std::vector<FENRO_PLAN_STEP> expected;
    };
    // The skip set does not apply to every step. In the kelo post-route list the first greedy skew
    // round still covers D2, while the LUT rotation groups and the second skew round leave it out.
    // The early, global skew and skew RACAD lists keep all three domains. An early post-route plan
    // for another family is empty.
    const CASE cases[] = {
        {FENRO_STRATEGY_POST_APL_BLE, false, false, false, steps({K::SDUP, K::RETIME, K::DISPATCH})},
        {FENRO_STRATEGY_POST_APL_BLE, true, true, true,
         steps({K::SDUP,
                K::REGPACK,
                K::QDUP,
                {K::RETIME, D1},
                {K::DISPATCH, D1},
                {K::RETIME, D3},
                {K::DISPATCH, D3},
                K::DISPATCH,
                K::SHIFTREG,
                K::CONVEX_HULL,
                K::AIC})},
        {FENRO_STRATEGY_POST_QUENCH, true, true, false, steps({K::SDUP, K::DISPATCH, K::HOLD_PATCH})},
        {FENRO_STRATEGY_POST_CLUSTER, false, true, false, steps({K::SDUP, K::DISPATCH, K::HOLD_PATCH})},
        {FENRO_STRATEGY_POST_ROUTE_KELO, true, true, false,
         steps({K::SDUP,
                {K::GREEDY_SKEW, D1},
                {K::GREEDY_SKEW, D2},
                {K::GREEDY_SKEW, D3},
                K::IRTM,
                {K::LUT_ROT, D1},
                {K::PR_RESYN, D1},
                {K::PR_RMINV, D1},
                {K::LUT_ROT, D3},
                {K::PR_RESYN, D3},
                {K::PR_RMINV, D3},
                K::DISPATCH,
                K::WIRELUT_REMOVAL,
                {K::GREEDY_SKEW, D1},
                {K::GREEDY_SKEW, D3},
                K::AIC})},
        {FENRO_STRATEGY_POST_ROUTE_KELO, false, true, false, steps({K::SDUP, K::AIC})},
        {FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL, true, true, false, steps({K::WIRELUT_REMOVAL})},
        {FENRO_STRATEGY_POST_ROUTE_EARLY, true, true, false,
         steps({{K::LUT_ROT, D1},
                {K::PR_RESYN, D1},
                {K::LUT_ROT, D2},
                {K::PR_RESYN, D2},
                {K::LUT_ROT, D3},
                {K::PR_RESYN, D3},
                K::DISPATCH})},
        {FENRO_STRATEGY_POST_ROUTE_EARLY, false, true, false, {}},
        {FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL, true, true, false,
         steps({{K::GLOBAL_SKEW, D1}, {K::GLOBAL_SKEW, D2}, {K::GLOBAL_SKEW, D3}})},
        {FENRO_STRATEGY_SKEW_RACAD, true, true, false,
         steps({{K::SKEW_BASED_RACAD, D1}, {K::SKEW_BASED_RACAD, D2}, {K::SKEW_BASED_RACAD, D3}})},
        {FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false, true, false, steps({K::SDUP, K::DISPATCH, K::HOLD_PATCH})},
    };
    for (const CASE& c : cases) {
        FENRO_PLAN_INPUT in = input(c.strategy, c.kelo);
        in.early_interleave = c.early_interleave;
        in.do_post_apl_ble_opts = c.post_apl_ble_opts;
        EXPECT_EQ(describe(fenro_plan_list(in).steps), describe(c.expected)) << c.strategy << " kelo " << c.kelo;
    }
}

TEST_F(PLAN_LIST_TEST, UnitScriptReplacesEveryListAndSkipSetIsAskedOnlyByPerDomainLists)
{
    for (const FENRO_STRATEGY_TYPE strategy : {FENRO_STRATEGY_POST_APL_BLE, FENRO_STRATEGY_POST_ROUTE_KELO,
                                               FENRO_STRATEGY_SKEW_RACAD, FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL}) {
        FENRO_PLAN_INPUT in = input(strategy, true);
        // A script name takes precedence over the strategy, the family and the domains: the list
        // shrinks to a single UNIT step.
        in.unit_script = "unit.tcl";
        EXPECT_EQ(describe(fenro_plan_list(in).steps), describe(steps({K::UNIT}))) << strategy;
    }
    int asked = 0;
    FENRO_PLAN_INPUT quench = input(FENRO_STRATEGY_POST_QUENCH, true);
    // Captures the counter by reference, so the copy of this input made below counts into the same
    // variable.
    quench.skip_domains = [&asked] {
        ++asked;
        return std::set<TDC_INCR_WNS_DOMAIN>{};
    };
    fenro_plan_list(quench);
    EXPECT_EQ(asked, 0);
    FENRO_PLAN_INPUT pre = quench;
    pre.strategy = FENRO_STRATEGY_PRE_APL_BLE;
    fenro_plan_list(pre);
    // One request serves the whole list, although three domains are tested against the answer.
    EXPECT_EQ(asked, 1);
}

TEST(SKIP_DOMAIN_TEST, ThresholdPerStrategyAndHopelessDomains)
{
    struct THRESHOLD_CASE {
        FENRO_STRATEGY_TYPE strategy;
        std::int64_t configured;
        std::int64_t used;
    };
    constexpr std::int64_t MAX = INT32_MAX;
    // Post Quench uses three quarters, rounded down: 40 gives 30, and 7 gives 21 / 4 = 5. Pre APL
    // BLE and the global skew strategy take 40 unchanged. The rows with MAX need 64-bit
    // arithmetic, since MAX * 3 does not fit in 32 bits.
    const THRESHOLD_CASE thresholds[] = {
        {FENRO_STRATEGY_PRE_APL_BLE, 40, 40},
        {FENRO_STRATEGY_POST_QUENCH, 40, 30},
        {FENRO_STRATEGY_POST_QUENCH, 7, 5},
        {FENRO_STRATEGY_POST_ROUTE_KELO, 40, 12},
        {FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, 30, 10},
        {FENRO_STRATEGY_POST_ROUTE_EARLY, 40, 25},
        {FENRO_STRATEGY_POST_ROUTE_EARLY, 10, 6},
        {FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL, 40, 40},
        {FENRO_STRATEGY_POST_QUENCH, MAX, MAX * 3 / 4},
        {FENRO_STRATEGY_POST_ROUTE_EARLY, MAX, MAX * 3 / 5},
    };
    for (const THRESHOLD_CASE& c : thresholds)
        EXPECT_EQ(fenro_skip_threshold_ns(c.strategy, c.configured), c.used) << c.strategy << " " << c.configured;

    // The threshold is in nanoseconds, period and slack in picoseconds. This gap is 125 ns and the
    // next one 115 ns, both above 40, yet only the slack of -25000 is hopeless, so a wide gap
    // alone is not enough. A period of 0 is not hopeless either, in spite of its 50 ns gap.
    EXPECT_TRUE(fenro_domain_unlikely_to_meet(40, 100000, -25000));
    EXPECT_FALSE(fenro_domain_unlikely_to_meet(40, 100000, -15000));
    EXPECT_FALSE(fenro_domain_unlikely_to_meet(40, 0, -50000));
    EXPECT_FALSE(fenro_domain_unlikely_to_meet(40, 10000, -25000));  // 35 ns from meeting: within reach
    // The largest threshold skips nothing; the widest gap between period and slack is still hopeless.
    EXPECT_FALSE(fenro_domain_unlikely_to_meet(MAX, INT32_MAX, INT32_MIN));
    // The gap is 4294967295 ps, too large for a 32-bit int. That is about 4.3 million ns: far
    // above 40, but below the threshold of 2147483647 ns used just before.
    EXPECT_TRUE(fenro_domain_unlikely_to_meet(40, INT32_MAX, INT32_MIN));
}

// The threshold as the user sets it: the largest int is taken as it stands, a negative one is refused with
// a warning naming key, value and line, and the default used.
TEST_F(FENRO_FLOW_TEST, SkipThresholdSettingRefusesNegativeValues)
{
    // Nothing has been loaded yet, so this is the built-in default.
    EXPECT_EQ(fenro_skip_threshold_setting_ns(), 40);
    TEST_SUPPORT::SCRATCH_DIR dir;
    const std::string ini = dir.write("ostrel.ini", "\nfenro_timing_opt_skip_threshold = 2147483647\n");
    ASSERT_TRUE(cfg_load_ini(ini));
    EXPECT_EQ(fenro_skip_threshold_setting_ns(), INT32_MAX);
    EXPECT_TRUE(msg_captured(MSG_KIND::WARNING).empty());

    // Writes to the same file name again, so the path kept in ini is still the one the warning
    // should show.
    ASSERT_TRUE(cfg_load_ini(dir.write("ostrel.ini", "\nfenro_timing_opt_skip_threshold = -2147483648\n")));
    EXPECT_EQ(fenro_skip_threshold_setting_ns(), 40);
    const auto warnings = msg_captured(MSG_KIND::WARNING);
    // Fatal on purpose: front() below must not be called on an empty vector.
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings.front().text, "value \"-2147483648\" of key \"fenro_timing_opt_skip_threshold\" (" + ini +
                                         ":2) is negative; using the default 40");
}

TEST(PLAN_NAME_TEST, NamesPerStrategy)
{
    // The names are C strings, so EXPECT_STREQ compares their characters; EXPECT_EQ would compare
    // pointers.
    EXPECT_STREQ(fenro_plan_name(FENRO_STRATEGY_POST_APL_BLE), "FENRO::Post APL BLE");
    EXPECT_STREQ(fenro_plan_name(FENRO_STRATEGY_POST_ROUTE_KELO), "FENRO::Post Route (KeLo Device)");
    EXPECT_STREQ(fenro_plan_name(FENRO_STRATEGY_SKEW_RACAD), "FENRO::Skew Based RACAD");
    // A value outside the known strategies still yields a printable name.
    EXPECT_STREQ(fenro_plan_name(static_cast<FENRO_STRATEGY_TYPE>(3)), "Unknown");
}

}  // namespace
