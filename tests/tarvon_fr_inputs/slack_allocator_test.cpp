/*
 * Checks the slack allocator from its arithmetic up to the options it hands to the timing system.
 * The free functions that turn slacks into criticalities, budgets and rounded delays are tested
 * with plain numbers, and the dump format with small tables. Allocators are then constructed
 * without a run to see how they read the configuration. The last tests fill a parameter record by
 * byte offset and follow its values into the flow options and the ordered list of guard band
 * calls.
 */
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/fr/tarvon_fr_slack_allocator.h"
#include "fr_inputs_test_support.h"
#include "host/timing/h/fti_sys.h"
#include "host/timing/h/tdc_accessories.h"
#include "tests/support/internal_error_expect.h"

namespace {

using DUMP_TABLE = std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, float>;

DUMP_TABLE dump_table(std::uint32_t entries)
{
    DUMP_TABLE table;
    // Keys run from (1, 7, 0) upwards with one shared value; the map sorts them, so the dump's
    // order is fixed.
    for (std::uint32_t i = 0; i < entries; ++i) table[{i + 1, 7, 0}] = 0.5f;
    return table;
}

}  // namespace

TEST(SlackAllocatorBudgets, CriticalityFollowsTheSlackRatio)
{
    // The ratio is taken off 0.99: 0.5 gives 0.49, and 0.1 gives 0.89. Limits apply at both ends:
    // 0.95 would leave 0.04 but gives 0.1, and -0.3 would give 1.29 but stops at 0.99. With the
    // flag set the result stays higher, 0.79 instead of 0.49 for a ratio of 0.5.
    EXPECT_FLOAT_EQ(criticality_of_slack_ratio(0.5f, false), 0.49f);
    EXPECT_FLOAT_EQ(criticality_of_slack_ratio(0.95f, false), 0.1f);
    EXPECT_FLOAT_EQ(criticality_of_slack_ratio(0.1f, true), 0.89f);
    EXPECT_FLOAT_EQ(criticality_of_slack_ratio(0.5f, true), 0.79f);
    EXPECT_FLOAT_EQ(criticality_of_slack_ratio(-0.3f, false), 0.99f);
}

TEST(SlackAllocatorBudgets, SecondsBecomeBudgetPicoseconds)
{
    // The result is minimum, then maximum. Here the minimum of 300 ps lies above the maximum of
    // 100 ps, so both become the middle, (300 + 100) / 2 = 200.
    EXPECT_EQ(connection_budgets_ps(3e-10f, 1e-10f, false), std::make_pair(200, 200));
    EXPECT_EQ(connection_budgets_ps(1e-10f, 0.0025f, false), std::make_pair(100, INT_MAX));
    // With the flag set both budgets are INT_MAX, whatever times are given.
    EXPECT_EQ(connection_budgets_ps(1e-10f, 5e-10f, true), std::make_pair(INT_MAX, INT_MAX));
    // As written this is 2147483600 ps, slightly below INT_MAX, yet INT_MAX is expected. Floats
    // just below that size are 128 ps apart, so single precision cannot hold the difference.
    EXPECT_EQ(slack_seconds_to_budget_ps(0.0021474836f), INT_MAX);
    EXPECT_EQ(slack_seconds_to_budget_ps(0.0021475f), INT_MAX);
}

TEST(SlackAllocatorBudgets, TighteningScalesTheMaximumBudget)
{
    const BUDGET_TIGHTENING all{true, 0.5f, false};
    const BUDGET_TIGHTENING critical_only{true, 0.5f, true};
    // Half of 1001 is 500.5, and the fraction is dropped. INT_MAX on the next line means no limit
    // and must not be scaled into a real one.
    EXPECT_EQ(tightened_max_db(1001, 0.3f, all), 500);
    EXPECT_EQ(tightened_max_db(INT_MAX, 0.3f, all), INT_MAX);
    // In the critical-only mode a criticality of 0.85 leaves the budget alone, while 0.9 scales
    // it.
    EXPECT_EQ(tightened_max_db(1001, 0.85f, critical_only), 1001);
    EXPECT_EQ(tightened_max_db(1001, 0.9f, critical_only), 500);
    EXPECT_EQ(tightened_max_db(1001, 0.9f, BUDGET_TIGHTENING{}), 1001);
}

TEST(SlackAllocatorDelays, DelayCalculatorPicosecondsRoundHalfAwayFromZero)
{
    EXPECT_EQ(slack_seconds_to_tdc_ps(1.5e-12f), 2);
    EXPECT_EQ(slack_seconds_to_tdc_ps(-1.5e-12f), -2);
    EXPECT_EQ(slack_seconds_to_tdc_ps(1.2e-12f), 1);
    EXPECT_FLOAT_EQ(round_fixed_delay(12.4e-12f), 12e-12f);
    // A delay far outside the int range is held at its limit before it is turned back into
    // seconds, so the conversion does not overflow.
    EXPECT_FLOAT_EQ(round_fixed_delay(-3.0e38f), -2147483647.0f * 1.0e-12f);
}

