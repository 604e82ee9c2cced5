#pragma once
// The optimiser's only door to timing. Editors tell it what they changed, either by noting changes (taint
// mode, applied together by update_timing_netlist) or by calling its immediate operations right after each
// edit; every slack or margin query needs the timing netlist up to date (no notes pending). One facade per
// optimiser call, owned by FENRO_DESIGN.

#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "fitter/fenro/h/fenro_tracer.h"
#include "fitter/fenro/h/fenro_tracker.h"
#include "fitter/fenro/h/fenro_wns.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "kcore/h/ktl_dense_hash.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class AMM_ATOM_MOD_UTILITY;
template <class T>
class AMM_ATOM_ATTR_SPARSE;
class CDB_ATOM_ITERM;
class CDB_ATOM_LOGICAL_PORT;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class CDB_RE_ROUTING_INCREMENTAL_DB;
class CMP_FACADE;
class FDI_TIMING_MODEL;
class FITCC_ENV;
class LCHIP_KELO_MANAGER;
class PTI_DELAY_ANNOTATOR;
class TDB_EDGE;
class TDB_NETLIST;
class TDB_NODE;
class TDC_INCR;
namespace TARVON
{
class MINDELAY_ROUTER;
}

// Orders atoms by their id, so that every walk over a change set is repeatable.
struct FENRO_ATOM_ID_LESS
{
    bool operator()(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) const;
};
// Orders logical ports by atom id, port id and literal index.
struct FENRO_LOGICAL_PORT_LESS
{
    bool operator()(const CDB_ATOM_LOGICAL_PORT& a, const CDB_ATOM_LOGICAL_PORT& b) const;
};
using FENRO_LOGICAL_PORT_SET = std::set<CDB_ATOM_LOGICAL_PORT, FENRO_LOGICAL_PORT_LESS>;

// Orders output terminals by the id of their atom alone: one terminal per atom.
struct FENRO_OTERM_ATOM_ID_LESS
{
    bool operator()(const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) const;
};

// Sink terminal -> one budget per hop, from the driver to the sink.
using FENRO_DELAY_BUDGET_TABLE = KTL::DENSE_HASH<const CDB_ATOM_ITERM*, std::vector<TARVON::DELAY_BUDGET>>;
// Adjusts a hop terminal's budget in place; true when that counts as a change.
using FENRO_DELAY_BUDGET_UPDATE = std::function<bool(const CDB_ATOM_ITERM*, TARVON::DELAY_BUDGET&)>;

class FENRO_TDB_API;

// The hop budgets the incremental-route solutions reroute a connection with: its current routed delays
// (through the connection manager), each hop shifted by the margin (against the solution's WNS map) and
// the hold slack of the hop's terminal, as the standard adjustment shifts them.
class FENRO_INCR_ROUTE_BUDGET_ADJUST
{
public:
    FENRO_INCR_ROUTE_BUDGET_ADJUST(const FENRO_TDB_API* facade, const FENRO_WNS_MAP* wns_map)
        : m_facade(facade), m_wns_map(wns_map)
    {
    }
    // One budget per hop, from the driver to the sink; empty when the connection has no routed delays.
    std::vector<TARVON::DELAY_BUDGET> operator()(CDB_ATOM_ITERM* iterm) const;

private:
    const FENRO_TDB_API* m_facade;
    const FENRO_WNS_MAP* m_wns_map;
};

class FENRO_TDB_API
{
public:
    // The standard budget adjustment: by the worst timing margin (against `wns_map`) and hold slack over
    // the terminal and the terminals sharing its routing port.
    class FENRO_CHANGE_DB_UPDATE
    {
    public:
        FENRO_CHANGE_DB_UPDATE(const FENRO_TDB_API* facade, const FENRO_WNS_MAP* wns_map)
            : m_facade(facade), m_wns_map(wns_map)
        {
        }
        bool operator()(const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) const;

    private:
        const FENRO_TDB_API* m_facade;
        const FENRO_WNS_MAP* m_wns_map;
    };

