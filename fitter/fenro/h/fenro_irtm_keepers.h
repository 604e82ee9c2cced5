#pragma once
// The keeper nodes of registers' timing cells: where incremental retiming looks for the timing paths around
// the registers a move changed.

#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_netlist_cell.h"
#include "host/timing/h/tdb_node.h"

// Calls `visit` with every keeper node of the atoms' timing cells; atoms without a cell are skipped.
template <class ATOMS, class VISIT>
void irtm_for_each_keeper(const TDB_NETLIST& timing, const ATOMS& atoms, VISIT&& visit)
{
    for (const CDB_ATOM_NODE* atom : atoms)
    {
        const TDB_NETLIST_CELL* cell = atom != nullptr ? timing.get_cell_from_atom_id(atom->get_id()) : nullptr;
        if (cell == nullptr)
            continue;
        for (const int keeper_id : cell->keeper_range())
            if (const TDB_NODE* keeper = timing.get_node(keeper_id); keeper != nullptr && keeper->is_keeper())
                visit(keeper);
    }
}
