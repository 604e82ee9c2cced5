/*
 * Resolves the ids a timing node stores into owner, edge and name through its netlist, and keeps
 * the node's own table of micro delays by corner and kind. Edge lists are built afresh on each
 * call, so changing a returned vector does not alter the node's connections.
 */
#include "host/timing/h/tdb_node.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/timing/h/tdb_netlist.h"

TDB_NETLIST_CELL* TDB_NODE::get_owner() const
{
    return m_netlist != nullptr ? m_netlist->get_cell(m_cell) : nullptr;
}

std::vector<TDB_EDGE*> TDB_NODE::get_fanin_edges(int fanin_type) const
{
    std::vector<TDB_EDGE*> edges;
    for (const int id : m_fanins)
        if (TDB_EDGE* edge = m_netlist->get_edge(id); edge->matches_fanin_type(fanin_type))
            edges.push_back(edge);
    return edges;
}

std::vector<TDB_EDGE*> TDB_NODE::get_fanout_edges() const
{
    std::vector<TDB_EDGE*> edges;
    for (const int id : m_fanouts)
        edges.push_back(m_netlist->get_edge(id));
    return edges;
}

// A negative corner means the netlist's current internal corner. An out-of-range kind or corner
// yields 0, so 0 alone does not prove that a delay was stored.
int TDB_NODE::get_micro_delay(int kind, int corner) const
{
    if (kind < 0 || kind >= TDB_NUM_MICRO_DELAYS)
        return 0;
    const int index = corner < 0 ? m_netlist->get_current_internal_corner() : corner;
    if (index < 0 || index >= TDB_NUM_CORNERS)
        return 0;
    return m_micro[static_cast<std::size_t>(index)][static_cast<std::size_t>(kind)];
}

// Unlike the getter, a negative corner is not mapped to the current one: any index out of range
// drops the write silently.
void TDB_NODE::set_micro_delay(int kind, int corner, int ps)
{
    if (kind >= 0 && kind < TDB_NUM_MICRO_DELAYS && corner >= 0 && corner < TDB_NUM_CORNERS)
        m_micro[static_cast<std::size_t>(corner)][static_cast<std::size_t>(kind)] = ps;
}

// The input terminal is tried before the output one. With no atom and no terminal the result is
// "?|keeper".
std::string TDB_NODE::get_string_name(int) const
{
    const CDB_ATOM_NODE* atom = m_netlist != nullptr ? m_netlist->get_atom_of_node(*this) : nullptr;
    const std::string name = atom != nullptr ? atom->get_string_hpath() : std::string("?");
    if (m_iterm != nullptr)
        return name + "|" + m_iterm->get_wysiwyg_port_name();
    if (m_oterm != nullptr)
        return name + "|" + m_oterm->get_wysiwyg_port_name();
    return name + "|keeper";
}
