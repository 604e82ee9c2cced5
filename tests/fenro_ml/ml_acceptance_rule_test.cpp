/*
 * Runs rows of scores through fenro_ml_tries_candidate and checks which candidates are tried and
 * how many scores were counted as low. The count starts at 0 for each row and carries over from
 * score to score, so the order of the scores matters.
 */
#include "fitter/fenro/h/fenro_apply_ml.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
struct ACCEPTANCE_CASE {
    const char* name;
    float min_acceptance;
    // A score not above this is tried whatever the limit, yet still counts: with 0.06 and a limit
    // of 0, 0.05 is tried while 0.07 falls to min_acceptance and is skipped.
    float min_valid;
    int ignore_max_false_cnt;
    std::vector<float> scores;
    std::vector<bool> tried;
    int false_cnt;
};

TEST(MlAcceptanceRule, ThresholdsAndTheCountOfLowScoresDecideWhatIsTried)
{
    const std::vector<ACCEPTANCE_CASE> cases = {
        {"low score skipped by default", 0.1F, -1.0F, 0, {0.05F}, {false}, 1},
        {"first n low scores still tried", 0.1F, -1.0F, 2, {0.05F, 0.05F, 0.05F}, {true, true, false}, 3},
        {"untrusted score tried but counted", 0.1F, -1.0F, 0, {-1.0F, 0.05F}, {true, false}, 2},
        {"score at the threshold tried, not counted", 0.1F, -1.0F, 0, {0.1F, 0.9F}, {true, true}, 0},
        {"higher acceptance threshold", 0.5F, -1.0F, 0, {0.3F}, {false}, 1},
        {"higher validity threshold", 0.1F, 0.06F, 0, {0.05F, 0.07F}, {true, false}, 2},
    };
    for (const ACCEPTANCE_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t false_cnt = 0;
        int limit_reads = 0;
        std::vector<bool> tried;
        for (const float score : c.scores)
            tried.push_back(fenro_ml_tries_candidate(score, c.min_acceptance, c.min_valid, false_cnt, [&] {
                ++limit_reads;
                return c.ignore_max_false_cnt;
            }));
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(false_cnt, c.false_cnt);
        // Not an equality, because an untrusted score raises the count without needing the limit.
        EXPECT_LE(limit_reads, c.false_cnt);  // the limit is asked for low scores only
    }
}
}  // namespace
