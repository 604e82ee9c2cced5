// Bypass-register removal after routing: the loads of a bypass register move to its data source through the
// connection manager, with one budgeted reroute when timing suffers, and the whole change is undone when it
// still does.

#include "fitter/fenro/h/fenro_bypass_remove.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/vcm/h/vcm.h"
#include "host/vcm/h/vcm_util.h"

#include <algorithm>

namespace
{

// The switch is read each time generate() runs, not once at start-up, so a change takes effect
// from the next solution.
constexpr FENRO_SWITCH_KEY IMPROVED_BYPASS_REMOVAL{"fenro_improved_bypass_removal", true};
constexpr FENRO_DONT_TOUCH_QUERY BYPASS_DONT_TOUCH{.op = 5, .check_placer_fixed = true, .strict_timing = true};
constexpr unsigned REROUTE_TERMINAL_LIMIT = 60;
constexpr int DEVICE_FAMILY_IMPROVED_HANDOVER = 52;

// The terminal's global-signal type: its low five bits as a signed five-bit value.
int global_signal_type(const CDB_ATOM_ITERM* iterm)
{
    // A stored 0x1f gives 31 - 32 = -1 and 0x03 stays 3; bits above the low five play no part.
    const int bits = iterm->get_global() & 0x1f;
    return (bits & 0x10) != 0 ? bits - 32 : bits;
}

} // namespace

// Accepts a register only when it passes each test below; null turns it down. The returned driver
// is default-constructed and generate() ignores it: implement() finds the register again through
// m_oterm.
std::unique_ptr<FENRO_APPLY_DRIVER> FENRO_BYPASS_REMOVE::visit_driver(FENRO_APPLY&, CDB_ATOM_OTERM* oterm,
                                                                      const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_NODE* reg = oterm->get_my_node();
    // A load on the register itself means the register feeds itself, so that load cannot simply be
    // handed to the data source. A null iterm names no single load and skips the test.
    if (iterm != nullptr && iterm->get_my_node() == reg)
        return nullptr;
    if (!ff_cga_flag5_data_clock_only(reg))
        return nullptr;
    const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_IPORT_DATA_IN);
    if (data == nullptr)
        return nullptr;
    const int global = global_signal_type(data);
    if (global != 0 && global != 3)
        return nullptr;
    if (FENRO_DESIGN::Get()->is_dont_touch(reg, BYPASS_DONT_TOUCH, nullptr, nullptr))
        return nullptr;
    return std::make_unique<FENRO_APPLY_DRIVER>();
}

void FENRO_BYPASS_REMOVE::generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER&,
                                   std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out)
{
    const bool improved = IMPROVED_BYPASS_REMOVAL.read();
    const bool on_52 =
        static_cast<int>(FENRO_DESIGN::Get()->get_internal_family_enum()) == DEVICE_FAMILY_IMPROVED_HANDOVER;
    // One solution is offered per driver. The WNS map is passed by address, so the engine's map
    // has to stay alive while the solution uses it. The last flag is set only together with the
    // switch.
    out.push_back(
        std::make_unique<FENRO_BYPASS_REMOVE_SOLN>(m_debug_level, &engine.m_wns_map, improved, improved && on_52));
}

const char* FENRO_BYPASS_REMOVE_SOLN::status_text(int status)
{
    // The connection manager's statuses, then this solution's own success.
    constexpr int SUCCESS = 23;
    return status == SUCCESS ? "Success!" : fenro_vcm_status_text(status);
}

// Brings timing up to date, then tests setup before hold and stops at the first failure.
// implement() calls it after the move and again after a successful reroute; the prefix only labels
// the debug message.
bool FENRO_BYPASS_REMOVE_SOLN::degraded(const char* prefix, int atom_id) const
{
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    tdb.update_timing_netlist();
    const bool debug = fenro_msg_debug_enabled(m_debug_level);
    // A larger cost is better and a tie passes: against a reference of -120, a new cost of -120 is
    // accepted and -121 is not.
    if (FENRO_TDB_API::get_wns_cost(tdb.get_wns_map()) < FENRO_TDB_API::get_wns_cost(*m_reference))
    {
        if (debug)
            fenro_msg_debug(2, "%s[%8d]: Setup degraded", prefix, atom_id);
        return true;
    }
    const auto* changed = tdb.get_changed_flops(false);
    // The limit is absolute: a slack of -1 fails even if that flop was already negative before the
    // move. A null list skips the hold test.
    if (changed != nullptr && tdb.get_worst_hold_slack(changed, true, 0) < 0)
    {
        if (debug)
            fenro_msg_debug(2, "%s[%8d]: Hold degraded", prefix, atom_id);
        return true;
    }
    return false;
}

