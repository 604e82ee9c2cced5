// An estimate's terms sum as sum_in_order sums them, bit for bit, whether every field lies within the direct
// sum's bound or some field is undefined, saturated or far from zero.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/ostrel_interface/tarvon_estimate_terms.h"

namespace TARVON_COST_TEST {
namespace {

using TARVON::COMPACT_MINMAX_DELAY;
using TARVON::ESTIMATE_TERMS;
using TARVON::MINMAX_DELAY;

// Agreement with sum_in_order alone would miss an error that both sums share, so the first case is
// also checked against literal totals after the loop.
TEST(ESTIMATE_TERMS_TEST, sum_is_the_in_order_sum_of_the_terms)
{
    constexpr std::int64_t UNDEF = MINMAX_DELAY::UNDEF_VALUE;
    // This is 2^40 - 1. The cases step around it: two terms of 2^40 - 1 in one sum, then a first
    // hop of -2^40, then one of 2^40.
    constexpr std::int64_t NEAR_BOUND = (std::int64_t{1} << 40) - 1;
    const MINMAX_DELAY wire(120, 130, 450, 470);
    const MINMAX_DELAY small(3, 4, 5, 6);
    const COMPACT_MINMAX_DELAY cone(40, 41, 90, 95);
    struct CASE {
        const char* name;
        ESTIMATE_TERMS terms;
    };
    // The first case must stay first, because the literal check after the loop reads it by index.
    // Its min_rise is 3 + 120 + 3 + 40 + 0 = 166 and its max_fall is 6 + 470 + 6 + 95 + 200 = 777.
    // The undefined cases move the undefined value from term to term, since a check that skipped
    // one term would pass the others.
    const std::vector<CASE> cases = {
        {"all within the bound", {small, wire, small, cone, MINMAX_DELAY(0, 0, 200, 200)}},
        {"negative terms", {MINMAX_DELAY(-7, -8, -9, -10), wire, MINMAX_DELAY::zero(), cone, small}},
        {"saturated cone part", {small, wire, small, COMPACT_MINMAX_DELAY::all_saturated(), small}},
        {"negative cone part", {small, wire, small, COMPACT_MINMAX_DELAY(-32768, -1, 0, 32767), small}},
        {"just within the bound", {MINMAX_DELAY(NEAR_BOUND), MINMAX_DELAY(NEAR_BOUND), small, cone, small}},
        {"just below the bound", {MINMAX_DELAY(-NEAR_BOUND - 1), wire, small, cone, small}},
        {"first hop beyond the bound", {MINMAX_DELAY(NEAR_BOUND + 1), wire, small, cone, small}},
        {"one undefined field of the model", {small, MINMAX_DELAY(1, 2, UNDEF, 4), small, cone, small}},
        {"undefined first hop", {MINMAX_DELAY(), wire, small, cone, small}},
        {"undefined I/O column", {small, wire, MINMAX_DELAY(UNDEF, 0, 0, 0), cone, small}},
        {"undefined penalty", {small, wire, small, cone, MINMAX_DELAY()}},
        {"unreachable penalty", {small, wire, small, cone, MINMAX_DELAY(std::int64_t{1} << 50)}},
    };
    for (const CASE& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace tells which case failed.
        SCOPED_TRACE(c.name);
        const ESTIMATE_TERMS& t = c.terms;
        // The cone part is stored compact and has to be widened before the reference sum can add
        // it.
        EXPECT_EQ(t.sum(), TARVON::sum_in_order(t.first_hop, t.dem, t.io_column, t.cone_part.to_minmax(), t.penalty));
    }
    // The direct sum adds every field of every term.
    EXPECT_EQ(cases[0].terms.sum(), MINMAX_DELAY(166, 179, 750, 777));
}

}  // namespace
}  // namespace TARVON_COST_TEST
