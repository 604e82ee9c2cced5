#pragma once
// The timing graph of an atom netlist: one cell per atom, terminal and keeper nodes, cell and interconnect
// edges with per-corner delays, the hop trees of routed nets, and the static timing analysis over it.
//
// Building and every structural edit check the input: a combinational loop, a register clock input fed by
// data, a clock buffer that drives clock inputs without a defined clock, or a clock with a period below 1 ps
// is a TDB_ERROR naming the atom or clock, and the graph is left as it was before the call.

#include "host/timing/h/tdb_callback_interface.h"
#include "host/timing/h/tdb_corner_manager.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist_cell.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdb_paged_store.h"
#include "host/timing/h/tdb_re_hop_delays.h"
#include "host/timing/h/tdb_re_hop_manager.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_RE_ROUTING;
class FDI_TIMING_MODEL;
class PTI_DEM;
class PTI_LOCAL_ROUTING_ANNOTATOR;
class STA_ENGINE;

// Bad timing input (see above).
class TDB_ERROR : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TDB_CLOCK_DEFINITION
{
    std::string name;
    int period_ps = 0;
    const CDB_ATOM_NODE* source = nullptr; // its output nodes are the clock's ideal sources; may be null
};

class TDB_NETLIST
{
public:
    // Builds the graph of every atom and annotates every interconnect edge; throws TDB_ERROR on bad input.
    TDB_NETLIST(const CDB_ATOM_NETLIST* atoms, const CDB_RE_ROUTING* routing, std::vector<TDB_CLOCK_DEFINITION> clocks);
    ~TDB_NETLIST();
    TDB_NETLIST(const TDB_NETLIST&) = delete;
    TDB_NETLIST& operator=(const TDB_NETLIST&) = delete;

    const CDB_ATOM_NETLIST* get_atom_netlist() const { return m_atoms; }
    const CDB_RE_ROUTING* get_routing() const { return m_routing; }
    const std::vector<TDB_CLOCK_DEFINITION>& get_clocks() const { return m_clocks; }
    // A clock's period; TDB_ERROR for an unknown clock or a period below 1 ps (nothing changes then).
    void set_clock_period(int clock, int period_ps);

    // ---- look-ups ----
    TDB_NETLIST_CELL* get_cell_from_atom_id(std::uint32_t atom_id) const;
    TDB_NODE* get_tdb_node_from_iterm(const CDB_ATOM_ITERM* iterm) const;
    TDB_NODE* get_tdb_node_from_oterm(const CDB_ATOM_OTERM* oterm) const;
    TDB_EDGE* get_ic_edge_to_iterm(const CDB_ATOM_ITERM* iterm) const;
    TDB_NODE* get_node(int id) const;
    TDB_EDGE* get_edge(int id) const;
    TDB_NETLIST_CELL* get_cell(int id) const;
    int get_node_bound() const { return m_nodes.bound(); }
    int get_edge_bound() const { return m_edges.bound(); }
    int get_num_nodes() const { return m_nodes.size(); }
    int get_num_edges() const { return m_edges.size(); }
    int get_num_cells() const { return m_cells.size(); }
    // The edge records by id, for walks over the live edges (make_valid_slot_range).
    const TDB_PAGED_STORE<TDB_EDGE>& get_edge_store() const { return m_edges; }
    const TDB_PAGED_STORE<TDB_NODE>& get_node_store() const { return m_nodes; }
    // The atom of a node's cell.
    const CDB_ATOM_NODE* get_atom_of_node(const TDB_NODE& node) const;

    // ---- corners ----
    TDB_CORNER_MANAGER& get_corner_manager() { return m_corners; }
    const TDB_CORNER_MANAGER& get_corner_manager() const { return m_corners; }
    int get_current_internal_corner() const { return m_corners.get_current_internal_corner(); }
    // Analyses another corner from now on (the next update recomputes everything).
    void change_corner(int corner);

