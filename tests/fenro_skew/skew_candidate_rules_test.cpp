// Which registers are worth a skew step, by their input and output margins under the default keys.

#include "fitter/fenro/h/fenro_skew_candidate_rules.h"

#include <gtest/gtest.h>

namespace {
TEST(SkewCandidateRules, CriticalityAndMarginGap)
{
    struct CASE {
        const char* name;
        int input_margin;
        int output_margin;
        FENRO_SKEW_CANDIDATE_LIMITS limits;
        bool candidate;
    };
    const FENRO_SKEW_CANDIDATE_LIMITS defaults;
    // The gap is the distance between the two margins and must reach 70: 100 - 20 = 80 passes, and
    // 120 against 20 passes with 100. With prev_results the output margin alone is the gap, so 20
    // and 70 pass although they are only 50 apart. A crit_range of 0 lifts the criticality test
    // but not the gap test.
    const CASE cases[] = {
        {"gap 60 is below 70", 20, 80, defaults, false},
        {"gap 80", 20, 100, defaults, true},
        {"gap exactly 70", 20, 90, defaults, true},
        {"input above 35, output above 5: not critical", 36, 6, defaults, false},
        {"input above 35, output within the setup guard band", 36, 200, {.setup_skew_delta = 300}, true},
        {"input exactly 35 is critical", 35, 200, defaults, true},
        {"no crit range: every register is critical", 500, 1000, {.crit_range = 0}, true},
        {"ideal flow: no criticality test", 500, 1000, {.ideal_flow = true}, true},
        {"earlier failures: the gap is the output margin", 20, 69, {.prev_results = true}, false},
        {"earlier failures, output margin 70", 20, 70, {.prev_results = true}, true},
        {"the gap is absolute", 120, 20, {.crit_range = 0}, true},
    };
    for (const CASE& c : cases) {
        // The row's name goes into the failure text, since the loop carries on after a mismatch.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fenro_is_skew_candidate(c.input_margin, c.output_margin, c.limits), c.candidate);
    }
}
}  // namespace