    // Why an atom's timing must not be touched.
    enum TIMING_DONT_TOUCH_REASON : int
    {
        TIMING_DONT_TOUCH_CLOCK_NETWORK = 1,
        TIMING_DONT_TOUCH_MAX_SKEW = 2,
        TIMING_DONT_TOUCH_NOT_INCREMENTAL = 3,
        TIMING_DONT_TOUCH_UNTIMED_TRANSFER_SOURCE = 4,
    };

    FENRO_TDB_API(FITCC_ENV* env, CDB_ATOM_NETLIST* netlist, FENRO_STRATEGY_TYPE strategy, bool use_vcm,
                  const FENRO_OPTIONS* options);
    ~FENRO_TDB_API();
    FENRO_TDB_API(const FENRO_TDB_API&) = delete;
    FENRO_TDB_API& operator=(const FENRO_TDB_API&) = delete;

    // ---- notes (taint mode): applied by the next update ----
    // The atom was created or changed.
    void note_atom_changed(const CDB_ATOM_NODE* atom);
    // The atom is about to be deleted or was unplaced; call before the atom is destroyed.
    void note_atom_removed(const CDB_ATOM_NODE* atom);
    // The atom is about to be destroyed: the tables ordered by atom id through their pointers let it go.
    void forget_atom(const CDB_ATOM_NODE* atom);
    // The fanout of an output terminal changed; a hierarchy port is noted on the real driver behind it.
    void note_oterm_changed(const CDB_ATOM_OTERM* oterm);
    // A register's clock-skew setting changed.
    void note_skew_changed(const CDB_ATOM_NODE* atom);
    // The contents of a placement location changed (old and new location of a placed, moved or unplaced atom).
    void note_location_changed(std::uint32_t location) { m_changed_locations.insert(location); }

    // ---- immediate operations (immediate mode): call right after the netlist edit ----
    void insert_atom(const CDB_ATOM_OTERM* oterm);
    void rebuild_atom(const CDB_ATOM_OTERM* oterm);
    void connect_iterm(const CDB_ATOM_OTERM* new_oterm, const CDB_ATOM_ITERM* iterm);
    void reconnect_iterm(const CDB_ATOM_OTERM* new_oterm, const CDB_ATOM_ITERM* iterm);
    void reconnect_iterm_to_node(TDB_NODE* source, const CDB_ATOM_ITERM* iterm);
    // The terminal (every leaf terminal behind a hierarchy port) takes `source` when given, else `new_oterm`.
    void change_iterm_source(const CDB_ATOM_OTERM* new_oterm, TDB_NODE* source, const CDB_ATOM_ITERM* iterm);
    void disconnect_iterm(const CDB_ATOM_ITERM* iterm);

    // ---- ALE re-annotation (Post Quench) ----
    // Re-estimates the LUT-register connections into the atoms of one ALE; nothing for a negative LAB or ALE.
    void reannotate_ale_inputs(int lab, int ale) const;

    // ---- register clock edges ----
    // Every delay of the register's clock edge becomes `delay`: once for all corners with `single`, else
    // per corner. Nothing without an edge; internal error for more than one.
    void set_clock_edge_delay(const CDB_ATOM_NODE* atom, int delay, bool single);

    // ---- updates ----
    // Applies every pending note to the timing netlist and refreshes the delays it touched.
    void update_timing_netlist();
    // update_timing_netlist, then an incremental timing update.
    void update_timing();
    // update_timing_netlist, the accessories' preparation, then a full timing update.
    void full_timing_update();
    // full_timing_update; with the annotator, every edge is annotated first, with incremental delay calculation off.
    void full_timing_refresh();
    // Unroutes and recommits the clocks of kelo registers among the changed atoms (post-route only).
    void reroute_kelo_clocks();
    // True while notes wait for an update.
    bool has_pending_changes() const;

