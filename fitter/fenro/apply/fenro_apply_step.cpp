// The apply step: one solution tried under a change-tree marker, judged by the accept rule and the LAB
// legality test, then kept or undone.

#include "fitter/fenro/h/fenro_apply.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_apply_stats.h"
#include "fitter/fenro/h/fenro_blegal.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_soln_generator.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_constants.h"
#include "host/timing/h/tdc_accessories.h"

#include <chrono>
#include <climits>
#include <cstring>

namespace
{
// Marks a pin that has been met but has no cost from a kept change yet. It has to stay a value
// that no real cost takes.
constexpr std::int32_t NOTHING_RECORDED = INT_MIN + 1;
} // namespace

// Costs and margins are read from this cached map, so it must be called after a timing change or
// an undo and before any comparison.
void FENRO_APPLY::refresh_wns_map()
{
    m_wns_map = m_tdb_api->get_wns_map();
}

// A solution without a pin, or whose pin has no timing node, gets the largest delay and so looks
// uncritical.
std::int32_t FENRO_APPLY::pin_min_margin(const FENRO_APPLY_SOLN& soln, const FENRO_WNS_MAP& map) const
{
    const TDB_NODE* node = soln.m_iterm != nullptr ? m_tdb_api->get_tdb_node_from_iterm(soln.m_iterm) : nullptr;
    return node != nullptr ? sta_get_min_margin(map, node, true) : CDB_MAX_TSM_DELAY;
}

// Blocks a pin whose cost has fallen below the one recorded when a change was last kept for it.
// With -50 recorded, a pin now at -50 or -40 is tried and one at -60 is skipped.
bool FENRO_APPLY::pin_worth_trying(const FENRO_APPLY_SOLN& soln)
{
    if (soln.m_iterm == nullptr)
        return true;
    // The lookup also registers the pin, even if the solution is then not tried.
    const auto [entry, inserted] = m_tried_pins.insert(CDB_ATOM_LOGICAL_PORT(soln.m_iterm), NOTHING_RECORDED);
    if (inserted || entry->second == NOTHING_RECORDED)
        return true;
    return m_tdb_api->get_iterm_wns_cost(soln.m_iterm) >= entry->second;
}

// Expects a current m_wns_map. With decide true the change is committed or undone here. With
// decide false it stays on the change tree whatever the answer, and the caller must hold an outer
// marker and do the commit or undo.
bool FENRO_APPLY::apply_solution(FENRO_APPLY_SOLN& soln, bool decide, bool no_check, bool allow_open_changes)
{
    // A limit of 0 or less means no limit. With a limit of 3, a call after three accepted
    // solutions returns before it touches the netlist or the statistics.
    if (m_max_accept > 0 && m_accepted_count >= m_max_accept)
        return false;
    const auto started = std::chrono::steady_clock::now();
    const auto count_try = [&](bool kept) {
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
        fenro_record_apply_try(m_generator != nullptr ? m_generator->name() : nullptr, kept, spent.count());
    };
    m_min_margin_before = -1;
    m_local_cost_before = -1;
    // Kept so that margins after the change can be measured with the same map as the margin before
    // it.
    m_saved_wns_map = m_wns_map;
    const char* name = soln.name();
    const bool quiet = std::strcmp(name, "ROLL") == 0;
    m_global_cost_before = FENRO_TDB_API::get_wns_cost(m_wns_map);
    const bool has_pin_node = soln.m_iterm != nullptr && m_tdb_api->get_tdb_node_from_iterm(soln.m_iterm) != nullptr;
    if (!no_check)
    {
        m_local_cost_before = soln.m_iterm != nullptr ? m_tdb_api->get_iterm_wns_cost(soln.m_iterm) : 0;
        if (has_pin_node)
            m_min_margin_before = pin_min_margin(soln, m_wns_map);
    }
    if (!quiet)
    {
        fenro_debug_printf("---");
        ++fenro_try_count;
        fenro_debug_printf("TRY %s %d (margin %+d  area %+d) Atom: %d", name, fenro_try_count, soln.margin(),
                           soln.area(), static_cast<int>(soln.m_oterm->get_my_node()->get_id()));
    }

    // A solution the learned model expects to be rejected is not tried (and so not kept).
    bool skipped_by_model = false;
    // Features are recorded for training as well as inference, but only inference can cause a
    // skip.
    if (m_ml.inference() || m_ml.training())
        skipped_by_model = m_ml.record_features(soln) && m_ml.inference() && !m_ml.accept();

    FENRO_CTREE& tree = *FENRO_AMU::Get()->ctree();
    // Asked before implement, because the recorded cost must be compared with the pin's cost in
    // the unchanged netlist.
    const bool worth_trying = pin_worth_trying(soln);
    check_slack(false);
    // Taken before implement, so one step back undoes both the solution's edits and those of the
    // legaliser. A failed implement goes through the same undo as a rejected solution.
    FENRO_CTREE_MARKER* marker = tree.get_marker();
    bool accepted = false;
    if (!skipped_by_model && worth_trying && soln.implement())
    {
        if (no_check)
        {
            if (m_dfs_fix)
            {
                m_tdb_api->update_timing_netlist();
                m_tdb_api->get_wns_map();
            }
            accepted = legalize_solution(soln);
        }
        else
            accepted = check_timing(soln, true) && legalize_solution(soln);
    }

    // Printed before any undo, so a rejected solution shows the costs it led to. A local cost
    // going from -80 to -65 prints as -65 (+15).
    if (!quiet && !no_check)
    {
        const int global_after = FENRO_TDB_API::get_wns_cost(m_wns_map);
        const int local_after = soln.m_iterm != nullptr ? m_tdb_api->get_iterm_wns_cost(soln.m_iterm) : 0;
        fenro_debug_printf("%s %s  Local wns: %d (%+d)  Global wns: %d (%+d)  area: %+d",
                           accepted ? "ACCEPT" : "REJECT", name, local_after, local_after - m_local_cost_before,
                           global_after, global_after - m_global_cost_before, soln.area());
    }
    if (m_ml.training())
        m_ml.record_label(accepted);

    if (!decide)
    {
        tree.free_marker(marker);
        check_slack(true);
        count_try(accepted);
        return accepted;
    }
    if (accepted)
    {
        soln.commit();
        ++m_accepted_count;
        // Only a change that left the global cost equal sets the bar that pin_worth_trying applies
        // to later solutions for this pin.
        if (soln.m_iterm != nullptr && FENRO_TDB_API::get_wns_cost(m_wns_map) == m_global_cost_before)
            m_tried_pins[CDB_ATOM_LOGICAL_PORT(soln.m_iterm)] = m_tdb_api->get_iterm_wns_cost(soln.m_iterm);
        tree.free_marker(marker);
    }
    else
    {
        tree.goto_marker(marker);
        // Timing must follow the undone netlist before the map is read; without incremental
        // updates that takes a full update.
        if (!m_dup_incremental)
            m_tdb_api->full_timing_update();
        refresh_wns_map();
        if (m_cfi_check != 0)
            check_undo_cost(soln);
        tree.free_marker(marker);
    }
    if (!allow_open_changes && !tree.is_empty())
        FENRO_INTERNAL_ERROR("FENRO_AMU::Get()->ctree()->is_empty()");
    check_slack(true);
    count_try(accepted);
    return accepted;
}

