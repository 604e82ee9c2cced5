#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/fr/tarvon_fr_routing_strategy.h"
#include "fitter/tarvon/fr/tarvon_fr_wave_front.h"

namespace {

using FIT_ROUTER::FR_STRATEGY;

TEST(FrRoutingStrategy, SequenceFallsBackOnlyWhileNoLegalRouteWasFound)
{
    struct CASE {
        FR_STRATEGY current;
        bool legal;
        bool front_dropped;
        bool fast_pruning;
        std::size_t starting_points;
        FR_STRATEGY next;
    };
    constexpr FR_STRATEGY BEGIN = FR_STRATEGY::BEGIN_STRATEGY;
    constexpr FR_STRATEGY FAST = FR_STRATEGY::FAST_PRUNING;
    constexpr FR_STRATEGY LA = FR_STRATEGY::ROUTABILITY_LA_PRUNING;
    constexpr FR_STRATEGY DEFAULT = FR_STRATEGY::DEFAULT;
    constexpr FR_STRATEGY END = FR_STRATEGY::END_STRATEGY;
    for (const CASE& c : {
             // The first search: fast pruning only when on and the tree has more starting points than the threshold.
             CASE{BEGIN, false, false, false, 10000, LA},
             CASE{BEGIN, false, false, true, 501, FAST},
             CASE{BEGIN, false, false, true, 500, LA},
             CASE{BEGIN, true, false, true, 501, FAST},
             // Later searches: the next one only after a search without a legal route.
             CASE{FAST, true, false, true, 501, END},
             CASE{FAST, false, false, true, 501, LA},
             CASE{LA, true, true, false, 1, END},
             CASE{LA, false, true, false, 1, DEFAULT},
             // A lookahead search whose front dropped nothing is what the default search would repeat.
             CASE{LA, false, false, false, 1, END},
             CASE{DEFAULT, false, true, false, 1, END},
             CASE{DEFAULT, true, false, false, 1, END},
             CASE{END, false, true, false, 1, END},
         }) {
        EXPECT_EQ(
            FIT_ROUTER::next_fr_strategy(c.current, c.legal, c.front_dropped, c.fast_pruning, c.starting_points, 500),
            c.next)
            << FIT_ROUTER::fr_strategy_name(c.current) << " legal=" << c.legal << " dropped=" << c.front_dropped
            << " fast=" << c.fast_pruning << " starting points=" << c.starting_points;
    }
}

TEST(FrRoutingStrategy, NamesAndValidity)
{
    const std::vector<std::string> names = {"BEGIN_STRATEGY", "DEFAULT", "FAST_PRUNING", "ROUTABILITY_LA_PRUNING",
                                            "END_STRATEGY"};
    for (std::int32_t value = 0; value < 5; ++value) {
        const auto strategy = static_cast<FR_STRATEGY>(value);
        EXPECT_EQ(FIT_ROUTER::fr_strategy_name(strategy), names[static_cast<std::size_t>(value)]);
        EXPECT_EQ(FIT_ROUTER::is_valid(strategy), value >= 1 && value <= 3) << value;
    }
    EXPECT_STREQ(FIT_ROUTER::fr_strategy_name(static_cast<FR_STRATEGY>(5)), "INVALID");
}

// A full front refuses a value no better than its worst and admits a better one, which pushes the worst out.
TEST(FrWaveFront, FullFrontKeepsTheBestValues)
{
    FIT_ROUTER::FR_WAVE_FRONT front;
    for (std::int64_t value = 1; value <= 1000; ++value) EXPECT_TRUE(front.admit(value, 1000));
    ASSERT_EQ(front.size(), 1000u);
    EXPECT_EQ(front.worst(), 1000);

    EXPECT_FALSE(front.admit(1000, 1000));
    EXPECT_FALSE(front.admit(5000, 1000));
    EXPECT_EQ(front.size(), 1000u);

    EXPECT_TRUE(front.admit(999, 1000));
    EXPECT_EQ(front.size(), 1000u);
    EXPECT_EQ(front.worst(), 999) << "one copy of the worst value left";
    EXPECT_TRUE(front.admit(998, 1000));
    EXPECT_EQ(front.worst(), 999) << "the second 999 is the worst now";

    front.clear();
    EXPECT_TRUE(front.empty());
    EXPECT_TRUE(front.admit(INT64_MAX, 1)) << "an empty front admits even an undefined estimate";
    EXPECT_FALSE(front.admit(INT64_MAX, 1));
}

// Against a sorted reference: the front holds the `bound` best values offered, also when its bound shrinks
// between offers (a front left past its bound keeps its size, trading its worst value for a better one).
TEST(FrWaveFront, KeepsTheBestValuesLikeASortedReference)
{
    std::mt19937_64 random(48);
    FIT_ROUTER::FR_WAVE_FRONT front;
    std::multiset<std::int64_t> reference;
    for (const std::int64_t bound : {37, 500, 12}) {
        for (int offer = 0; offer < 4000; ++offer) {
            const auto value = static_cast<std::int64_t>(random() % 2000);
            bool admitted = true;
            if (reference.size() < static_cast<std::size_t>(bound)) {
                reference.insert(value);
            } else if (value < *reference.rbegin()) {
                reference.erase(std::prev(reference.end()));
                reference.insert(value);
            } else {
                admitted = false;
            }
            ASSERT_EQ(front.admit(value, bound), admitted) << "offer " << offer << " bound " << bound;
            ASSERT_EQ(front.size(), reference.size());
            ASSERT_EQ(front.worst(), *reference.rbegin());
        }
    }
}

TEST(FrWaveFront, FrontWithoutRoomPrunesNothing)
{
    FIT_ROUTER::FR_WAVE_FRONT front;
    for (const std::int64_t bound : {0, -5}) {
        EXPECT_TRUE(front.admit(7, bound));
        EXPECT_TRUE(front.admit(7, bound));
        EXPECT_TRUE(front.empty());
    }
}

}  // namespace