TEST(SlackAllocatorDelays, TemplateClassOfATerminal)
{
    struct CASE {
        int basic_type;
        int global_type;
        int expected;
    };
    // In these cases only basic type 31 looks at the global type: 0 and 3 give class 0, and 2
    // gives class 1. The other basic types give 1 even with 4 or 9, which are errors for type 31
    // below.
    for (const CASE& c : {CASE{4, 4, 1}, CASE{6, 9, 1}, CASE{7, 0, 1}, CASE{31, 0, 0}, CASE{31, 3, 0}, CASE{31, 2, 1},
                          CASE{210, 12, 1}})
        EXPECT_EQ(scaling_template_class(c.basic_type, c.global_type), c.expected)
            << c.basic_type << " " << c.global_type;
    for (const int global_type : {4, 9, -1, 13})
        TEST_SUPPORT::expect_internal_error([&] { scaling_template_class(31, global_type); }, "0", "TARVON");
}

TEST(SlackAllocatorDump, EightEntriesFitOnOneLineNineDoNot)
{
    EXPECT_EQ(format_mindelay_dump({}), "[0;]\n");
    EXPECT_EQ(format_mindelay_dump(dump_table(2)), "[2; (1, 7, 0): 0.5, (2, 7, 0): 0.5]\n");
    const std::string eight = format_mindelay_dump(dump_table(8));
    // The first newline is also the last character, so the eight entries share one line.
    EXPECT_EQ(eight.find('\n'), eight.size() - 1);
    const std::string nine = format_mindelay_dump(dump_table(9));
    EXPECT_EQ(nine.substr(0, 18), "[9;\n  (1, 7, 0): 0");
    EXPECT_EQ(nine.substr(nine.size() - 21), ",\n  (9, 7, 0): 0.5\n]\n");
}

TEST(SlackAllocator, OptionsAndTheLifecycleWithoutRun)
{
    // The allocators below get null pointers, so the session serves here to reset the
    // configuration before and after the test.
    FR_INPUTS_TEST::DESIGN_SESSION pipe("pipe");
    {
        // Null arguments are enough while run is not called: the constructor reads the options,
        // and a budget lookup simply finds nothing.
        const TARVON_FR_SLACK_ALLOCATOR allocator(nullptr, nullptr, nullptr);
        EXPECT_TRUE(allocator.options().run_mindr);
        EXPECT_TRUE(allocator.options().enable_hold);
        EXPECT_TRUE(allocator.options().enable_multi_corner);
        EXPECT_TRUE(allocator.options().compute_crit);
        EXPECT_FALSE(allocator.options().read_in_slow_ic_delays);
        EXPECT_FALSE(allocator.options().tightening.tighten_max_db);
        EXPECT_FLOAT_EQ(allocator.options().racad.scaling_factor, 0.85f);
        EXPECT_FALSE(allocator.has_delay_budget({1, 2, 0}));
        // Callers must ask has_delay_budget first, since fetching an absent budget is an internal
        // error, not a default.
        TEST_SUPPORT::expect_internal_error(
            [&] {
                allocator.get_delay_budget({1, 2, 0});
            },
            "has_delay_budget(logical_port)", "TARVON");
    }
    cfg_set_value("fit_router_slack_allocator_enable_hold", "off");
    cfg_set_value("fit_router_slack_allocator_compute_crit", "off");
    // The tightening and RACAD settings too are read by each allocator, not once per process.
    cfg_set_value("tighten_max_db", "on");
    cfg_set_value("tighten_max_db_ratio", "0.5");
    cfg_set_value("racad_router_relax_kelo_sp_wt", "7");
    const TARVON_FR_SLACK_ALLOCATOR allocator(nullptr, nullptr, nullptr);
    EXPECT_FALSE(allocator.options().enable_hold);
    EXPECT_FALSE(allocator.options().compute_crit);
    EXPECT_TRUE(allocator.options().tightening.tighten_max_db);
    EXPECT_FLOAT_EQ(allocator.options().tightening.ratio, 0.5f);
    EXPECT_EQ(allocator.options().racad.relax_kelo_sp_wt, 7);
}

