#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_attempt_record.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"

namespace TARVON {

// The statistics updates and the attempt record of work a thread does ahead of its turn, kept aside until
// the main thread replays them in that turn, so that aggregates see the updates in the sequential order.
struct DEFERRED_STATS {
    std::vector<std::pair<STAT_ID, std::int64_t>> updates;
    ATTEMPT_RECORD attempt;
};

// Where the calling thread's statistics updates and attempt record go while it works ahead: null when they
// go to the router's statistics registry and attempt trace. Asked by every statistics update, and so found by
// an offset from the thread pointer instead of a call to the dynamic TLS lookup.
inline DEFERRED_STATS*& deferred_stats_of_this_thread()
{
    [[gnu::tls_model("initial-exec")]] static thread_local DEFERRED_STATS* deferred = nullptr;
    return deferred;
}

// The calling thread's statistics updates and attempt record go to `deferred` (null: to their owners again).
inline void defer_stats_on_this_thread(DEFERRED_STATS* deferred) { deferred_stats_of_this_thread() = deferred; }

}  // namespace TARVON
