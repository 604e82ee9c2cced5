/*
 * Decides from an input and an output margin whether skewing is worth trying.
 */
#include "fitter/fenro/h/fenro_skew_candidate_rules.h"

#include <cstdlib>

bool fenro_is_skew_candidate(int input_margin, int output_margin, const FENRO_SKEW_CANDIDATE_LIMITS& limits)
{
    // A crit_range of zero or less switches this test off.
    if (!limits.ideal_flow && limits.crit_range > 0 && limits.crit_range < input_margin &&
        limits.setup_skew_delta < output_margin)
        return false;
    // Widened before subtracting, because margins of opposite sign near the int limits would
    // overflow.
    const long long gap =
        limits.prev_results ? output_margin : std::llabs(static_cast<long long>(output_margin) - input_margin);
    return gap >= limits.min_skew_value;
}
