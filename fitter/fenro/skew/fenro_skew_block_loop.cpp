// The skew core's side of the RAM, LUT-RAM, DSP and floating-point MAC loop: the scopes of the loop and of
// one attempt, the clock-edge application of a step in the three flows, the hold check of the touched
// inputs, and the loop's statistics added to the core's.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dsp_ram_refresh.h"
#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_skew_ideal_edges.h"
#include "fitter/fenro/h/fenro_skew_opt.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/timing/h/tdb_constants.h"
#include "host/vcm/h/vcm.h"

// Applies one skew step to a block's clock input in the way the active flow needs: a row clock
// move, calibrated delays, or a shift of the clock edge's delays. Only the row clock move uses
// changed and can return false; the other two return true.
bool FENRO_SKEW_OPT::ApplyDspRamClockSkew(CDB_ATOM_ITERM* input, TDB_EDGE* edge, const FENRO_DELAY_VECTOR& present,
                                          std::vector<CDB_ATOM_ITERM*>& changed, int amount, int old_type, int new_type)
{
    const bool ideal = fenro_ideal_clk_skew_flow();
    if (m_incr_flow && !ideal)
    {
        // The row clock itself moves; the connection manager re-times the input's clock edge with the move.
        const FENRO_ROW_CLOCK_ACCESS access(*m_tdb_api, FENRO_AMU::Get(), true);
        const FENRO_ROW_CLOCK_MOVE_SCOPE move{access, *m_design, m_delays,
                                              fenro_skew_mode() == FENRO_SKEW_MODE_INCREMENTAL};
        // A new set for each call, so moves of earlier attempts do not block this one. With no
        // init table passed, setting 0 is looked up like any other delay.
        FENRO_MOVED_INPUT_SET moved;
        if (!m_row_clock_regions.MoveToDelayedRowClock(input, nullptr, moved, changed, new_type, move))
            return false;
        // The move is only pending until it is implemented, so the step succeeds only if this does
        // too.
        return FENRO_AMU::Get()->implement_vcm_changes(nullptr).status == VCM_STATUS_SUCCESS;
    }
    if (!ideal)
    {
        ApplyCalibratedBlockSkew(*m_tdb_api, m_delays, input, edge, present, old_type, new_type);
        return true;
    }
    FENRO_DELAY_VECTOR std_delta;
    const bool has_std = m_delays.GetStdSkewDelta(std_delta, amount, false, m_use_std_delta);
    // When there is no standard delta, the helper gets null rather than an unfilled vector.
    const FENRO_DELAY_VECTOR delays = ShiftedEdgeDelays(present, amount, has_std ? &std_delta : nullptr);
    m_tdb_api->set_edge_4_delays(edge, delays, false, false);
    return true;
}

// Builds the scopes for the block loop from the core's state, runs the loop, and copies the
// counters back. The skew mode and strategy are worked out once for groups and reused for core, so
// both decide by the same values.
void FENRO_SKEW_OPT::RefreshDspRam()
{
    FENRO_DSP_RAM_SCOPE groups{*m_design, *m_tdb_api->get_timing_netlist(), reference_wns_map, m_ram_dsp_row_clock_opt};
    groups.setup_skew_delta = m_setup_skew_delta;
    groups.min_skew_value = m_min_skew_value;
    groups.use_min_margin = m_skew_flow_mode != FENRO_SKEW_KIND_GREEDY;
    groups.single_incr_node = m_single_incr_node;
    groups.skew_mode = fenro_skew_mode();
    groups.strategy = m_stgy != nullptr ? static_cast<int>(m_stgy->stgy()) : 0;

    std::vector<CDB_ATOM_NODE*> atoms;
    // An empty incremental set selects the whole netlist. Otherwise each node is looked up again
    // by id, because the set gives const pointers and the loop takes modifiable ones.
    if (fenro_incr_skew_set().empty())
        atoms = m_design->get_atom_netlist()->nodes();
    else
        for (const CDB_ATOM_NODE* node : fenro_incr_skew_set())
            atoms.push_back(m_design->get_atom_netlist()->get_atom_by_id(node->get_id()));

    FENRO_DSP_RAM_LOOP_SCOPE loop{*this, atoms, groups, reference_wns_map, {}};
    // The loop calls this hook only if it is set, so without standard deltas it asks for no
    // reference skew.
    if (m_use_std_delta)
        loop.ensure_reference_skew = [this] { return EnsureReferenceSkew(false); };
    loop.post_opt_skew_opt = fenro_settings().flow_call_post_opt_skew_opt;
    loop.max_non_crit_accepts = m_max_non_crit_accepts;
    loop.limited_moves = static_cast<unsigned>(limited_moves);

    const bool ideal = fenro_ideal_clk_skew_flow();
    const FENRO_ROW_CLOCK_LIMIT_SCOPE limit{*m_design, m_clock_values, m_tables, ideal, m_half_sector_clk_limit};
    FENRO_CORE_SKEW_SCOPE core{*m_tdb_api, FENRO_AMU::Get(), m_clock_values, m_tables, m_row_clock_regions,
                               limit,      reference_wns_map};
    core.ideal_flow = ideal;
    core.positive_only = m_idea_skew_positive_only;
    core.global_kind = m_skew_flow_mode == FENRO_SKEW_KIND_GLOBAL;
    core.incr_flow = m_incr_flow;
    core.from_solution = m_from_solution;
    core.pessimism_delta = fenro_settings().fenro_pessimism_delta;
    core.skew_mode = groups.skew_mode;
    core.strategy = groups.strategy;
    core.debug_level = m_debug_level;

    // The hooks are given by position: apply a step, one left empty, and the hold check.
    const FENRO_CORE_SKEW_HOOKS hooks{
        [this](CDB_ATOM_ITERM* input, TDB_EDGE* edge, const FENRO_DELAY_VECTOR& present,
               std::vector<CDB_ATOM_ITERM*>& changed, int amount, int old_type, int new_type) {
            return ApplyDspRamClockSkew(input, edge, present, changed, amount, old_type, new_type);
        },
        {},
        [this](const std::vector<CDB_ATOM_ITERM*>& inputs, bool check_outputs) {
            // A vector of non-const pointers does not convert to one of const pointers, hence the
            // copy. The cell mode is read from the first input and used for all, so the inputs are
            // expected to share it; an empty list uses 0.
            const std::vector<const CDB_ATOM_ITERM*> clocks(inputs.begin(), inputs.end());
            const int mode =
                clocks.empty() ? 0 : m_clock_values.GetCellMode(clocks.front(), *m_design, m_value_context);
            return m_hold_guard.IsSkewedSeqNodesMetHhold(clocks, mode, false, check_outputs);
        }};
    // Starts from the core's running totals, so earlier tries count toward the limit: with 40
    // tried before and limited_moves at 50, the loop stops once the total reaches 50. The call
    // below needs its global qualifier because this member function hides the free function of the
    // same name.
    FENRO_CORE_SKEW_COUNTERS counters{static_cast<int>(moves_tried), static_cast<int>(moves_succeeded),
                                      static_cast<int>(consecutive_non_crit_accepts),
                                      static_cast<int>(fmax_improving_moves)};
    ::RefreshDspRam(loop, core, hooks, counters);
    moves_tried = static_cast<std::uint32_t>(counters.tried);
    moves_succeeded = static_cast<std::uint32_t>(counters.accepted);
    consecutive_non_crit_accepts = static_cast<std::uint32_t>(counters.consecutive_non_crit_accepts);
    fmax_improving_moves = static_cast<std::uint32_t>(counters.fmax_improving);
}
