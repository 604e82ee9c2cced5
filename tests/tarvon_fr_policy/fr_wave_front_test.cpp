#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>

#include "fitter/tarvon/fr/tarvon_fr_wave_front.h"

namespace FR_POLICY_TEST {

namespace {

// The front keeps the `bound` smallest values offered: it admits a value while it has room or the value is below
// the largest it keeps, whose place the value then takes. Checked against a sorted multiset for bounds that leave
// the last level of the front's tree full, partly filled and nearly empty, with ties among the values.
TEST(FrWaveFront, KeepsTheSmallestValuesOfferedAndTurnsAwayNoBetterOnes)
{
    std::mt19937_64 random(7);
    for (const std::int64_t bound : {1, 2, 4, 5, 6, 21, 22, 1000}) {
        FIT_ROUTER::FR_WAVE_FRONT front;
        std::multiset<std::int64_t> kept;
        std::uniform_int_distribution<std::int64_t> value(0, 3 * bound);
        for (int offer = 0; offer < 40 * bound; ++offer) {
            const std::int64_t lookahead = value(random);
            const bool room = static_cast<std::int64_t>(kept.size()) < bound;
            const bool admitted = room || lookahead < *kept.rbegin();
            ASSERT_EQ(front.admit(lookahead, bound), admitted) << bound << " " << offer;
            if (admitted) {
                if (!room) kept.erase(std::prev(kept.end()));
                kept.insert(lookahead);
            }
            ASSERT_EQ(front.size(), kept.size()) << bound;
            ASSERT_EQ(front.worst(), *kept.rbegin()) << bound << " " << offer;
        }
    }
}

}  // namespace

}  // namespace FR_POLICY_TEST
