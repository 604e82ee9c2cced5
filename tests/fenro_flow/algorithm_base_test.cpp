/*
 * Checks the step order of Execute and how FENRO_MULTITHREADING hands out indices. A recording
 * subclass answers PreRun and Run as told, so a table can compare the result, the steps and the
 * skip message for each case. The arena tests change global settings first and construct the arena
 * afterwards, then look at thread count, index coverage and the empty cases.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "fitter/fenro/h/fenro_algorithm_base.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/core/h/cfg.h"
#include "tests/fenro_flow/flow_fixture.h"

namespace {

using ALGORITHM_BASE_TEST = FENRO_FLOW_TEST;

// Records which steps ran; PreRun and Run answer as told.
class STEP_ALGORITHM : public FENRO_ALGORITHM_BASE {
public:
    STEP_ALGORITHM(bool accept, bool run_result)
        : FENRO_ALGORITHM_BASE(nullptr, TDC_INCR_WNS_DOMAIN{}, "step"), m_accept(accept), m_run_result(run_result)
    {
    }
    int GetAlgType() const override { return 99; }
    bool PreRun() override { return m_accept; }
    bool Run() override
    {
        steps.push_back("run");
        return m_run_result;
    }
    bool PostRun() override
    {
        steps.push_back("post");
        return true;
    }
    std::vector<std::string> steps;

private:
    bool m_accept;
    bool m_run_result;
};

TEST_F(ALGORITHM_BASE_TEST, ExecuteRunsPostRunAfterEveryRunAndSkipsOnRefusal)
{
    struct CASE {
        bool accept;
        bool run_result;
        bool executed;
        std::vector<std::string> steps;
    };
    // The result follows Run, but PostRun is called even when Run fails. A refusal runs neither
    // step and still counts as success, hence true with an empty step list.
    const CASE cases[] = {
        {true, true, true, {"run", "post"}},
        {true, false, false, {"run", "post"}},
        {false, true, true, {}},
    };
    for (const CASE& c : cases) {
        // The skip check reads the last captured text, so a message left from an earlier case
        // could be mistaken for this one's.
        msg_clear_captured();
        STEP_ALGORITHM algorithm(c.accept, c.run_result);
        EXPECT_EQ(algorithm.Execute(), c.executed);
        EXPECT_EQ(algorithm.steps, c.steps);
        const bool skip_line =
            !fenro_debug_texts().empty() && fenro_debug_texts().back() == "Skipping Algorithm - step";
        EXPECT_EQ(skip_line, !c.accept);
    }
}

// Restores the load-time switch a test changes.
class MULTI_THREAD_SWITCH {
public:
    // m_saved takes the old value in the initializer list, before the body overwrites the setting.
    explicit MULTI_THREAD_SWITCH(bool on) : m_saved(fenro_settings().fenro_run_multi_thread)
    {
        fenro_settings().fenro_run_multi_thread = on;
    }
    ~MULTI_THREAD_SWITCH() { fenro_settings().fenro_run_multi_thread = m_saved; }

private:
    bool m_saved;
};

TEST_F(ALGORITHM_BASE_TEST, SingleThreadArenaRunsEveryIndexOnTheCallingThread)
{
    const MULTI_THREAD_SWITCH off(false);
    FENRO_MULTITHREADING arena;
    EXPECT_FALSE(arena.is_multithreaded());
    EXPECT_EQ(arena.max_concurrency(), 1);
    std::vector<std::size_t> seen;
    const std::thread::id caller = std::this_thread::get_id();
    arena.FenroParallelTask(
        [&](std::size_t i, bool flag) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            EXPECT_TRUE(flag);
            // Pushing to a plain vector without a lock is sound only because every call stays on
            // the calling thread, which also fixes the order 0 to 4.
            seen.push_back(i);
        },
        5, true);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST_F(ALGORITHM_BASE_TEST, ArenaFollowsTheHostThreadLimitAndCoversEveryIndexOnce)
{
    const MULTI_THREAD_SWITCH on(true);
    cfg_set_int_value("put_max_threads", 2);
    FENRO_MULTITHREADING arena;
    EXPECT_EQ(arena.max_concurrency(), fenro_arena_thread_count());
    // The limit is an upper bound; an arena of one thread also passes, and then is_multithreaded
    // must be false.
    EXPECT_LE(arena.max_concurrency(), 2);
    EXPECT_EQ(arena.is_multithreaded(), arena.max_concurrency() > 1);

    constexpr std::size_t N = 1000;
    std::vector<std::atomic<int>> hits(N);
    // Relaxed increments are enough, since only each index's own count matters and it is read
    // after the call returns.
    arena.FenroParallelTask([&](std::size_t i) { hits[i].fetch_add(1, std::memory_order_relaxed); }, N);
    for (std::size_t i = 0; i < N; ++i) ASSERT_EQ(hits[i].load(), 1) << i;

    bool called = false;
    arena.FenroParallelTask([&](std::size_t) { called = true; }, 0);
    EXPECT_FALSE(called);
    // With a non-zero count the empty function really is called, and its exception has to reach
    // the caller.
    EXPECT_THROW(arena.FenroParallelTask(std::function<void(std::size_t)>(), 3), std::bad_function_call);
}

}  // namespace
