/*
 * Tries to move the clock of one DSP or RAM group a single step along a skew table and keeps the
 * step only if hold and worst-slack cost allow it. The early refusals leave the group, its clock
 * edge and the counters as they were. Past those, the edge delays or a checkpoint are saved, the
 * hook applies the step, and hold is tested before cost. A refused trial is rolled back and the
 * group loses its candidate flag; an accepted one records the new skew value, from which the next
 * call starts. Callers must fill the group's margins, hold node and clock input beforehand.
 */
#include "fitter/fenro/h/fenro_core_skew.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_row_clock_regions.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_skew_calibration.h"
#include "fitter/fenro/h/fenro_skew_clock_values.h"
#include "fitter/fenro/h/fenro_skew_tables.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_corner_manager.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace
{
constexpr int DISCRETE_CORE_CEILING = 3;
constexpr int RACAD_BEFORE_PLACER_STEPS_CUT = 5;

// Puts the saved per-corner delays back on the edge.
void restore_edge_delays(TDB_EDGE& edge, const FENRO_DELAY_VECTOR& saved, const TDB_NETLIST& timing)
{
    const int corners = timing.get_corner_manager().get_num_corners();
    // One saved entry per corner is required, because the loop below reads saved by corner number.
    if (static_cast<int>(saved.size()) != corners)
        FENRO_INTERNAL_ERROR("delay_vec.size() == num_corners || (ideal_edge_delay && delay_vec.size() == 1)");
    for (int corner = 0; corner < corners; ++corner)
    {
        const FENRO_4_DELAYS& d = saved[static_cast<std::size_t>(corner)];
        edge.set_4_delays(d.max_rise, d.min_rise, d.max_fall, d.min_fall, corner);
    }
}
} // namespace

