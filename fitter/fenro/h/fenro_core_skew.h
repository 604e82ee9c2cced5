#pragma once
// One core-skew attempt on a RAM, LUT-RAM, DSP or floating-point MAC group: the block's clock input moves
// one row-clock step, and the step is kept when hold holds and the design's WNS cost does not fall. The
// clock-edge application, the delta recording of the enhanced greedy kind and the hold check of the skewed
// registers belong to the skew optimiser and are handed in.

#include "fitter/fenro/h/fenro_dsp_ram_groups.h"
#include "fitter/fenro/h/fenro_skew_delays.h"

#include <functional>
#include <vector>

class CDB_ATOM_ITERM;
class FENRO_AMU;
class FENRO_ROW_CLOCK_REGIONS;
class FENRO_SKEW_CLOCK_VALUES;
class FENRO_SKEW_TABLES;
class FENRO_TDB_API;
class LCHIP_KELO_MANAGER;
class TDB_EDGE;
struct FENRO_ROW_CLOCK_LIMIT_SCOPE;

// Results, by the skew optimiser's status numbers.
enum FENRO_CORE_SKEW_RESULT : int
{
    CORE_SKEW_NO_EDGE = 0,       // the clock input has no clock edge
    CORE_SKEW_BALANCED = 2,      // the margins differ by less than the step can move
    CORE_SKEW_LOW_HOLD = 3,      // the input hold cannot absorb the step
    CORE_SKEW_REGION_FULL = 4,   // the row-clock region has no room for another delay
    CORE_SKEW_CEILING = 5,       // the block is on its last step
    CORE_SKEW_HOLD_VIOLATED = 6, // hold failed after the step
    CORE_SKEW_SUCCESS = 7,       // kept
    CORE_SKEW_NOT_APPLIED = 9,   // the step could not be applied
    CORE_SKEW_WNS_WORSE = 10,    // the design's WNS cost fell
};

// The skew optimiser's side of an attempt.
struct FENRO_CORE_SKEW_HOOKS
{
    // Puts the step on the clock input's edge (`ApplyDspRamClockSkew`): clock input, its edge, the saved
    // per-corner delays, the touched inputs (filled), the delta, the old and the new index. False: not
    // applied.
    std::function<bool(CDB_ATOM_ITERM*, TDB_EDGE*, const FENRO_DELAY_VECTOR&, std::vector<CDB_ATOM_ITERM*>&, int, int,
                       int)>
        apply;
    // Caches the step's delta (`RecordSkewDelta`); empty unless the enhanced greedy kind asks for it.
    std::function<void(const FENRO_DELAY_VECTOR&, int, CDB_ATOM_ITERM*)> record_delta;
    // Whether hold holds around the touched inputs (`IsSkewedSeqNodesMetHhold`), checking the outputs too.
    std::function<bool(const std::vector<CDB_ATOM_ITERM*>&, bool)> hold_met;
};

// The optimiser's statistics an attempt updates.
struct FENRO_CORE_SKEW_COUNTERS
{
    int tried = 0;
    int accepted = 0;
    int consecutive_non_crit_accepts = 0;
    int fmax_improving = 0;
};

// Everything else an attempt reads and writes.
struct FENRO_CORE_SKEW_SCOPE
{
    FENRO_TDB_API& tdb;
    FENRO_AMU* amu; // restores the checkpoint in the incremental flow
    FENRO_SKEW_CLOCK_VALUES& clock_values;
    const FENRO_SKEW_TABLES& tables;
    const FENRO_ROW_CLOCK_REGIONS& regions;
    const FENRO_ROW_CLOCK_LIMIT_SCOPE& limit;
    FENRO_WNS_MAP& wns_map;           // the core's WNS map (refreshed after a failure in the ideal flow)
    bool ideal_flow = false;          // s_ideal_clk_skew_flow
    bool positive_only = true;        // m_idea_skew_positive_only
    bool global_kind = false;         // the global skew kind checks the region limit
    bool incr_flow = false;           // m_incr_flow
    bool from_solution = false;       // m_from_solution: no margin and hold pre-checks
    bool racad_before_placer = false; // strategy 1024 while placer_done is off (five fewer ideal steps)
    int pessimism_delta = 0;          // fenro_pessimism_delta
    int skew_mode = 0;
    int strategy = 0;
    int debug_level = 2; // m_debug_level
};

// One attempt (`TryDspRamCoreSkew`); the group stops being a candidate unless the step is kept.
FENRO_CORE_SKEW_RESULT TryDspRamCoreSkew(SKEW_CORE_GROUP& group, FENRO_CORE_SKEW_SCOPE& scope,
                                         const FENRO_CORE_SKEW_HOOKS& hooks, FENRO_CORE_SKEW_COUNTERS& counters);
