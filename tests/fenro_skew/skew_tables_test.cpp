// Skew value tables: which step lists a core loads, the value-to-index maps in both forms, the cascade
// split and the step values, with the figures the optimiser works with.

#include "fitter/fenro/h/fenro_skew_tables.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {
using STEPS = std::vector<std::int32_t>;

// The braces fill the settings by position: strategy, four-step trait, ideal flow, positive-only
// steps, cascade. Four of them are bools, so a swapped pair would still compile. The defaults give
// the non-ideal flow with positive-only steps and no cascading.
FENRO_SKEW_TABLES tables(int strategy, bool four_skew, bool ideal = false, bool positive_only = true,
                         bool cascade = false)
{
    return FENRO_SKEW_TABLES({strategy, four_skew, ideal, positive_only, cascade});
}

// Fifteen steps, so indices run from 0 to 14. The map tests below lean on 410 being entry 10 and
// 900 being entry 14.
const STEPS RACAD_FINE{0, 25, 50, 75, 110, 150, 200, 250, 300, 350, 410, 500, 600, 750, 900};
}  // namespace

TEST(SkewTables, NormalLoadsAndTheCascadeExtension)
{
    const FENRO_SKEW_TABLES normal = tables(FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, true);
    EXPECT_EQ(normal.flop_3skew_values(), (STEPS{0, 100, 225, 350}));
    EXPECT_EQ(normal.flop_4skew_values(), (STEPS{0, 60, 110, 150, 250}));
    EXPECT_EQ(normal.dsp_skew_values(), (STEPS{0, 100, 200, 500}));
    EXPECT_EQ(normal.dsp_4skew_values(), (STEPS{0, 100, 200, 500}));
    // A normal load leaves the ideal register list empty and has one skew slot, in contrast with
    // the RACAD loads in the next test.
    EXPECT_TRUE(normal.ideal_flop_inc_values().empty());
    EXPECT_EQ(normal.num_skew_slots(), 1);

    // Cascading appends 310, 350, 450 and 560 behind the five normal steps, so indices 0 to 4
    // stand for the same delays with or without it.
    const FENRO_SKEW_TABLES cascade = tables(FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, true, false, true, true);
    EXPECT_EQ(cascade.flop_4skew_values(), (STEPS{0, 60, 110, 150, 250, 310, 350, 450, 560}));
    // The cascade steps need the four-step trait.
    EXPECT_EQ(tables(FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false, false, true, true).flop_4skew_values(),
              (STEPS{0, 60, 110, 150, 250}));
}

TEST(SkewTables, IdealAndRacadLoadsWhateverTheDevice)
{
    // Both trait values go through the same checks, since these loads are expected to ignore the
    // device.
    for (const bool four_skew : {false, true}) {
        const FENRO_SKEW_TABLES racad = tables(FENRO_STRATEGY_SKEW_RACAD, four_skew);
        EXPECT_EQ(racad.ideal_flop_inc_values(), RACAD_FINE);
        EXPECT_EQ(racad.ideal_dsp_inc_values(), RACAD_FINE);
        // The decreasing list mirrors the increasing one by position: entry 2 is 50 there and -50
        // here. This is what lets the ideal map give both signs of a step one index.
        EXPECT_EQ(racad.ideal_dsp_dec_values()[2], -50);
        EXPECT_EQ(racad.num_skew_slots(), 15);
        EXPECT_TRUE(racad.flop_3skew_values().empty());

        const FENRO_SKEW_TABLES racad_ideal = tables(FENRO_STRATEGY_SKEW_RACAD, four_skew, true);
        EXPECT_EQ(racad_ideal.ideal_flop_inc_values().size(), 18u);
        EXPECT_EQ(racad_ideal.ideal_flop_inc_values().back(), 1100);
        // The slot count stays at 15 while the register list has grown to 18 steps, so it cannot
        // stand in for the list's length.
        EXPECT_EQ(racad_ideal.num_skew_slots(), 15);
    }
    // Outside RACAD the ideal flow loads other lists: the register steps end at 900 rather than
    // 1100, the row clock has eight steps of its own, and there is one slot instead of 15.
    const FENRO_SKEW_TABLES global_ideal = tables(FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL, true, true);
    EXPECT_EQ(global_ideal.ideal_flop_inc_values(),
              (STEPS{0, 30, 60, 75, 110, 150, 200, 250, 330, 380, 420, 500, 550, 600, 650, 700, 800, 900}));
    EXPECT_EQ(global_ideal.ideal_dsp_inc_values(), (STEPS{0, 50, 100, 200, 300, 400, 500, 700}));
    EXPECT_EQ(global_ideal.num_skew_slots(), 1);
    // The ideal flow without positive-only steps keeps the normal lists outside RACAD.
    EXPECT_EQ(tables(FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL, true, true, false).flop_3skew_values(),
              (STEPS{0, 100, 225, 350}));
}

