#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "fitter/tarvon/h/tarvon_round_workers.h"

using TARVON::ROUND_WORKERS;

// Over several rounds the same lent threads run the jobs below each round's count, each reading what the lender
// wrote before the round and leaving what it wrote for the lender once the round is waited for; jobs at or above
// the count and the job kept by the lender do not run.
TEST(RoundWorkers, EachRoundRunsItsActiveJobsOnTheDataWrittenBeforeIt)
{
    constexpr std::size_t JOBS = 6;
    int round_input = 0;
    std::vector<int> output(JOBS, -1);
    const auto job = [&](std::size_t k) { output[k] = round_input * 10 + static_cast<int>(k); };
    ROUND_WORKERS<decltype(job)> workers(1, JOBS, job);
    for (const std::size_t active : {JOBS, std::size_t{3}, std::size_t{0}, JOBS}) {
        SCOPED_TRACE(active);
        ++round_input;
        std::fill(output.begin(), output.end(), -1);
        workers.start_round(active);
        workers.run_unlent();
        workers.wait_round();
        for (std::size_t k = 0; k < JOBS; ++k) {
            const int expected = k >= 1 && k < active ? round_input * 10 + static_cast<int>(k) : -1;
            EXPECT_EQ(output[k], expected) << "job " << k;
        }
    }
}

// Leaving the scope with a round under way, as a failing turn does, waits for the round's jobs before the
// threads are returned, so no job outlives what it reads.
TEST(RoundWorkers, LeavingTheScopeWaitsForTheRoundUnderWay)
{
    std::vector<int> output(4, 0);
    {
        const auto job = [&](std::size_t k) { output[k] = static_cast<int>(k) + 1; };
        ROUND_WORKERS<decltype(job)> workers(0, output.size(), job);
        workers.start_round(output.size());
        workers.run_unlent();
    }
    EXPECT_EQ(output, (std::vector<int>{1, 2, 3, 4}));
}
