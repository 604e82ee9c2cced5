/*
 * Steps over intermediate timing nodes, which have neither an input nor an output terminal, to
 * reach what a node really fans out to. The two collectors move at most one such hop ahead before
 * they read the fanout, and both append to the caller's vector.
 */
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/timing/h/tdb_netlist.h"

TDB_EDGE* FENRO_TDB_API::get_intermediate_fanout_edge(const TDB_NODE* node) const
{
    TDB_EDGE* intermediate = nullptr;
    int count = 0;
    // A node that belongs to an atom never yields an intermediate edge.
    const bool node_has_atom = m_tdb_netlist->get_atom_of_node(*node) != nullptr;
    for (TDB_EDGE* edge : node->get_fanout_edges())
    {
        const TDB_NODE* dst = edge->get_dst_node();
        // A terminal ends the scan. Meeting one after an intermediate edge is an internal error.
        if (dst->get_iterm() != nullptr || dst->get_oterm() != nullptr)
        {
            if (intermediate != nullptr)
                FENRO_INTERNAL_ERROR("!the_edge");
            break;
        }
        // Dead ends without fanout do not count as intermediates; two that do count are an
        // internal error.
        if (!dst->get_fanout_edge_ids().empty() && !node_has_atom)
        {
            intermediate = edge;
            ++count;
        }
    }
    if (count >= 2)
        FENRO_INTERNAL_ERROR("cnt < 2");
    return intermediate;
}

void FENRO_TDB_API::get_fanout_iterm_edges(const TDB_NODE* node, std::vector<TDB_EDGE*>& out) const
{
    if (const TDB_EDGE* intermediate = get_intermediate_fanout_edge(node))
        node = intermediate->get_dst_node();
    for (TDB_EDGE* edge : node->get_fanout_edges())
        if (edge->get_dst_node()->get_iterm() != nullptr)
            out.push_back(edge);
}

void FENRO_TDB_API::get_oterm_fanout_nodes(const CDB_ATOM_OTERM* oterm, std::vector<TDB_NODE*>& out) const
{
    const TDB_NODE* node = m_tdb_netlist->get_tdb_node_from_oterm(oterm);
    if (node == nullptr)
        return;
    if (const TDB_EDGE* intermediate = get_intermediate_fanout_edge(node))
        node = intermediate->get_dst_node();
    if (node == nullptr)
        return;
    // Nodes without a terminal are included too, so callers that need input terminals must filter.
    for (const TDB_EDGE* edge : node->get_fanout_edges())
        out.push_back(edge->get_dst_node());
}

int fenro_keeper_fanin_type(const TDB_NODE& keeper)
{
    // For a register keeper only data fanins are followed, which leaves its clock edge out.
    return keeper.is_register_keeper() ? TDB_EDGE_FANIN_TYPE_DATA : TDB_EDGE_FANIN_TYPE_ALL;
}
