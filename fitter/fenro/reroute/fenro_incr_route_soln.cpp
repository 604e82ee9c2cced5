/*
 * Reroutes a connection, and optionally those sharing its routing, within delay budgets taken from
 * the current timing. implement() picks one of three budget rules, fills the budget table with it,
 * saves the timing state, requests the reroutes and lets check_timing_cost() decide the outcome.
 * With auto ripup on, a callback also supplies relaxed budgets and a fixed criticality for the
 * connections passed to it.
 */
#include "fitter/fenro/h/fenro_incr_route_soln.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_load_timing.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_reroute_budgets.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_shared_routing.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/tarvon/h/tarvon_iterm_info.h"
#include "host/core/h/cfg.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"
#include "host/vcm/h/vcm.h"
#include "host/vcm/h/vcm_kelo_connections.h"

#include <algorithm>
#include <functional>

// Both settings are on by default, but they only count for the families listed; for the others
// ripup stays off whatever the configuration says.
bool FENRO_INCR_ROUTE_SOLN::auto_ripup_enabled()
{
    switch (static_cast<int>(FENRO_DESIGN::Get()->get_internal_family_enum()))
    {
    case 28:
    case 29:
    case 44:
    case 67: return cfg_is_on("fenro_incr_route_enable_auto_ripup", true);
    case 52: return cfg_is_on("fenro_incr_route_enable_auto_ripup_for_jx", true);
    default: return false;
    }
}

bool FENRO_INCR_ROUTE_SOLN::implement()
{
    const bool auto_ripup = auto_ripup_enabled();
    FENRO_DELAY_BUDGET_UPDATE callback;
    // Ripup affects the budget rule only together with m_kelo: that pair relaxes the budget,
    // m_kelo alone works by margin, and without m_kelo the budget comes from the edge delays
    // either way.
    if (m_kelo && auto_ripup)
        callback = [this](const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) {
            return relax_delay_budget(iterm, budget);
        };
    else if (m_kelo)
        callback = [this](const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) {
            return get_delay_budget_by_margin(iterm, budget);
        };
    else
        callback = [this](const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) {
            get_delay_budget_from_timing(iterm, budget.minDB, budget.maxDB);
            return true;
        };

    CDB_ATOM_ITERM* terminal = fenro_editable_iterm(m_iterm);
    if (terminal == nullptr)
        return false;
    FENRO_AMU& amu = *FENRO_AMU::Get();
    FENRO_TDB_API& tdb = *amu.get_tdb_api();
    VCM_IMPLEMENT_ARGS args;
    // The budgets are worked out before the reroute is requested, while the timing still describes
    // the present connection. A failure here leaves before anything has changed.
    if (!tdb.set_delay_budgets(terminal, static_cast<unsigned>(fenro_settings().fenro_ir_max_fanout), args.budgets,
                               callback, true, true))
        return false;
    save_timing_state(false);

    // Gathered ahead of the first reroute, while the terminal still has the routing it shares.
    const std::vector<CDB_ATOM_ITERM*> shared =
        m_shared_iterms ? fenro_shared_tlp_iterms(terminal) : std::vector<CDB_ATOM_ITERM*>{};
    amu.get_vcm()->reroute(terminal, false, false);
    tdb.set_has_vcm_pending_changes(true);
    for (CDB_ATOM_ITERM* other : shared)
    {
        amu.get_vcm()->reroute(other, false, false);
        tdb.set_has_vcm_pending_changes(true);
        // A shared terminal gets the budgets of the main one, not budgets of its own. If the main
        // terminal has no entry, the shared ones go without too.
        const auto own = args.budgets.find(terminal);
        if (own != args.budgets.end())
        {
            const std::vector<TARVON::DELAY_BUDGET> copy = own->second;
            args.budgets[other] = copy;
        }
    }
    if (auto_ripup)
    {
        args.auto_ripup = true;
        // The callback captures this object, so it must not be called after the solution is gone.
        args.ripup_callback = [this](std::vector<TARVON::TARVON_ITERM_INFO>& records) {
            return get_dbs_and_crits_callback_from_tarvon(records);
        };
    }
    return check_timing_cost(&args, nullptr, nullptr);
}

