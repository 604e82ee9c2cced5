#pragma once
// Observer of the timing netlist: records the ids of the timing nodes every graph change touches, between
// an attach and the next detach. The map describes a whole window of changes only after its owner clears
// `stale` (having reset whatever it compares against).

#include "host/timing/h/tdb_callback_interface.h"

#include <map>

class FENRO_TRACKER final : public TDB_CALLBACK_INTERFACE
{
public:
    explicit FENRO_TRACKER(TDB_NETLIST* netlist) : m_netlist(netlist) {}
    ~FENRO_TRACKER() override;
    FENRO_TRACKER(const FENRO_TRACKER&) = delete;
    FENRO_TRACKER& operator=(const FENRO_TRACKER&) = delete;

    // Registers with (or leaves) the timing netlist for every graph-change event; a real change of state
    // empties the map and makes it stale.
    void attach_or_detach_observers(bool attach);
    bool is_attached() const { return m_attached; }
    bool is_stale() const { return m_stale; }
    void set_stale(bool stale) { m_stale = stale; }
    // Begins a window of changes: forgets the nodes seen so far; the map is complete from here on.
    void start_window()
    {
        m_changed_nodes.clear();
        m_stale = false;
    }
    // Node id -> 1 for every node touched since the window began.
    const std::map<int, int>& changed_nodes() const { return m_changed_nodes; }

    void node_create(TDB_NETLIST&, TDB_NODE& node) override;
    void node_delete(TDB_NETLIST&, TDB_NODE& node) override;
    void edge_create(TDB_NETLIST&, TDB_EDGE& edge) override;
    void edge_delete(TDB_NETLIST& netlist, TDB_EDGE& edge) override;
    void edge_swap_src_node(TDB_NETLIST&, TDB_EDGE& edge, TDB_NODE& old_src) override;
    void edge_swap_dst_node(TDB_NETLIST&, TDB_EDGE& edge, TDB_NODE& old_dst) override;

private:
    void record(int node_id) { m_changed_nodes.try_emplace(node_id, 1); }

    TDB_NETLIST* m_netlist;
    std::map<int, int> m_changed_nodes;
    bool m_stale = true;
    bool m_attached = false;
};
