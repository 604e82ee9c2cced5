// The atoms of a routing-register chain, for the solution dumps.

#include "fitter/fenro/h/fenro_design.h"
#include "host/dygr/h/kelo_util.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

#include <deque>
#include <unordered_set>

// Walks breadth-first from the terminal through the Q outputs. The atom of the starting terminal
// is put first in the list even if it is no kelo; for a chain r1, r2 that ends in a LUT, the
// result is r1, r2.
void FENRO_DESIGN::collect_kelo_chain_atoms(const CDB_ATOM_ITERM* iterm, std::vector<CDB_ATOM_NODE*>& out) const
{
    out.push_back(iterm->get_my_node());
    std::deque<const CDB_ATOM_ITERM*> queue{iterm};
    // A chain that loops back (a broken netlist) is walked once.
    std::unordered_set<const CDB_ATOM_NODE*> walked;
    while (!queue.empty())
    {
        const CDB_ATOM_ITERM* t = queue.front();
        queue.pop_front();
        CDB_ATOM_NODE* atom = t->get_my_node();
        const int location = atom->get_location_index();
        // An atom off the kelo sites, or on a LAB kelo site, ends its branch: it is not listed and
        // its loads are not followed.
        if (m_kelo_util == nullptr || !m_kelo_util->is_kelo(location, m_route_info, m_place_info) ||
            m_kelo_util->is_lab_kelo(location, m_place_info))
            continue;
        if (!walked.insert(atom).second)
            continue;
        // The starting atom was already listed before the loop.
        if (t != iterm)
            out.push_back(atom);
        if (const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q))
            for (const CDB_ATOM_ITERM* load : q->fanout(CDB_TRAVERSE::LOCAL))
                queue.push_back(load);
    }
}
