// The exported delay-scaling service between the slow timing model and the device's other models.

#include <memory>
#include <set>
#include <string>

#include "cost_test_support.h"
#include "fitter/tarvon/h/tarvon_ir_delay_utils.h"
#include "host/device/h/dev_device.h"
#include "host/timing/h/tdb_timing_model.h"

namespace TARVON_COST_TEST {
namespace {

using TARVON::IR_DELAY_UTILS;

// Loads the device first, since both timing models and the device enum come from what the session
// then holds. The models' second argument tells them apart: 0 gives the slow model, 1 the fast
// one.
class IR_DELAY_UTILS_TEST : public COST_TEST {
protected:
    void SetUp() override
    {
        COST_TEST::SetUp();
        load_device("tiny52");
        m_device = session().get_device()->get_basic_info()->get_device_enum();
        m_slow = *TDB_TIMING_MODEL::create_default_timing_model(nullptr, 0, false);
        m_fast = *TDB_TIMING_MODEL::create_default_timing_model(nullptr, 1, false);
    }

    DEV_DEVICE_ENUM m_device = 0;
    TDB_TIMING_MODEL m_slow{0, 0};
    TDB_TIMING_MODEL m_fast{1, 0};
};

TEST_F(IR_DELAY_UTILS_TEST, the_slow_model_scales_by_one)
{
    const std::shared_ptr<IR_DELAY_UTILS> utils = IR_DELAY_UTILS::get(m_device, 7, {m_slow});
    EXPECT_EQ(utils->get_slow_self_ratio_a(), 1.0f);
    EXPECT_EQ(utils->get_slow_self_ratio_b(), 1.0f);
    EXPECT_EQ(utils->get_slow_timing_model(), m_slow);
    // A ratio of exactly 1 leaves nothing to round, so the rounding differences between the four
    // functions must vanish for negative, zero and positive delays alike.
    for (const int d : {-7, 0, 7, 12345}) {
        EXPECT_EQ(utils->scale_delay_down(d, m_slow), d);
        EXPECT_EQ(utils->scale_delay_up(d, m_slow), d);
        EXPECT_EQ(utils->scale_min_delay(d, m_slow), d);
        EXPECT_EQ(utils->scale_max_delay(d, m_slow), d);
    }
    EXPECT_NE(IR_DELAY_UTILS::get(m_device, 7, {m_slow}), utils);  // every call makes its own object
}

TEST_F(IR_DELAY_UTILS_TEST, the_fast_model_scales_by_its_corner_ratio)
{
    // The stand-in's fast corner runs at 0.62 of the slow one in every field: factors 1 / 0.62 = 1.6129.
    const std::shared_ptr<IR_DELAY_UTILS> utils = IR_DELAY_UTILS::get(m_device, 0, {m_slow, m_fast});
    // The factors are read from the debug line that the get() above writes, so the lines are
    // captured only after that call.
    const auto lines = TEST_SUPPORT::captured_debug_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Scaling factors for " + m_fast.get_debug_string() +
                            ": min_neg 1.612903 min_pos 1.612903 max_neg 1.612903 max_pos 1.612903"),
              lines.end());

    struct CASE {
        int delay;
        int down, up, min, max;
    };
    // Scaling down and up multiply by 0.62 and take the floor and the ceiling: -7 gives -4.34,
    // hence -5 and -4. The other two multiply by 1.6129: -7 gives -11.29, hence -12 as a minimum
    // and -11 as a maximum.
    const CASE cases[] = {
        {7, 4, 5, 11, 11},       // 4.34 and 11.29
        {-7, -5, -4, -12, -11},  // minimum delays round down, maximum delays truncate toward zero
        {0, 0, 0, 0, 0},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(utils->scale_delay_down(c.delay, m_fast), c.down) << c.delay;
        EXPECT_EQ(utils->scale_delay_up(c.delay, m_fast), c.up) << c.delay;
        EXPECT_EQ(utils->scale_min_delay(c.delay, m_fast), c.min) << c.delay;
        EXPECT_EQ(utils->scale_max_delay(c.delay, m_fast), c.max) << c.delay;
    }
    // Here 80 comes from the first pair and the 1s of the second pair play no part; 7 scales to
    // 11, which leaves 69.
    EXPECT_EQ(utils->adjust_min_delay(100, 80, 1, 1, 7, m_fast), 80 - 11);
    EXPECT_EQ(utils->adjust_min_delay(5, 8, 900, 900, 7, m_fast), 0);  // never negative
    // The maximum works from the second pair instead: 120 with the scaled -11 gives 109, and below
    // 4 - 11 = -7 is held at 0.
    EXPECT_EQ(utils->adjust_max_delay(900, 900, 100, 120, -7, m_fast), 120 - 11);
    EXPECT_EQ(utils->adjust_max_delay(900, 900, 3, 4, -7, m_fast), 0);
}

}  // namespace
}  // namespace TARVON_COST_TEST
