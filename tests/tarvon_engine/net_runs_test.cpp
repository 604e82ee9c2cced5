#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "fitter/tarvon/h/tarvon_net_runs.h"

using TARVON::NET_RUNS;

namespace {

// Every position the run gives, in order.
std::vector<std::uint32_t> claim_all(NET_RUNS& runs, std::size_t run)
{
    std::vector<std::uint32_t> positions;
    while (const std::optional<std::uint32_t> position = runs.claim(run)) positions.push_back(*position);
    return positions;
}

}  // namespace

TEST(NetRuns, RunsCutThePositionsEvenlyAndGiveThemInOrder)
{
    NET_RUNS runs(10, 3);
    EXPECT_EQ(runs.first_of(0), 0u);
    EXPECT_EQ(runs.first_of(1), 3u);
    EXPECT_EQ(runs.first_of(2), 6u);
    EXPECT_EQ(claim_all(runs, 0), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(claim_all(runs, 2), (std::vector<std::uint32_t>{6, 7, 8, 9}));
    EXPECT_FALSE(runs.claim(0).has_value());
}

TEST(NetRuns, TakesTheBackHalfOfTheRunWithMostLeftWhileEnoughAreLeft)
{
    NET_RUNS runs(12, 2);
    ASSERT_TRUE(runs.claim(0).has_value());  // run 0 keeps 1-5, run 1 has 6-11
    const std::optional<NET_RUNS::TAKEN> taken = runs.take_half(2);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->run, 2u);
    EXPECT_EQ(taken->first, 9u);
    EXPECT_EQ(claim_all(runs, taken->run), (std::vector<std::uint32_t>{9, 10, 11}));
    EXPECT_EQ(claim_all(runs, 1), (std::vector<std::uint32_t>{6, 7, 8}));

    // Run 0 has 5 left: its back two go; then 3 left is below the minimum asked.
    const std::optional<NET_RUNS::TAKEN> second = runs.take_half(4);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->first, 4u);
    EXPECT_FALSE(runs.take_half(4).has_value());
    EXPECT_EQ(claim_all(runs, 0), (std::vector<std::uint32_t>{1, 2, 3}));
    // A single position left is never taken, whatever the minimum.
    NET_RUNS single(1, 1);
    EXPECT_FALSE(single.take_half(0).has_value());
}

// Once no run can be halved, a thread with no run of its own claims the last position of another's, which its
// owner then no longer gets.
TEST(NetRuns, ClaimsAnyRunsLastPositionsWhenNoneCanBeHalved)
{
    NET_RUNS runs(4, 2);  // run 0 has 0-1, run 1 has 2-3
    EXPECT_EQ(runs.claim(0), 0u);
    EXPECT_EQ(runs.claim(1), 2u);
    EXPECT_FALSE(runs.take_half(2).has_value());
    EXPECT_EQ(runs.claim_any(), 1u);
    EXPECT_FALSE(runs.claim(0).has_value());
    EXPECT_EQ(runs.claim_any(), 3u);
    EXPECT_FALSE(runs.claim_any().has_value());
    EXPECT_FALSE(runs.claim(1).has_value());
}

// Threads that claim their own runs and then take from the others', by halves and then one by one, give every
// position exactly once.
TEST(NetRuns, ThreadsClaimingAndTakingGiveEveryPositionOnce)
{
    constexpr std::uint32_t COUNT = 20000;
    constexpr std::size_t THREADS = 6;
    for (int repeat = 0; repeat < 5; ++repeat) {
        NET_RUNS runs(COUNT, THREADS);
        std::vector<std::atomic<int>> given(COUNT);
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < THREADS; ++k) {
            threads.emplace_back([&, k] {
                // Uneven work: the first thread is slow, so the others take from it.
                const auto work = [&](std::uint32_t position) {
                    given[position].fetch_add(1, std::memory_order_relaxed);
                    if (k == 0) std::this_thread::yield();
                };
                while (const std::optional<std::uint32_t> position = runs.claim(k)) work(*position);
                while (true) {
                    if (const std::optional<NET_RUNS::TAKEN> taken = runs.take_half(2)) {
                        while (const std::optional<std::uint32_t> position = runs.claim(taken->run)) work(*position);
                    } else if (const std::optional<std::uint32_t> position = runs.claim_any()) {
                        work(*position);
                    } else {
                        break;
                    }
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (std::uint32_t position = 0; position < COUNT; ++position) {
            ASSERT_EQ(given[position].load(), 1) << "position " << position << ", repeat " << repeat;
        }
    }
}