namespace {

TDC_TAN_PARAMETERS flow_option_record()
{
    TDC_TAN_PARAMETERS t;
    // The 21 words at offsets 0 to 80 hold 1000 plus their offset, so a value seen later tells
    // where it was read: 1036 came from offset 36.
    for (std::size_t offset = 0; offset < 84; offset += 4) t.set<std::uint32_t>(offset, 1000 + offset);
    t.set<bool>(99, true);
    t.set<bool>(101, true);
    t.set<bool>(104, true);
    t.set<std::int32_t>(216, 1);
    t.set<bool>(220, true);
    return t;
}

using CALL = FTI_SLACK_GUARDBAND_PARAMS_SYS::CALL;

}  // namespace

TEST(SlackAllocatorFlowOptions, TypePicksVariantAndCornerGroup)
{
    TDC_ACCESSORIES accessories;
    const TDC_TAN_PARAMETERS t = flow_option_record();
    // The type splits into a variant, its lowest bit, and a corner group, half of it: 5 gives
    // variant true and group 2.
    const std::vector<std::tuple<int, bool, int>> cases{{0, false, 0}, {1, true, 0},  {2, false, 1},
                                                        {3, true, 1},  {4, false, 2}, {5, true, 2}};
    for (const auto& [type, odd, group] : cases) {
        FTI_SYS::FLOW_OPTIONS options;
        build_fti_flow_options(options, accessories, type, t, true, true);
        EXPECT_EQ(options.hold_variant, odd) << type;
        EXPECT_EQ(options.corner_group, group) << type;
        // The record sets bytes 99, 101 and 104, so these combinations hold; 105 and 106 are not
        // set, so theirs must be false.
        EXPECT_TRUE(options.tan_104 && options.tan_99_and_flag && options.tan_99_and_101 && options.flag);
        EXPECT_FALSE(options.tan_99_and_106 || options.tan_105);
        EXPECT_TRUE(options.compute_criticality && options.compute_criticality_again);
    }
    FTI_SYS::FLOW_OPTIONS options;
    // Type 6 is the first beyond the six valid ones and is refused.
    EXPECT_EQ(TEST_SUPPORT::internal_error_text(
                  [&] { build_fti_flow_options(options, accessories, 6, t, false, false); }, "TARVON"),
              "Dead End");
}

TEST(SlackAllocatorFlowOptions, GuardBandSettersInOrderAndSkippedOnRequest)
{
    TDC_ACCESSORIES accessories;
    TDC_TAN_PARAMETERS t = flow_option_record();
    FTI_SYS::FLOW_OPTIONS options;
    build_fti_flow_options(options, accessories, 0, t, false, false);
    const auto v = [](std::uint32_t offset) { return 1000 + offset; };
    // Vector equality makes the order of the calls part of the check, as well as their arguments.
    const std::vector<CALL> expected{
        {'E', v(36), 0, false, false}, {'A', v(0), 0, false, false},  {'A', v(4), 0, true, false},
        {'A', v(8), 1, false, false},  {'A', v(12), 1, true, false},  {'B', v(72), 0, true, true},
        {'B', v(40), 1, false, false}, {'B', v(40), 1, false, true},  {'B', v(48), 1, true, false},
        {'B', v(76), 1, true, true},   {'B', v(56), 2, false, false}, {'B', v(56), 2, false, true},
        {'B', v(64), 2, true, false},  {'B', v(80), 2, true, true},   {'C', v(16), 0, false, false},
        {'C', v(20), 0, true, false},  {'C', v(24), 1, false, false}, {'C', v(28), 1, true, false},
        {'D', v(44), 1, false, false}, {'D', v(52), 1, true, false},  {'D', v(60), 2, false, false},
        {'D', v(68), 2, true, false}};
    EXPECT_EQ(options.guardband_params->calls(), expected);
    // Without a routing timing utility the RACAD override is left out and option 128 is cleared.
    std::int32_t option_128 = -1;
    std::memcpy(&option_128, options.racad.data() + 72, sizeof option_128);
    EXPECT_EQ(option_128, 0);

    // Setting byte 103 skips the A to D calls. E remains, and F comes first because the
    // accessories now have a utility.
    t.set<bool>(103, true);
    TDC_RTM_UTILITY* utility = accessories.create_rtm_utility();
    ASSERT_NE(utility, nullptr);
    // The same options object is filled again and ends with two calls, so a build replaces the
    // earlier call list instead of adding to it.
    build_fti_flow_options(options, accessories, 0, t, false, false);
    const std::vector<CALL> with_utility{{'F', 0, 0, true, false}, {'E', v(36), 0, false, false}};
    EXPECT_EQ(options.guardband_params->calls(), with_utility);
    ASSERT_NE(options.guardband_params->racad_override(), nullptr);
    EXPECT_EQ(options.guardband_params->racad_override()->utility(), utility);
    std::memcpy(&option_128, options.racad.data() + 72, sizeof option_128);
    EXPECT_EQ(option_128, 1);
}
