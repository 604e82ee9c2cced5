#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace TARVON {

// How many pool threads a search borrows while the machine has too few free cores for them.
//
// A search's end waits for every worker in the middle of an expansion. On a machine whose cores are all busy,
// a worker loses its processor in mid-expansion now and then, and the search then waits a whole scheduling
// period for it: searches with workers become slower than searches without. The end of each search with
// workers tells how long that wait was.
//
// A long wait halves the workers later searches borrow and doubles the patience: the searches in a row that
// must end without a long wait, each with every allowed worker, before one more worker is allowed; each such
// step halves the patience again. With no worker allowed, one search in `patience` borrows one, to find out
// when the cores are free again. A long busy spell thus costs few stalls, and a quiet machine soon lends every
// thread again.
//
// Only how many threads expand elements depends on this, never what a search finds: the search goes the same
// way with any number of workers. Searches on several threads may share one back-off; its counters are
// relaxed atomics, so concurrent updates may lose a step, never leave their range.
class WORKER_BACKOFF {
public:
    // A wait at least this long at a search's end means a worker was not running.
    static constexpr std::chrono::nanoseconds STALLED_STOP = std::chrono::milliseconds(1);
    static constexpr std::uint64_t MIN_PATIENCE = 16;
    static constexpr std::uint64_t MAX_PATIENCE = 1024;

    // The back-off of the process's searches.
    static WORKER_BACKOFF& process_backoff();

    // Workers a search that asks for `wanted` is to borrow now.
    std::uint64_t workers_to_borrow(std::uint64_t wanted);
    // The end of a search that ran `workers` workers (at least one) waited `waited` for them.
    void note_stop(std::uint64_t workers, std::chrono::nanoseconds waited);

    // The most workers a search may borrow now; unlimited until a search first waits long.
    std::uint64_t get_limit() const { return m_limit.load(std::memory_order_relaxed); }
    std::uint64_t get_patience() const { return m_patience.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> m_limit{std::numeric_limits<std::uint64_t>::max()};
    std::atomic<std::uint64_t> m_patience{MIN_PATIENCE};
    std::atomic<std::uint64_t> m_calm_searches{0};
    std::atomic<std::uint64_t> m_refused_searches{0};
};

}  // namespace TARVON
