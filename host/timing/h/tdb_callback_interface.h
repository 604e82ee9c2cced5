#pragma once
// Observer of timing-graph changes. Attach per event kind (TDB_NETLIST::attach_or_detach_observer); every
// slot does nothing unless overridden.

class TDB_EDGE;
class TDB_NETLIST;
class TDB_NETLIST_CELL;
class TDB_NODE;

// Event kinds an observer attaches to.
enum TDB_OBSERVER_KIND : int
{
    TDB_OBSERVE_NODE_CREATE = 0,
    TDB_OBSERVE_NODE_DELETE = 1,
    TDB_OBSERVE_EDGE_CREATE = 2,
    TDB_OBSERVE_EDGE_DELETE = 3,
    TDB_OBSERVE_EDGE_SWAP = 4,  // source or destination of an edge replaced
    TDB_OBSERVE_EDGE_DELAY = 5, // edge delays written
    TDB_OBSERVE_CELL = 6,       // cells added or removed
    TDB_OBSERVE_NETLIST = 7,    // corner change, netlist deletion, duplicate marks
    TDB_NUM_OBSERVER_KINDS = 8,
};

class TDB_CALLBACK_INTERFACE
{
public:
    virtual ~TDB_CALLBACK_INTERFACE() = default;
    virtual void node_create(TDB_NETLIST&, TDB_NODE&) {}
    virtual void node_delete(TDB_NETLIST&, TDB_NODE&) {}
    virtual void edge_create(TDB_NETLIST&, TDB_EDGE&) {}
    virtual void edge_delete(TDB_NETLIST&, TDB_EDGE&) {}
    virtual void node_was_marked_as_duplicate(TDB_NETLIST&, TDB_NODE&) {}
    // `edge` was copied to `target` (a duplicated connection or keeper).
    virtual void edge_was_marked_as_duplicate(TDB_NETLIST&, TDB_EDGE& /*edge*/, TDB_EDGE& /*target*/) {}
    virtual void edge_swap_src_node(TDB_NETLIST&, TDB_EDGE&, TDB_NODE& /*old_src*/) {}
    virtual void edge_swap_dst_node(TDB_NETLIST&, TDB_EDGE&, TDB_NODE& /*old_dst*/) {}
    virtual void parallel_edge_delay_change(TDB_NETLIST&, TDB_EDGE&) {}
    virtual void parallel_record_edge_delay_change(TDB_NETLIST&, TDB_EDGE&) {}
    virtual void add_cell_to_netlist(TDB_NETLIST&, TDB_NETLIST_CELL&) {}
    virtual void remove_cell_from_netlist(TDB_NETLIST&, TDB_NETLIST_CELL&) {}
    virtual void corner_change(TDB_NETLIST&) {}
    virtual void netlist_delete(TDB_NETLIST&) {}
};
