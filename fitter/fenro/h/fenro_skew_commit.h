#pragma once
// The outcome of one tried skew move written into the skew tables: an accepted move gives every moved
// register its new clock-input value and moves the location's slots; a rejected move of the calibrated flow
// puts the predicted clock edges back to the old setting. In the ideal clock-edge flow the values are the ideal
// steps, and the caller puts the edges of a rejected move back itself.

#include "fitter/fenro/h/fenro_skew_calibration.h"
#include "fitter/fenro/h/fenro_skew_slots.h"
#include "kcore/h/ktl_hash_lite_sys.h"

#include <cstdint>
#include <vector>

class CDB_ATOM_NODE;
class FENRO_RTM_FLOP_MGR;

// The tables a commit writes and what it reads.
struct FENRO_SKEW_COMMIT_SCOPE
{
    const FENRO_DESIGN& design;
    FENRO_SKEW_CLOCK_VALUES& clock_values;
    const FENRO_SKEW_VALUE_CONTEXT& value_context;
    FENRO_SKEW_SLOTS& slots;
    const FENRO_SKEW_DELAYS& delays;
    const FENRO_RTM_FLOP_MGR& flop_mgr;
    KTL_HASH_LITE<std::int64_t, bool>& changed_locations; // m_changed_skew_locations
    bool incr_flow = false;                               // changes went through the connection manager
    bool ideal_flow = false;                              // steps are ideal offsets on the clock edges
};

// One tried move.
struct FENRO_SKEW_MOVE
{
    std::int64_t key = -1;             // the candidate's location key
    int candidate_mode = 0;            // the candidate's cell mode
    std::vector<CDB_ATOM_NODE*> nodes; // the moved registers
    int old_index = 0;
    int new_index = 0;
    int position = -1;               // the chosen slot
    bool partial_group_move = false; // only part of the old slot's registers moved
};

// Writes the move's outcome (`CommitSkewMove` of the discrete flow). A rejected move in the incremental
// flow leaves everything to the caller's checkpoint restore.
void CommitSkewMove(const FENRO_SKEW_MOVE& move, bool accepted, FENRO_SKEW_COMMIT_SCOPE& scope);
