// Resynthesis figures summed over every root.

#include "fitter/fenro/h/fenro_resyn_totals.h"

namespace
{
// Built on first use, so it is ready whenever the first call comes.
FENRO_RESYN_TOTALS& totals()
{
    static FENRO_RESYN_TOTALS value;
    return value;
}
} // namespace

const FENRO_RESYN_TOTALS& fenro_resyn_totals()
{
    return totals();
}

void fenro_reset_resyn_totals()
{
    totals() = FENRO_RESYN_TOTALS{};
}

// Counts one root per call, whether or not its attempt led to a solution.
void fenro_record_resyn_root(std::int64_t cache_hits, std::int64_t cache_lookups)
{
    FENRO_RESYN_TOTALS& value = totals();
    ++value.roots;
    value.cache_hits += cache_hits;
    value.cache_lookups += cache_lookups;
}
