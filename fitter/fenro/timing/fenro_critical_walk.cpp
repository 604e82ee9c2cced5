// The critical-node collection of the post-DFS pass.

#include "fitter/fenro/h/fenro_critical_walk.h"

#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"

void FENRO_CRITICAL_WALK::collect_critical_nodes(std::vector<TDB_NODE*>& out, std::int32_t limit,
                                                 const FENRO_WNS_MAP* map)
{
    // With a map and a positive limit the timing results themselves are refreshed first: the
    // netlist is updated, the taint manager is told that it matches the atoms if the setting asks
    // for it, and only then does the incremental analysis run.
    if (map != nullptr && limit > 0)
    {
        m_tdb_api.update_timing_netlist();
        if (fenro_settings().fenro_sync_taint_mgr_after_manual_netlist_updates)
            tdc_get_atom_netlist_taint_manager()->indicate_tdc_reflects_atom_netlist_exactly();
        sta_increm_update_timing();
    }
    m_tdb_api.update_timing_netlist();
    const TDB_NETLIST* netlist = m_tdb_api.get_timing_netlist();
    // Sized after the update, because the table is indexed by node id. One table serves all
    // endpoints, so the walks share what earlier ones recorded; -1 marks an untouched node.
    std::vector<int> visited(static_cast<std::size_t>(netlist->get_node_bound()), -1);
    std::vector<TDB_NODE*> endpoints;
    sta_get_timing_endpoints(netlist, endpoints);
    for (const TDB_NODE* endpoint : endpoints)
        m_tdb_api.walk_critical_fanin(endpoint, limit, true, out, visited, map);
}
