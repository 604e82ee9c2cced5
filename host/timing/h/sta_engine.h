#pragma once
// Static timing analysis of a TDB_NETLIST at its current corner.
//
// Clocks are ideal sources (rising edge at 0) whose arrival reaches keepers over the clock network; a
// register launches at its clock arrival plus clock-to-output and captures at its data inputs. Arrival
// (latest and earliest, per launch clock and transition) runs forward in level order, required times (setup:
// latest allowed, hold: earliest allowed, per launch/latch domain and transition) backward. Cross-clock
// domains use the tightest setup and hold relationships of the two periods. An incremental update
// recomputes only nodes marked dirty by edits and the nodes their changes reach; a full update recomputes
// every node; both give the same values.

#include "host/timing/h/tdc_incr_domain.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CDB_ATOM_NODE;
class TDB_EDGE;
class TDB_NETLIST;
class TDB_NODE;

class STA_ENGINE
{
public:
    static constexpr int NONE_LATE = -(1 << 29); // no latest arrival / no hold requirement
    static constexpr int NONE_EARLY = (1 << 29); // no earliest arrival / no setup requirement

    explicit STA_ENGINE(TDB_NETLIST& netlist);

    // ---- what edits tell the analysis ----
    void on_node_created(int node);
    void on_node_deleted(const TDB_NODE& node);
    void on_edge_structure(const TDB_EDGE& edge); // created, deleted or re-sourced
    void on_edge_delays(const TDB_EDGE& edge);
    void invalidate_node(int node);
    // Periods, corner or clock network changed: the next update recomputes everything.
    void invalidate_all();
    void on_clock_network_changed()
    {
        m_updatability = 1;
        invalidate_all();
    }

    // ---- levels (propagation order); TDB_ERROR for a combinational loop ----
    void ensure_levels();
    bool levels_current() const { return m_levels_current; }
    int get_level(int node) const;
    // Whether a new propagation edge src -> dst would close a loop (levels must be current).
    bool would_close_loop(int src, int dst) const;

    // ---- updates ----
    void full_update();
    void incremental_update();
    bool is_current() const { return m_current; }
    // Node recomputations of the last update (forward and backward).
    std::int64_t get_last_visit_count() const { return m_last_visits; }
    // True when the current values equal a fresh full computation; else names the first difference.
    bool matches_full_computation(std::string* difference = nullptr) const;

    // ---- results (picoseconds; NONE_* when absent) ----
    int num_clocks() const { return m_clocks; }
    int get_arrival(int node, int clock, int transition, bool latest) const;
    int get_required(int node, int launch, int latch, int transition, bool setup) const;
    // Worst setup slack of a node in a domain; CDB_MAX_TSM_DELAY when the node has no such path.
    int get_setup_slack(int node, int launch, int latch) const;
    int get_hold_slack(int node, int launch, int latch) const;
    int get_worst_hold_slack(int node) const;
    // Capture clock of a keeper (-1 none).
    int get_keeper_clock(int node) const;
    // Setup relationship (latch edge minus launch edge) and hold relationship between two clocks.
    int get_setup_relationship(int launch, int latch) const;
    int get_hold_relationship(int launch, int latch) const;

    // Endpoints: sources of setup-checked edges into clocked keepers, ascending.
    std::vector<int> get_endpoints() const;
    TDC_INCR_WNS_MAP get_wns_map() const;
    TDC_INCR_WNS_MAP get_node_wns_map(int node) const;
    // Sum of negative endpoint slacks per domain.
    TDC_INCR_WNS_MAP get_tns_map() const;
    int get_worst_hold_slack_of_design() const;

    // ---- changed registers: keepers of registers whose arrival, required or slack changed ----
    void track_changed_registers(bool track) { m_track = track; }
    bool is_tracking_changed_registers() const { return m_track; }
    const std::map<int, const CDB_ATOM_NODE*>& get_changed_registers() const { return m_changed; }
    void reset_changed_registers();
    void restore_changed_registers();
    // The atom's timing cell is gone (the atom may be freed next): neither list may keep it.
    void forget_changed_register(std::uint32_t atom_id);
    // Adds registers recorded before a full update (which does not track them).
    void add_changed_registers(const std::map<int, const CDB_ATOM_NODE*>& registers)
    {
        m_changed.insert(registers.begin(), registers.end());
    }

