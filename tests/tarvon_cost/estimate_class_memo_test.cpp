// The estimate class memo answers a key with the estimate first computed for it in one (estimator, context), keeps
// computing, without recording, once it is half full, and reads back what earlier searches of a context kept.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "fitter/tarvon/ostrel_interface/tarvon_estimate_class_memo.h"

namespace TARVON_COST_TEST {
namespace {

using TARVON::ESTIMATE_CLASS_MEMO;
using TARVON::KEPT_CLASS_ESTIMATES;
using TARVON::MINMAX_DELAY;

// Estimates by a memo of the calling thread, counting those computed.
struct COUNTED_ESTIMATES {
    int computed = 0;

    MINMAX_DELAY operator()(std::uint64_t estimator, ESTIMATE_CLASS_MEMO::CONTEXT context, ESTIMATE_CLASS_MEMO::KEY key,
                            MINMAX_DELAY value)
    {
        return ESTIMATE_CLASS_MEMO::of_thread(estimator, context).get_or_compute(key, [&] {
            ++computed;
            return value;
        });
    }
};

TEST(ESTIMATE_CLASS_MEMO_TEST, a_key_keeps_its_first_estimate_for_one_estimator_and_context)
{
    COUNTED_ESTIMATES estimate;
    const ESTIMATE_CLASS_MEMO::CONTEXT context{5, 9};
    EXPECT_EQ(estimate(1001, context, {7, 1}, MINMAX_DELAY(100)), MINMAX_DELAY(100));
    EXPECT_EQ(estimate(1001, context, {7, 1}, MINMAX_DELAY(200)), MINMAX_DELAY(100));
    // Both halves of the key tell the class.
    EXPECT_EQ(estimate(1001, context, {7, 2}, MINMAX_DELAY(300)), MINMAX_DELAY(300));
    EXPECT_EQ(estimate(1001, context, {8, 1}, MINMAX_DELAY(400)), MINMAX_DELAY(400));
    EXPECT_EQ(estimate.computed, 3);
}

// A kept estimate answers only where everything it was worked out from is the same: each half of the context, and
// the estimator. Back in its own context, a later search reads it again.
TEST(ESTIMATE_CLASS_MEMO_TEST, a_kept_estimate_answers_only_its_own_estimator_and_context)
{
    COUNTED_ESTIMATES estimate;
    const ESTIMATE_CLASS_MEMO::KEY key{11, 3};
    EXPECT_EQ(estimate(1021, {1, 2}, key, MINMAX_DELAY(10)), MINMAX_DELAY(10));
    EXPECT_EQ(estimate(1021, {1, 3}, key, MINMAX_DELAY(20)), MINMAX_DELAY(20));
    EXPECT_EQ(estimate(1021, {4, 2}, key, MINMAX_DELAY(30)), MINMAX_DELAY(30));
    EXPECT_EQ(estimate(1022, {1, 2}, key, MINMAX_DELAY(40)), MINMAX_DELAY(40));
    EXPECT_EQ(estimate.computed, 4);
    EXPECT_EQ(estimate(1021, {1, 2}, key, MINMAX_DELAY(50)), MINMAX_DELAY(10));
    EXPECT_EQ(estimate(1021, {1, 3}, key, MINMAX_DELAY(60)), MINMAX_DELAY(20));
    EXPECT_EQ(estimate(1022, {1, 2}, key, MINMAX_DELAY(70)), MINMAX_DELAY(40));
    EXPECT_EQ(estimate.computed, 4);
}

// An estimate packs when its fields differ from the first by 16-bit amounts and the first lies far enough inside
// 32 bits that every field fits; it then comes back exactly, negative fields and the ends of the ranges included.
TEST(ESTIMATE_CLASS_MEMO_TEST, an_estimate_packs_exactly_or_not_at_all)
{
    constexpr std::int64_t LOW = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t HIGH = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t UNDEF = MINMAX_DELAY::UNDEF_VALUE;
    struct CASE {
        MINMAX_DELAY value;
        bool packs;
    };
    const CASE cases[] = {
        {MINMAX_DELAY(0, 0, 0, 0), true},
        {MINMAX_DELAY(1000, 1000 + 32767, 1000 - 32768, 1000 + 5), true},
        {MINMAX_DELAY(-70000, -70001, -69999, -37233), true},
        {MINMAX_DELAY(LOW + 32768, LOW, LOW + 32768, LOW + 1), true},
        {MINMAX_DELAY(HIGH - 32767, HIGH, HIGH - 32767, HIGH - 1), true},
        {MINMAX_DELAY(LOW + 32767, LOW + 32767, LOW + 32767, LOW + 32767), false},
        {MINMAX_DELAY(HIGH - 32766, HIGH - 32766, HIGH - 32766, HIGH - 32766), false},
        {MINMAX_DELAY(1000, 1000 + 32768, 1000, 1000), false},
        {MINMAX_DELAY(1000, 1000, 1000 - 32769, 1000), false},
        {MINMAX_DELAY(1, 2, 3, UNDEF), false},
        {MINMAX_DELAY(UNDEF, UNDEF, UNDEF, UNDEF), false},
        // Differences beyond 64 bits.
        {MINMAX_DELAY(-1, -1, UNDEF, -1), false},
        {MINMAX_DELAY(1, std::numeric_limits<std::int64_t>::min(), 1, 1), false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value.min_rise << " " << c.value.min_fall << " " << c.value.max_rise << " "
                                        << c.value.max_fall);
        TARVON::PACKED_ESTIMATE packed{};
        ASSERT_EQ(TARVON::PACKED_ESTIMATE::pack(c.value, packed), c.packs);
        if (c.packs) {
            EXPECT_EQ(packed.unpacked(), c.value);
        }
    }
}

// An estimate that does not pack is worked out each time it is asked for; a context keeps a bounded number of
// estimates, the first ones.
TEST(ESTIMATE_CLASS_MEMO_TEST, kept_estimates_are_bounded_and_exact)
{
    COUNTED_ESTIMATES estimate;
    const ESTIMATE_CLASS_MEMO::CONTEXT context{31, 0};
    const ESTIMATE_CLASS_MEMO::CONTEXT other{32, 0};
    const MINMAX_DELAY wide(1, 2, std::int64_t{1} << 40, MINMAX_DELAY::UNDEF_VALUE);
    const MINMAX_DELAY spread(1, 2, 1 + 40000, 3);
    EXPECT_EQ(estimate(1003, context, {1, 0}, wide), wide);
    EXPECT_EQ(estimate(1003, context, {1, 0}, wide), wide);
    EXPECT_EQ(estimate(1003, context, {1, 1}, spread), spread);
    EXPECT_EQ(estimate(1003, context, {1, 1}, spread), spread);
    EXPECT_EQ(estimate.computed, 4);
    // Wide enough a spread of fields to test every difference's sign, and a line's straddling entries.
    const auto value_of = [](std::uint64_t key) {
        const auto first = static_cast<std::int64_t>(key) * 1000 - 100000;
        return MINMAX_DELAY(first, first - static_cast<std::int64_t>(key), first + 32767, first - 32768);
    };
    constexpr std::uint64_t KEYS = KEPT_CLASS_ESTIMATES::MAX_PER_CONTEXT + 50;
    for (std::uint64_t key = 2; key < 2 + KEYS; ++key) estimate(1003, context, {key, 0}, value_of(key));
    estimate(1003, other, {1, 0}, MINMAX_DELAY(0));
    estimate.computed = 0;
    EXPECT_EQ(estimate(1003, context, {1, 0}, MINMAX_DELAY(5)), MINMAX_DELAY(5));
    for (std::uint64_t key = 2; key < 2 + KEYS; ++key)
        ASSERT_EQ(estimate(1003, context, {key, 0}, MINMAX_DELAY(7)),
                  key < 2 + KEPT_CLASS_ESTIMATES::MAX_PER_CONTEXT ? value_of(key) : MINMAX_DELAY(7))
            << key;
    EXPECT_EQ(estimate.computed, 1 + static_cast<int>(KEYS - KEPT_CLASS_ESTIMATES::MAX_PER_CONTEXT));
}

// A table's slots outlive the starts of other contexts, marked empty by their stamp: once the stamps come round, an
// estimate recorded but not kept long ago must not answer for a context that never worked it out.
TEST(ESTIMATE_CLASS_MEMO_TEST, an_estimate_not_kept_never_answers_once_the_stamps_come_round)
{
    COUNTED_ESTIMATES estimate;
    constexpr std::uint64_t LAST = KEPT_CLASS_ESTIMATES::MAX_PER_CONTEXT + 10;
    for (std::uint64_t key = 0; key <= LAST; ++key)
        estimate(1005, {41, 0}, {key, 0}, MINMAX_DELAY(static_cast<std::int64_t>(key)));
    // Worked out but not recorded, each start leaves the slot of `LAST` as it was.
    const MINMAX_DELAY wide(1, 2, std::int64_t{1} << 40, 3);
    estimate.computed = 0;
    constexpr int STARTS = 70000;
    for (int start = 0; start < STARTS; ++start)
        ASSERT_EQ(estimate(1005, {42, static_cast<std::uint64_t>(start)}, {LAST, 0}, wide), wide) << start;
    EXPECT_EQ(estimate.computed, STARTS);
}

TEST(ESTIMATE_CLASS_MEMO_TEST, a_full_table_still_answers_every_key)
{
    constexpr std::uint64_t KEYS = 5000;  // beyond the table's room
    ESTIMATE_CLASS_MEMO& memo = ESTIMATE_CLASS_MEMO::of_thread(1004, {1, 1});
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
