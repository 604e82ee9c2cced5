/*
 * Completes a skew move after it has been accepted or rejected. A rejected move writes the
 * calibrated delays of the old index back to its registers, except in the incremental and ideal
 * flows, which return at once. An accepted move marks the flop records for refresh, stores the new
 * skew value of each clock, and then updates the slots and the changed locations.
 */
#include "fitter/fenro/h/fenro_skew_commit.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_rtm_flop.h"
#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"
#include "fitter/fenro/h/fenro_skew_cell_queries.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

#include <algorithm>

namespace
{
// The delay of a register's step: the ideal step in the ideal flow; in the discrete flow a DIM_FF register's
// row clock, else its own step.
std::int32_t step_delay(const FENRO_SKEW_TABLES& tables, int index, int mode, bool ideal_flow)
{
    // Passing false for forward selects the inc tables.
    if (ideal_flow)
        return GetSkewStepValue(tables, static_cast<unsigned>(index), mode, false);
    if (mode == DIM_FF)
        return tables.row_clock_step_delay(static_cast<unsigned>(index));
    return tables.register_step_delay(static_cast<unsigned>(index), tables.is_four_skew(mode));
}
} // namespace

void CommitSkewMove(const FENRO_SKEW_MOVE& move, bool accepted, FENRO_SKEW_COMMIT_SCOPE& scope)
{
    if (!accepted)
    {
        if (scope.incr_flow || scope.ideal_flow)
            return;
        FENRO_TDB_API& tdb = *scope.design.get_tdb();
        for (CDB_ATOM_NODE* reg : move.nodes)
            WriteCalibratedSkew(tdb, scope.delays, reg, reg->get_input_term_by_type(DB_IPORT_CLK), move.old_index);
        return;
    }

    const FENRO_SKEW_TABLES& tables = scope.value_context.tables;
    int leim_index = 0;
    bool leim_moved = false;
    for (CDB_ATOM_NODE* reg : move.nodes)
    {
        // A register without a live, valid record only misses the refresh flags; its skew value is
        // still updated below.
        if (FENRO_RTM_FLOP* record = scope.flop_mgr.GetFlop(reg); FENRO_RTM_FLOP::IsLive(record) && record->is_valid())
        {
            record->set(FENRO_RTM_FLOP::REFRESH_Q, true);
            record->set(FENRO_RTM_FLOP::REFRESH_INPUTS, true);
        }
        const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_IPORT_CLK);
        const int mode = scope.clock_values.GetCellMode(clock, scope.design, scope.value_context);
        const std::int32_t value = step_delay(tables, move.new_index, mode, scope.ideal_flow);
        if (fenro_is_leim_mode(mode))
        {
            // LEIM registers of one move must agree on their nonzero index, while zeros may mix
            // in. Indices 0, 2, 2 leave leim_index at 2, but 2 followed by 3 is an internal error.
            const int index = tables.GetSkewIndex(value, true, tables.is_four_skew(mode), scope.ideal_flow);
            if (!(index == 0 || leim_index == 0 || index == leim_index))
                FENRO_INTERNAL_ERROR("index == 0 || leim_index == 0 || index == leim_index");
            leim_index = std::max(leim_index, index);
            // Kept apart from leim_index, because a LEIM register moved to index 0 leaves that at
            // 0.
            leim_moved = true;
        }
        scope.clock_values.SetClockSkewValue(clock, value);
    }
    // A DIM_FF move skips the slot bookkeeping, but its location is still recorded as changed.
    if (move.candidate_mode != DIM_FF)
        scope.slots.CommitMove(move.key, static_cast<int>(move.nodes.size()), move.old_index, move.new_index,
                               move.position, move.partial_group_move, leim_moved, leim_index);
    scope.changed_locations.insert(move.key, true);
}
