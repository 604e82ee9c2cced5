#include "fitter/tarvon/h/tarvon_worker_pool.h"

#include <cerrno>
#include <system_error>
#include <utility>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

namespace {

// Pool threads only ever help a thread that waits for them: when the machine has fewer free cores than
// threads want them, the scheduler is to run the waiting thread first, or helpers would slow it down.
void lower_own_priority()
{
#if defined(__linux__)
    constexpr int HELPER_NICENESS = 10;
    const auto thread_id = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread_id);
    if (errno == 0 && current < HELPER_NICENESS) (void)setpriority(PRIO_PROCESS, thread_id, HELPER_NICENESS);
#endif
}

}  // namespace

WORKER_POOL::WORKER_POOL(std::uint64_t max_threads) : m_max_threads(max_threads) {}

WORKER_POOL::~WORKER_POOL()
{
    {
        std::lock_guard lock(m_mutex);
        m_shutting_down = true;
    }
    for (auto& slot : m_slots) {
        slot->wake.notify_one();
    }
    for (auto& slot : m_slots) {
        slot->thread.join();
    }
}

WORKER_POOL& WORKER_POOL::process_pool()
{
    static WORKER_POOL* const pool = new WORKER_POOL();
    return *pool;
}

bool WORKER_POOL::lend(std::function<void()> job)
{
    std::unique_lock lock(m_mutex);
    // Threads beyond the open loans are finishing ended ones: one of them is about to park.
    m_thread_parked.wait(lock, [this] { return !m_parked.empty() || m_slots.size() <= m_open_loans; });
    return lend_locked(job, lock);
}

bool WORKER_POOL::try_lend(std::function<void()> job)
{
    std::unique_lock lock(m_mutex);
    if (m_parked.empty() && m_slots.size() > m_open_loans) {
        return false;  // every free thread still finishes an ended loan
    }
    return lend_locked(job, lock);
}

// With the lock held, and a thread parked or none finishing an ended loan.
bool WORKER_POOL::lend_locked(std::function<void()>& job, std::unique_lock<std::mutex>& lock)
{
    if (!m_parked.empty()) {
        ++m_open_loans;
        THREAD_SLOT* slot = m_parked.back();
        m_parked.pop_back();
        slot->job = std::move(job);
        slot->has_job.store(true, std::memory_order_release);
        const bool needs_call = slot->sleeping;
        lock.unlock();
        if (needs_call) {
            slot->wake.notify_one();
        }
        return true;
    }
    if (m_slots.size() >= m_max_threads) {
        return false;
    }
    auto slot = std::make_unique<THREAD_SLOT>();
    slot->job = std::move(job);
    slot->has_job.store(true, std::memory_order_relaxed);
    try {
        slot->thread = std::thread(&WORKER_POOL::run_slot, this, std::ref(*slot));
    } catch (const std::system_error&) {
        return false;  // the system gives no more threads
    }
    m_slots.push_back(std::move(slot));
    ++m_open_loans;
    return true;
}

void WORKER_POOL::end_loans(std::uint64_t count)
{
    std::lock_guard lock(m_mutex);
    TARVON_ASSERT(count <= m_open_loans);
    m_open_loans -= count;
}

void WORKER_POOL::run_slot(THREAD_SLOT& slot)
{
    lower_own_priority();
    std::unique_lock lock(m_mutex);
    while (wait_for_job(slot, lock)) {
        std::function<void()> job = std::exchange(slot.job, nullptr);
        slot.has_job.store(false, std::memory_order_relaxed);
        lock.unlock();
        job();
        job = nullptr;  // releases what the job holds before the thread can be lent again
        lock.lock();
        m_parked.push_back(&slot);
        m_thread_parked.notify_all();
    }
}

// With the lock held on entry and exit. A router lends its threads again within microseconds when it moves
// on to the next connection: a parked thread first spins a while, so that such a loan needs no system call.
bool WORKER_POOL::wait_for_job(THREAD_SLOT& slot, std::unique_lock<std::mutex>& lock)
{
    constexpr int PAUSES_BEFORE_SLEEPING = 5000;
    if (!slot.has_job.load(std::memory_order_relaxed) && !m_shutting_down) {
        lock.unlock();
        for (int pause = 0; pause < PAUSES_BEFORE_SLEEPING && !slot.has_job.load(std::memory_order_acquire); ++pause) {
            spin_pause();
        }
        lock.lock();
    }
    slot.sleeping = true;
    slot.wake.wait(lock, [&] { return slot.has_job.load(std::memory_order_relaxed) || m_shutting_down; });
    slot.sleeping = false;
    return slot.has_job.load(std::memory_order_relaxed);
}

std::uint64_t WORKER_POOL::get_num_threads() const
{
    std::lock_guard lock(m_mutex);
    return m_slots.size();
}

std::uint64_t WORKER_POOL::get_num_parked() const
{
    std::lock_guard lock(m_mutex);
    return m_parked.size();
}

}  // namespace TARVON
