#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "fitter/tarvon/h/tarvon_worker_backoff.h"

using TARVON::WORKER_BACKOFF;

namespace {

constexpr std::chrono::nanoseconds SHORT_WAIT = std::chrono::microseconds(20);
constexpr std::chrono::nanoseconds STALL = WORKER_BACKOFF::STALLED_STOP;

// Searches that each borrow what they may (asking for `wanted`) and end without a long wait.
void run_calm_searches(WORKER_BACKOFF& backoff, std::uint64_t count, std::uint64_t wanted = 7)
{
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t workers = backoff.workers_to_borrow(wanted);
        if (workers > 0) backoff.note_stop(workers, SHORT_WAIT);
    }
}

// Stalls until no worker is allowed.
void stall_to_zero(WORKER_BACKOFF& backoff)
{
    while (backoff.get_limit() > 0) backoff.note_stop(backoff.workers_to_borrow(7), STALL);
}

}  // namespace

TEST(WorkerBackoff, LendsEveryWorkerUntilAStopWaitsLong)
{
    WORKER_BACKOFF backoff;
    EXPECT_EQ(backoff.workers_to_borrow(7), 7u);
    backoff.note_stop(7, STALL - std::chrono::nanoseconds(1));
    run_calm_searches(backoff, 100);
    EXPECT_EQ(backoff.workers_to_borrow(7), 7u);
    EXPECT_EQ(backoff.workers_to_borrow(0), 0u);

    backoff.note_stop(7, STALL);
    EXPECT_EQ(backoff.get_limit(), 3u);
    EXPECT_EQ(backoff.workers_to_borrow(7), 3u);
    EXPECT_EQ(backoff.workers_to_borrow(2), 2u);
    EXPECT_EQ(backoff.get_patience(), 2 * WORKER_BACKOFF::MIN_PATIENCE);
}

TEST(WorkerBackoff, CalmSearchesWithEveryAllowedWorkerAllowOneMore)
{
    WORKER_BACKOFF backoff;
    backoff.note_stop(7, STALL);  // limit 3, patience 32
    const std::uint64_t patience = backoff.get_patience();

    // Searches that wanted fewer workers than allowed say nothing of one more.
    run_calm_searches(backoff, 10 * patience, 2);
    EXPECT_EQ(backoff.get_limit(), 3u);

    run_calm_searches(backoff, patience - 1);
    EXPECT_EQ(backoff.get_limit(), 3u);
    run_calm_searches(backoff, 1);
    EXPECT_EQ(backoff.get_limit(), 4u);
    EXPECT_EQ(backoff.get_patience(), patience / 2);

    // A stall in the middle of a calm run starts the count again.
    run_calm_searches(backoff, WORKER_BACKOFF::MIN_PATIENCE - 1);
    backoff.note_stop(4, STALL);
    EXPECT_EQ(backoff.get_limit(), 2u);
    run_calm_searches(backoff, 2 * WORKER_BACKOFF::MIN_PATIENCE - 1);
    EXPECT_EQ(backoff.get_limit(), 2u);
}

TEST(WorkerBackoff, WithoutWorkersOneSearchInPatienceProbes)
{
    WORKER_BACKOFF backoff;
    stall_to_zero(backoff);
    const std::uint64_t patience = backoff.get_patience();
    for (std::uint64_t i = 1; i < patience; ++i) {
        ASSERT_EQ(backoff.workers_to_borrow(7), 0u) << "search " << i;
    }
    EXPECT_EQ(backoff.workers_to_borrow(7), 1u) << "the probe";

    // A probe that waits long doubles the patience, up to its bound.
    backoff.note_stop(1, STALL);
    EXPECT_EQ(backoff.get_limit(), 0u);
    EXPECT_EQ(backoff.get_patience(), 2 * patience);
    for (int i = 0; i < 20; ++i) backoff.note_stop(1, STALL);
    EXPECT_EQ(backoff.get_patience(), WORKER_BACKOFF::MAX_PATIENCE);

    // A probe that runs undisturbed allows one worker at once, and a quiet machine gets every worker back.
    backoff.note_stop(1, SHORT_WAIT);
    EXPECT_EQ(backoff.get_limit(), 1u);
    EXPECT_EQ(backoff.get_patience(), WORKER_BACKOFF::MAX_PATIENCE / 2);
    run_calm_searches(backoff, 4 * WORKER_BACKOFF::MAX_PATIENCE);
    EXPECT_EQ(backoff.workers_to_borrow(7), 7u);
}
