#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <tbb/concurrent_hash_map.h>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/ir/tarvon_ir_options.h"
#include "host/dygr/h/cut_dev_kelo_constraint_util.h"
#include "host/netlist/h/cdb_netlist_key_ops.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_dense_hash_set.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class FDI_TIMING_MODEL;
class LCHIP_KELO_MANAGER;

namespace TARVON {

class DYGR_GRAPH_WRAPPER;
class MESSAGE_MANAGER;
class REVERSE_EXPLORER;
struct ROUTER_STATE;

// Corrections a kelo at a node makes to the two timing arcs that meet at it.
struct KELO_DELAY_ADJUSTMENTS {
    MINMAX_DELAY upstream = MINMAX_DELAY::zero();    // added to the arc the kelo closes
    MINMAX_DELAY downstream = MINMAX_DELAY::zero();  // the delay the next arc starts with
};

// Bookkeeper of the pipeline registers (kelos) the connections of one batch pass: kelo i of a connection
// ends its arc i. It keeps each connection's kelo constraints and chosen nodes, and per net the kelos
// already on its routing (preserved) and those its searches placed in this run (speculative); it answers
// the search's legality questions and mirrors placements into the host's chip-level manager.
//
// Threads: the constraint, placement and locked-node tables are written only while no search of the
// connection runs (set_constraints, prepare_connection_kelos, set_kelo_placement) and read lock-free by
// the search's workers. Net records and the spine-skew cache are reached only through the concurrent
// maps' accessors; update_after_routing unplaces the nets' kelos in parallel.
class KELO_MANAGER {
public:
    struct KELO_CONSTRAINT {
        const CDB_ATOM_NODE* kelo_atom = nullptr;
        bool c2p = false;  // core-to-periphery register
        bool p2c = false;  // periphery-to-core register
        bool lutram = false;
        bool locked = false;
        NODE_ID locked_node = INVALID_NODE_ID;
        const CDB_ATOM_OTERM* clk_oterm = nullptr;
        std::int32_t former_gid = -1;
        std::int32_t former_rowclock_gid = -1;
        std::int32_t former_spine_tap_gid = -1;
    };

    struct NET_KELO_INFO {
        KTL::DENSE_HASH<NODE_ID, KELO_CONSTRAINT> speculative;
        KTL::DENSE_HASH<NODE_ID, KELO_CONSTRAINT> preserved;
        KTL::DENSE_HASH<const CDB_ATOM_NODE*, const CDB_ATOM_NODE*> representative_of;
        std::vector<const CDB_ATOM_NODE*> representatives;
    };

    KELO_MANAGER(DYGR_GRAPH_WRAPPER* graph, MESSAGE_MANAGER* message_manager, const IR_KELO_OPTIONS& options,
                 REVERSE_EXPLORER* reverse_explorer, const CDB_RE_ROUTING* routing);
    ~KELO_MANAGER();
    KELO_MANAGER(const KELO_MANAGER&) = delete;
    KELO_MANAGER& operator=(const KELO_MANAGER&) = delete;

    // The host's chip-level kelo legality of the current routing run (not owned; null outside runs).
    void set_lchip_kelo_manager(LCHIP_KELO_MANAGER* manager) { m_lchip_kelo_manager = manager; }
    LCHIP_KELO_MANAGER* get_lchip_kelo_manager() const { return m_lchip_kelo_manager; }

    // ---- connection set-up (single-threaded) ----
    // Atom, direction and former gid of each kelo of a connection through these arcs (none for fewer than
    // two arcs); what the connection's budgets need before the manager exists.
    static std::vector<KELO_CONSTRAINT> make_constraints(const std::vector<CONNECTION_ARC>& arcs);
    // Records the full constraints (lock rules, LUTRAM and clock) of a connection with two or more arcs.
    void set_constraints(NET_ID net, std::int32_t sink_index, const std::vector<CONNECTION_ARC>& arcs);
    int get_num_kelos(NET_ID net, std::int32_t sink_index) const;
    const KELO_CONSTRAINT& get_constraint(NET_ID net, std::int32_t sink_index, int kelo_index) const;
    KELO_CONSTRAINT& get_constraint(NET_ID net, std::int32_t sink_index, int kelo_index);
    bool is_first_kelo_p2c(NET_ID net, std::int32_t sink_index) const;
    bool is_last_kelo_c2p(NET_ID net, std::int32_t sink_index) const;
    bool is_kelo_locked(NET_ID net, std::int32_t sink_index, int kelo_index) const;
    // Whether the register must stay where it is, and why (the KELO_SCHEDULING line's reason); the atom
    // must be a kelo register.
    std::pair<bool, const char*> lock_test(const CDB_ATOM_NODE* kelo_atom) const;

    // ---- before each search of a connection ----
    // Forgets the connection's placements and locks a LUTRAM or core-to-periphery last kelo to its site.
    void prepare_connection_kelos(NET_ID net, std::int32_t sink_index, NODE_ID sink_node, ROUTER_STATE& rs);

    // Whether the net has a kelo register, preserved or placed in this run. Asked once before each search,
    // which skips every per-node kelo query of a net without kelos; creates the net's record (without
    // collecting its preserved kelos) as the search's incompatibility test would.
    bool net_has_kelos(NET_ID net);

