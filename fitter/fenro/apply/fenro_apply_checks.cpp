// Consistency checks around the apply step: the design-wide hold check, the incremental-slack check, and
// the comparison of the costs after a rollback with those before the try.

#include "fitter/fenro/h/fenro_apply.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_constants.h"

// Checks timing figures around the tries, as far as the settings ask for it. check_slack first
// reports hold failures, then decides whether the incremental-slack check is due: level 1 runs it
// only after a try, other non-zero levels before it as well. A start count holds it back until
// fenro_try_count gets there, and a modulus of 10 lets it run at 10, 20 and so on. check_undo_cost
// stands apart: it compares present costs with those saved before the try, so the saved values
// must still be in place when it is called.
void FENRO_APPLY::check_slack(bool after)
{
    if (m_check_hold_slack != 0 && after)
        report_hold_failures();
    if (m_check_slack == 0 || (m_check_slack == 1 && !after))
        return;
    if (m_check_slack_start > 0 && fenro_try_count < m_check_slack_start)
        return;
    if (m_check_slack_mod > 0 && fenro_try_count % m_check_slack_mod != 0)
        return;
    check_incremental_slack();
}

void FENRO_APPLY::report_hold_failures()
{
    FENRO_LOGICAL_PORT_SET failing;
    const int hold = m_tdb_api->get_hold_failures(&failing);
    if (hold >= 0)
        return;
    fenro_debug_printf("Design Failed HOLD check: iterms = %zu hold = %d ps\n", failing.size(), hold);
    for (const CDB_ATOM_LOGICAL_PORT& port : failing)
    {
        const CDB_ATOM_ITERM* iterm = m_design->get_iterm(port);
        // The header line counts all failing ports, so fewer detail lines than that can follow
        // when a port has no input terminal.
        if (iterm == nullptr)
            continue;
        const TDB_NODE* node = m_tdb_api->get_tdb_node_from_iterm(iterm);
        // A pin without a timing node is still listed, with CDB_MAX_TSM_DELAY printed in place of
        // a slack.
        const int slack = node != nullptr ? sta_get_node_worst_hold_slack(node, false) : CDB_MAX_TSM_DELAY;
        const CDB_ATOM_NODE* atom = iterm->get_my_node();
        fenro_debug_printf("  Iterm HOLd Failure: %d ps -- %s (%d) %s", slack,
                           m_design->get_location_name(atom->get_location_index()), static_cast<int>(atom->get_id()),
                           atom->get_string_hpath());
    }
}

void FENRO_APPLY::check_incremental_slack()
{
    if (sta_incr_check_slack())
    {
        fenro_debug_printf("Check-slack ok (try_cnt: %d)", fenro_try_count);
        return;
    }
    fenro_debug_printf("** Slack discontinuity detected (try_cnt: %d) **", fenro_try_count);
    // Checking again after a full update tells a mismatch of the incremental figures alone from
    // one that persists. The update stays in effect, so later costs are read from the refreshed
    // timing.
    m_tdb_api->full_timing_update();
    if (sta_incr_check_slack())
    {
        fenro_debug_printf("** Discontinuity disappeared after full-update **");
        return;
    }
    fenro_debug_printf("** Discontinuity still detected after full-update **");
    if (m_check_slack_ie != 0)
        FENRO_INTERNAL_ERROR("!m_check_slack_ie");
}

void FENRO_APPLY::check_undo_cost(const FENRO_APPLY_SOLN& soln)
{
    // Mismatches only clear this flag, so all of them are printed before the verdict.
    bool ok = true;
    for (const auto& [domain, values] : m_wns_map)
    {
        const auto saved = m_saved_wns_map.find(domain);
        if (saved == m_saved_wns_map.end())
        {
            fenro_debug_printf("** Missing wns for domain %d-%d", domain.src_clock, domain.dst_clock);
            ok = false;
        }
        else if (saved->second.first != values.first)
        {
            fenro_debug_printf("** Wns mismatch for domain %d-%d (%d != %d)", domain.src_clock, domain.dst_clock,
                               saved->second.first, values.first);
            ok = false;
        }
    }
    // Without an input terminal the local cost counts as 0, so the value saved before the try has
    // to be 0 for such a solution too.
    const int local_now = soln.m_iterm != nullptr ? m_tdb_api->get_iterm_wns_cost(soln.m_iterm) : 0;
    if (local_now != m_local_cost_before)
    {
        fenro_debug_printf("** Local wns mismatch (%d != %d)", local_now, m_local_cost_before);
        ok = false;
    }
    // The margin is compared only when the pin has a timing node.
    const bool has_pin_node = soln.m_iterm != nullptr && m_tdb_api->get_tdb_node_from_iterm(soln.m_iterm) != nullptr;
    if (has_pin_node && pin_min_margin(soln, m_wns_map) != m_min_margin_before)
    {
        fenro_debug_printf("** Local margin mismatch (%d != %d)", pin_min_margin(soln, m_wns_map), m_min_margin_before);
        ok = false;
    }
    if (ok)
        return;
    fenro_debug_printf("** Undo cost check failed");
    // Only level 2 raises an internal error; at other levels the messages are the whole effect.
    if (m_cfi_check == 2)
        FENRO_INTERNAL_ERROR("ok");
}
