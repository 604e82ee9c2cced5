// The launching registers of the paths into a timing node, and the atoms those paths cross.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/tdb_constants.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist_cell.h"
#include "host/timing/h/tdb_node.h"

void FENRO_DESIGN::CollectFaninRegisters(const TDB_NODE* node, std::vector<const CDB_ATOM_NODE*>& registers,
                                         KTL_HASH_SET_LITE<int>& visited,
                                         KTL_HASH_SET_LITE<const CDB_ATOM_NODE*>& crossed) const
{
    // The trace starts at the node's fanin sources: the node itself stands for the endpoint.
    std::vector<const TDB_NODE*> stack;
    const auto push_fanin_sources = [&stack](const TDB_NODE* of) {
        // Pushed in reverse so that the first fanin edge is followed first.
        const std::vector<TDB_EDGE*> fanins = of->get_fanin_edges();
        for (auto edge = fanins.rbegin(); edge != fanins.rend(); ++edge)
            if (const TDB_NODE* source = (*edge)->get_src_node())
                stack.push_back(source);
    };
    push_fanin_sources(node);
    while (!stack.empty())
    {
        const TDB_NODE* current = stack.back();
        stack.pop_back();
        if ((current->get_flags() & TDB_NODE_KEEPER_MASK) != 0 || !visited.insert(current->get_id()).second)
            continue;
        const TDB_NETLIST_CELL* cell = current->get_owner();
        const CDB_ATOM_NODE* atom = cell != nullptr ? cell->get_atom() : nullptr;
        if (atom != nullptr && atom->is_ff() && !ff_cga_flag5(atom))
        {
            registers.push_back(atom);
            continue;
        }
        if (atom != nullptr)
            crossed.insert(atom);
        push_fanin_sources(current);
    }
}
