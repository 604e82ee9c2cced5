/*
 * Gathers the ids of netlist nodes touched by edits, for as long as the tracker is attached as an
 * observer. The create, delete and swap callbacks feed record(), while a node's deletion takes its
 * id out again. Attaching and detaching both empty the set and mark the state stale.
 */
#include "fitter/fenro/h/fenro_tracker.h"

#include "host/timing/h/tdb_netlist.h"

#include <array>

FENRO_TRACKER::~FENRO_TRACKER()
{
    // The netlist was handed this object as an observer, so it is deregistered before the object
    // goes; nothing happens when it is already detached.
    attach_or_detach_observers(false);
}

void FENRO_TRACKER::attach_or_detach_observers(bool attach)
{
    if (attach == m_attached)
        return;
    static constexpr std::array kinds{TDB_OBSERVE_NODE_DELETE, TDB_OBSERVE_NODE_CREATE, TDB_OBSERVE_EDGE_DELETE,
                                      TDB_OBSERVE_EDGE_CREATE, TDB_OBSERVE_EDGE_SWAP,   TDB_OBSERVE_EDGE_DELAY};
    for (const TDB_OBSERVER_KIND kind : kinds)
        m_netlist->attach_or_detach_observer(kind, this, attach);
    // Edits made while detached go unseen, so ids gathered earlier cannot stand for the full
    // change.
    m_changed_nodes.clear();
    m_stale = true;
    m_attached = attach;
}

void FENRO_TRACKER::node_create(TDB_NETLIST&, TDB_NODE& node)
{
    record(node.get_id());
}

void FENRO_TRACKER::node_delete(TDB_NETLIST&, TDB_NODE& node)
{
    m_changed_nodes.erase(node.get_id());
}

void FENRO_TRACKER::edge_create(TDB_NETLIST&, TDB_EDGE& edge)
{
    record(edge.get_src_id());
    record(edge.get_dst_id());
}

void FENRO_TRACKER::edge_delete(TDB_NETLIST& netlist, TDB_EDGE& edge)
{
    // The edge may go with one of its nodes: only nodes that remain are worth re-timing.
    if (netlist.get_node(edge.get_src_id()) != nullptr)
        record(edge.get_src_id());
    if (netlist.get_node(edge.get_dst_id()) != nullptr)
        record(edge.get_dst_id());
}

void FENRO_TRACKER::edge_swap_src_node(TDB_NETLIST&, TDB_EDGE& edge, TDB_NODE& other)
{
    // A swap touches three nodes: both ends of the edge and the other node.
    record(other.get_id());
    record(edge.get_src_id());
    record(edge.get_dst_id());
}

void FENRO_TRACKER::edge_swap_dst_node(TDB_NETLIST&, TDB_EDGE& edge, TDB_NODE& other)
{
    record(other.get_id());
    record(edge.get_dst_id());
    record(edge.get_src_id());
}
