#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace TARVON {

// Jobs handed to other threads that have not finished yet; the thread that handed them out sleeps until all
// have. A job reports its end under the lock, so the counter may be destroyed as soon as `wait_all_done`
// returns.
class JOB_COUNTER {
public:
    void add()
    {
        const std::lock_guard lock(m_mutex);
        ++m_running;
    }
    void done()
    {
        const std::lock_guard lock(m_mutex);
        if (--m_running == 0) m_all_done.notify_all();
    }
    void wait_all_done()
    {
        std::unique_lock lock(m_mutex);
        m_all_done.wait(lock, [this] { return m_running == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_all_done;
    std::uint64_t m_running = 0;
};

}  // namespace TARVON
