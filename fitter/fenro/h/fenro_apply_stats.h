#pragma once
// Per-algorithm counts of the apply step, for the end-of-phase report: how many solutions each generator
// had tried, how many were kept and how many undone or refused, and the time the tries took. Process-wide
// and single-threaded, like the apply step; the phase driver resets them when a phase starts.

#include <cstdint>
#include <map>
#include <string>

struct FENRO_APPLY_ALGORITHM_STATS
{
    std::int64_t tried = 0;
    std::int64_t accepted = 0;
    std::int64_t rejected = 0; // tried and not kept: undone, failed to implement, or refused before the change
    double seconds = 0.0;      // wall time spent inside the tries
};

// Generator name ("unknown" for a try without a generator) -> its counts, in name order.
using FENRO_APPLY_STATS = std::map<std::string, FENRO_APPLY_ALGORITHM_STATS>;

const FENRO_APPLY_STATS& fenro_apply_stats();
void fenro_reset_apply_stats();
// Counts one try of the named generator.
void fenro_record_apply_try(const char* algorithm, bool accepted, double seconds);
