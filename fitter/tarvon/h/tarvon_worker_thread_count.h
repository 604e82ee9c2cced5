#pragma once

namespace TARVON {

class CONFIG_MANAGER;

// How many worker threads a router's searches use, read from its options at every search.
class WORKER_THREAD_COUNT {
public:
    explicit WORKER_THREAD_COUNT(const CONFIG_MANAGER& config) : m_config(config) {}

    // Worker threads for a search: `tarvon_num_threads` (negative forces that many, at most
    // MAX_WORKER_THREADS, with a warning beyond), limited by the machine and the host; 1 (no workers)
    // when two or fewer would remain.
    int get_num_threads();
    static constexpr int MAX_WORKER_THREADS = 256;

private:
    const CONFIG_MANAGER& m_config;
    bool m_thread_clamp_warned = false;
};

}  // namespace TARVON
