/*
 * Checks how register slacks turn into a move direction, a printed move kind and a queue position,
 * without loading a device or netlist. The IRTM_FF objects are built on a null atom and get their
 * slacks straight from set_slacks, so the expected results follow from those numbers alone.
 * Direction and overall slack are derived from the two sides, and the comparator then orders
 * candidates by that slack. The tests share no objects, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "fitter/fenro/h/fenro_irtm_move.h"
#include "fitter/fenro/h/fenro_irtm_obj.h"
#include "fitter/fenro/h/fenro_irtm_queue.h"

namespace {

constexpr int UNKNOWN = IRTM_SLACK_UNKNOWN;

// The preferred direction points at the worse side; an unknown side never counts as the worse one.
TEST(IrtmObjects, DirectionFollowsTheWorseSide)
{
    struct CASE {
        int input;
        int output;
        IRTM_MOVE_KIND direction;
        int slack;
    };
    const CASE cases[] = {
        {-50, -10, IRTM_MOVE_KIND::BACKWARD, -50},   {-10, -50, IRTM_MOVE_KIND::FORWARD, -50},
        {-20, -20, IRTM_MOVE_KIND::NONE, -20},       {UNKNOWN, -5, IRTM_MOVE_KIND::FORWARD, -5},
        {-5, UNKNOWN, IRTM_MOVE_KIND::BACKWARD, -5}, {UNKNOWN, UNKNOWN, IRTM_MOVE_KIND::NONE, UNKNOWN},
    };
    for (const CASE& c : cases) {
        IRTM_FF ff(nullptr);
        ff.set_slacks(c.input, c.output);
        EXPECT_EQ(ff.get_direction(), c.direction) << c.input << " " << c.output;
        EXPECT_EQ(ff.get_slack(), c.slack) << c.input << " " << c.output;
    }
    // The input side is the worst known of the data and both control inputs.
    IRTM_FF ff(nullptr);
    // Data alone (-10) would lose to the output (-30) and give FORWARD; the control slack of -40
    // makes the input side worse and turns the direction to BACKWARD.
    ff.set_slacks(-10, -30, UNKNOWN, -40);
    EXPECT_EQ(ff.get_input_slack(), -40);
    EXPECT_EQ(ff.get_direction(), IRTM_MOVE_KIND::BACKWARD);
}

TEST(IrtmObjects, KindAndFailureTexts)
{
    IRTM_FF ff(nullptr);
    ff.set_slacks(-10, -50);
    EXPECT_EQ(ff.move_kind_name(), "Forward");
    // The slacks still favour forward, so this shows that a requested kind takes precedence over
    // the derived direction.
    ff.set_requested_kind(IRTM_MOVE_KIND::BACKWARD);
    EXPECT_EQ(ff.move_kind_name(), "Backward");
    ff.set_hold_flag(true);
    EXPECT_EQ(ff.move_kind_name(), "Backward (HOLD)");
    EXPECT_STREQ(irtm_move_kind_name(IRTM_MOVE_KIND::WIRELUT), "Wirelut");
    EXPECT_STREQ(irtm_move_kind_name(IRTM_MOVE_KIND::REROUTE), "Reroute");

    IRTM_MOVE move(7);
    EXPECT_EQ(move.kind, IRTM_MOVE_KIND::NONE);
    EXPECT_EQ(move.m_qfbk_gid, -1);
    EXPECT_TRUE(move.fail_port.is_null());
    EXPECT_STREQ(move.fail_reason_name(), "unknown");
    move.fail_reason = IRTM_FAIL_POWER_UP;
    EXPECT_STREQ(move.fail_reason_name(), "power-up voilation");
    move.fail_reason = IRTM_FAIL_OPPOSITE_MOVE;
    EXPECT_STREQ(move.fail_reason_name(), "opposite move");
    // A code without a text of its own falls back to the same name as a fresh move.
    move.fail_reason = 12;
    EXPECT_STREQ(move.fail_reason_name(), "unknown");
}

// Worst slack first, unknown slacks last; equal slacks of objects without atoms keep a total order, and the
// parallel sort (from 500 candidates) gives the serial sort's order.
TEST(IrtmObjects, QueueOrderIsTheSameSerialAndParallel)
{
    IRTM_FF worse(nullptr);
    IRTM_FF better(nullptr);
    IRTM_FF unknown(nullptr);
    worse.set_slacks(-30, -10);
    better.set_slacks(-20, -10);
    const CMP_IRTM_FF_LT less;
    EXPECT_TRUE(less(&worse, &better));
    EXPECT_FALSE(less(&better, &worse));
    EXPECT_TRUE(less(&better, &unknown));
    EXPECT_FALSE(less(&unknown, &better));
    // std::sort needs a strict order, so an object must not compare less than itself.
    EXPECT_FALSE(less(&worse, &worse));

    for (const std::size_t count :
         {IRTM_FF_QUEUE::PARALLEL_SORT_THRESHOLD - 1, IRTM_FF_QUEUE::PARALLEL_SORT_THRESHOLD}) {
        std::vector<std::unique_ptr<IRTM_FF>> objects;
        std::vector<IRTM_FF*> serial;
        for (std::size_t i = 0; i < count; ++i) {
            objects.push_back(std::make_unique<IRTM_FF>(nullptr));
            // Slacks repeat every 101 steps, so ties occur: i = 1 and i = 102 both give -37. The
            // worst value, -100, first appears at i = 30, and i = 0 is already unknown.
            const int slack = i % 11 == 0 ? UNKNOWN : -static_cast<int>((i * 37) % 101);
            objects.back()->set_slacks(slack, slack);
            serial.push_back(objects.back().get());
        }
        std::vector<IRTM_FF*> sorted = serial;
        IRTM_FF_QUEUE::sort_candidates(sorted);
        std::sort(serial.begin(), serial.end(), less);
        // This compares pointers, not slacks, so tied objects must also land in the same places.
        EXPECT_EQ(sorted, serial) << count;
        EXPECT_EQ(sorted.front()->get_slack(), -100);
        EXPECT_EQ(sorted.back()->get_slack(), UNKNOWN);
    }
}

}  // namespace
