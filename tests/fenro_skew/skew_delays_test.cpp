// Calibrated and standard skew deltas: the calibration sequence per clock input, the mirrored SEQ_BYPASS
// delta, scaled standard deltas and the margin test of one skew step.

#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_skew_delays.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

namespace {
const CDB_ATOM_ITERM* input(std::uintptr_t n) { return reinterpret_cast<const CDB_ATOM_ITERM*>(n * 8); }

FENRO_DELAY_VECTOR shifted(const FENRO_DELAY_VECTOR& base, FENRO_4_DELAYS by)
{
    FENRO_DELAY_VECTOR result;
    for (const FENRO_4_DELAYS& d : base)
        result.push_back(
            {d.max_rise + by.max_rise, d.min_rise + by.min_rise, d.max_fall + by.max_fall, d.min_fall + by.min_fall});
    return result;
}

// Runs the calibration order (0, 2, 3, 1) over one input whose type t adds `steps[t]` to every field.
void calibrate(FENRO_SKEW_DELAYS& delays, const CDB_ATOM_ITERM* in, int mode, const FENRO_DELAY_VECTOR& unskewed,
               const std::array<FENRO_4_DELAYS, 4>& steps)
{
    for (const int type : {0, 2, 3, 1}) {
        delays.BeginCalibration();
        delays.CalibrateInput(in, type, mode, shifted(unskewed, steps[static_cast<std::size_t>(type)]),
                              unskewed.size());
        delays.FinishCalibration(type);
    }
}

const FENRO_DELAY_VECTOR UNSKEWED{{500, 400, 510, 410}, {300, 250, 310, 260}};
}  // namespace

TEST(SkewDelays, CalibrationLeavesTheDeltasOfTypesOneToThree)
{
    FENRO_SKEW_DELAYS delays;
    calibrate(delays, input(1), ALM_FF, UNSKEWED,
              {FENRO_4_DELAYS{}, {100, 85, 100, 85}, {225, 190, 225, 190}, {350, 300, 350, 300}});
    const std::vector<FENRO_DELAY_VECTOR>* deltas = delays.clock_deltas(input(1));
    ASSERT_NE(deltas, nullptr);
    ASSERT_EQ(deltas->size(), 3u);
    // Entry 0 is the type-1 delta, not the unskewed delays.
    EXPECT_EQ((*deltas)[0][1], (FENRO_4_DELAYS{100, 85, 100, 85}));
    EXPECT_EQ((*deltas)[1][0], (FENRO_4_DELAYS{225, 190, 225, 190}));
    EXPECT_EQ((*deltas)[2][0], (FENRO_4_DELAYS{350, 300, 350, 300}));
    EXPECT_EQ(delays.skew_type_max_delay(1), 100);
    EXPECT_EQ(delays.skew_type_max_delay(3), 350);
    EXPECT_EQ(delays.clock_deltas(input(2)), nullptr);
}

TEST(SkewDelays, SeqBypassDeltasAreMirrored)
{
    FENRO_SKEW_DELAYS delays;
    calibrate(delays, input(1), SEQ_BYPASS, UNSKEWED,
              {FENRO_4_DELAYS{}, {100, 100, 100, 100}, {100, 0, 0, 0}, {0, 0, 0, 0}});
    const std::vector<FENRO_DELAY_VECTOR>& deltas = *delays.clock_deltas(input(1));
    EXPECT_EQ(deltas[0][0], (FENRO_4_DELAYS{-100, -100, -100, -100}));
    // Only max_rise grew: the mirrored delta moves min_rise.
    EXPECT_EQ(deltas[1][0], (FENRO_4_DELAYS{0, -100, 0, 0}));
}

TEST(SkewDelays, CalibrationErrorsAndUnreadableInputs)
{
    FENRO_SKEW_DELAYS delays;
    delays.BeginCalibration();
    TEST_SUPPORT::expect_internal_error([&] { delays.CalibrateInput(input(1), 2, ALM_FF, UNSKEWED, 2); }, "index == 0",
                                        "FENRO");
    delays.CalibrateInput(input(1), 0, ALM_FF, std::nullopt, 2);
    EXPECT_EQ(delays.clock_deltas(input(1))->front(), FENRO_DELAY_VECTOR(2)) << "an unreadable input counts as zero";
    delays.CalibrateInput(input(1), 2, ALM_FF, std::nullopt, 2);
    EXPECT_EQ(delays.clock_deltas(input(1))->size(), 1u) << "a cached input that cannot be read is skipped";
    TEST_SUPPORT::expect_internal_error([&] { delays.CalibrateInput(input(1), 2, ALM_FF, FENRO_DELAY_VECTOR(1), 2); },
                                        "clk_delay_vec.size() == vec_0.size()", "FENRO");
    // A type that visits no input leaves the lowest value.
    delays.BeginCalibration();
    delays.FinishCalibration(2);
    EXPECT_EQ(delays.skew_type_max_delay(2), -2147483647);
}

TEST(SkewDelays, StandardDeltasAreMeasuredOrScaled)
{
    FENRO_SKEW_DELAYS delays;
    delays.RecordStdSkewDelta(60, true, {{55, 40, 50, 42}});
    delays.SetReferenceAmounts(60, 0);
    FENRO_DELAY_VECTOR out;
    EXPECT_FALSE(delays.GetStdSkewDelta(out, 30, true, false));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(delays.GetStdSkewDelta(out, 30, true, true));
    EXPECT_EQ(out, (FENRO_DELAY_VECTOR{{27, 20, 25, 21}})) << "55 x 30 / 60 truncated";
    out.clear();
    // Blocks use the register table while no block reference is known.
    ASSERT_TRUE(delays.GetStdSkewDelta(out, 60, false, true));
    EXPECT_EQ(out, (FENRO_DELAY_VECTOR{{55, 40, 50, 42}}));

    delays.SetReferenceAmounts(60, 100);
    TEST_SUPPORT::expect_internal_error([&] { delays.GetStdSkewDelta(out, 50, false, true); },
                                        "delta_iter != m_flop_skew_std_delta.end()", "FENRO");
}

TEST(SkewDelays, SlackBelowSkewDelta)
{
    FENRO_SKEW_DELAYS delays;
    // Without a recorded delta: hold needs slack - hold delta - step >= 0; setup needs step / 2.
    EXPECT_FALSE(delays.IsSlackBelowSkewDelta(100 + 5, 100, false, 5, 5));
    EXPECT_TRUE(delays.IsSlackBelowSkewDelta(100 + 4, 100, false, 5, 5));
    EXPECT_FALSE(delays.IsSlackBelowSkewDelta(50, 101, true, 5, 5)) << "50 is not below 50";
    EXPECT_TRUE(delays.IsSlackBelowSkewDelta(49, 101, true, 5, 5));

    // Recorded: per corner the value nearest zero (0 across signs); hold takes the largest, setup the
    // smallest minus the setup delta.
    delays.RecordStdSkewDelta(100, true, {{90, 80, 95, 85}, {60, 50, 62, 52}, {-10, 20, 5, 5}});
    EXPECT_TRUE(delays.IsSlackBelowSkewDelta(79, 100, false, 5, 5));
    EXPECT_FALSE(delays.IsSlackBelowSkewDelta(80, 100, false, 5, 5));
    EXPECT_TRUE(delays.IsSlackBelowSkewDelta(-6, 100, true, 5, 5));
    EXPECT_FALSE(delays.IsSlackBelowSkewDelta(-5, 100, true, 5, 5));
}
