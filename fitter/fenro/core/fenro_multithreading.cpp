/*
 * Runs index-parallel loops for the optimiser inside a task arena of its own. The thread count is
 * 1 when the multithreading setting is off, otherwise the smaller of the processor manager's limit
 * and TBB's default. FenroParallelTask blocks until the body has run for indices 0 to n-1, in no
 * fixed order and possibly at once, so bodies must not share unguarded writes.
 */
#include "fitter/fenro/h/fenro_multithreading.h"

#include <algorithm>
#include <climits>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/core/h/put_processor_manager.h"

int fenro_arena_thread_count()
{
    if (!fenro_settings().fenro_run_multi_thread)
        return 1;
    return std::min(PUT_PROCESSOR_MANAGER::get_max_threads(INT_MAX), tbb::info::default_concurrency());
}

FENRO_MULTITHREADING::FENRO_MULTITHREADING()
{
    const int real_thread_num = fenro_arena_thread_count();
    // One slot is reserved for the calling thread, so an arena of 8 means the caller plus at most
    // 7 workers.
    m_tbb_task_arena.initialize(real_thread_num, 1, tbb::task_arena::priority::normal);
    FENRO_ASSERT(m_tbb_task_arena.max_concurrency() == real_thread_num);
    m_is_multithreaded = real_thread_num > 1;
}

FENRO_MULTITHREADING::~FENRO_MULTITHREADING()
{
    if (m_tbb_task_arena.is_active())
        m_tbb_task_arena.terminate();
}

void FENRO_MULTITHREADING::FenroParallelTask(std::function<void(std::size_t)> body, std::size_t n)
{
    m_tbb_task_arena.initialize();
    m_tbb_task_arena.execute([&] {
        tbb::task_group_context context;
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, n, 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t i = range.begin(); i != range.end(); ++i)
                    body(i);
            },
            tbb::auto_partitioner(), context);
    });
}

void FENRO_MULTITHREADING::FenroParallelTask(std::function<void(std::size_t, bool)> body, std::size_t n, bool flag)
{
    FenroParallelTask([&body, flag](std::size_t i) { body(i, flag); }, n);
}
