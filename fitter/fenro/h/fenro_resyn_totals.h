#pragma once
// Figures of the resynthesis engine summed over every root it set up, for benchmarks and reports: how many
// roots were tried and how often the divisor cover cache answered. Process-wide and single-threaded, like the
// engine.

#include <cstdint>

struct FENRO_RESYN_TOTALS
{
    std::int64_t roots = 0;
    std::int64_t cache_hits = 0;
    std::int64_t cache_lookups = 0;
};

const FENRO_RESYN_TOTALS& fenro_resyn_totals();
void fenro_reset_resyn_totals();
// Adds one root's figures.
void fenro_record_resyn_root(std::int64_t cache_hits, std::int64_t cache_lookups);
