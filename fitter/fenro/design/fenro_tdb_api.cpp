/*
 * Answers timing queries from the host's timing netlist, fetched once at construction, and from a
 * table of atoms not to touch. Without a netlist, node lookups give null.
 */
#include "fitter/fenro/h/fenro_tdb_api.h"

#include "host/core/h/host_call_log.h"
#include "host/timing/h/tdb_manager.h"

FENRO_TDB_API::FENRO_TDB_API(FITCC_ENV*, CDB_ATOM_NETLIST*, FENRO_STRATEGY_TYPE, bool, const FENRO_OPTIONS*)
    : m_timing_netlist(TDB_MANAGER::get()->get_tdb_netlist())
{
    host_call_log_record("FENRO_TDB_API::FENRO_TDB_API");
}

TDB_NODE* FENRO_TDB_API::get_tdb_node_from_iterm(const CDB_ATOM_ITERM* iterm) const
{
    return m_timing_netlist != nullptr ? m_timing_netlist->get_tdb_node_from_iterm(iterm) : nullptr;
}

// The reason is written only on success, so after false the caller's value is unchanged.
bool FENRO_TDB_API::get_timing_dont_touch_reason(const CDB_ATOM_NODE* atom, int& reason) const
{
    const auto it = m_timing_dont_touch.find(atom);
    if (it == m_timing_dont_touch.end())
        return false;
    reason = it->second;
    return true;
}
