/*
 * Lets callers loop over a node's fan-in or fan-out edges, with fan-in optionally filtered by
 * type. The groups and iterators hold a pointer to the node's own id list and copy nothing, so the
 * node must outlive them, and deleting an edge shifts the positions under a live iterator.
 */
#include "host/timing/h/tdb_edge_group.h"

#include "host/timing/h/tdb_netlist.h"

TDB_EDGE_ITER::TDB_EDGE_ITER(const TDB_NETLIST* netlist, const std::vector<int>* ids, std::size_t position,
                             int fanin_type)
    : m_netlist(netlist), m_ids(ids), m_position(position), m_fanin_type(fanin_type)
{
    skip_unmatched();
}

TDB_EDGE* TDB_EDGE_ITER::operator*() const
{
    return m_netlist->get_edge((*m_ids)[m_position]);
}

TDB_EDGE_ITER& TDB_EDGE_ITER::operator++()
{
    ++m_position;
    skip_unmatched();
    return *this;
}

void TDB_EDGE_ITER::skip_unmatched()
{
    // End iterators carry no netlist and already stand at the list's size, so there is nothing to
    // skip.
    if (m_netlist == nullptr)
        return;
    // Stops at the first match or at the list's size, which is where end() stands.
    while (m_position < m_ids->size() && !m_netlist->get_edge((*m_ids)[m_position])->matches_fanin_type(m_fanin_type))
        ++m_position;
}

TDB_FANIN_EDGE_GROUP::TDB_FANIN_EDGE_GROUP(const TDB_NODE* node, int fanin_type)
    : m_ids(&node->get_fanin_edge_ids()), m_fanin_type(fanin_type)
{
}

TDB_EDGE_ITER TDB_FANIN_EDGE_GROUP::begin(const TDB_NETLIST* netlist) const
{
    return TDB_EDGE_ITER(netlist, m_ids, 0, m_fanin_type);
}

TDB_EDGE_ITER TDB_FANIN_EDGE_GROUP::end() const
{
    return TDB_EDGE_ITER(nullptr, m_ids, m_ids->size(), m_fanin_type);
}

TDB_FANOUT_EDGE_GROUP::TDB_FANOUT_EDGE_GROUP(const TDB_NODE* node) : m_ids(&node->get_fanout_edge_ids())
{
}

TDB_EDGE_ITER TDB_FANOUT_EDGE_GROUP::begin(const TDB_NETLIST* netlist) const
{
    return TDB_EDGE_ITER(netlist, m_ids, 0, TDB_EDGE_FANIN_TYPE_ALL);
}

TDB_EDGE_ITER TDB_FANOUT_EDGE_GROUP::end() const
{
    return TDB_EDGE_ITER(nullptr, m_ids, m_ids->size(), TDB_EDGE_FANIN_TYPE_ALL);
}