    // ---- hop trees of routed nets ----
    TDB_RE_HOP_MANAGER* get_re_hop_manager() { return &m_hops; }
    // Hop delays at a corner (-1: the current one).
    TDB_RE_HOP_DELAYS* get_re_hop_delays(int corner = -1);

    // ---- observers ----
    void attach_or_detach_observer(int kind, TDB_CALLBACK_INTERFACE* observer, bool attach);
    // Tells the observers of kind TDB_OBSERVE_NETLIST that `target` is a copy of `edge` (what an edit that
    // duplicates a connection or keeper reports).
    void mark_edge_as_duplicate(TDB_EDGE& edge, TDB_EDGE& target);

    // ---- edits (used by TDC_INCR and the delay annotator; each checks and throws as described above) ----
    // Builds the cell of an atom not yet in the graph, with its interconnect from and to cells that exist.
    TDB_NETLIST_CELL& insert_atom(const CDB_ATOM_NODE& atom);
    // Removes an atom's cell, its nodes and every edge touching them.
    void delete_atom(std::uint32_t atom_id);
    // Rebuilds an atom's cell from the atom netlist as it is now (terminals, function, connections).
    void rebuild_atom(const CDB_ATOM_NODE& atom);
    // Writes a register's clock edge from its skew setting as it is now (step 0: no delay); nothing for an
    // atom without a cell or a clocked keeper.
    void retime_clock_skew(const CDB_ATOM_NODE& atom);
    // Gives a clock input the delay index (0..4, 0 undelayed) of the row clock that carries it and re-times its
    // clock edge: the edge's delay is the register's skew setting plus the row clock's delay. The index stays
    // with the input while its cell is rebuilt and goes with the atom's cell.
    void retime_clock_rowclock(const CDB_ATOM_ITERM& iterm, int delay_index);
    int get_clock_rowclock_delay(const CDB_ATOM_ITERM& iterm) const;
    // Makes the interconnect into `iterm` come from `source` (an output or any node), creating the input node
    // when missing; null source: no interconnect.
    void connect_iterm(const CDB_ATOM_ITERM& iterm, TDB_NODE* source);
    // Makes the interconnect from an output match its loads as they are now: every load with a cell is driven
    // from the output's node (none without one), and inputs the output no longer drives lose their interconnect
    // from it; their nodes stay.
    void reconnect_net(const CDB_ATOM_OTERM& oterm);
    // Re-annotates every interconnect edge from the routing and placement as they are now, rebuilding the hop
    // trees. Only changed delays reach the analysis.
    void annotate_all_ic_edges();
    // Re-annotates the interconnect into the fanouts of one output (after its routing or placement changed).
    void annotate_net(const CDB_ATOM_OTERM& oterm);

    // Called by TDB_EDGE when its delays were written.
    void on_edge_delays_written(TDB_EDGE& edge);
    // Edge-delay notification to the analysis (on by default).
    void set_edge_delay_callback_enabled(bool enabled) { m_edge_delay_callback = enabled; }
    bool is_edge_delay_callback_enabled() const { return m_edge_delay_callback; }

    STA_ENGINE& get_sta() { return *m_sta; }
    const STA_ENGINE& get_sta() const { return *m_sta; }