TEST(SkewTables, DiscreteMapsFollowTheDevice)
{
    FENRO_SKEW_TABLES three = tables(FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false);
    three.BuildSkewIndexMaps(FENRO_SKEW_MAP_FORM::DISCRETE);
    // Without the trait the four-step map stays empty, which is why looking up 60 with the
    // four-step flag fails below although 60 is a four-step delay.
    EXPECT_EQ(three.flop_4skew_value_index_map().size(), 0u);
    // The flags after the value pick the map: register or row clock, then four-step or three-step,
    // then ideal. In the register list {0, 100, 225, 350} the value 225 is entry 2; in the
    // row-clock list {0, 100, 200, 500} the value 500 is entry 3.
    EXPECT_EQ(three.GetSkewIndex(0, true, false, false), 0);
    EXPECT_EQ(three.GetSkewIndex(225, true, false, false), 2);
    EXPECT_EQ(three.GetSkewIndex(500, false, false, false), 3);
    TEST_SUPPORT::expect_internal_error([&] { three.GetSkewIndex(60, true, true, false); },
                                        "value_iter != m_flop_4skew_value_index_map.end()", "FENRO");
    TEST_SUPPORT::expect_internal_error([&] { three.GetSkewIndex(60, true, false, false); },
                                        "value_iter != m_flop_3skew_value_index_map.end()", "FENRO");
    // 225 is a register step but no row-clock step. The expected text names the map, so it also
    // proves which one was searched.
    TEST_SUPPORT::expect_internal_error([&] { three.GetSkewIndex(225, false, false, false); },
                                        "value_iter != m_dsp_skew_value_index_map.end()", "FENRO");

    FENRO_SKEW_TABLES four = tables(FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, true);
    four.BuildSkewIndexMaps(FENRO_SKEW_MAP_FORM::DISCRETE);
    EXPECT_EQ(four.GetSkewIndex(250, true, true, false), 4);
    EXPECT_EQ(four.GetSkewIndex(0, true, true, false), 0);
    // On a device with the trait the three-step map is filled too: with the four-step flag clear,
    // 350 is found as entry 3.
    EXPECT_EQ(four.GetSkewIndex(350, true, false, false), 3);
    // Rebuilding starts afresh.
    four.BuildSkewIndexMaps(FENRO_SKEW_MAP_FORM::DISCRETE);
    EXPECT_EQ(four.flop_4skew_value_index_map().size(), 5u);
}

TEST(SkewTables, IdealMapsHoldBothDirectionsAndTheFirstPositionWins)
{
    FENRO_SKEW_TABLES racad = tables(FENRO_STRATEGY_SKEW_RACAD, false);
    racad.BuildSkewIndexMaps(FENRO_SKEW_MAP_FORM::IDEAL);
    EXPECT_EQ(racad.flop_3skew_value_index_map().size(), 0u);
    EXPECT_EQ(racad.flop_4skew_value_index_map().size(), 29u);  // 0 once, 14 steps each way
    // The index drops the sign: -410 and 410 both give 10, so a caller that needs the direction
    // must keep it apart from the index.
    EXPECT_EQ(racad.GetSkewIndex(-410, true, false, true), 10);
    EXPECT_EQ(racad.GetSkewIndex(410, true, false, true), 10);
    EXPECT_EQ(racad.GetSkewIndex(0, false, false, true), 0);
    // In the ideal flow every register reads the 4-skew map.
    EXPECT_EQ(racad.GetSkewIndex(900, true, false, true), 14);
}

TEST(SkewTables, CascadeMapFormsAndTheSplit)
{
    FENRO_SKEW_TABLES cascade = tables(FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, true, false, true, true);
    cascade.BuildSkewIndexMaps(FENRO_SKEW_MAP_FORM::DISCRETE);
    cascade.FillCascadeValueMap(FENRO_CASCADE_FORM::CASCADE);
    // A second fill adds nothing: the map still holds four entries, as many as there are cascade
    // steps.
    cascade.FillCascadeValueMap(FENRO_CASCADE_FORM::CASCADE);
    EXPECT_EQ(cascade.cascade_value_index_map().size(), 4u);

    // A split is a register step followed by a row-clock step whose delays add up to the value:
    // 560 is step 1 (60) plus step 3 (500), 310 is step 2 (110) plus step 2 (200), and 450 is step
    // 4 (250) plus step 2 (200). 250 is a plain register step and is not split.
    const struct {
        std::int32_t value;
        std::pair<std::uint8_t, std::uint8_t> split;
    } cases[] = {{560, {1, 3}}, {310, {2, 2}}, {350, {3, 2}}, {450, {4, 2}}, {250, {7, 7}}};
    for (const auto& c : cases) {
        // None of the real splits holds a 7, so a pair still at {7, 7} shows that the call wrote
        // nothing.
        std::pair<std::uint8_t, std::uint8_t> split{7, 7};
        cascade.SplitCascadeValue(split, c.value, true, true);
        EXPECT_EQ(split, c.split) << c.value;
    }
    std::pair<std::uint8_t, std::uint8_t> untouched{7, 7};
    cascade.SplitCascadeValue(untouched, 560, true, false);
    EXPECT_EQ(untouched, (std::pair<std::uint8_t, std::uint8_t>{7, 7})) << "no cascading, no split";

    FENRO_SKEW_TABLES standard = tables(FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL, true);
    // The discrete maps have to be built first, because the split looks up its remainder in the
    // row-clock map, as the failing case below shows.
    standard.BuildSkewIndexMaps(FENRO_SKEW_MAP_FORM::DISCRETE);
    standard.FillCascadeValueMap(FENRO_CASCADE_FORM::STANDARD_DELTA);
    EXPECT_EQ(standard.cascade_value_index_map().size(), 8u);
    EXPECT_EQ(standard.cascade_value_index_map().find(200)->second, 2);
    // 300 = step 4 (250) + 50: the remainder is no row-clock step.
    TEST_SUPPORT::expect_internal_error(
        [&] {
            std::pair<std::uint8_t, std::uint8_t> split;
            standard.SplitCascadeValue(split, 300, true, true);
        },
        "value_iter != m_dsp_skew_value_index_map.end()", "FENRO");
}

