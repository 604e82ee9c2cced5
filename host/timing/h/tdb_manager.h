#pragma once
// The process's current timing netlist.

#include "host/timing/h/tdb_netlist.h"

#include <memory>
#include <vector>

class TDB_MANAGER
{
public:
    static TDB_MANAGER* get();

    // Null until one is created.
    TDB_NETLIST* get_tdb_netlist() const { return m_netlist.get(); }
    // Builds the timing netlist of a design and makes it current; on TDB_ERROR the former one stays.
    TDB_NETLIST* create_tdb_netlist(const CDB_ATOM_NETLIST* atoms, const CDB_RE_ROUTING* routing,
                                    std::vector<TDB_CLOCK_DEFINITION> clocks);
    void delete_tdb_netlist() { m_netlist.reset(); }

private:
    std::unique_ptr<TDB_NETLIST> m_netlist;
};

// The atom a timing node belongs to; null for a null node.
const CDB_ATOM_NODE* tdb_get_atom_from_node(const TDB_NODE* node);
