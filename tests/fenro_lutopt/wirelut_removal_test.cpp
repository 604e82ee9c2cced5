#include <gtest/gtest.h>

#include <climits>

#include "fitter/fenro/h/fenro_wirelut_removal.h"

namespace {

using WLR = FENRO_WIRELUT_REMOVAL;

// The budget of a failing connection: the maximum gives away the setup slack down to the setup guard, the
// minimum asks for the hold slack up to the hold guard.
TEST(WireLutRemovalBudget, FiguresOfTheBudgetCallback)
{
    struct CASE {
        int setup, hold, min_delay, max_delay;
        int min_budget, max_budget;
    };
    const CASE cases[] = {
        {300, -40, 200, 500, 340, 700},    // both guards 100
        {-400, -40, 200, 500, 340, 390},   // computed maximum 0 below the minimum 340: minimum + 50
        {300, 500, 200, 500, 0, 700},      // a negative minimum becomes 0
        {-200, INT_MAX, 50, 300, 0, 0},    // no hold node: the minimum is 0, the maximum 0 is not below it
        {-700, -100, 100, 300, 300, 350},  // maximum -500 below the minimum 300
    };
    for (const CASE& c : cases) {
        const TARVON::DELAY_BUDGET budget = WLR::budget_for(c.setup, c.hold, c.min_delay, c.max_delay, 100, 100);
        EXPECT_EQ(budget.minDB, c.min_budget) << c.setup << " " << c.hold;
        EXPECT_EQ(budget.maxDB, c.max_budget) << c.setup << " " << c.hold;
    }
    // Guards of their own.
    const TARVON::DELAY_BUDGET guarded = WLR::budget_for(300, -40, 200, 500, 0, 250);
    EXPECT_EQ(guarded.minDB, 490);
    EXPECT_EQ(guarded.maxDB, 800);
}

// Delays the router data did not give, or an undefined slack, leave the router's own undefined budget rather
// than a huge negative maximum.
TEST(WireLutRemovalBudget, UndefinedDelaysGiveTheUndefinedBudget)
{
    const TARVON::DELAY_BUDGET undefined{};
    EXPECT_EQ(WLR::budget_for(300, -40, WLR::DELAY_UNDEFINED, WLR::DELAY_UNDEFINED, 100, 100), undefined);
    EXPECT_EQ(WLR::budget_for(300, -40, 200, WLR::DELAY_UNDEFINED, 100, 100), undefined);
    EXPECT_EQ(WLR::budget_for(WLR::DELAY_UNDEFINED, -40, 200, 500, 100, 100), undefined);
    EXPECT_EQ(undefined.maxDB, TARVON::DELAY_BUDGET::UNDEFINED);
}

// A clock is beyond repair when its requirement less its WNS exceeds the period threshold and its WNS is
// below the WNS threshold: both strictly.
TEST(WireLutRemovalDomains, ClockBeyondRepairAtTheThresholds)
{
    EXPECT_TRUE(WLR::clock_beyond_repair(10000, -10001, 20000, -10000));         // tmin 20001
    EXPECT_FALSE(WLR::clock_beyond_repair(9999, -10001, 20000, -10000));         // tmin 20000
    EXPECT_FALSE(WLR::clock_beyond_repair(15000, -10000, 20000, -10000));        // wns at the threshold
    EXPECT_FALSE(WLR::clock_beyond_repair(30000, 500, 20000, -10000));           // a met clock
    EXPECT_TRUE(WLR::clock_beyond_repair(INT_MAX, INT_MIN + 2, 20000, -10000));  // no wrap
}

}  // namespace
