#pragma once
// When a clock domain is too far from its constraint for the optimiser to close it.

#include <cstdint>

#include "fitter/fenro/h/fenro_strategy.h"

// fenro_timing_opt_skip_threshold (ns), 40 when unset. A negative threshold means nothing: it is reported
// as a warning naming the key, the value and where it was set, and 40 is used. Any other int is taken as
// it stands (a threshold beyond every clock period skips no domain).
std::int64_t fenro_skip_threshold_setting_ns();

// The threshold as the strategy uses it: Post Quench 3/4; the post-route strategies 32, 64 and 256 12 for
// the default 40, else a third; 128 25 for the default, else 3/5. In 64 bits, so that no int overflows.
std::int64_t fenro_skip_threshold_ns(FENRO_STRATEGY_TYPE strategy, std::int64_t threshold_ns);

// period - wns beyond the threshold and a slack worse than minus half of it (both in picoseconds).
constexpr bool fenro_domain_unlikely_to_meet(std::int64_t threshold_ns, int period_ps, int wns_ps)
{
    return threshold_ns * 1000 < std::int64_t{period_ps} - wns_ps && wns_ps < threshold_ns * -500 &&
           period_ps != wns_ps && period_ps != 0;
}
