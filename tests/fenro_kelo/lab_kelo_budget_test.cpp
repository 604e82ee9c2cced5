#include "fitter/fenro/h/fenro_reroute_reschedule_lab_kelo_backward_soln.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using BUDGET = std::vector<TARVON::DELAY_BUDGET>;

TEST(LabKeloRerouteBudget, TheLastHopTightensAndAHoldBoundedHopFollows)
{
    struct CASE {
        BUDGET sink;
        int hold;
        BUDGET expected;
    };
    const std::vector<CASE> cases{
        {{{1000, 2000}}, 700, {{700, 1900}, {0, 550}}},
        {{{10, 20}, {1000, 2000}}, 700, {{10, 20}, {700, 1900}, {0, 550}}},
        // The hold bound never drops below 150, and an output without a timing node bounds nothing.
        {{{1000, 2000}}, 200, {{700, 1900}, {0, 150}}},
        {{{1000, 2000}}, -500, {{700, 1900}, {0, 150}}},
        {{{1000, 2000}}, INT_MAX, {{700, 1900}, {0, INT_MAX - 150}}},
        // A sink without recorded delays hands no budget on.
        {{}, 700, {}},
    };
    for (const CASE& c : cases) EXPECT_EQ(fenro_lab_kelo_reroute_budget(c.sink, c.hold), c.expected) << c.hold;
}

}  // namespace
