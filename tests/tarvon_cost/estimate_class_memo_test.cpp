// The estimate class memo answers a key with the estimate first computed for it, for one estimator and target at a
// time, and keeps computing, without recording, once it is half full.

#include <gtest/gtest.h>

#include <cstdint>

#include "fitter/tarvon/ostrel_interface/tarvon_estimate_class_memo.h"

namespace TARVON_COST_TEST {
namespace {

using TARVON::ESTIMATE_CLASS_MEMO;
using TARVON::MINMAX_DELAY;

TEST(ESTIMATE_CLASS_MEMO_TEST, a_key_keeps_its_first_estimate_for_one_estimator_and_target)
{
    const int record = 0;
    int computed = 0;
    const auto estimate = [&](std::uint64_t estimator, std::int64_t target, ESTIMATE_CLASS_MEMO::KEY key,
                              std::int64_t value) {
        return ESTIMATE_CLASS_MEMO::of_thread(estimator, target, &record).get_or_compute(key, [&] {
            ++computed;
            return MINMAX_DELAY(value);
        });
    };
    EXPECT_EQ(estimate(1, 5, {7, 1}, 100), MINMAX_DELAY(100));
    EXPECT_EQ(estimate(1, 5, {7, 1}, 200), MINMAX_DELAY(100));
    // Both halves of the key tell the class.
    EXPECT_EQ(estimate(1, 5, {7, 2}, 300), MINMAX_DELAY(300));
    EXPECT_EQ(estimate(1, 5, {8, 1}, 400), MINMAX_DELAY(400));
    EXPECT_EQ(computed, 3);
    // Another target or estimator starts empty, and so does the first again after it.
    EXPECT_EQ(estimate(1, 6, {7, 1}, 500), MINMAX_DELAY(500));
    EXPECT_EQ(estimate(2, 6, {7, 1}, 600), MINMAX_DELAY(600));
    EXPECT_EQ(estimate(1, 5, {7, 1}, 700), MINMAX_DELAY(700));
    EXPECT_EQ(estimate(1, 5, {7, 1}, 800), MINMAX_DELAY(700));
}

TEST(ESTIMATE_CLASS_MEMO_TEST, a_full_table_still_answers_every_key)
{
    const int record = 0;
    constexpr std::uint64_t KEYS = 5000;  // beyond the table's room
    ESTIMATE_CLASS_MEMO& memo = ESTIMATE_CLASS_MEMO::of_thread(3, 1, &record);
    for (std::uint64_t key = 0; key < KEYS; ++key)
        memo.get_or_compute({key << 16, 0}, [&] { return MINMAX_DELAY(static_cast<std::int64_t>(key)); });
    std::uint64_t recomputed = 0;
    for (std::uint64_t key = 0; key < KEYS; ++key) {
        const MINMAX_DELAY value = memo.get_or_compute({key << 16, 0}, [&] {
            ++recomputed;
            return MINMAX_DELAY(static_cast<std::int64_t>(key));
        });
        ASSERT_EQ(value, MINMAX_DELAY(static_cast<std::int64_t>(key))) << key;
    }
    EXPECT_GT(recomputed, 0u);
    EXPECT_LT(recomputed, KEYS);
}

}  // namespace
}  // namespace TARVON_COST_TEST
