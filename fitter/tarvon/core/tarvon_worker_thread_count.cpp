#include "fitter/tarvon/h/tarvon_worker_thread_count.h"

#include <algorithm>
#include <climits>
#include <string>
#include <thread>
#include <utility>

#include "fitter/tarvon/h/tarvon_router_options.h"
#include "host/core/h/msg_capture.h"
#include "host/core/h/put_processor_manager.h"

namespace TARVON {

int WORKER_THREAD_COUNT::get_num_threads()
{
    const int requested = read_requested_num_threads(m_config);
    if (requested < 0) {
        // A forced count is taken as it stands up to a bound; beyond it the worker group would reserve
        // more threads than any machine runs.
        const long long forced = -static_cast<long long>(requested);
        if (forced <= MAX_WORKER_THREADS) return static_cast<int>(forced);
        // Every search asks again: one warning per router is enough.
        if (!std::exchange(m_thread_clamp_warned, true))
            msg_post_warning("TARVON", "Option tarvon_num_threads: " + std::to_string(requested) + " asks for " +
                                           std::to_string(forced) + " threads; using " +
                                           std::to_string(MAX_WORKER_THREADS));
        return MAX_WORKER_THREADS;
    }
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int n = std::min({hardware, PUT_PROCESSOR_MANAGER::get_max_threads(INT_MAX), requested});
    return n <= 2 ? 1 : n;
}

}  // namespace TARVON
