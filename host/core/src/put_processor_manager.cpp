/*
 * Picks a thread count: the smallest of the caller's limit, the hardware's count and the
 * configured maximum, but at least 1.
 */
#include "host/core/h/put_processor_manager.h"

#include <algorithm>
#include <thread>

#include "host/core/h/cfg.h"

int PUT_PROCESSOR_MANAGER::get_max_threads(int limit)
{
    int threads = std::max(limit, 1);
    // Zero means the count is unknown and is ignored. Limit 16, hardware 8 and setting 4 give 4.
    if (const unsigned hardware = std::thread::hardware_concurrency(); hardware > 0)
        threads = std::min(threads, static_cast<int>(std::min(hardware, 1u << 20)));
    if (const int configured = cfg_get_int_value("put_max_threads", 0); configured > 0)
        threads = std::min(threads, configured);
    return threads;
}