// Judges the applied change against the values apply_solution saved. With global and local cost
// both unchanged, area -1 passes the local test, while area +1 needs an equal-is-enough rule or a
// margin gain. It also refreshes m_wns_map, which the log and the keep step then read.
bool FENRO_APPLY::check_timing(const FENRO_APPLY_SOLN& soln, bool apply_min_margin_gain)
{
    if (!m_dup_incremental)
        m_tdb_api->full_timing_update();
    refresh_wns_map();
    const int global_after = FENRO_TDB_API::get_wns_cost(m_wns_map);
    const int local_after = soln.m_iterm != nullptr ? m_tdb_api->get_iterm_wns_cost(soln.m_iterm) : 0;
    // A solution may never lower the global WNS cost.
    if (global_after < m_global_cost_before)
        return false;
    const bool equal_is_gain =
        (m_generator != nullptr && m_generator->accepts_without_local_gain()) || soln.accepts_without_local_gain();
    const bool local_gain = equal_is_gain ? local_after >= m_local_cost_before : local_after > m_local_cost_before;
    const bool has_pin_node = soln.m_iterm != nullptr && m_tdb_api->get_tdb_node_from_iterm(soln.m_iterm) != nullptr;
    if (!local_gain && soln.area() >= 0)
    {
        // An area-reducing change needs no local gain; others may pass on a pin margin gain alone.
        if (m_generator == nullptr || !m_generator->needs_margin_gain() || !has_pin_node)
            return false;
        if (pin_min_margin(soln, m_saved_wns_map) <= m_min_margin_before)
            return false;
    }
    const int required_gain = m_generator != nullptr ? m_generator->m_min_margin_gain : 0;
    // With 40 before and a required gain of 10, a margin of 49 is refused and 50 passes. The
    // recheck after legalising leaves this test out.
    if (apply_min_margin_gain && required_gain > 0 && has_pin_node &&
        pin_min_margin(soln, m_saved_wns_map) < m_min_margin_before + required_gain)
        return false;
    return true;
}

// The source and the other affected LABs are only tested, and one illegal LAB refuses the
// solution. The destination alone is handed to the legaliser, after the cheaper refusals. An id of
// -1 stands for no LAB.
bool FENRO_APPLY::legalize_solution(const FENRO_APPLY_SOLN& soln)
{
    const int dest = soln.dest_lab_id();
    const int src = soln.m_src_lab_id;
    if (src != -1 && src != dest && !m_design->is_lab_legal(src, 0))
        return false;
    for (const int lab : soln.affected_lab_ids())
        if (lab != dest && lab != src && !m_design->is_lab_legal(lab, 0))
            return false;
    if (dest == -1)
        return true;
    FENRO_BLEGAL legaliser;
    if (!legaliser.legalize_preserve_timing(dest))
        return false;
    // A worse result is logged but does not refuse the solution. The call also brings m_wns_map up
    // to date with what the legaliser changed.
    if (!check_timing(soln, false))
        fenro_debug_printf("** Timing worse after legalize");
    return true;
}
