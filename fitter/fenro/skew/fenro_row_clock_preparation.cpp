/*
 * Selects the clock inputs that may be skewed, records them with their row clock regions, stores
 * their starting values, and can put one setting on all registers and blocks. The steps share one
 * scope, and an empty node set stands for the whole netlist. CollectSkewableClockInputs is the
 * common filter, so switching off the block option in the scope changes what later steps see. In
 * the incremental flow, row clock edits stay pending in the connection manager until they are
 * implemented.
 */
#include "fitter/fenro/h/fenro_row_clock_preparation.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/vcm/h/vcm.h"

namespace
{
// Calls `visit` for the nodes of the set, or for every node of the netlist while the set is empty.
template <class VISIT>
void for_each_target(const FENRO_INCR_SKEW_SET& incr_set, const FENRO_DESIGN& design, VISIT visit)
{
    if (!incr_set.empty())
        for (const CDB_ATOM_NODE* node : incr_set)
            visit(node);
    else
        for (const CDB_ATOM_NODE* node : design.get_atom_netlist()->nodes())
            visit(node);
}
} // namespace

void CollectSkewableClockInputs(const CDB_ATOM_NODE* node, const FENRO_ROW_CLOCK_PREP_SCOPE& scope,
                                std::vector<CDB_ATOM_ITERM*>& out)
{
    // Blocks count only while ram_dsp_row_clock_opt is on and can give several clock inputs; a
    // plain register gives at most one. Inputs are appended, so a caller that reuses its vector
    // clears it first.
    const bool block = scope.filter.ram_dsp_row_clock_opt && IsSkewBlock(*node);
    if ((!node->is_ff() && !block) || !scope.design.is_atom_modifiable(node, false, false, false))
        return;
    if (block)
        CollectClockInputs(node, out);
    else if (CDB_ATOM_ITERM* clock = node->get_input_term_by_type(DB_IPORT_CLK))
        out.push_back(clock);
}

void PrepareNodeRowClocks(const CDB_ATOM_NODE* node, FENRO_ROW_CLOCK_REGIONS& regions,
                          const FENRO_ROW_CLOCK_PREP_SCOPE& scope)
{
    std::vector<CDB_ATOM_ITERM*> inputs;
    CollectSkewableClockInputs(node, scope, inputs);
    // Without std deltas or cascade skew, registers in a cell mode other than DIM_FF are left out;
    // block inputs are recorded regardless.
    const bool every_register = scope.use_std_delta || scope.cascade_skew;
    for (CDB_ATOM_ITERM* input : inputs)
        if (!node->is_ff() || every_register || scope.design.ComputeCellMode(node) == DIM_FF)
            regions.RecordRowClockInput(input, scope.access, scope.ideal_flow);
}

void PrepareRowClocks(FENRO_INCR_SKEW_SET& incr_set, FENRO_ROW_CLOCK_REGIONS& regions,
                      const FENRO_ROW_CLOCK_PREP_SCOPE& scope)
{
    FENRO_TDB_API& tdb = scope.access.tdb();
    // Implementing the changes below would take earlier pending edits along, so there must be none
    // on entry.
    if (tdb.has_vcm_pending_changes())
        FENRO_INTERNAL_ERROR("!m_tdb_api->has_vcm_pending_changes()");
    const bool through_vcm = scope.access.incr_flow();
    // Taken before any region is recorded, because recording already assigns delays to spare row
    // clocks.
    const std::uint64_t checkpoint = through_vcm ? scope.amu.get_vcm_checkpoint() : 0;
    for_each_target(incr_set, scope.design,
                    [&](const CDB_ATOM_NODE* node) { PrepareNodeRowClocks(node, regions, scope); });
    if (!scope.ideal_flow && through_vcm && !scope.amu.implement_vcm_changes(nullptr).success())
    {
        // The failed edits are rolled back and the row clock options go off, so later calls with
        // this scope no longer offer RAM and DSP clock inputs.
        scope.amu.restore_vcm_checkpoint(checkpoint);
        scope.filter.ram_dsp_row_clock_opt = false;
        scope.filter.dim_row_clock_opt = false;
        scope.cascade_skew = false;
    }
    // Emptying the set makes later steps that receive it visit the whole netlist.
    if (scope.skew_mode != FENRO_SKEW_MODE_INCREMENTAL)
        incr_set.clear();
}

void RecordInitialSkew(const CDB_ATOM_NODE* node, const FENRO_ROW_CLOCK_PREP_SCOPE& scope,
                       std::vector<CDB_ATOM_ITERM*>& inputs)
{
    inputs.clear();
    CollectSkewableClockInputs(node, scope, inputs);
    for (const CDB_ATOM_ITERM* input : inputs)
    {
        // Only inputs without a value start at 0; existing values are kept.
        if (scope.racad && !scope.clock_values.HasClockSkewValue(input))
            scope.clock_values.SetClockSkewValue(input, 0);
        scope.clock_values.GetCellMode(input, scope.design, scope.value_context);
    }
}

void CollectInitialSkews(const FENRO_INCR_SKEW_SET& incr_set, const FENRO_ROW_CLOCK_PREP_SCOPE& scope)
{
    std::vector<CDB_ATOM_ITERM*> inputs;
    for_each_target(incr_set, scope.design, [&](const CDB_ATOM_NODE* node) { RecordInitialSkew(node, scope, inputs); });
}

void SetAllSkews(FENRO_INIT_ROW_CLOCK_TABLE& batch, int setting, FENRO_ROW_CLOCK_REGIONS& regions,
                 const FENRO_ROW_CLOCK_PREP_SCOPE& prep, const FENRO_ROW_CLOCK_MOVE_SCOPE& move, int flop_id)
{
    std::vector<CDB_ATOM_ITERM*> row_clocked;
    std::vector<CDB_ATOM_ITERM*> inputs;
    for (CDB_ATOM_NODE* node : prep.design.get_atom_netlist()->nodes())
    {
        // A flop_id of -1 selects every node.
        if (flop_id != -1 && static_cast<int>(node->get_id()) != flop_id)
            continue;
        inputs.clear();
        CollectSkewableClockInputs(node, prep, inputs);
        if (inputs.empty())
            continue;
        if (!node->is_ff())
        {
            row_clocked.insert(row_clocked.end(), inputs.begin(), inputs.end());
            continue;
        }
        if (prep.design.is_kelo_reg(node) && !prep.clock_values.HasCellMode(inputs.front()))
            continue;
        // A register in DIM_FF mode gets its skew by a row clock move, so it waits for the loop at
        // the end; in other modes the setting goes to the register itself.
        if (prep.design.ComputeCellMode(node) == DIM_FF)
            row_clocked.push_back(inputs.front());
        else
            SetFlopSkewValue(prep.amu, node, setting);
    }
    FENRO_TDB_API& tdb = prep.access.tdb();
    // Settings written through the connection manager reach timing only once implemented.
    if (tdb.has_vcm_pending_changes())
        prep.amu.implement_vcm_changes(nullptr);
    tdb.reroute_kelo_clocks();
    tdb.set_track_changed_flops(false);
    tdb.reset_changed_flop_window();
    // Shared by all moves, so an input carried along with an earlier one is not moved a second
    // time. Setting 0 sends inputs back to the row clock noted in batch, so it needs an earlier
    // call with a nonzero setting and the same table.
    FENRO_MOVED_INPUT_SET moved;
    std::vector<CDB_ATOM_ITERM*> changed;
    for (CDB_ATOM_ITERM* input : row_clocked)
        regions.MoveToDelayedRowClock(input, &batch, moved, changed, setting, move);
}