    // ---- members and switches read or set by the algorithms ----
    TDB_NETLIST* get_timing_netlist() const { return m_tdb_netlist; }
    // The delay annotator; null in the post-route strategies.
    FENRO_ANNO* get_anno() const { return m_anno.get(); }
    TDC_INCR* get_tdc_incr() const { return m_tdc_incr.get(); }
    PTI_DELAY_ANNOTATOR* get_pti_annotator() const { return m_pti_annotator.get(); }
    LCHIP_KELO_MANAGER* get_kelo_manager() const { return m_kelo_manager.get(); }
    CDB_RE_ROUTING_INCREMENTAL_DB* get_incr_routing_db() const { return m_incr_routing_db.get(); }
    FENRO_TRACKER* get_tracker() const { return m_tracker.get(); }
    bool use_tdc_taint() const { return m_use_tdc_taint; }
    bool is_post_route() const { return m_is_post_route; }
    bool is_skew_based_racad() const { return m_is_skew_based_racad; }
    bool skip_cross_domains() const { return m_skip_cross_domains; }
    bool keeps_placer_data() const { return m_keep_placer_data; }
    bool has_vcm_pending_changes() const { return m_has_vcm_pending_changes; }
    void set_has_vcm_pending_changes(bool pending) { m_has_vcm_pending_changes = pending; }
    void set_skew_mode(bool on) { m_skew_mode = on; }
    bool alm_rotation_mode() const { return m_alm_rotation_mode; }
    void set_alm_rotation_mode(bool on) { m_alm_rotation_mode = on; }
    bool track_changed_flops() const { return m_track_changed_flops; }
    void set_track_changed_flops(bool on) { m_track_changed_flops = on; }
    // Switches the host's changed-register tracking and the timing observer on or off together.
    void set_changed_flop_tracking(bool on, bool reset);
    // Starts a new window of changes: the host forgets its changed registers and the observer its nodes.
    void reset_changed_flop_window();
    // Switches the tracking off and forgets everything noted so far: the host's changed registers, the
    // observer's nodes and the changed atoms, terminals and locations (a checkpoint restore drops them).
    void stop_changed_flop_tracking();
    const std::set<const CDB_ATOM_NODE*, FENRO_ATOM_ID_LESS>& new_atoms() const { return m_new_atoms; }
    const std::set<std::uint32_t>& removed_atom_ids() const { return m_removed_atom_ids; }
    const std::set<const CDB_ATOM_OTERM*, FENRO_OTERM_ATOM_ID_LESS>& changed_oterms() const { return m_changed_oterms; }
    const std::set<std::uint32_t>& changed_locations() const { return m_changed_locations; }
    const FDI_TIMING_MODEL* get_fdi_timing_model() const { return m_fdi_timing_model.get(); }
    // Clock id -> the clock's period, for the kelo strategy only.
    const std::map<int, int>& clock_map() const { return m_clock_map; }
    // Null without a timing netlist or for a terminal it does not know.
    TDB_NODE* get_tdb_node_from_iterm(const CDB_ATOM_ITERM* iterm) const;

    // ---- timing-graph navigation ----
    // The single edge into a node of no atom that stands between `node` and its loads; null when the loads
    // hang off `node` directly (always so for an atom's output).
    TDB_EDGE* get_intermediate_fanout_edge(const TDB_NODE* node) const;
    // Edges from `node` (past an intermediate node) into input-terminal nodes.
    void get_fanout_iterm_edges(const TDB_NODE* node, std::vector<TDB_EDGE*>& out) const;
    // Destinations of the edges leaving the output's node (past an intermediate node), unfiltered.
    void get_oterm_fanout_nodes(const CDB_ATOM_OTERM* oterm, std::vector<TDB_NODE*>& out) const;
    // The first interconnect fanin edge with a source; null when none.
    TDB_EDGE* get_ic_fanin_edge(const TDB_NODE* node) const;
    // The first interconnect fanin edge the delay calculator owns whose source is outside the clock network.
    TDB_EDGE* get_data_fanin_edge(const TDB_NODE* node) const;
    // The first clock edge of the terminal's node; null when none.
    TDB_EDGE* get_clock_edge(const CDB_ATOM_ITERM* iterm) const;
    // Clock edges of a register's keepers, a later keeper's edges first; empty for other atoms.
    std::vector<TDB_EDGE*> get_register_clock_edges(const CDB_ATOM_NODE* atom) const;
    // The register's single clock edge (null without one); the register becomes a seed of the changed-flop
    // tracer. Several edges are an internal error.
    TDB_EDGE* get_register_clock_edge(const CDB_ATOM_NODE* atom);
    // Cell inputs on the deepest non-clock fanin path back to a keeper, memoised in `depths` (-1: unknown).
    int get_fanin_depth(const TDB_NODE* node, std::vector<int>& depths) const;

