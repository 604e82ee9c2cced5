#pragma once
// Each optimisation algorithm owns one task arena, sized once when the algorithm is built, and runs its
// parallel loops only there. Loops compute; netlist edits stay on the calling thread.
//
// Who runs what: FenroParallelTask blocks the calling thread, which joins the loop through the arena's
// one reserved slot; the body runs concurrently for different indices and must write only state of its
// own index. Arenas of different algorithms are independent; a plan runs one algorithm at a time.

#include <cstddef>
#include <functional>

#include <oneapi/tbb/task_arena.h>

class FENRO_MULTITHREADING
{
public:
    // One thread when the load-time switch fenro_run_multi_thread is off; else the smaller of what the
    // host's processor manager allows and the library's default concurrency.
    FENRO_MULTITHREADING();
    ~FENRO_MULTITHREADING();
    FENRO_MULTITHREADING(const FENRO_MULTITHREADING&) = delete;
    FENRO_MULTITHREADING& operator=(const FENRO_MULTITHREADING&) = delete;

    // Calls body(i) for every i in [0, n) inside the arena (grain 1, automatic partitioning; each chunk in
    // ascending order) and returns when all calls have returned. An exception of a body reaches the caller.
    void FenroParallelTask(std::function<void(std::size_t)> body, std::size_t n);
    void FenroParallelTask(std::function<void(std::size_t, bool)> body, std::size_t n, bool flag);

    bool is_multithreaded() const { return m_is_multithreaded; }
    int max_concurrency() { return m_tbb_task_arena.max_concurrency(); }

private:
    bool m_is_multithreaded = false;
    tbb::task_arena m_tbb_task_arena;
};

// The thread count every arena gets: 1 with fenro_run_multi_thread off, else min(host limit, default).
int fenro_arena_thread_count();
