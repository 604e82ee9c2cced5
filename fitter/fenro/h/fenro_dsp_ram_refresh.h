#pragma once
// The block loop of a skew run (`RefreshDspRam`): the RAM, LUT-RAM, DSP and floating-point MAC groups are
// built, re-evaluated in parallel whenever timing moved, sorted, and the best candidate gets one core-skew
// step at a time until no candidate is left or a stop rule holds.

#include "fitter/fenro/h/fenro_core_skew.h"

#include <climits>
#include <functional>
#include <vector>

class CDB_ATOM_NODE;
class FENRO_MULTITHREADING;

// What the loop reads besides one attempt's scope.
struct FENRO_DSP_RAM_LOOP_SCOPE
{
    FENRO_MULTITHREADING& threads;
    const std::vector<CDB_ATOM_NODE*>& atoms; // the incremental set's atoms, or the netlist's
    FENRO_DSP_RAM_SCOPE& groups;              // its WNS map is the loop's reference map
    FENRO_WNS_MAP& reference_wns_map;
    // With m_use_std_delta, `EnsureReferenceSkew` without registers only; false ends the loop at once.
    std::function<bool()> ensure_reference_skew;
    bool post_opt_skew_opt = false;     // flow_call_post_opt_skew_opt: only in the post-route skew strategies
    int max_non_crit_accepts = INT_MAX; // m_max_non_crit_accepts
    unsigned limited_moves = 0;         // the user's skew_num limit (0: none)
};

// Runs the loop; answers the number of steps kept.
int RefreshDspRam(FENRO_DSP_RAM_LOOP_SCOPE& loop, FENRO_CORE_SKEW_SCOPE& core, const FENRO_CORE_SKEW_HOOKS& hooks,
                  FENRO_CORE_SKEW_COUNTERS& counters);
