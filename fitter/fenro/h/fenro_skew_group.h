#pragma once
// Which registers of a location move with a candidate's next skew step, and whether their margins allow
// it: registers sharing the candidate's delayed clock line move together when the step re-values a shared
// slot; otherwise only the candidate's own group moves. Also the end-of-pass legality check of the
// locations whose slots moves changed.

#include "fitter/fenro/h/fenro_skew_delays.h"
#include "fitter/fenro/h/fenro_skew_locations.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// Results of the group check.
enum SKEW_GROUP_RESULT : int
{
    SKEW_GROUP_GO = 0,
    SKEW_GROUP_ABANDON = 1,        // a register of the group has no valid record, or a DIM_FF location is mixed
    SKEW_GROUP_SETUP_VIOLATED = 2, // an output side cannot absorb the step
    SKEW_GROUP_HOLD_VIOLATED = 3,  // an input side's hold cannot absorb it
};

// What the group check reads.
struct FENRO_SKEW_GROUP_SCOPE
{
    const FENRO_SKEW_LOCATION_SCOPE& location;
    const FENRO_SKEW_DELAYS& delays;
    // The register's valid record with fresh margins and hold slack; null when it has none.
    std::function<FENRO_RTM_FLOP*(CDB_ATOM_NODE*)> record;
    int setup_skew_delta = 5;
    int hold_skew_delta = 5;
    int lab_clock_limit = 2;
    bool check_hold_after_move = true; // hold is checked after the move: the candidate's own hold may fail
};

// The registers a step moves.
struct FENRO_SKEW_GROUP
{
    std::vector<CDB_ATOM_NODE*> nodes;
    int amount = 0;                  // the skew amount the margins were tested with
    bool partial_group_move = false; // only part of the old slot's registers move
};

// `CollectSkewGroup`: the candidate moves from `value` to `new_value` on the slot `choice` names;
// `group` is the candidate's own group (m_rtm_flops), which a LEIM candidate's fallback may extend.
// An `amount_override` of 1 or more is the amount tested, else |new_value - value|.
SKEW_GROUP_RESULT CollectSkewGroup(const FENRO_SKEW_CANDIDATE& candidate, std::vector<FENRO_RTM_FLOP*>& group,
                                   const SKEW_SLOT_CHOICE& choice, std::int32_t value, std::int32_t new_value,
                                   int amount_override, FENRO_SKEW_GROUP& out, const FENRO_SKEW_GROUP_SCOPE& scope);

// `CheckSkewLegality`: every nonzero index at a changed location is the index of a used slot, and no
// location uses more distinct delays than `lab_clock_limit`. With `dump` each location's slots are printed
// and checked against its sinks (DumpSkewSlots). Empties `changed_locations`.
void CheckSkewLegality(KTL_HASH_LITE<std::int64_t, bool>& changed_locations, int lab_clock_limit,
                       const FENRO_SKEW_LOCATION_SCOPE& scope, bool dump = false);

// The location's sinks summed up: nonzero skew value -> number of inputs with it, index -> value.
using FENRO_SKEW_VALUE_COUNTS = std::map<std::int32_t, int>;
using FENRO_SKEW_INDEX_VALUES = std::map<int, std::int32_t>;

// Debug output at level 1 of one location's slots (`DumpSkewSlots`): the move's indexes, slot position, node
// id and key; each value of `value_counts` (must be nonzero) with its count; each used slot, which with
// `index_values` must carry a value of the tables whose count equals the slot's register count. In the
// ideal flow the used slots must be as many as the values.
void DumpSkewSlots(const SKEW_SLOT_VECTOR& slots, const FENRO_SKEW_VALUE_COUNTS* value_counts,
                   const FENRO_SKEW_INDEX_VALUES* index_values, int org, int next, int position, int node_id,
                   std::int64_t key, bool ideal_flow);
