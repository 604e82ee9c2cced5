// How a post-route solution judges its own change: a connection-manager checkpoint and the costs before
// the change, then the implement of the pending changes and the setup, target and hold tests after it.

#include "fitter/fenro/h/fenro_apply_post_route_soln.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>
#include <array>

namespace
{
// Indexed directly by the status number, so the order must follow the status codes; status 13, for
// example, reads "success!". Entries 2 and 21 share one text, so the message alone does not tell
// these two apart.
constexpr std::array<const char*, 23> VCM_STATUS_TEXTS{
    "rowclock overuse or Kelo-register clock overuse or outside of clock region",
    "illegal location",
    "ALM legality failure",
    "LAB legality failure (likely due to control signal legality)",
    "the Incremental Router does not support this type of route",
    "no-route",
    "non-global Kelo-register clock not supported",
    "global source was not routed on the clock network",
    "failure to place Kelo-register on existing routing",
    "incremental timing don't touch on an affected node",
    "incremental timing don't touch on affected routing",
    "only connection changes are supported for periphery nodes",
    "incomplete placement",
    "success!",
    "node having dedicated wiring",
    "conflict with location or Kestrum constraint",
    "clock legality failure",
    "unsupported node type",
    "non-LAB location for a LAB node",
    "mixing nodes in a LAB from different partitions",
    "no empty location found",
    "ALM legality failure",
    "illegal operation",
};

bool is_kelo_device(DEV_FAMILY_ENUM family)
{
    // Decides whether a changed solution may get the incremental skew step; on other families its
    // timing is judged without it.
    return family == 28 || family == 29 || family == 44 || family == 67;
}

FENRO_TDB_API& timing()
{
    return *FENRO_DESIGN::Get()->get_tdb();
}

// Timing netlist up to date, the taint manager told it reflects the netlist, incremental timing current.
void sync_timing_with_netlist()
{
    // The netlist update has to come first: the taint manager is then told that timing matches the
    // netlist exactly, and the incremental update works on that state.
    timing().update_timing_netlist();
    if (fenro_settings().fenro_sync_taint_mgr_after_manual_netlist_updates)
        tdc_get_atom_netlist_taint_manager()->indicate_tdc_reflects_atom_netlist_exactly();
    sta_increm_update_timing();
}
// Empties the incremental skew set and, on a kelo device with fewer changed registers than the threshold,
// fills it with them. True when the set is not empty.
bool refill_incr_skew_set(const FENRO_FLOP_MAP* changed, bool kelo_device)
{
    FENRO_INCR_SKEW_SET& set = fenro_incr_skew_set();
    // Cleared even when no refill follows, so registers from an earlier solution cannot start a
    // skew run for this one.
    set.clear();
    // A negative threshold is raised to 0 before the unsigned comparison, which turns the refill
    // off instead of letting it pass for a huge limit. The limit is exclusive: with 50, a change
    // of 49 registers qualifies and one of 50 does not.
    if (changed != nullptr && kelo_device &&
        changed->size() < static_cast<std::size_t>(std::max(0, fenro_settings().fenro_incremental_skew_threshold)))
        for (const auto& entry : *changed)
            if (entry.second != nullptr)
                set.insert(entry.second);
    return !set.empty();
}
} // namespace

const char* fenro_vcm_status_text(int status)
{
    // The sign is tested before the cast, so negative numbers and those past the table both get
    // the fallback text.
    return status >= 0 && static_cast<std::size_t>(status) < VCM_STATUS_TEXTS.size() ? VCM_STATUS_TEXTS[status]
                                                                                     : "unknown status";
}

FENRO_APPLY_POST_ROUTE_SOLN::FENRO_APPLY_POST_ROUTE_SOLN()
    : m_vcm_status(VCM_STATUS_SUCCESS), m_require_local_gain(fenro_settings().fenro_pr_apply_check_local_wns),
      m_kelo_device(is_kelo_device(FENRO_DESIGN::Get()->get_internal_family_enum()))
{
}

bool FENRO_POST_ROUTE_COSTING::implement()
{
    FENRO_INTERNAL_ERROR("0");
}

