#pragma once
// The row-clock side of a skew run's preparation: the spare row clocks of every region that holds a
// skewable clock input, the initial skew value of every skewable clock input, and one skew setting put on
// every skewable register and block at once (the calibration's measuring step).

#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_row_clock_regions.h"
#include "fitter/fenro/h/fenro_skew_calibration.h"

#include <vector>

class CDB_ATOM_NODE;

// What the preparation reads and the options a failed preparation switches off.
struct FENRO_ROW_CLOCK_PREP_SCOPE
{
    const FENRO_DESIGN& design;
    const FENRO_ROW_CLOCK_ACCESS& access;
    FENRO_AMU& amu;
    FENRO_SKEW_CLOCK_VALUES& clock_values;
    const FENRO_SKEW_VALUE_CONTEXT& value_context;
    FENRO_SKEW_CELL_FILTER& filter; // its block and DIM options
    bool& cascade_skew;             // m_cascade_skew
    bool use_std_delta = false;     // m_use_std_delta
    bool ideal_flow = false;        // s_ideal_clk_skew_flow
    bool racad = false;             // the skew-based RACAD kind: initial values are 0
    int skew_mode = 0;
};

// The clock inputs of a node the skew run may change: a register's clock input, or, with the block option,
// a modifiable block's clock inputs; none for other nodes.
void CollectSkewableClockInputs(const CDB_ATOM_NODE* node, const FENRO_ROW_CLOCK_PREP_SCOPE& scope,
                                std::vector<CDB_ATOM_ITERM*>& out);

// Records the node's row-clocked inputs (blocks, DIM_FF registers, every register with standard deltas or
// cascading) in their regions.
void PrepareNodeRowClocks(const CDB_ATOM_NODE* node, FENRO_ROW_CLOCK_REGIONS& regions,
                          const FENRO_ROW_CLOCK_PREP_SCOPE& scope);
// Prepares the row clocks of the incremental set's nodes, or of every node of the netlist while the set is
// empty; outside skew mode 2 the set is emptied afterwards. Outside the ideal flow the
// connection manager's delay assignments are implemented; when that fails the design goes back to the
// checkpoint and the block, DIM and cascade options are switched off. Pending connection-manager changes
// beforehand are the internal error "!m_tdb_api->has_vcm_pending_changes()".
void PrepareRowClocks(FENRO_INCR_SKEW_SET& incr_set, FENRO_ROW_CLOCK_REGIONS& regions,
                      const FENRO_ROW_CLOCK_PREP_SCOPE& scope);

// The node's clock inputs get their cell mode and, unless known, their initial skew value (0 for RACAD).
// `inputs` is scratch space.
void RecordInitialSkew(const CDB_ATOM_NODE* node, const FENRO_ROW_CLOCK_PREP_SCOPE& scope,
                       std::vector<CDB_ATOM_ITERM*>& inputs);
// RecordInitialSkew over the incremental set, or over the netlist while the set is empty.
void CollectInitialSkews(const FENRO_INCR_SKEW_SET& incr_set, const FENRO_ROW_CLOCK_PREP_SCOPE& scope);

// Puts skew setting `setting` on every skewable node (only the node with atom id `flop_id` when that is not
// -1): registers directly (kelo registers only once their clock input has a cell mode), DIM_FF registers
// and blocks through their row clocks, recording first row clocks in `batch`.
void SetAllSkews(FENRO_INIT_ROW_CLOCK_TABLE& batch, int setting, FENRO_ROW_CLOCK_REGIONS& regions,
                 const FENRO_ROW_CLOCK_PREP_SCOPE& prep, const FENRO_ROW_CLOCK_MOVE_SCOPE& move, int flop_id);
