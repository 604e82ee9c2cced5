#pragma once
// Hold protection of the skew optimiser's attempts. Delaying a capture clock helps setup at the register's
// inputs and costs hold there; delaying a launch clock costs setup downstream. After a move the guard
// measures the worst hold slack around the changed clock inputs and records the violating input terminals;
// it repairs recorded violations by a reroute within delay budgets (small violations) or a delay LUT, on the
// violating connection or one level upstream; and after a failed attempt it records the registers around it
// whose hold or input slack is at risk, so that the next skew step of the plan looks at them.

#include "fitter/fenro/h/fenro_wns.h"
#include "kcore/h/ktl_hash_set_lite_sys.h"

#include <functional>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class FENRO_MULTITHREADING;
class FENRO_RTM_FLOP;
class FENRO_SKEW_CLOCK_VALUES;
class FENRO_TDB_API;
class TDB_NODE;

// The registers of failed attempts, carried from one skew step of a plan to the next (process-wide).
using FENRO_SURROUND_FLOP_SET = KTL_HASH_SET_LITE<const CDB_ATOM_NODE*>;
FENRO_SURROUND_FLOP_SET& fenro_skew_surround_flops();

// The hold slack every check reads while hold is not limited (skew mode 5, and mode 2 under strategy 1024).
inline constexpr int FENRO_SKEW_NO_HOLD_LIMIT = 1073741823;

// Outcomes of a failed attempt that GetSurroundFlops acts on.
enum FENRO_SKEW_SURROUND_STATUS : int
{
    SURROUND_REFUSED_BEFORE_MOVE = 3, // a hold check refused the step before the move
    SURROUND_HOLD_FAILED = 6,         // hold failed after the move
    SURROUND_NOT_IMPROVED = 10,       // the move did not improve timing
};

// Limits of the skew core (the guard bands change with the kind at each run's preparation).
struct FENRO_SKEW_HOLD_LIMITS
{
    int hold_fix_limit = -200;           // a violation above it is repaired by a reroute, else by a delay LUT
    int setup_skew_delta = 5;            // setup guard band
    int hold_skew_delta = 5;             // hold guard band
    int racad_hold_violate_limit = -450; // the hold threshold of the skew-based RACAD kind
    int pessimism_delta = 0;             // fenro_pessimism_delta: the threshold of RAM blocks and DIM registers
};

// The skew core's state the guard reads at each call, and the flag a repair sets.
struct FENRO_SKEW_HOLD_FLAGS
{
    int skew_mode = 0;      // 0 normal, 2 incremental, 5 no hold limit
    int skew_flow_mode = 0; // 0 greedy, 1 global, 2 skew-based RACAD
    int strategy = 0;
    int device_family_code = 0;
    bool ideal_flow = false;        // ideal clock-edge delays instead of discrete settings
    bool use_std_delta = false;     // the global kind's standard-delta form
    bool is_dec_skew = false;       // moves decrease the clock delay
    bool prev_skew_results = false; // the run takes its registers from an earlier step's failures
    bool check_hold = false;        // the attempt's first move flag: hold is checked and repaired after the move
    bool flops_changed = false;     // registers were created or deleted during the attempt
    bool from_solution = false;     // set by a repair made while registers changed
    // The registers of the attempt's records (the registers GetSurroundFlops starts from when given none).
    std::vector<CDB_ATOM_NODE*> attempt_registers;
};

class FENRO_SKEW_HOLD_GUARD
{
public:
    struct ITERM_HOLD_PAIR
    {
        CDB_ATOM_ITERM* terminal = nullptr;
        int hold_slack = 0;
    };
    // One repair candidate of CollectHoldFixInputs.
    struct HOLD_FIX_INPUT
    {
        bool small = false; // hold slack above the hold-fix limit: a reroute is enough
        int setup_room = 0; // setup margin minus the setup guard band
        int hold_slack = 0;
    };
    // The skew core's live record of a register (null: none, or not a register worth a record).
    using FLOP_RECORD_FN = std::function<FENRO_RTM_FLOP*(const CDB_ATOM_NODE*)>;