    // ---- queries of the search (safe for concurrent callers) ----
    bool can_place_kelo(NET_ID net, std::int32_t sink_index, int kelo_index, NODE_ID node) const;
    // The search, having placed `kelos_so_far` kelos, may not pass this node.
    bool is_kelo_incompatible(NET_ID net, std::int32_t sink_index, NODE_ID node, int kelos_so_far);
    bool must_place_first_p2c_kelo(NET_ID net, std::int32_t sink_index, int kelo_index, NODE_ID node) const;
    // The register that already occupies the node for this net (speculative first, then preserved), or null.
    const CDB_ATOM_NODE* get_kelo_atom_at_node(NET_ID net, NODE_ID node) const;
    KELO_DELAY_ADJUSTMENTS get_delay_adjustments(NET_ID net, std::int32_t sink_index, int kelo_index,
                                                 NODE_ID node) const;

    // ---- placement bookkeeping ----
    void set_kelo_placement(NET_ID net, std::int32_t sink_index, int kelo_index, NODE_ID node);
    // Routing gid of the recorded node, 0xFFFFFFFF when unplaced.
    std::uint32_t get_kelo_placement_gid(NET_ID net, std::int32_t sink_index, int kelo_index) const;
    void release_preserved_kelo(const CDB_ATOM_ITERM* kelo_iterm, NET_ID net, const CDB_ATOM_OTERM* net_source);
    void release_kelos_off_route(const KTL::DENSE_HASH_SET<NODE_ID>& nodes, NET_ID net,
                                 const CDB_ATOM_OTERM* net_source);
    void clear_speculative_kelos(NET_ID net, bool rerouted, const CDB_ATOM_OTERM* net_source);
    // Takes the run's speculative kelos out of the chip-level manager and puts released preserved ones back.
    void update_after_routing();

    // ---- clock spine taps ----
    // Indexes the spine-tap routing elements of the oterm's existing routing.
    void index_spine_tap_res(const CDB_ATOM_OTERM* clock_oterm);

private:
    using CONNECTION = CONNECTION_ID;
    using NET_RECORDS = tbb::concurrent_hash_map<NET_ID, NET_KELO_INFO>;
    // Keyed by (former spine-tap gid << 32 | new spine-tap gid).
    using SPINE_SKEW_CACHE = tbb::concurrent_hash_map<std::uint64_t, std::int32_t>;

    static const CDB_ATOM_ITERM* clock_input(const CDB_ATOM_NODE* atom);
    const std::vector<KELO_CONSTRAINT>* find_constraints(NET_ID net, std::int32_t sink_index) const;
    std::vector<NODE_ID>& placements_of(NET_ID net, std::int32_t sink_index, int kelo_index);
    // Exclusive access to the net's record, created (with its preserved kelos when `net_source` is given).
    void access_net(NET_RECORDS::accessor& access, NET_ID net, const CDB_ATOM_OTERM* net_source);
    void collect_preserved_kelos(NET_KELO_INFO& info, const CDB_ATOM_OTERM* oterm, int depth);
    const CDB_ATOM_NODE* representative(NET_KELO_INFO& info, const CDB_ATOM_NODE* atom) const;
    bool are_equivalent(const CDB_ATOM_NODE* listed, const CDB_ATOM_NODE* atom) const;
    void unplace(NODE_ID node, const KELO_CONSTRAINT& kelo) const;
    void prepare_spine_taps(std::vector<KELO_CONSTRAINT>& constraints);
    MINMAX_DELAY register_parameter(NODE_ID node, int offset) const;
    std::int32_t spine_levels(std::uint32_t former_tap, std::uint32_t new_tap) const;

    LCHIP_KELO_MANAGER* m_lchip_kelo_manager = nullptr;
    CUT_DEV_KELO_CONSTRAINT_UTIL m_constraint_util;  // reads user-assigned kelo locations
    KTL::DENSE_HASH<CONNECTION, std::vector<KELO_CONSTRAINT>> m_constraints_map;
    KTL::DENSE_HASH_SET<NODE_ID> m_locked_nodes;
    KTL::DENSE_HASH<CONNECTION, std::vector<NODE_ID>> m_placements_map;
    NET_RECORDS m_net_records;
    DYGR_GRAPH_WRAPPER* m_graph;
    MESSAGE_MANAGER* m_message_manager;
    REVERSE_EXPLORER* m_reverse_explorer;
    const CDB_RE_ROUTING* m_cdb_re_routing;
    mutable SPINE_SKEW_CACHE m_spine_skew_cache;
    KTL::DENSE_HASH<std::uint32_t, std::int32_t> m_spine_tap_to_routing_id;
    std::shared_ptr<const FDI_TIMING_MODEL> m_timing_model;
    // Placed back in the host's kelo manager after routing in an order set by the terminals' ports.
    KTL::DENSE_HASH<const CDB_ATOM_ITERM*, std::int32_t, ITERM_PORT_OPS> m_released_preserved;
    int m_row_guardband;
    int m_spine_guardband;
    bool m_uparam_adjust;
    bool m_skew_aware_routing;
    bool m_lock_p2c;
};

}  // namespace TARVON
