// The design-wide hold check: how far the sequential atoms' fanins miss their hold requirement.

#include "fitter/fenro/h/fenro_tdb_api.h"

#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_netlist_cell.h"
#include "host/timing/h/tdb_node.h"

#include <tuple>

// Orders by atom, then port, then literal index. Ports equal in all three are the same set member,
// so a port that fails over several edges is stored once.
bool FENRO_LOGICAL_PORT_LESS::operator()(const CDB_ATOM_LOGICAL_PORT& a, const CDB_ATOM_LOGICAL_PORT& b) const
{
    return std::tuple(a.get_atom_id(), a.get_port_id(), a.get_literal_index()) <
           std::tuple(b.get_atom_id(), b.get_port_id(), b.get_literal_index());
}

namespace
{
// Registers, multiply-accumulate blocks and memories check hold on their keepers.
bool checks_hold(const CDB_ATOM_NODE& atom)
{
    return atom.is_ff() || atom.is_mac() || atom.is_lutram() || atom.is_ram_block();
}

void add_port(const TDB_NODE& node, FENRO_LOGICAL_PORT_SET* failing)
{
    // A null set means the caller wants only the sum.
    if (failing != nullptr && node.get_iterm() != nullptr)
        failing->insert(CDB_ATOM_LOGICAL_PORT(node.get_iterm()));
}
} // namespace

// Returns zero or a negative total: failures of -30 and -20 give -50. Ports are added to the given
// set without clearing it first.
int FENRO_TDB_API::get_hold_failures(FENRO_LOGICAL_PORT_SET* failing) const
{
    require_no_pending_atoms();
    int sum = 0;
    for (const CDB_ATOM_NODE* atom : m_atom_netlist->nodes())
    {
        // Atoms that do not check hold get a null cell and leave by the same test as atoms without
        // a timing cell.
        const TDB_NETLIST_CELL* cell =
            checks_hold(*atom) ? m_tdb_netlist->get_cell_from_atom_id(atom->get_id()) : nullptr;
        if (cell == nullptr)
            continue;
        for (const int keeper_id : cell->keeper_range())
            for (const TDB_EDGE* edge : m_tdb_netlist->get_node(keeper_id)->get_fanin_edges())
            {
                const TDB_NODE* source = edge->get_src_node();
                // Sources with more than one fanout edge are left out of both the sum and the set.
                if (source == nullptr || source->get_fanout_edges().size() > 1)
                    continue;
                const int hold = sta_get_node_worst_hold_slack(source, true);
                if (hold >= 0)
                    continue;
                // A source with an input terminal is itself the failing port and is counted once
                // for this edge.
                if (source->get_iterm() != nullptr)
                {
                    sum += hold;
                    add_port(*source, failing);
                    continue;
                }
                // A source of no terminal: count it once per failing source behind it.
                for (const TDB_EDGE* inner_edge : source->get_fanin_edges())
                {
                    const TDB_NODE* inner = inner_edge->get_src_node();
                    if (inner == nullptr || sta_get_node_worst_hold_slack(inner, true) >= 0)
                        continue;
                    // The amount added is the outer source's slack, not the inner one's. With an
                    // outer slack of -40 and two failing inner nodes the sum drops by 80; with
                    // none failing it does not change.
                    sum += hold;
                    add_port(*inner, failing);
                }
            }
    }
    return sum;
}
