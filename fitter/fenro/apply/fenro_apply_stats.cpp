// Per-algorithm counts of the apply step.

#include "fitter/fenro/h/fenro_apply_stats.h"

namespace
{
// The static local is built on first use, so no caller can reach the counters before they exist.
FENRO_APPLY_STATS& apply_stats()
{
    static FENRO_APPLY_STATS stats;
    return stats;
}
} // namespace

const FENRO_APPLY_STATS& fenro_apply_stats()
{
    return apply_stats();
}

void fenro_reset_apply_stats()
{
    apply_stats().clear();
}

void fenro_record_apply_try(const char* algorithm, bool accepted, double seconds)
{
    FENRO_APPLY_ALGORITHM_STATS& stats = apply_stats()[algorithm != nullptr ? algorithm : "unknown"];
    ++stats.tried;
    // Every try lands in exactly one of the two counts, so tried equals accepted plus rejected.
    ++(accepted ? stats.accepted : stats.rejected);
    stats.seconds += seconds;
}
