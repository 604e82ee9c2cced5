/*
 * Looks up the margin and worst hold slack of one load terminal; a null terminal, or one without a
 * timing node, gives a default-constructed result.
 */
#include "fitter/fenro/h/fenro_load_timing.h"

#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_apply_soln.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/timing/h/sta.h"

FENRO_LOAD_TIMING fenro_load_timing(const FENRO_APPLY_SOLN& soln, const CDB_ATOM_ITERM* iterm)
{
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    const TDB_NODE* node = iterm != nullptr ? tdb.get_tdb_node_from_iterm(iterm) : nullptr;
    if (node == nullptr)
        return {};
    const int hold = sta_get_node_worst_hold_slack(node, false);
    // If the solution has an apply object, its WNS map is the reference; otherwise the timing
    // database's own map is used.
    if (soln.m_apply != nullptr)
        return {tdb.get_node_min_margin(node, soln.m_apply->m_wns_map, true), true, hold};
    return {tdb.get_node_min_margin(node, tdb.get_wns_map(), true), true, hold};
}
