#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fitter/tarvon/h/tarvon_job_counter.h"
#include "fitter/tarvon/h/tarvon_worker_pool.h"

namespace TARVON {

// Pool threads lent once for a series of rounds instead of once a round: each runs its job in every round and
// sleeps between rounds, so that a round starts without waiting for loans (a loan waits for a thread that ended
// its last one to park, and pool threads run at lowered priority). Jobs `job(k)`, k from `first` to below `count`,
// are lent; those the pool refuses run on the lending thread in each round, when it calls `run_unlent`.
//
// A round's start wakes the lent threads as a tree: the lending thread wakes the first, and each woken thread wakes
// two more before it runs its job, so that the lender pays for one wake-up instead of one per thread (a wake-up is
// a system call that reschedules a sleeping thread, tens of microseconds on a virtual machine).
//
// Who writes what: the lending thread writes what a round's jobs read, then starts the round by storing the next
// round number, with release order, in the first lent thread's wake word; a thread reads its wake word with
// acquire order and stores the number in its children's words with release order before it reads what the jobs
// read, so each thread's reads follow the lender's writes by a chain of release-acquire pairs. A thread counts the
// round done with release order once its job has returned; the lending thread reads the count with acquire order
// (`wait_round`) before it reads what the jobs wrote or changes what they read. Every lent thread counts every
// round, running its job or not, after passing the wake on, so no thread is still in a round, nor a wake word
// behind, when the next one starts.
template <class JOB>
class ROUND_WORKERS {
public:
    ROUND_WORKERS(std::size_t first, std::size_t count, const JOB& job)
        : m_job(job), m_wake(std::make_unique<WAKE_WORD[]>(count > first ? count - first : 0))
    {
        for (std::size_t k = first; k < count; ++k) {
            m_running.add();
            if (WORKER_POOL::process_pool().lend([this, k, at = m_loans] { serve(k, at); })) {
                ++m_loans;
            } else {
                m_running.done();
                m_unlent.push_back(k);
            }
        }
    }
    ROUND_WORKERS(const ROUND_WORKERS&) = delete;
    ROUND_WORKERS& operator=(const ROUND_WORKERS&) = delete;
    // Waits for the round under way, then for the threads to return.
    ~ROUND_WORKERS()
    {
        wait_round();
        m_stopping = true;
        wake_lent_threads();
        m_running.wait_all_done();
        WORKER_POOL::process_pool().end_loans(m_loans);
    }

    // Starts a round in which the jobs below `active` run.
    void start_round(std::size_t active)
    {
        m_active = active;
        m_pending.store(static_cast<std::uint32_t>(m_loans), std::memory_order_relaxed);
        wake_lent_threads();
    }
    // The round's jobs the pool did not take, on this thread.
    void run_unlent() const
    {
        for (const std::size_t k : m_unlent) {
            if (k < m_active) m_job(k);
        }
    }
    // Blocks rather than spins until the lent jobs of the round have returned: on a machine with more threads
    // than cores, a spinning lender takes the time slices the jobs need.
    void wait_round()
    {
        for (std::uint32_t pending = m_pending.load(std::memory_order_acquire); pending != 0;
             pending = m_pending.load(std::memory_order_acquire))
            m_pending.wait(pending, std::memory_order_acquire);
    }

private:
    struct alignas(64) WAKE_WORD {
        std::atomic<std::uint32_t> round{0};
    };

    void wake_lent_threads() { pass_wake(0, ++m_round); }
    // Wakes the lent thread at `at` in lending order, if there is one, for `round`.
    void pass_wake(std::uint64_t at, std::uint32_t round)
    {
        if (at >= m_loans) return;
        std::atomic<std::uint32_t>& word = m_wake[at].round;
        word.store(round, std::memory_order_release);
        word.notify_one();
    }

    // `at`: the thread's place in lending order, which sets the threads it wakes.
    void serve(std::size_t k, std::uint64_t at)
    {
        std::atomic<std::uint32_t>& word = m_wake[at].round;
        std::uint32_t seen = 0;
        while (true) {
            word.wait(seen, std::memory_order_acquire);
            seen = word.load(std::memory_order_acquire);
            pass_wake(2 * at + 1, seen);
            pass_wake(2 * at + 2, seen);
            if (m_stopping) break;
            if (k < m_active) m_job(k);
            if (m_pending.fetch_sub(1, std::memory_order_acq_rel) == 1) m_pending.notify_one();
        }
        m_running.done();
    }

    const JOB& m_job;
    JOB_COUNTER m_running;  // lent threads not yet returned
    std::uint64_t m_loans = 0;
    std::vector<std::size_t> m_unlent;
    std::unique_ptr<WAKE_WORD[]> m_wake;      // per lent thread, in lending order: the last round it was woken for
    std::atomic<std::uint32_t> m_pending{0};  // lent threads still in the round
    // Written by the lending thread before it wakes the first lent thread.
    std::uint32_t m_round = 0;
    std::size_t m_active = 0;
    bool m_stopping = false;
};

}  // namespace TARVON
