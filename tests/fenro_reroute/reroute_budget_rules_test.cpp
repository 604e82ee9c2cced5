/*
 * Checks the arithmetic behind rerouting with tables of worked numbers: delay budgets, sample
 * points on a segment, and the ports and masks of a LUT input rotation. The budget functions
 * change a minimum and maximum pair in place, so a test either starts each case from a fresh pair
 * or carries one pair through several calls. The rotation tests call static functions and need no
 * design. Expected values are exact integers, so a change in rounding, clamping or a threshold
 * shows up at once.
 */
#include "fitter/fenro/h/fenro_points_on_segment.h"
#include "fitter/fenro/h/fenro_reroute_budgets.h"
#include "fitter/fenro/h/fenro_rotate_and_reroute_soln.h"
#include "host/netlist/h/db_port_types.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>

namespace {
using BUDGET = TARVON::DELAY_BUDGET;

bool same(const BUDGET& a, const BUDGET& b) { return a.minDB == b.minDB && a.maxDB == b.maxDB; }

// The float the stress factor is read as: 0.95 stored in single precision.
const double STRESS = static_cast<double>(0.95f);

// One row for either late-arrival function: the inputs, the budget going in and the budget
// expected back. Rows without a node carry INT_MAX as hold.
struct LATE_CASE {
    const char* what;
    int margin;
    bool has_node;
    int hold;
    BUDGET before;
    BUDGET after;
};

TEST(RerouteBudgetRules, MoveAndSwapOfALateInputGiveHalfTheSpareMarginAndHold)
{
    // In the first row the maximum grows by (300 - 200) / 2 = 50 to 450, and the minimum drops by
    // (120 - 50) / 2 = 35 to 65. A hold of 1000 would take 475 off the minimum, which stops at 0
    // instead.
    const LATE_CASE cases[] = {
        {"margin and hold to spare", 300, true, 120, {100, 400}, {65, 450}},
        {"hold too small: only the maximum", 300, true, 40, {100, 400}, {100, 450}},
        {"hold of exactly 50 still too small", 300, true, 50, {100, 400}, {100, 450}},
        {"margin of 200 gives nothing", 200, true, 500, {100, 400}, {100, 400}},
        {"minimum never below 0", 300, true, 1000, {100, 400}, {0, 450}},
        {"no timing node: largest margin, minimum 0",
         INT_MAX,
         false,
         INT_MAX,
         {100, 400},
         {0, static_cast<int>(400 + (static_cast<long long>(INT_MAX) - 200) / 2)}},
    };
    for (const LATE_CASE& c : cases) {
        // Works on a copy, since the function overwrites its budget argument and the table is
        // const.
        BUDGET budget = c.before;
        fenro_late_arrival_move_budget(c.margin, c.has_node, c.hold, budget);
        EXPECT_TRUE(same(budget, c.after)) << c.what << ": {" << budget.minDB << ", " << budget.maxDB << "}";
    }
}

TEST(RerouteBudgetRules, DuplicationBudgetWidensWithMarginAndGivesUpSlackOnTheWorstPath)
{
    // At margin 0 both ends move down together, by 50 or by the whole minimum if that is smaller:
    // {80, 400} becomes {30, 350}, but {30, 400} becomes {0, 370}. Above 200 the maximum gains
    // half the excess, 25 for a margin of 250, and the minimum loses 50 only if it is above 50 and
    // the hold is too.
    const LATE_CASE cases[] = {
        {"worst path, small minimum", 0, true, 100, {30, 400}, {0, 370}},
        {"worst path, larger minimum", 0, true, 100, {80, 400}, {30, 350}},
        {"margin beyond 200", 250, true, 200, {80, 400}, {30, 425}},
        {"margin beyond 200, hold at 50", 250, true, 50, {80, 400}, {80, 425}},
        {"margin beyond 200, minimum of 50 kept", 250, true, 200, {50, 400}, {50, 425}},
        {"no node: hold does not hold it back", 250, false, INT_MAX, {80, 400}, {30, 425}},
        {"margin 1 to 200 changes nothing", 150, true, 200, {80, 400}, {80, 400}},
        {"negative margin changes nothing", -20, true, 200, {80, 400}, {80, 400}},
    };
    for (const LATE_CASE& c : cases) {
        BUDGET budget = c.before;
        fenro_late_arrival_dup_budget(c.margin, c.has_node, c.hold, budget);
        EXPECT_TRUE(same(budget, c.after)) << c.what << ": {" << budget.minDB << ", " << budget.maxDB << "}";
    }
}

TEST(RerouteBudgetRules, IncrementalRouteRelaxationKeepsAViolatedHoldMinimumAndSaturates)
{
    // A margin of 100 raises the maximum by 70, and a hold of 20 lowers the minimum by 20.
    BUDGET met{150, 400};
    fenro_incr_route_relax_budget(100, 20, met);
    EXPECT_TRUE(same(met, {130, 470}));
    // The negative hold leaves the minimum at 150, while the maximum still gets its 70.
    BUDGET violated{150, 400};
    fenro_incr_route_relax_budget(100, -20, violated);
    EXPECT_TRUE(same(violated, {150, 470}));
    // A load without a timing node: its margin is the largest int, and the sum stops there.
    BUDGET untimed{150, 400};
    fenro_incr_route_relax_budget(INT_MAX, INT_MAX, untimed);
    EXPECT_EQ(untimed.maxDB, INT_MAX);
    // The minimum is not clamped at 0 here, unlike in the late-arrival rules; 150 - INT_MAX still
    // fits in an int.
    EXPECT_EQ(untimed.minDB, 150 - INT_MAX);
    // The maximum never falls below the new minimum.
    BUDGET tight{150, 100};
    fenro_incr_route_relax_budget(-200, -1, tight);
    EXPECT_TRUE(same(tight, {150, 150}));
}

TEST(RerouteBudgetRules, BudgetFromEdgeDelaysUsesTheSinglePrecisionStressFactor)
{
    BUDGET budget{0, 0};
    // 400 times the single-precision 0.95 is just under 380 and truncates to 379; a double 0.95
    // would give 380. The minimum is the larger of the two short delays, 320.
    fenro_budget_from_edge_delays(400, 300, 420, 320, 0, STRESS, budget);
    EXPECT_TRUE(same(budget, {320, 379})) << budget.minDB << " " << budget.maxDB;
    // The fifth argument comes off the minimum when positive, 320 - 20 = 300; the -5 further down
    // leaves 320 as it is.
    fenro_budget_from_edge_delays(400, 300, 420, 320, 20, STRESS, budget);
    EXPECT_TRUE(same(budget, {300, 379}));
    fenro_budget_from_edge_delays(400, 300, 420, 390, 0, STRESS, budget);
    EXPECT_TRUE(same(budget, {390, 390})) << "the maximum never falls below the minimum";
    fenro_budget_from_edge_delays(INT_MAX, 300, INT_MAX, 320, -5, STRESS, budget);
    EXPECT_TRUE(same(budget, {320, INT_MAX})) << "an unbounded maximum stays unbounded";
}

TEST(RerouteBudgetRules, KeloBudgetByMargin)
{
    // One budget runs through all four calls, so their order matters: each expectation starts from
    // what the previous call left.
    BUDGET budget{100, 400};
    EXPECT_FALSE(fenro_budget_by_margin(150, 10, STRESS, budget));
    EXPECT_TRUE(same(budget, {100, 400}));
    EXPECT_TRUE(fenro_budget_by_margin(400, 10, STRESS, budget));
    EXPECT_TRUE(same(budget, {100, 450}));
    // The minimum gives up the hold, 100 - 10 = 90, and the maximum is scaled by the stress
    // factor, 450 * 0.95 = 427.5, truncated to 427.
    EXPECT_TRUE(fenro_budget_by_margin(0, 10, STRESS, budget));
    EXPECT_TRUE(same(budget, {90, 427}));
    // A refused call returns false and must leave the budget untouched.
    EXPECT_FALSE(fenro_budget_by_margin(0, -1, STRESS, budget));
    EXPECT_TRUE(same(budget, {90, 427}));
}

TEST(PointsOnSegment, ThirdsRoundedWithoutRepeats)
{
    using POINTS = std::vector<std::pair<int, int>>;
    EXPECT_EQ(points_on_segment(0, 0, 3, 6), (POINTS{{0, 0}, {1, 2}, {2, 4}, {3, 6}}));
    EXPECT_EQ(points_on_segment(5, 5, 5, 5), (POINTS{{5, 5}}));
    // The thirds at x = 1/3 and 2/3 round to 0 and 1, which are the end points already, so two
    // points remain.
    EXPECT_EQ(points_on_segment(0, 0, 1, 0), (POINTS{{0, 0}, {1, 0}}));
    // Ascending order whatever the direction.
    EXPECT_EQ(points_on_segment(3, 6, 0, 0), (POINTS{{0, 0}, {1, 2}, {2, 4}, {3, 6}}));
}

// The expected ports are offsets from this one, which relies on the data input port types being
// numbered consecutively.
constexpr int A = DB_IPORT_DATAA;

TEST(RotateAndReroute, TargetPortsFollowTheLutMode)
{
    using PORTS = std::vector<int>;
    using MODE = FENRO_ROTATION_MODE;
    // Lists are compared in order, highest port first. The parentheses keep the macro from
    // splitting the braced list at its commas.
    EXPECT_EQ(FENRO_ROTATE_AND_REROUTE_SOLN::target_ports(MODE::NORMAL, A, true), (PORTS{A + 5, A + 4, A + 3, A + 2}));
    EXPECT_EQ(FENRO_ROTATE_AND_REROUTE_SOLN::target_ports(MODE::NORMAL, A, false), (PORTS{A + 4, A + 3, A + 2}));
    EXPECT_EQ(FENRO_ROTATE_AND_REROUTE_SOLN::target_ports(MODE::NORMAL, A + 4, false), PORTS{});
    EXPECT_EQ(FENRO_ROTATE_AND_REROUTE_SOLN::target_ports(MODE::NORMAL, A + 1, true), (PORTS{A + 5, A + 4, A + 3}));
    EXPECT_EQ(FENRO_ROTATE_AND_REROUTE_SOLN::target_ports(MODE::ARITH, A + 2, false), PORTS{A + 3});
    EXPECT_EQ(FENRO_ROTATE_AND_REROUTE_SOLN::target_ports(MODE::ARITH, A, false), (PORTS{A + 3, A + 2, A + 1}));
    EXPECT_EQ(FENRO_ROTATE_AND_REROUTE_SOLN::target_ports(MODE::EXTENDED, A, false), (PORTS{A + 4, A + 1}));
    EXPECT_EQ(FENRO_ROTATE_AND_REROUTE_SOLN::target_ports(MODE::EXTENDED, A + 1, false), PORTS{A + 4});
    EXPECT_EQ(FENRO_ROTATE_AND_REROUTE_SOLN::target_ports(MODE::EXTENDED, A + 2, false), PORTS{A + 3});
    EXPECT_EQ(FENRO_ROTATE_AND_REROUTE_SOLN::target_ports(MODE::EXTENDED, A + 5, false), PORTS{A + 6});
    EXPECT_EQ(FENRO_ROTATE_AND_REROUTE_SOLN::target_ports(MODE::EXTENDED, A + 3, false), PORTS{});
}

// The value of a six-input mask for the input values `bits` (bit i is input i).
bool lut_value(std::uint64_t mask, unsigned bits) { return ((mask >> bits) & 1U) != 0; }

TEST(RotateAndReroute, NormalRotationKeepsTheFunctionOfTheSignals)
{
    // The fixed seed gives the same masks on every run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int round = 0; round < 20; ++round) {
        const std::uint64_t mask = random();
        const std::uint64_t rotated =
            FENRO_ROTATE_AND_REROUTE_SOLN::rotated_mask(FENRO_ROTATION_MODE::NORMAL, mask, 0, 4);
        for (unsigned bits = 0; bits < 64; ++bits) {
            // The signal of input 0 now arrives at input 4 and the other way round.
            const unsigned moved = (bits & ~0x11U) | ((bits & 1U) << 4) | ((bits >> 4) & 1U);
            // Moving signals along with the mask must change nothing: bits = 1 becomes moved =
            // 0x10, and both lookups must agree.
            ASSERT_EQ(lut_value(rotated, moved), lut_value(mask, bits)) << std::hex << mask;
        }
    }
    // The arithmetic layout rewrites each four-input half alone and keeps the upper word empty.
    const std::uint64_t arith =
        FENRO_ROTATE_AND_REROUTE_SOLN::rotated_mask(FENRO_ROTATION_MODE::ARITH, 0xFFFF'0000'AAAA'CCCCULL, 0, 1);
    // Swapping inputs 0 and 1 turns 0xCCCC into 0xAAAA and back within each 16-bit half, so
    // 0xAAAACCCC becomes 0xCCCCAAAA.
    EXPECT_EQ(arith, 0x0000'0000'CCCC'AAAAULL);
}
}  // namespace