    // ---- updatability: 0 = edits so far are covered by the incremental update ----
    int get_updatability() const { return m_updatability; }
    void reset_updatability() { m_updatability = 0; }

private:
    // Nodes waiting for recomputation, bucketed by level; kept between updates and emptied by `clear`,
    // which touches only what was queued.
    struct DIRTY_QUEUE
    {
        std::vector<std::vector<int>> buckets;
        std::vector<char> queued;
        void prepare(std::size_t levels, std::size_t nodes);
        void push(int node, int level);
        void clear();
    };

    // One edge as a node's recomputation reads it, resolved when levels are built.
    enum ARC_ROLE : std::uint8_t
    {
        ARC_PROPAGATE, // data or clock into a non-keeper
        ARC_CLOCK,     // clock input into a keeper
        ARC_CAPTURE,   // setup-checked data into a keeper
        ARC_NONE,      // ignored edges and asynchronous inputs
    };
    struct ARC
    {
        int node; // the other end
        int edge;
        std::uint8_t unateness;
        ARC_ROLE role;
    };

    void resize();
    void build_arcs();
    ARC_ROLE role_of(const TDB_EDGE& edge) const;
    const ARC* fanins_begin(int node) const
    {
        return m_fanin_arcs.data() + m_fanin_begin[static_cast<std::size_t>(node)];
    }
    const ARC* fanins_end(int node) const
    {
        return m_fanin_arcs.data() + m_fanin_begin[static_cast<std::size_t>(node) + 1];
    }
    const ARC* fanouts_begin(int node) const
    {
        return m_fanout_arcs.data() + m_fanout_begin[static_cast<std::size_t>(node)];
    }
    const ARC* fanouts_end(int node) const
    {
        return m_fanout_arcs.data() + m_fanout_begin[static_cast<std::size_t>(node) + 1];
    }
    void refresh_edge_delays();
    void compute_relationships();
    bool is_propagation_edge(const TDB_EDGE& edge) const;
    // Recompute one node; true when any value changed.
    bool recompute_arrival(int node);
    bool recompute_required(int node);
    void note_change(int node);
    std::size_t arrival_index(int node, int clock, int transition) const;
    std::size_t required_index(int node, int domain, int transition) const;

    TDB_NETLIST& m_netlist;
    int m_clocks = 0;
    int m_corner = -1;
    std::vector<int> m_setup_relation; // by launch * clocks + latch
    std::vector<int> m_hold_relation;

    // Flat copies of the graph, rebuilt with the levels: arcs per node (CSR), node kinds, clock of each
    // clock source (-1 else); edge delays at the analysed corner, by edge id.
    std::vector<int> m_fanin_begin;
    std::vector<ARC> m_fanin_arcs;
    std::vector<int> m_fanout_begin;
    std::vector<ARC> m_fanout_arcs;
    std::vector<char> m_is_keeper;
    std::vector<int> m_source_clock;
    std::vector<std::array<int, 4>> m_edge_delays;

    std::vector<int> m_level;
    std::vector<int> m_order;
    int m_max_level = 0;
    bool m_levels_current = false;

    std::vector<int> m_arrival_late;
    std::vector<int> m_arrival_early;
    std::vector<int> m_required_setup;
    std::vector<int> m_required_hold;

    // Per-node working values of a recomputation (no allocation per node).
    std::vector<int> m_scratch_late;
    std::vector<int> m_scratch_early;

    DIRTY_QUEUE m_forward;
    DIRTY_QUEUE m_backward;
    std::vector<int> m_dirty_forward;
    std::vector<int> m_dirty_backward;
    bool m_all_dirty = true;
    bool m_current = false;
    std::int64_t m_last_visits = 0;

    bool m_track = false;
    std::map<int, const CDB_ATOM_NODE*> m_changed;
    std::map<int, const CDB_ATOM_NODE*> m_changed_saved;
    int m_updatability = 0;
};