    // `core_wns_map` is the core's stored WNS map (the reference a non-improving attempt is measured against).
    FENRO_SKEW_HOLD_GUARD(FENRO_TDB_API& tdb, FENRO_MULTITHREADING& arena, const FENRO_SKEW_CLOCK_VALUES& clock_values,
                          FLOP_RECORD_FN flop_record, const FENRO_WNS_MAP& core_wns_map, FENRO_SKEW_HOLD_LIMITS limits);

    FENRO_SKEW_HOLD_FLAGS& flags() { return m_flags; }
    const FENRO_SKEW_HOLD_LIMITS& limits() const { return m_limits; }
    void set_skew_deltas(int setup_skew_delta, int hold_skew_delta)
    {
        m_limits.setup_skew_delta = setup_skew_delta;
        m_limits.hold_skew_delta = hold_skew_delta;
    }
    const std::vector<ITERM_HOLD_PAIR>& hold_pairs() const { return m_hold_pairs; }

    // True when no node around the changed clock inputs violates hold. With `record` every violating input
    // terminal is kept for FixHoldViolations (else the walk stops at the first violation); `check_outputs`
    // adds the atoms' output nodes and, outside the ideal flow, drops their input nodes.
    bool IsSkewedSeqNodesMetHhold(const std::vector<const CDB_ATOM_ITERM*>& clock_inputs, int mode, bool record,
                                  bool check_outputs);
    // Repairs the recorded violations; `nodes` are the attempt's registers, never repaired themselves.
    // `implemented` ends false when the connection manager failed or a repair was refused because registers
    // changed.
    bool FixHoldViolations(const std::vector<CDB_ATOM_NODE*>& nodes, int margin, int mode, bool& implemented);
    bool FixItermHoldViolation(const ITERM_HOLD_PAIR& pair, const KTL_HASH_SET_LITE<const CDB_ATOM_NODE*>& protect,
                               const FENRO_WNS_MAP& wns_map, int mode, bool& implemented);
    // The connections a violation can be repaired on: the terminal itself when it is routed and its setup
    // room covers the missing hold time, else the driving LUT's hold-failing inputs (false when one of them
    // cannot absorb its fix, or the driver is no LUT).
    bool CollectHoldFixInputs(CDB_ATOM_ITERM* terminal, const CDB_ATOM_NODE* driver, int hold_slack,
                              const FENRO_WNS_MAP& wns_map, std::vector<CDB_ATOM_ITERM*>& inputs,
                              std::vector<HOLD_FIX_INPUT>& records) const;
    // After a failed attempt (status 3: refused before the move, 6: hold failed after it, 10: timing did not
    // improve): the registers around it at risk, appended to `out` when given, else to the process-wide set.
    void GetSurroundFlops(std::vector<CDB_ATOM_NODE*> nodes, int margin, int status,
                          std::vector<const CDB_ATOM_NODE*>* out);

private:
    // The hold slack a check reads for a node.
    int read_hold_slack(const TDB_NODE* node, bool update) const;
    bool hold_unlimited() const;
    // Reroutes one candidate within budgets that add the missing hold time to its delay.
    bool reroute_with_hold_budget(CDB_ATOM_ITERM* input, const HOLD_FIX_INPUT& fix, bool& implemented);

    FENRO_TDB_API& m_tdb;
    FENRO_MULTITHREADING& m_arena;
    const FENRO_SKEW_CLOCK_VALUES& m_clock_values;
    FLOP_RECORD_FN m_flop_record;
    const FENRO_WNS_MAP& m_core_wns_map;
    FENRO_SKEW_HOLD_LIMITS m_limits;
    FENRO_SKEW_HOLD_FLAGS m_flags;
    std::vector<ITERM_HOLD_PAIR> m_hold_pairs;
};