FENRO_CORE_SKEW_RESULT TryDspRamCoreSkew(SKEW_CORE_GROUP& group, FENRO_CORE_SKEW_SCOPE& scope,
                                         const FENRO_CORE_SKEW_HOOKS& hooks, FENRO_CORE_SKEW_COUNTERS& counters)
{
    const bool forward = group.output_margin < group.input_margin;
    // A forward step, taken when the outputs are tighter than the inputs, is valid only in the
    // ideal flow with positive_only off.
    if (forward && !(!scope.positive_only && scope.ideal_flow))
        FENRO_INTERNAL_ERROR("!is_fwd || (!m_idea_skew_positive_only && s_ideal_clk_skew_flow)");
    fenro_rtm_debug(3, "DSP/RAM core skew Atom ID = %d", static_cast<int>(group.atom->get_id()));

    CDB_ATOM_ITERM* clock = group.clock_input;
    // A clock with no recorded skew starts at index 0.
    const int from =
        scope.clock_values.HasClockSkewValue(clock)
            ? scope.tables.GetSkewIndex(scope.clock_values.GetClockSkewValue(clock), false, false, scope.ideal_flow)
            : 0;
    int ceiling = DISCRETE_CORE_CEILING;
    // The ceiling is measured on the increasing table, so 8 entries give 7, or 3 when
    // racad_before_placer is set. The later min with the chosen table's last index keeps from + 1
    // in range for the decreasing table too.
    if (scope.ideal_flow)
        ceiling = static_cast<int>(scope.tables.ideal_dsp_inc_values().size()) -
                  (scope.racad_before_placer ? RACAD_BEFORE_PLACER_STEPS_CUT : 1);
    const std::vector<std::int32_t>& steps =
        scope.ideal_flow ? (forward ? scope.tables.ideal_dsp_dec_values() : scope.tables.ideal_dsp_inc_values())
                         : scope.tables.row_clock_values();
    // A run that built no row-clock steps (the global kind keeps ideal ones only) has no step to take.
    if (from >= std::min(ceiling, static_cast<int>(steps.size()) - 1))
        return CORE_SKEW_CEILING;
    const int to = from + 1;
    const LCHIP_KELO_MANAGER* kelo =
        scope.amu != nullptr ? scope.amu->get_kelo_manager() : scope.tdb.get_kelo_manager();
    if (scope.global_kind && scope.regions.IsRowClockRegionFull(clock, to, false, scope.limit, kelo))
        return CORE_SKEW_REGION_FULL;

    const std::int32_t old_value = steps.at(static_cast<std::size_t>(from));
    const std::int32_t new_value = steps.at(static_cast<std::size_t>(to));
    const int delta = new_value - old_value;
    if (!scope.from_solution)
    {
        // A step of 100 with pessimism_delta 10 asks for 100 / 3 + 10 = 43 of margin difference
        // and as much input hold. The subtraction is done in 64 bits because a margin can be
        // INT_MAX.
        const int limit = std::abs(delta) / 3 + scope.pessimism_delta;
        if (std::llabs(std::int64_t{group.input_margin} - group.output_margin) < limit)
            return CORE_SKEW_BALANCED;
        if (group.input_worst_hold < limit)
            return CORE_SKEW_LOW_HOLD;
    }

    TDB_EDGE* edge = scope.tdb.get_clock_edge(clock);
    if (edge == nullptr)
        return CORE_SKEW_NO_EDGE;
    FENRO_DELAY_VECTOR saved;
    scope.tdb.get_tdb_edge_delays(edge, saved, SkewEdgeSwapsTransitions(*edge));
    const int cost_before = FENRO_TDB_API::get_wns_cost(scope.wns_map);
    // Row-clock steps in the incremental flow are undone through a checkpoint, so scope.amu must
    // be set there; the other cases put back the saved edge delays.
    const bool through_checkpoint = !scope.ideal_flow && scope.incr_flow;
    const std::uint64_t checkpoint = through_checkpoint ? scope.amu->get_vcm_checkpoint() : 0;
    std::vector<CDB_ATOM_ITERM*> touched;
    if (scope.ideal_flow)
        touched.push_back(clock);

    FENRO_CORE_SKEW_RESULT result = CORE_SKEW_NOT_APPLIED;
    // Stays at -INT_MAX when the step is not applied or fails hold, which later sends the
    // bookkeeping down the not-improved branch.
    int cost_after = -INT_MAX;
    if (hooks.apply(clock, edge, saved, touched, delta, from, to))
    {
        if (hooks.record_delta)
            hooks.record_delta(saved, delta, clock);
        const int hold = GetNodeWorstHoldSlack(group.input_hold_node, false, scope.skew_mode, scope.strategy);
        if (hold < scope.pessimism_delta || !hooks.hold_met(touched, forward))
            result = CORE_SKEW_HOLD_VIOLATED;
        else
        {
            cost_after = FENRO_TDB_API::get_wns_cost(scope.tdb.get_wns_map());
            // With cost -500 before and pessimism_delta 10, a cost of -495 is refused and -490 is
            // accepted.
            result = cost_after < cost_before + scope.pessimism_delta ? CORE_SKEW_WNS_WORSE : CORE_SKEW_SUCCESS;
        }
    }

    if (result != CORE_SKEW_SUCCESS)
    {
        if (through_checkpoint)
        {
            scope.amu->restore_vcm_checkpoint(checkpoint);
            if (sta_get_incremental_updatability() != 0)
                sta_reset_incremental_updatability();
        }
        else
            restore_edge_delays(*edge, saved, *scope.tdb.get_timing_netlist());
        group.set_candidate(false);
        if (scope.ideal_flow)
            scope.wns_map = scope.tdb.get_wns_map();
        fenro_rtm_debug(scope.debug_level, "RAM/DSP SkewOptFailed[%8d]", static_cast<int>(group.atom->get_id()));
    }
    else
    {
        scope.clock_values.SetClockSkewValue(clock, new_value);
        fenro_rtm_debug(scope.debug_level, "RAM/DSP SkewOptSuccess[%8d]", static_cast<int>(group.atom->get_id()));
    }

    // Trials that reached the apply hook are counted whatever their outcome; the early returns are
    // not.
    ++counters.tried;
    if (result == CORE_SKEW_SUCCESS)
        ++counters.accepted;
    if (cost_before >= cost_after)
        counters.consecutive_non_crit_accepts =
            group.input_margin != 0 && group.output_margin != 0 ? counters.consecutive_non_crit_accepts + 1 : 0;
    else
    {
        counters.consecutive_non_crit_accepts = 0;
        if (result == CORE_SKEW_SUCCESS)
            ++counters.fmax_improving;
    }
    return result;
}