bool FENRO_BYPASS_REMOVE_SOLN::implement()
{
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    FENRO_TDB_API& tdb = *design.get_tdb();
    FENRO_AMU& amu = *FENRO_AMU::Get();
    CDB_ATOM_NODE* reg = m_oterm->get_my_node();
    const int reg_id = static_cast<int>(reg->get_id());
    const bool debug = fenro_msg_debug_enabled(m_debug_level);
    CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_IPORT_DATA_IN);
    CDB_ATOM_OTERM* source = data != nullptr ? data->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
    CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_OPORT_Q);
    if (source == nullptr || q == nullptr)
        return false;

    const bool started_tracking = !tdb.track_changed_flops();
    if (started_tracking)
        tdb.set_changed_flop_tracking(true, true);
    tdb.reset_changed_flop_window();
    // Each return from here on goes through this helper; otherwise tracking switched on here would
    // stay on for later work.
    const auto finish = [&](bool result) {
        tdb.reset_changed_flop_window();
        if (started_tracking)
            tdb.set_changed_flop_tracking(false, false);
        return result;
    };

    // A copy, because changing drivers edits q's fanout. If m_iterm is null or not on q, pin ends
    // up at the end and all loads are moved.
    std::vector<CDB_ATOM_ITERM*> loads(q->fanout().begin(), q->fanout().end());
    const auto pin = std::find(loads.begin(), loads.end(), m_iterm);
    const std::uint64_t checkpoint = amu.get_vcm_checkpoint();
    const CDB_CHIP_DB_ENTRY* entry = design.get_chip_db_entry();
    const CDB_RE_ROUTING* routing = entry != nullptr ? entry->get_routing() : nullptr;
    const bool unrouted = routing == nullptr || routing->get_sink_re(data) == -1;
    if (!unrouted && m_improved && pin != loads.end())
    {
        // Only the loads that share the pin's LAB line, and the pin, move; the register keeps the others.
        CDB_ATOM_ITERM* const p = *pin;
        // p was read out first because this assignment invalidates the pin iterator.
        loads = VCM_UTIL::get_shared_lab_line_iterms(p, *routing, design.get_route_info());
        loads.push_back(p);
    }
    // Refused before any driver has changed, so closing the tracking is enough and no checkpoint
    // has to be restored.
    if (cdb_is_hierarchical(source->get_my_node()) &&
        std::any_of(loads.begin(), loads.end(),
                    [&design](const CDB_ATOM_ITERM* load) { return design.is_kelo_reg(load->get_my_node()); }))
        return finish(false);

    // Slack and stable terminals are recorded before the move, because the reroute wants the pin's
    // earlier slack and terminals that can be looked up again after the netlist has changed.
    const int pin_slack = m_iterm != nullptr ? tdb.get_iterm_wns(m_iterm) : 0;
    std::vector<VCM_STABLE_ITERM> stable;
    for (CDB_ATOM_ITERM* load : loads)
    {
        const std::vector<VCM_STABLE_ITERM> part = VCM_UTIL::get_all_stable_iterms(load);
        stable.insert(stable.end(), part.begin(), part.end());
    }
    const bool saved_disconnect = amu.vcm_disconnect_option();
    // Off only for an unrouted data input with m_improved_on_52 set, otherwise on. The saved value
    // is put back on success and failure alike.
    amu.set_vcm_disconnect_option(!(m_improved_on_52 && unrouted));
    if (!loads.empty())
        amu.change_iterms_driver(loads, source);
    // After a narrowed move the register may still drive other loads, and then it must stay.
    if (!q->has_fanout())
        amu.delete_atom(reg);

    bool result = false;
    const VCM_RESULT first = amu.implement_vcm_changes(nullptr);
    if (!first.success())
    {
        if (debug)
            fenro_msg_debug(2, "BypassFailed[%8d]: VCM Failed (%s)", reg_id, status_text(first.status));
    }
    else if (!degraded("BypassAttempt", reg_id))
        result = true;
    else
    {
        if (tdb.has_vcm_pending_changes())
            FENRO_INTERNAL_ERROR("!m_tdb_api->has_vcm_pending_changes()");
        // Marks the state with the move in place but the reroute not yet begun.
        const std::uint64_t before_reroute = amu.get_vcm()->get_checkpoint_id();
        const VCM_RESULT second = amu.reroute_and_implement(pin_slack, VCM_UTIL::get_iterms_from_stable_iterms(stable),
                                                            REROUTE_TERMINAL_LIMIT);
        // A don't-touch-routing failure first steps back to the start of the reroute; result is
        // still false, so the full restore below follows. Other failures go straight to that
        // restore.
        if (second.success())
            result = !degraded("BypassFailed", reg_id);
        else if (second.status == VCM_STATUS_TIMING_DONT_TOUCH_ROUTING)
            amu.restore_vcm_checkpoint(before_reroute);
    }
    if (!result)
    {
        // This checkpoint predates the driver changes, so restoring it also undoes the deletion of
        // the register.
        amu.restore_vcm_checkpoint(checkpoint);
        if (sta_get_incremental_updatability() != 0)
            sta_reset_incremental_updatability();
    }
    else if (debug)
        fenro_msg_debug(2, "BypassSuccess[%8d]", reg_id);
    amu.set_vcm_disconnect_option(saved_disconnect);
    return finish(result);
}