// Must run before the change is made: check_timing_cost compares against the costs taken here, and
// undo returns to this checkpoint.
void FENRO_APPLY_POST_ROUTE_SOLN::save_timing_state(bool mode)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    FENRO_TDB_API& tdb = timing();
    m_checkpoint_id = static_cast<std::int32_t>(amu.get_vcm_checkpoint());
    // Only the first call stores the mode. A second one would otherwise store the mode set just
    // below as the one to return to.
    if (!m_amu_mode_saved)
    {
        m_saved_amu_mode = amu.get_mode();
        m_amu_mode_saved = true;
    }
    amu.set_mode(mode);
    m_global_cost_before = FENRO_TDB_API::get_wns_cost(tdb.get_wns_map());
    m_local_cost_before = m_iterm != nullptr ? tdb.get_iterm_wns_cost(m_iterm) : 0;
    // With 0 as the reference, the later hold test asks for a slack that is not negative, not for
    // one at least as good as before.
    m_hold_cost_before = 0;
    if (watches_domain() && m_oterm != nullptr)
        m_domain_wns_before = tdb.get_oterm_domain_wns(m_oterm, m_watch_domain, true);
}

// Takes the netlist back but leaves timing to be brought up to date by the caller, as undo does
// with sync_timing_with_netlist.
void FENRO_APPLY_POST_ROUTE_SOLN::restore_checkpoint()
{
    FENRO_AMU::Get()->restore_vcm_checkpoint(static_cast<std::uint64_t>(m_checkpoint_id));
    if (sta_get_incremental_updatability() != 0)
        sta_reset_incremental_updatability();
    timing().reset_changed_flop_window();
    // Tracking is switched off only if this solution switched it on; otherwise it belongs to
    // someone else and stays on.
    if (m_started_tracking)
    {
        timing().set_changed_flop_tracking(false, false);
        m_started_tracking = false;
    }
    else
        m_soft_failed = false;
}

