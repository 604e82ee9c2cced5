/*
 * Checks the rule that decides from a search's past pops and its heap operations whether workers
 * join. Each case feeds pop distances to a fresh rule, then asks once for the verdict.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_worker_join_rule.h"

using TARVON::WORKER_JOIN_RULE;

TEST(WorkerJoinRule, WorkersJoinOnlyLongSearchesWhosePopsAreMostlyFar)
{
    const WORKER_JOIN_RULE::LIMITS limits{100, 8, 70};
    struct CASE {
        const char* what;
        std::vector<std::uint64_t> pops;  // pushes since each popped element's push
        std::uint64_t heap_ops_spent;
        bool join;
    };
    // A distance of 8 counts as far, 7 does not. Seven far pops of ten are exactly 70 percent and
    // pass; six of nine are about 67 and fail. Without pops, only the operation count decides.
    const std::vector<CASE> cases = {
        {"no pop yet, enough heap operations", {}, 100, true},
        {"wide but short", {8, 9, 50, 8}, 99, false},
        {"wide and long", {8, 9, 50, 8}, 100, true},
        {"narrow: each pop the child just pushed", {0, 1, 2, 0, 7}, 1000, false},
        {"exactly 70 percent far", {8, 8, 8, 8, 8, 8, 8, 0, 0, 0}, 1000, true},
        {"just under 70 percent far", {8, 8, 8, 8, 8, 8, 0, 0, 0}, 1000, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        WORKER_JOIN_RULE rule(limits);
        for (const std::uint64_t pushes_since : c.pops) rule.note_pop(pushes_since);
        EXPECT_EQ(rule.workers_join(c.heap_ops_spent), c.join);
    }
}

TEST(WorkerJoinRule, ZeroLimitsJoinAtOnce)
{
    WORKER_JOIN_RULE rule({0, 0, 0});
    EXPECT_TRUE(rule.workers_join(0));
    rule.note_pop(0);
    EXPECT_TRUE(rule.workers_join(1));
}
