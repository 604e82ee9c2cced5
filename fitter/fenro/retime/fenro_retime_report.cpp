/*
 * Prints debug lines about retiming candidates and the outcome of a move, at debug level 2
 * exactly. A candidate is measured against the stored reference WNS map, while a finished move is
 * measured against a map taken after a fresh timing update. Both lines get their skew and location
 * from the same helper.
 */
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_retime_keys.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"

#include <climits>
#include <string>

namespace
{

// The line's clock skew and location of a register.
struct PLACE_AND_SKEW
{
    // Skew stays 0 unless RACAD is active, and (-1, -1) stands for no location.
    int skew = 0;
    int x = -1;
    int y = -1;
};

PLACE_AND_SKEW place_and_skew(const FENRO_TDB_API* tdb, const CDB_ATOM_NODE* reg)
{
    PLACE_AND_SKEW result;
    if (FENRO_RACAD_MGR::is_racad_active())
        result.skew = tdb->get_clock_edge_delay(reg);
    if (!reg->get_eplace_location(result.x, result.y))
    {
        // The coordinates are reset because the failed lookup was given references to them.
        result.x = -1;
        result.y = -1;
    }
    return result;
}

} // namespace

void FENRO_RETIME::PrintCandidate(const FENRO_RTM_FLOP* flop, const char* label) const
{
    if (m_debug_level != 2)
        return;
    // The id is read once, at the first call that gets here, so later changes of the key have no
    // effect; -1 turns the match off.
    static const int debug_id = FENRO_KEYS::RTM_DEBUG_ID.read();
    const CDB_ATOM_NODE* reg = flop->m_atom;
    if (debug_id != -1 && debug_id == static_cast<int>(reg->get_id()))
        fenro_msg_debug(2, "Found");
    const int input = m_tdb->get_min_input_slack(reg);
    const int q = m_tdb->get_min_output_slack(reg);
    const int margin = m_tdb->get_atom_min_margin(reg, reference_wns_map);
    const int wns_cost = FENRO_TDB_API::get_wns_cost(reference_wns_map);
    // The text stays "(nil)" both for a default domain and for one with no entry in the reference
    // map.
    std::string dom_wns = "(nil)";
    if (!(m_domain == TDC_INCR_WNS_DOMAIN{}))
        if (const auto found = reference_wns_map.find(m_domain); found != reference_wns_map.end())
            dom_wns = std::to_string(found->second.first);
    const PLACE_AND_SKEW where = place_and_skew(m_tdb, reg);
    fenro_rtm_debug(
        2, "{%d, %d} %s[%d]: input = %d q = %d margin = %d dom_wns = %s WNS_COST = %d SKEW = %d -- [%d, %d] (%d)  %s",
        m_domain.src_clock, m_domain.dst_clock, label, m_iteration, input, q, margin, dom_wns.c_str(), wns_cost,
        where.skew, where.x, where.y, static_cast<int>(reg->get_id()), reg->get_string_hpath().c_str());
}

void FENRO_RETIME::PrintMoveResult(const FENRO_RTM_STATE<CDB_ATOM_NODE*>& state) const
{
    if (m_debug_level != 2)
        return;
    // The timing netlist must take in the new atoms before timing is propagated, and both must
    // precede the map and margin queries. At level 2 this print therefore also refreshes timing
    // for the code that runs after it.
    m_tdb->update_timing_netlist();
    if (fenro_settings().fenro_sync_taint_mgr_after_manual_netlist_updates)
        tdc_get_atom_netlist_taint_manager()->indicate_tdc_reflects_atom_netlist_exactly();
    sta_increm_update_timing();
    const FENRO_WNS_MAP map = m_tdb->get_wns_map();
    const int wns_cost = FENRO_TDB_API::get_wns_cost(map);
    const CDB_ATOM_NODE* worst = nullptr;
    int worst_margin = INT_MAX;
    for (const CDB_ATOM_NODE* atom : state.m_new_atoms)
    {
        const int margin = m_tdb->get_atom_min_margin(atom, map);
        // The strict comparison keeps the first of equal atoms. If the list is empty or each
        // margin is INT_MAX, worst stays null and nothing is printed.
        if (margin < worst_margin)
        {
            worst_margin = margin;
            worst = atom;
        }
    }
    if (!worst)
        return;
    const PLACE_AND_SKEW where = place_and_skew(m_tdb, worst);
    fenro_rtm_debug(2, "Result[%d]: input = %d q = %d margin = %d WNS_COST = %d SKEW = %d -- [%d, %d] (%d)  %s",
                    m_iteration, m_tdb->get_min_input_slack(worst), m_tdb->get_min_output_slack(worst), worst_margin,
                    wns_cost, where.skew, where.x, where.y, static_cast<int>(worst->get_id()),
                    worst->get_string_hpath().c_str());
}