TEST(SkewTables, StepValuesByCellMode)
{
    const FENRO_SKEW_TABLES global_ideal = tables(FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL, true, true);
    // Index 3 is 200 in the ideal row-clock list and 75 in the ideal register list, so the results
    // show which list the cell mode chose. The invalid mode and mode 13 yield 0 instead of an
    // error.
    EXPECT_EQ(global_ideal.GetSkewStepValue(3, INVALID_FENRO_CELL_MODE), 0);
    EXPECT_EQ(global_ideal.GetSkewStepValue(3, 13), 0);
    EXPECT_EQ(global_ideal.GetSkewStepValue(3, VLT_RAM), 200);
    EXPECT_EQ(global_ideal.GetSkewStepValue(3, DIM_FF), 200);
    EXPECT_EQ(global_ideal.GetSkewStepValue(3, ALM_FF), 75);
    // An IO_LEIM register is not a 4-skew kind: it reads the 3-step list, which this load left empty.
    TEST_SUPPORT::internal_error_text([&] { global_ideal.GetSkewStepValue(1, IO_LEIM); }, "FENRO");

    EXPECT_TRUE(FENRO_SKEW_TABLES::is_four_skew_kind(ALM_FF));
    EXPECT_TRUE(FENRO_SKEW_TABLES::is_four_skew_kind(LAB_LEIM));
    EXPECT_FALSE(FENRO_SKEW_TABLES::is_four_skew_kind(IO_LEIM));
    EXPECT_FALSE(FENRO_SKEW_TABLES::is_four_skew_kind(DIM_FF));

    const FENRO_SKEW_TABLES three = tables(FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false);
    EXPECT_FALSE(three.is_four_skew(ALM_FF)) << "no four steps without the device trait";
    EXPECT_EQ(three.register_step_delay(3, false), 350);
    // The three-step list has entries 0 to 3, so index 4 is the first one beyond it and raises an
    // internal error instead of returning a delay.
    TEST_SUPPORT::internal_error_text([&] { three.register_step_delay(4, false); }, "FENRO");
    EXPECT_EQ(three.row_clock_step_delay(3), 500);
}

// An ideal skew is committed as the largest device setting whose delay does not exceed it, whatever step
// lists the tables were loaded with.
TEST(SkewTables, IdealValuesCommitToTheSettingAtOrBelow)
{
    struct CASE {
        std::int32_t value;
        bool row_clock;
        bool four_skew;
        int setting;
    };
    // The pairs 59/60 and 224/225 sit on either side of a step: 59 falls back to setting 0 while
    // 60 reaches setting 1. Values outside the range are clamped: -30 has no setting at or below
    // it and gives 0, and 900 gives the last four-step setting, 4 (250).
    for (const CASE& c :
         {CASE{0, false, true, 0}, CASE{59, false, true, 0}, CASE{60, false, true, 1}, CASE{75, false, true, 1},
          CASE{150, false, true, 3}, CASE{900, false, true, 4}, CASE{-30, false, true, 0}, CASE{224, false, false, 1},
          CASE{225, false, false, 2}, CASE{700, false, false, 3}, CASE{199, true, false, 1}, CASE{500, true, true, 3}})
        EXPECT_EQ(FENRO_SKEW_TABLES::CommittedSetting(c.value, c.row_clock, c.four_skew), c.setting)
            << c.value << " row clock " << c.row_clock << " four-step " << c.four_skew;
    // One setting number stands for different delays: setting 1 is 60 in the four-step list but
    // 100 in the three-step and row-clock lists, so a setting has no meaning without its flags.
    EXPECT_EQ(FENRO_SKEW_TABLES::DeviceSettingDelay(1, false, true), 60);
    EXPECT_EQ(FENRO_SKEW_TABLES::DeviceSettingDelay(1, false, false), 100);
    EXPECT_EQ(FENRO_SKEW_TABLES::DeviceSettingDelay(1, true, false), 100);
    TEST_SUPPORT::expect_internal_error([] { FENRO_SKEW_TABLES::DeviceSettingDelay(4, false, false); },
                                        "skew index 4 beyond its step table of 4", "FENRO");
}
