#pragma once

#include <cstdint>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

namespace TARVON {

// Calls visit(i) for every i in [begin, end), concurrently for different i (the threading library's
// automatic partitioner splits the range). The threading library is not instrumented: the thread sanitizer
// cannot see the joins of its loops and reports the visitors' results as races, so a thread-sanitizer build
// visits on the calling thread.
template <class VISIT>
void visit_index_range_parallel(std::int64_t begin, std::int64_t end, const VISIT& visit)
{
    if (begin >= end) return;
#if defined(__SANITIZE_THREAD__)
    for (std::int64_t i = begin; i != end; ++i) visit(i);
#else
    tbb::parallel_for(
        tbb::blocked_range<std::int64_t>(begin, end),
        [&visit](const tbb::blocked_range<std::int64_t>& range) {
            for (std::int64_t i = range.begin(); i != range.end(); ++i) visit(i);
        },
        tbb::auto_partitioner());
#endif
}

// As above on at most `max_threads` threads, the caller's among them: a router asked to use so many threads
// keeps to them in its set-up too. One thread (or fewer) visits in order on the calling thread.
template <class VISIT>
void visit_index_range_parallel(std::int64_t begin, std::int64_t end, int max_threads, const VISIT& visit)
{
    if (max_threads <= 1) {
        for (std::int64_t i = begin; i < end; ++i) visit(i);
        return;
    }
    tbb::task_arena arena(max_threads);
    arena.execute([&] { visit_index_range_parallel(begin, end, visit); });
}

}  // namespace TARVON