    // ---- delays (ps) ----
    // One record per loaded corner in corner order, rise and fall exchanged when asked.
    void get_tdb_edge_delays(const TDB_EDGE* edge, std::vector<FENRO_4_DELAYS>& out, bool swap_rise_fall) const;
    // The register's clock-to-output delays per corner, swapped for an inverted clock; false when the
    // register has no timed Q output or clock.
    bool get_clk_to_q_delays(const CDB_ATOM_NODE* reg, std::vector<FENRO_4_DELAYS>& out) const;
    // The register's signed clock skew: the clock edge's current-corner delay of the larger magnitude, 0 for
    // mixed signs or no clock edge.
    int get_clock_edge_delay(const CDB_ATOM_NODE* atom) const;
    // Largest (smallest) current-corner delay of the terminal's interconnect, ignoring the high (low)
    // sentinel; that sentinel when there is none.
    int get_iterm_ic_max_delay(const CDB_ATOM_ITERM* iterm) const;
    int get_iterm_ic_min_delay(const CDB_ATOM_ITERM* iterm) const;
    // The eight delays (ps, truncated) of the LUT arc from data input `lut_input` to output `selector`: the
    // fast point's four edges, then the slow point's, each in edge order 0, 2, 1, 3 (3, 1, 2, 0 with `swap`).
    // From the device timing model when the facade holds one, else from the placer.
    void get_comb_cell_delay(int lut_input, int selector, std::array<int, 8>& out, bool swap) const;
    // The terminal's routing-element hop per corner, {max a, min a, max b, min b} in ps.
    void get_re_hop_delays(const CDB_ATOM_ITERM* iterm, std::vector<FENRO_4_DELAYS>& out) const;
    // Largest nonzero clock-to-output micro delay over the DSP block's keepers and corners.
    int get_mac_register_micro_delay(const CDB_ATOM_NODE* atom) const;

    // ---- clock network and delay writes ----
    bool is_clock_network_atom(const CDB_ATOM_NODE* atom) const;
    // Whether the atom's first input of the port type has a timing node in the clock network.
    bool is_iterm_in_clock_network(const CDB_ATOM_NODE* atom, unsigned port_type) const;
    // Stores `value` at the node's id, growing the table with -1 entries.
    static void set_node_value(const TDB_NODE* node, std::vector<int>& values, int value);
    // Writes a register's clock-edge delays, one record per loaded corner.
    void set_edge_delays(const CDB_ATOM_NODE* reg, const std::vector<FENRO_4_DELAYS>& delays);
    // Writes an edge's delays: the last record on the current corner only, else one record per corner (or one
    // record for every corner with `ideal_edge_delay`).
    void set_edge_4_delays(TDB_EDGE* edge, const std::vector<FENRO_4_DELAYS>& delays, bool current_corner_only,
                           bool ideal_edge_delay);

    // ---- timing dont-touch ----
    // The atom's stored reason; false when it has none.
    bool get_timing_dont_touch_reason(const CDB_ATOM_NODE* atom, int& reason) const;
    bool is_timing_dont_touch(const CDB_ATOM_NODE* atom) const;
    void set_timing_dont_touch(const CDB_ATOM_NODE* atom, int reason);
    // Stores the reasons of every atom with a timing cell (run once by the constructor).
    void mark_timing_dont_touch(const CDB_ATOM_NETLIST* netlist);

