/*
 * Adapts the number of workers a search may borrow to how long earlier searches waited for theirs
 * to stop. One process-wide object holds the state: workers_to_borrow reads the limit before a
 * search, and note_stop feeds the outcome back. A stalled stop halves the limit, while a run of
 * calm ones raises it by one.
 */
#include "fitter/tarvon/h/tarvon_worker_backoff.h"

#include <algorithm>

namespace TARVON {

WORKER_BACKOFF& WORKER_BACKOFF::process_backoff()
{
    static WORKER_BACKOFF backoff;
    return backoff;
}

std::uint64_t WORKER_BACKOFF::workers_to_borrow(std::uint64_t wanted)
{
    const std::uint64_t limit = m_limit.load(std::memory_order_relaxed);
    if (limit > 0) {
        return std::min(wanted, limit);
    }
    // At limit zero, with a patience of 4, three calls get 0 and the fourth gets one worker, whose
    // stop shows whether borrowing pays again.
    if (m_refused_searches.fetch_add(1, std::memory_order_relaxed) + 1 < m_patience.load(std::memory_order_relaxed)) {
        return 0;
    }
    m_refused_searches.store(0, std::memory_order_relaxed);
    return std::min<std::uint64_t>(wanted, 1);  // a probe
}

void WORKER_BACKOFF::note_stop(std::uint64_t workers, std::chrono::nanoseconds waited)
{
    if (workers == 0) {
        return;
    }
    const std::uint64_t patience = m_patience.load(std::memory_order_relaxed);
    if (waited >= STALLED_STOP) {
        // Integer halving takes 5 workers to 2 and 1 to 0, which starts the refusals.
        m_limit.store(workers / 2, std::memory_order_relaxed);
        m_patience.store(std::min(2 * patience, MAX_PATIENCE), std::memory_order_relaxed);
        m_calm_searches.store(0, std::memory_order_relaxed);
        return;
    }
    const std::uint64_t limit = m_limit.load(std::memory_order_relaxed);
    if (workers < limit) {
        return;  // the search wanted fewer than allowed: it says nothing of one more
    }
    // A probe (no worker allowed) that ran undisturbed allows one at once.
    if (limit > 0 && m_calm_searches.fetch_add(1, std::memory_order_relaxed) + 1 < patience) {
        return;
    }
    m_calm_searches.store(0, std::memory_order_relaxed);
    m_patience.store(std::max(patience / 2, MIN_PATIENCE), std::memory_order_relaxed);
    m_limit.store(limit + 1, std::memory_order_relaxed);
}

}  // namespace TARVON