    // Clock id of a clock-source node (-1 for other nodes).
    int get_clock_of_source(int node_id) const;

private:
    TDB_NODE& create_node(int cell, std::uint32_t flags);
    TDB_EDGE& create_edge(int src, int dst, std::uint32_t flags, int fanin_type, const std::array<int, 4>& slow,
                          const std::array<int, 4>& fast);
    void delete_edge(int edge_id);
    void delete_node(int node_id);
    TDB_NODE& input_node(TDB_NETLIST_CELL& cell, const CDB_ATOM_ITERM& iterm);
    void build_cell_arcs(TDB_NETLIST_CELL& cell);
    void connect_inputs(TDB_NETLIST_CELL& cell);
    void connect_fanouts(TDB_NETLIST_CELL& cell);
    void annotate_ic_edge(TDB_EDGE& edge);
    // Cell-arc delays {max rise, min rise, max fall, min fall} of a cell-delay id at both corners.
    std::array<std::array<int, 4>, TDB_NUM_CORNERS> cell_delays(int cell_delay_id) const;
    // Delays of a keeper's clock edge from `iterm`: the atom's skew setting plus the input's row-clock delay.
    std::array<std::array<int, 4>, TDB_NUM_CORNERS> clock_edge_delays(const CDB_ATOM_NODE& atom,
                                                                      const CDB_ATOM_ITERM& iterm) const;
    // Writes the clock-edge delays into every clock edge from the cell's inputs to its keeper.
    void retime_clock_edges(const TDB_NETLIST_CELL& cell);
    // The routing element of the site of an atom sitting in the routing, -1 when no routed load's route passes
    // it.
    int routing_site_re(const CDB_ATOM_NODE& atom) const;
    // The routing element a load's route ends at: the site for the data input of an atom in the routing.
    int sink_re_of(const CDB_ATOM_ITERM& iterm) const;
    void build_hop_tree(const CDB_ATOM_OTERM& oterm);
    void annotate_single_net(const CDB_ATOM_OTERM& oterm);
    void remove_hop_tree(const CDB_ATOM_OTERM& oterm);
    void compute_subtree_delays(int root_hop);
    // Clock sources and network flags, then the clock-input checks; throws TDB_ERROR.
    void refresh_clock_network();
    bool feeds_only_keepers(const TDB_NODE& node) const;
    // Whether an edit touching these nodes may change the clock network.
    bool touches_clock_network(const TDB_NODE& node) const;
    template <class EVENT>
    void notify(int kind, EVENT&& event);

    const CDB_ATOM_NETLIST* m_atoms;
    const CDB_RE_ROUTING* m_routing;
    std::vector<TDB_CLOCK_DEFINITION> m_clocks;
    TDB_PAGED_STORE<TDB_NODE> m_nodes;
    TDB_PAGED_STORE<TDB_EDGE> m_edges;
    TDB_PAGED_STORE<TDB_NETLIST_CELL> m_cells;
    std::vector<int> m_cell_of_atom; // by atom id, -1 none
    std::unordered_map<const CDB_ATOM_ITERM*, int> m_iterm_nodes;
    std::unordered_map<const CDB_ATOM_OTERM*, int> m_oterm_nodes;
    std::unordered_map<int, int> m_clock_of_source; // node id -> clock id
    // Clock input -> its atom's id and delay index 1..4. The id lets a deleted atom's entries go without reading
    // the atom, which may already be freed when its cell is deleted.
    struct ROWCLOCK_DELAY
    {
        std::uint32_t atom_id;
        int index;
    };
    std::unordered_map<const CDB_ATOM_ITERM*, ROWCLOCK_DELAY> m_rowclock_delays;
    TDB_CORNER_MANAGER m_corners;
    TDB_RE_HOP_MANAGER m_hops;
    std::array<TDB_RE_HOP_DELAYS, TDB_NUM_CORNERS> m_hop_delays;
    std::array<std::vector<TDB_CALLBACK_INTERFACE*>, TDB_NUM_OBSERVER_KINDS> m_observers;
    bool m_edge_delay_callback = true;
    std::array<std::shared_ptr<const FDI_TIMING_MODEL>, TDB_NUM_CORNERS> m_cell_models;
    std::array<const PTI_DEM*, TDB_NUM_CORNERS> m_dems{};
    std::array<std::unique_ptr<PTI_LOCAL_ROUTING_ANNOTATOR>, TDB_NUM_CORNERS> m_annotators;
    std::unique_ptr<STA_ENGINE> m_sta;
};