    // ---- design-level WNS ----
    // update_timing_netlist, then the design's map.
    FENRO_WNS_MAP get_wns_map();
    // The analysis' domains in its order; only same-clock ones when asked or when cross domains are skipped.
    void get_wns_domains(std::vector<TDC_INCR_WNS_DOMAIN>& out, bool same_clock_only) const;
    // Sum of the negative first values (0 when every domain meets timing).
    static int get_wns_cost(const FENRO_WNS_MAP& map);
    // Sum of the negative second values.
    static int get_slack_sum(const FENRO_WNS_MAP& map);

    // ---- node and terminal WNS ----
    int get_node_wns_cost(const TDB_NODE* node) const;
    int get_node_slack_sum(const TDB_NODE* node, bool update) const;
    int get_iterm_wns(const CDB_ATOM_ITERM* iterm) const;
    // Local WNS cost of the terminal's timing node; 0 without one.
    int get_iterm_wns_cost(const CDB_ATOM_ITERM* iterm) const;
    // The output's WNS in one domain; CDB_MAX_TSM_DELAY without a timing node or outside the domain.
    int get_oterm_domain_wns(const CDB_ATOM_OTERM* oterm, const TDC_INCR_WNS_DOMAIN& domain, bool update) const;
    int get_oterm_wns(const CDB_ATOM_OTERM* oterm) const;
    // Clock id of a register's output domain; -1 when none.
    int get_register_output_clock(const CDB_ATOM_NODE* atom) const;

    // ---- margins (against a design map) ----
    int get_node_min_margin(const TDB_NODE* node, const FENRO_WNS_MAP& map, bool update) const;
    int get_iterm_min_margin(const CDB_ATOM_ITERM* iterm, const FENRO_WNS_MAP& map, bool update) const;
    int get_oterm_min_margin(const CDB_ATOM_OTERM* oterm, const FENRO_WNS_MAP& map, bool update) const;
    int get_atom_min_margin(const CDB_ATOM_NODE* atom, const FENRO_WNS_MAP& map) const;
    int get_ff_input_min_margin(const CDB_ATOM_NODE* atom, const FENRO_WNS_MAP& map) const;
    // Nodes of `domain` whose margin is below `bound` (updates first).
    void get_min_margin_nodes(std::vector<TDB_NODE*>& out, const TDC_INCR_WNS_DOMAIN& domain, int bound);
    // Most critical load of an output terminal, load behind a node, output of an atom: the first candidate
    // with the strictly smallest margin wins; null (and a null node) when there is none.
    const CDB_ATOM_ITERM* get_critical_fanout(const CDB_ATOM_OTERM* oterm, TDB_NODE*& node,
                                              const FENRO_WNS_MAP& map) const;
    const CDB_ATOM_ITERM* get_critical_iterm(const TDB_NODE* from, TDB_NODE*& node, const FENRO_WNS_MAP& map) const;
    const CDB_ATOM_OTERM* get_critical_oterm(const CDB_ATOM_NODE* atom, TDB_NODE*& node,
                                             const FENRO_WNS_MAP& map) const;
    // Registers with the LUT packed with them, ordered by margin (then by the register's atom id).
    void get_packed_pair_margins(const std::vector<CDB_ATOM_NODE*>& atoms, std::vector<FENRO_PACKED_PAIR>& out,
                                 const FENRO_WNS_MAP& map) const;
    // One step of the critical-node collection: the output-terminal nodes in the fanin of `node` whose margin
    // is at most `bound` (no bound without a map), sources first.
    void walk_critical_fanin(const TDB_NODE* node, int bound, bool skip_clock_sources, std::vector<TDB_NODE*>& out,
                             std::vector<int>& visited, const FENRO_WNS_MAP* map) const;

    // ---- worst slacks of an atom (per-domain node maps, propagated) ----
    // Smallest slack over the non-clock inputs' nodes; INT_MAX when there is none.
    int get_min_input_slack(const CDB_ATOM_NODE* atom) const;
    // Smallest slack over the outputs' nodes; INT_MAX when there is none.
    int get_min_output_slack(const CDB_ATOM_NODE* atom) const;
    int get_min_slack(const CDB_ATOM_NODE* atom) const;
    // The edge from a register's data input into its storage node; null when any part is missing.
    TDB_EDGE* get_data_to_register_edge(const CDB_ATOM_NODE* reg) const;
    // Appends the interconnect edge's delays into the terminal per loaded corner (rise and fall swapped for an
    // inverting edge); false when the terminal has no interconnect edge.
    bool get_ic_delays_to_iterm(const CDB_ATOM_ITERM* iterm, std::vector<FENRO_4_DELAYS>& out) const;

