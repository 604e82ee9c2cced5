/*
 * Holds the process-wide timing netlist. A new one is fully built before it replaces the old, so a
 * throwing constructor leaves the old one in place; the manager keeps ownership.
 */
#include "host/timing/h/tdb_manager.h"

TDB_MANAGER* TDB_MANAGER::get()
{
    static TDB_MANAGER manager;
    return &manager;
}

TDB_NETLIST* TDB_MANAGER::create_tdb_netlist(const CDB_ATOM_NETLIST* atoms, const CDB_RE_ROUTING* routing,
                                             std::vector<TDB_CLOCK_DEFINITION> clocks)
{
    auto built = std::make_unique<TDB_NETLIST>(atoms, routing, std::move(clocks));
    m_netlist = std::move(built);
    return m_netlist.get();
}

const CDB_ATOM_NODE* tdb_get_atom_from_node(const TDB_NODE* node)
{
    return node != nullptr ? node->get_netlist()->get_atom_of_node(*node) : nullptr;
}
