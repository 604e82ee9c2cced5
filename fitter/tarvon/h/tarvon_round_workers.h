#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_job_counter.h"
#include "fitter/tarvon/h/tarvon_worker_pool.h"

namespace TARVON {

// Pool threads lent once for a series of rounds instead of once a round: each runs its job in every round and
// sleeps between rounds, so that a round starts without waiting for loans (a loan waits for a thread that ended
// its last one to park, and pool threads run at lowered priority). Jobs `job(k)`, k from `first` to below `count`,
// are lent; those the pool refuses run on the lending thread in each round, when it calls `run_unlent`.
//
// Who writes what: the lending thread writes what a round's jobs read, then starts the round by raising the round
// number with release order; a thread reads the number with acquire order before it runs its job, and counts the
// round done with release order once the job has returned; the lending thread reads the count with acquire order
// (`wait_round`) before it reads what the jobs wrote or changes what they read. Every lent thread counts every
// round, running its job or not, so no thread is still in a round when the next one starts.
template <class JOB>
class ROUND_WORKERS {
public:
    ROUND_WORKERS(std::size_t first, std::size_t count, const JOB& job) : m_job(job)
    {
        for (std::size_t k = first; k < count; ++k) {
            m_running.add();
            if (WORKER_POOL::process_pool().lend([this, k] { serve(k); })) {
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
        m_round.fetch_add(1, std::memory_order_release);
        m_round.notify_all();
        m_running.wait_all_done();
        WORKER_POOL::process_pool().end_loans(m_loans);
    }

    // Starts a round in which the jobs below `active` run.
    void start_round(std::size_t active)
    {
        m_active = active;
        m_pending.store(static_cast<std::uint32_t>(m_loans), std::memory_order_relaxed);
        m_round.fetch_add(1, std::memory_order_release);
        m_round.notify_all();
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
    void serve(std::size_t k)
    {
        std::uint32_t seen = 0;
        while (true) {
            m_round.wait(seen, std::memory_order_acquire);
            seen = m_round.load(std::memory_order_acquire);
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
    std::atomic<std::uint32_t> m_round{0};
    std::atomic<std::uint32_t> m_pending{0};  // lent threads still in the round
    // Written by the lending thread before it raises the round number.
    std::size_t m_active = 0;
    bool m_stopping = false;
};

}  // namespace TARVON