// Both bounds are read as well as written. They keep their incoming values when the terminal has
// no timing node or no fan-in edge.
void FENRO_INCR_ROUTE_SOLN::get_delay_budget_from_timing(const CDB_ATOM_ITERM* iterm, int& min_db, int& max_db) const
{
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    const TDB_NODE* node = tdb.get_tdb_node_from_iterm(iterm);
    if (node == nullptr || node->get_fanin_edge_ids().empty())
        return;
    // Only the first fan-in edge supplies the delays.
    const TDB_EDGE* edge = tdb.get_timing_netlist()->get_edge(node->get_fanin_edge_ids().front());
    if (edge == nullptr)
        return;
    const std::array<int, 4> delays = edge->get_4_delays();
    const int hold = sta_get_node_worst_hold_slack(node, true);
    if (hold > 0 && fenro_msg_debug_enabled(m_debug_level))
        fenro_msg_debug(m_debug_level, "Min delay changed from %d by %d", std::max(delays[1], delays[3]), hold);
    TARVON::DELAY_BUDGET budget{min_db, max_db};
    fenro_budget_from_edge_delays(delays[0], delays[1], delays[2], delays[3], hold,
                                  fenro_settings().fenro_ir_stress_factor, budget);
    min_db = budget.minDB;
    max_db = budget.maxDB;
}

// Unlike relax_delay_budget(), this passes on the verdict of the budget calculation, so it can
// report false.
bool FENRO_INCR_ROUTE_SOLN::get_delay_budget_by_margin(const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) const
{
    const FENRO_LOAD_TIMING timing = fenro_load_timing(*this, iterm);
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    if (fenro_msg_debug_enabled(FENRO_DEBUG_LEVEL))
        fenro_debug_printf("Delay Budget: setup=%d (%d) hold=%d (%d) -- %s %s", design.get_tdb()->get_iterm_wns(iterm),
                           budget.maxDB, timing.hold, budget.minDB,
                           design.get_location_name(iterm->get_my_node()->get_location_index()),
                           design.get_iterm_name(iterm));
    return fenro_budget_by_margin(timing.margin, timing.hold, fenro_settings().fenro_ir_stress_factor, budget);
}

bool FENRO_INCR_ROUTE_SOLN::relax_delay_budget(const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) const
{
    const FENRO_LOAD_TIMING timing = fenro_load_timing(*this, iterm);
    fenro_incr_route_relax_budget(timing.margin, timing.hold, budget);
    return true;
}

// Completes each record in place: arcs where the path runs through kelo registers, then budgets,
// then the criticality. The order matters because the budgets are checked against the final number
// of arcs.
bool FENRO_INCR_ROUTE_SOLN::get_dbs_and_crits_callback_from_tarvon(
    std::vector<TARVON::TARVON_ITERM_INFO>& records) const
{
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    const FENRO_DELAY_BUDGET_UPDATE relax = [this](const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) {
        relax_delay_budget(iterm, budget);
        return true;
    };
    for (TARVON::TARVON_ITERM_INFO& record : records)
    {
        // A fresh table for each record keeps the budgets of one connection from being found for
        // another.
        FENRO_DELAY_BUDGET_TABLE budgets;
        // A connection the router has taken apart has no driver left to budget from.
        CDB_ATOM_ITERM* terminal = fenro_editable_iterm(record.m_iterm);
        if (terminal != nullptr && terminal->get_source() != nullptr)
            tdb.set_delay_budgets(terminal, static_cast<unsigned>(fenro_settings().fenro_ir_max_fanout), budgets, relax,
                                  false, false);
        // A sink behind kelo registers in the routing is reached through their data inputs, one stage each.
        const REROUTE_CONNECTION connection = connection_through_routing_kelos(record.m_iterm);
        // The stages are taken over only if the walk ends at the driver the record names and found
        // more than one; otherwise the record keeps its own arcs.
        if (connection.source == record.m_oterm && connection.arcs.size() > 1)
            record.m_arcs = connection.arcs;
        const auto found = budgets.find(record.m_iterm);
        // There must be one budget for each arc, and a record without arcs counts as having one.
        // With three arcs and two budgets nothing is added, since the two lists could not be
        // paired.
        if (found != budgets.end() && found->second.size() == std::max<std::size_t>(record.m_arcs.size(), 1))
            record.m_delay_budgets.insert(record.m_delay_budgets.end(), found->second.begin(), found->second.end());
        // Set for every record, including those left without budgets.
        record.m_criticality = FENRO_INCR_ROUTE_RIPUP_CRITICALITY;
    }
    return true;
}