    // ---- hold slack ----
    // Worst hold slack at the sources of the atom's keeper fanins; stops at the first below `bound`.
    int get_worst_fanin_hold_slack(const CDB_ATOM_NODE* atom, bool update, int bound) const;
    // The same over a set of registers (atom id -> atom), read in parallel.
    int get_worst_hold_slack(const std::map<int, const CDB_ATOM_NODE*>* atoms, bool update, int bound) const;
    // Design-wide hold sum over the sequential atoms' single-fanout fanin sources with negative hold slack
    // (0 when none fails); the failing input terminals' ports go to `failing` when given.
    int get_hold_failures(FENRO_LOGICAL_PORT_SET* failing) const;

    // ---- domains ----
    bool node_has_domain(const TDB_NODE* node, const TDC_INCR_WNS_DOMAIN& domain, bool update) const;
    bool ff_in_domain(const CDB_ATOM_NODE* atom, const TDC_INCR_WNS_DOMAIN& domain, bool update) const;
    void get_atom_domains(const CDB_ATOM_NODE* atom, std::vector<TDC_INCR_WNS_DOMAIN>& out) const;

    // ---- router delay budgets ----
    // Fills the hop budgets of the real sinks behind a routed terminal (at most `limit`), from the current
    // routing or from the timing graph, lets `update` adjust each hop terminal once, and gives terminals
    // sharing a routing port one last-hop budget. False when the terminal is unrouted, the sinks cannot be
    // listed, or a hop must not be rerouted; the table then holds what was filled so far. True when `update`
    // reported a change.
    bool set_delay_budgets(CDB_ATOM_ITERM* iterm, unsigned limit, FENRO_DELAY_BUDGET_TABLE& budgets,
                           FENRO_DELAY_BUDGET_UPDATE update, bool clear_first, bool use_current_delays);

    // ---- best reachable delay ----
    // The (min, max) delay the min-delay router reaches from the source gid to the sink gid, cell delays at
    // both ends included in the max; (-1, -1) when routing fails or finds no route.
    static std::pair<std::int32_t, std::int32_t> get_min_delay(TARVON::MINDELAY_ROUTER& router,
                                                               const CDB_ATOM_OTERM* source,
                                                               const CDB_ATOM_ITERM* iterm, std::uint32_t source_gid,
                                                               std::uint32_t sink_gid);

    // ---- changed registers ----
    // Untraced: the analysis' own list. Traced: the seed registers and the registers one stage after them.
    const FENRO_FLOP_MAP* get_changed_flops(bool traced);
    // The registers feeding the seed registers' data inputs (traced), the analysis' changed registers
    // (from_changed_flops) or the nodes the tracker saw change; null when the tracker's window is stale.
    const FENRO_FLOP_MAP* get_changed_flop_fanins(bool traced, bool from_changed_flops);
    // Registers whose clock edge was handed out (get_register_clock_edge), the tracer's seeds.
    const std::map<const CDB_ATOM_NODE*, int, FENRO_ATOM_ID_LESS>& trace_seed_flops() const
    {
        return m_trace_seed_flops;
    }
    // Enters a register as a tracer seed of its own accord, and forgets every seed.
    void add_trace_seed_flop(const CDB_ATOM_NODE* reg) { m_trace_seed_flops.emplace(reg, 1); }
    void clear_trace_seed_flops() { m_trace_seed_flops.clear(); }
    // Opens a new tracking window: forgets the seeds and both traced results.
    void clear_trace_tables();

