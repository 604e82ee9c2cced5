#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace TARVON {

// One step of a busy wait: tells the processor that the thread spins.
inline void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Dedicated threads that outlive the searches. A thread parks between jobs and is lent for one job at a time,
// so a router that runs thousands of searches starts its threads once instead of once per search.
//
// A loan stays open until its borrower ends it, which the borrower does once it has told the job to finish.
// The pool starts a thread only when every thread serves an open loan; a loan asked for while some thread
// still finishes an ended loan waits for that thread (`lend`) or is refused (`try_lend`). So the pool never
// holds more threads than the most loans open at one time.
class WORKER_POOL {
public:
    // `max_threads` bounds the threads the pool ever starts; by default the system alone decides.
    explicit WORKER_POOL(std::uint64_t max_threads = std::numeric_limits<std::uint64_t>::max());
    // Joins every thread; no job may still be running.
    ~WORKER_POOL();

    WORKER_POOL(const WORKER_POOL&) = delete;
    WORKER_POOL& operator=(const WORKER_POOL&) = delete;

    // The pool of the process. It is never destroyed: a search may still hold threads when the process ends.
    static WORKER_POOL& process_pool();

    // Opens a loan and runs `job` on a parked thread, starting a new thread only when every thread serves an
    // open loan; the thread parks again once the job has returned and been destroyed. Returns false, running
    // nothing and opening no loan, when no thread can be had. The job must not throw.
    bool lend(std::function<void()> job);
    // As `lend`, but never waits: where `lend` would wait for a thread still finishing an ended loan, this
    // refuses the loan. For a caller that must not wait for threads that may not be running.
    bool try_lend(std::function<void()> job);
    // Ends `count` loans whose jobs have been told to return.
    void end_loans(std::uint64_t count);

    std::uint64_t get_num_threads() const;
    std::uint64_t get_num_parked() const;

private:
    struct THREAD_SLOT {
        std::condition_variable wake;
        std::function<void()> job;
        std::atomic<bool> has_job{false};  // `job` is set; read without the mutex by the spinning thread
        bool sleeping = false;             // waits on `wake`, so that a new job needs a call
        std::thread thread;
    };

    bool lend_locked(std::function<void()>& job, std::unique_lock<std::mutex>& lock);
    void run_slot(THREAD_SLOT& slot);
    bool wait_for_job(THREAD_SLOT& slot, std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_thread_parked;  // a finishing thread parked
    std::uint64_t m_open_loans = 0;
    std::vector<std::unique_ptr<THREAD_SLOT>> m_slots;
    std::vector<THREAD_SLOT*> m_parked;
    bool m_shutting_down = false;
    const std::uint64_t m_max_threads;
};

}  // namespace TARVON