bool FENRO_APPLY_POST_ROUTE_SOLN::check_timing_cost(const VCM_IMPLEMENT_ARGS* args, bool* soft_fail,
                                                    bool* hold_soft_fail)
{
    // False means that the change was undone. True means that it stands, possibly with a flag
    // raised. A caller passes the flag pointers to keep a change that misses a timing test; with a
    // null pointer the same miss leads to undo.
    FENRO_AMU& amu = *FENRO_AMU::Get();
    FENRO_TDB_API& tdb = timing();
    // Tracking must be on before the implement, or the registers it changes would be missing from
    // the skew and hold steps.
    if (!tdb.track_changed_flops())
    {
        m_started_tracking = true;
        tdb.set_changed_flop_tracking(true, true);
    }
    // From here on the window records exactly this solution's changes.
    if (!m_soft_failed)
        tdb.reset_changed_flop_window();
    m_vcm_status = amu.implement_vcm_changes(args).status;
    bool soft_unused = false;
    bool hold_soft_unused = false;
    bool& soft = soft_fail != nullptr ? *soft_fail : soft_unused;
    bool& hold_soft = hold_soft_fail != nullptr ? *hold_soft_fail : hold_soft_unused;
    soft = false;
    hold_soft = false;
    // A failed implement is undone even when the caller accepts soft failures, because there is no
    // finished change to keep.
    if (m_vcm_status != VCM_STATUS_SUCCESS)
    {
        fenro_debug_printf("%s : VCM Implement Failed (%s)", name(), fenro_vcm_status_text(m_vcm_status));
        return undo();
    }

    // Setup: the design's WNS cost may not fall. The registers the change touched may first get better
    // clock skews; their timing then counts.
    const FENRO_WNS_MAP wns_after_change = tdb.get_wns_map();
    int global_after = FENRO_TDB_API::get_wns_cost(wns_after_change);
    const FENRO_FLOP_MAP* changed = tdb.get_changed_flops(false);
    if (refill_incr_skew_set(changed, m_kelo_device))
    {
        RunIncrementalSkewOpt(FENRO_INCR_SKEW_FROM_POST_ROUTE_COSTING);
        // The cost after the skew step replaces the earlier one only when the comparison returns
        // false; otherwise the result from before that step is judged.
        const FENRO_WNS_MAP wns_after_skew = tdb.get_wns_map();
        if (!compare_wns_maps(wns_after_skew, wns_after_change, nullptr))
            global_after = FENRO_TDB_API::get_wns_cost(wns_after_skew);
    }
    // An equal cost passes. From -500 to -520 is a drop of 20 and fails.
    if (global_after < m_global_cost_before)
    {
        fenro_debug_printf("%s : Setup Slack Degraded %d (%+d)", name(), global_after,
                           global_after - m_global_cost_before);
        if (soft_fail == nullptr)
            return undo();
        soft = true;
    }

    // Target: the watched domain at the driver, else (when asked) the local cost at the pin must improve.
    if (watches_domain())
    {
        // Equality fails here, unlike in the setup test: the watched domain has to get strictly
        // better. After a soft setup failure the lookup is skipped, since the outcome is already
        // settled.
        if (!soft && tdb.get_oterm_domain_wns(m_oterm, m_watch_domain, true) <= m_domain_wns_before)
        {
            if (soft_fail == nullptr)
                return undo();
            soft = true;
        }
    }
    else if (m_require_local_gain || type_id() == FENRO_SOLN_PR_ALM_ROT)
    {
        // This solution type needs a local gain even when the setting is off. A solution without a
        // pin compares 0 with 0 and so counts as not improved.
        const int local_after = m_iterm != nullptr ? tdb.get_iterm_wns_cost(m_iterm) : 0;
        if (local_after <= m_local_cost_before)
        {
            fenro_debug_printf("%s : Local WNS did not improve: %d (%+d)", name(), m_local_cost_before,
                               local_after - m_local_cost_before);
            if (soft_fail == nullptr)
                return undo();
            soft = true;
        }
    }

    // Hold at the fanin of the registers the change re-timed.
    if (!soft)
    {
        // The map can hold entries without a register. If there is no real one, hold counts as 0
        // and passes; otherwise a worst slack of -15 fails and 0 passes.
        bool any_register = false;
        if (changed != nullptr)
            for (const auto& entry : *changed)
                any_register = any_register || entry.second != nullptr;
        const int hold = any_register ? tdb.get_worst_hold_slack(changed, true, 0) : 0;
        if (hold < m_hold_cost_before)
        {
            fenro_debug_printf("%s : Hold Slack Degraded (%+d)", name(), hold - m_hold_cost_before);
            if (hold_soft_fail == nullptr)
                return undo();
            hold_soft = true;
        }
    }

    // Tracking stays on and the flag is set, so the next check does not reset the window and its
    // skew and hold steps also see the registers changed now. Only the connection manager's mode
    // is put back.
    if (soft || hold_soft)
    {
        // The window stays open for the caller's follow-up change.
        m_soft_failed = true;
        amu.set_mode(m_saved_amu_mode);
        return true;
    }
    // After an earlier soft failure the window and the tracking are left as they are, even though
    // this check passed.
    if (!m_soft_failed)
    {
        tdb.reset_changed_flop_window();
        if (m_started_tracking)
        {
            tdb.set_changed_flop_tracking(false, false);
            m_started_tracking = false;
        }
    }
    amu.set_mode(m_saved_amu_mode);
    return true;
}

bool FENRO_APPLY_POST_ROUTE_SOLN::undo()
{
    // When routing that timing must not touch blocked the implement, the extra checkpoint is
    // restored first and then the solution's own. The id is swapped because restore_checkpoint
    // reads the member, and setting the extra one to -1 means it is used once.
    if (m_vcm_status == VCM_STATUS_TIMING_DONT_TOUCH_ROUTING && m_extra_checkpoint_id != -1)
    {
        const std::int32_t own_checkpoint = m_checkpoint_id;
        m_checkpoint_id = m_extra_checkpoint_id;
        m_extra_checkpoint_id = -1;
        restore_checkpoint();
        sync_timing_with_netlist();
        m_checkpoint_id = own_checkpoint;
    }
    restore_checkpoint();
    FENRO_AMU::Get()->set_mode(m_saved_amu_mode);
    // Restoring changes the netlist under the timing data, so timing is synchronised before anyone
    // reads costs for the next solution.
    sync_timing_with_netlist();
    // The fixed false lets check_timing_cost undo and report the rejection in one return
    // statement.
    return false;
}