    // ---- reports (debug level 2) ----
    void show_timing_stats(const char* title);
    void show_fmax(const char* title);
    // Prints "Clock <clock source>: skew <ps>" for each clock edge of a register (fenro_clock_edge_skew);
    // nothing for other atoms.
    void show_flop_clock_skew(const CDB_ATOM_NODE* atom) const;
    void show_timing_edges() const;

private:
    // Internal error while changed atoms wait for an update: their timing would be stale.
    void require_no_pending_atoms() const;
    void rebuild_pending();
    void annotate_pending() const;
    void rebuild_now(const CDB_ATOM_NODE* atom, bool with_connections);
    int ic_delay_bound(const CDB_ATOM_ITERM* iterm, bool largest) const;
    void build_hop_budgets_from_timing(CDB_ATOM_ITERM* sink, FENRO_DELAY_BUDGET_TABLE& table) const;
    // A hop terminal whose connection may be rerouted under a budget.
    bool can_budget_hop(const CDB_ATOM_ITERM* iterm) const;
    void make_tlp_budgets_consistent(const std::vector<CDB_ATOM_ITERM*>& changed_sinks,
                                     FENRO_DELAY_BUDGET_TABLE& budgets) const;

    std::unique_ptr<FENRO_ANNO> m_anno;
    TDB_NETLIST* m_tdb_netlist = nullptr;
    std::unique_ptr<TDC_INCR> m_tdc_incr;
    std::unique_ptr<AMM_ATOM_ATTR_SPARSE<int>> m_seen_attr;
    std::unique_ptr<FENRO_TRACKER> m_tracker;
    std::unique_ptr<PTI_DELAY_ANNOTATOR> m_pti_annotator;
    CDB_CHIP_DB_ENTRY* m_chip_db_entry = nullptr;
    CMP_FACADE* m_cmp = nullptr;
    std::unique_ptr<LCHIP_KELO_MANAGER> m_kelo_manager;
    std::unique_ptr<CDB_RE_ROUTING_INCREMENTAL_DB> m_incr_routing_db;
    FITCC_ENV* m_env = nullptr;
    std::shared_ptr<const FDI_TIMING_MODEL> m_fdi_timing_model;
    const CDB_ATOM_NETLIST* m_atom_netlist = nullptr;
    std::unique_ptr<AMM_ATOM_ATTR_SPARSE<int>> m_dont_touch_attr;
    std::set<const CDB_ATOM_NODE*, FENRO_ATOM_ID_LESS> m_new_atoms;
    std::set<const CDB_ATOM_OTERM*, FENRO_OTERM_ATOM_ID_LESS> m_changed_oterms;
    std::set<std::uint32_t> m_removed_atom_ids;
    std::set<std::uint32_t> m_changed_locations;
    std::set<const CDB_ATOM_NODE*, FENRO_ATOM_ID_LESS> m_skew_changed_atoms;
    std::map<int, int> m_clock_map;
    std::map<const CDB_ATOM_NODE*, int, FENRO_ATOM_ID_LESS> m_trace_seed_flops;
    FENRO_FLOP_MAP m_traced_changed_flops;
    FENRO_FLOP_MAP m_changed_flop_fanins;
    FENRO_STRATEGY_TYPE m_strategy;
    bool m_track_changed_flops = false;
    bool m_keep_placer_data = false;
    bool m_has_vcm_pending_changes = false;
    bool m_skew_mode = false;
    bool m_alm_rotation_mode = false;
    bool m_saved_tdc_tainting = false;
    bool m_report_fmax_per_phase = false;
    bool m_no_show_fmax = false;
    bool m_use_tdc_taint = false;
    bool m_disable_incr_timing_for_taint = false;
    bool m_is_post_route = false;
    bool m_is_skew_based_racad = false;
    bool m_enhanced_u2b2_incr_mode = false;
    bool m_skip_cross_domains = false;
};

// Whether the placer keeps data of its own for any LUT of the netlist.
bool fenro_any_lut_has_placer_data(const CDB_ATOM_NETLIST* netlist);

// The fanins a keeper is timed through: the setup-checked data of a register keeper, every fanin of others.
int fenro_keeper_fanin_type(const TDB_NODE& keeper);
