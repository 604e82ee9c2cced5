#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_alm_virtual_nodes.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_fit_router_inputs.h"
#include "fitter/tarvon/h/tarvon_flat_node.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_hash_mix.h"
#include "kcore/h/ktl_prefetch.h"

namespace TARVON {

class DYGR_UTIL;
class ROUTER_SERVICES;
class RR_NODE_FILTER;

// The routing graph copied once from the host graph into flat arrays: node ids 0, 1, 2, ... over the
// route elements that are not forbidden (in gid order), then the ALM virtual nodes of the ALMs the
// preparation names. Every per-node query is one record read; fanouts and fanins are contiguous
// 32-bit id ranges (compressed rows), in the host's edge order.
//
// Lifecycle: construction and the preparation (virtual sinks and sources, add_alm_virtual_nodes,
// finalize, alm_virtual_id_to_node_id, release_alm_virtual_graph) run on one thread; afterwards every
// query is const and may run on any number of threads.
class TARVON_FLAT_GRAPH : public DEVICE_GRAPH {
    friend class FLAT_GRAPH_FILE;

public:
    static constexpr std::uint16_t ELEMENT_NONE = 0xFFFF;

    explicit TARVON_FLAT_GRAPH(ROUTER_SERVICES* message_manager);
    // An empty, finalised graph for the exchange-file reader to fill; it touches no device. Only the reader
    // can name the key.
    class READ_BACK {
        friend class FLAT_GRAPH_FILE;
        READ_BACK() = default;
    };
    TARVON_FLAT_GRAPH(ROUTER_SERVICES* message_manager, READ_BACK);
    ~TARVON_FLAT_GRAPH() override;
    TARVON_FLAT_GRAPH(const TARVON_FLAT_GRAPH&) = delete;
    TARVON_FLAT_GRAPH& operator=(const TARVON_FLAT_GRAPH&) = delete;

    void set_managers(std::shared_ptr<DELAY_MANAGER> delay_manager, std::shared_ptr<LOOKAHEAD_MANAGER> lookahead,
                      std::shared_ptr<REVERSE_EXPLORER> reverse_explorer);

    // ---- preparation ----
    // Appends the virtual nodes of every ALM of the mask map (its input side and its cell outputs) and the
    // edges its mask enables.
    void add_alm_virtual_nodes(const ALM_MASK_DB& masks);
    // The fit router's edge mask of every ALM that holds a virtual sink or source of the connections.
    ALM_MASK_DB compute_all_masks(const std::vector<FIT_ROUTER::CONN_INFO>& connections,
                                  const FIT_ROUTER::SIMPLE_PORTMAP& portmap,
                                  const FIT_ROUTER::CONSTANT_SIGNAL_ITERMS& iterm_nodes,
                                  const RR_NODE_FILTER* node_filter) const;
    // Gives back the unused node capacity; afterwards no node or edge can be added.
    void finalize();
    bool is_finalized() const { return m_finalized; }
    void release_alm_virtual_graph();
    const ALM_VIRTUAL_GRAPH& alm_virtual_graph() const;

    // ---- lookups ----
    NODE_ID alm_virtual_id_to_node_id(ALM_VIRTUAL_ID alm_virtual_id) const;
    NODE_ID lab_re_node_id(int x, int y, int n, int index) const;
    NODE_ID virtual_node_id(int x, int y, int alm, int type) const;
    NODE_ID get_twin_lut6_lab_re(NODE_ID node) const;
    int alm_of_lab_index(int lab_index) const;
    static std::string element_type_name(std::uint16_t element);
    NODE_ID get_last_physical_node_id() const { return m_last_physical_node_id; }
    std::int64_t num_nodes() const { return static_cast<std::int64_t>(m_nodes.size()); }
    std::int64_t num_edges() const { return static_cast<std::int64_t>(m_fanout_targets.size()); }
    const FLAT_NODE& node_record(NODE_ID node) const { return m_nodes[node.index()]; }
    // Every node's record, by node id; they stay where they are once the graph is finalised.
    std::span<const FLAT_NODE> node_records() const { return m_nodes; }
    // Starts loading the node's record, which every attribute query reads, and its adjacency row: the search asks
    // for each fanout before pricing any, so that the fanouts' cache misses overlap, and by the end of the
    // expansion the row of the child it goes on with is in (see prefetch_fanout_expansion).
    void prefetch_node(NODE_ID node) const
    {
        if (static_cast<std::uint64_t>(node.value) >= m_nodes.size()) return;
        KTL::prefetch_line(&m_nodes[node.index()]);
        KTL::prefetch_line(&m_fanout_begin[node.index()]);
    }
    // Starts loading what expanding the node reads before its fanouts: its record and its adjacency row.
    void prefetch_expansion(NODE_ID node) const
    {
        if (static_cast<std::uint64_t>(node.value) >= m_nodes.size()) return;
        prefetch_node(node);
        KTL::prefetch_line(&m_fanout_begin[node.index()]);
    }
    // Starts loading the node's fanout list, whose place is read from its adjacency row: this pays once
    // prefetch_expansion has had time to bring the row in.
    void prefetch_fanouts(NODE_ID node) const
    {
        if (static_cast<std::uint64_t>(node.value) >= m_nodes.size()) return;
        const std::span<const std::uint32_t> fanouts = fanout_span(node);
        if (fanouts.empty()) return;
        // A list of a few dozen bytes may straddle two cache lines.
        KTL::prefetch_line(&fanouts.front());
        KTL::prefetch_line(&fanouts.back());
    }
    // prefetch_expansion of a fanout the current expansion priced: prefetch_node has loaded its record and row,
    // so its fanout list can start loading at once.
    void prefetch_fanout_expansion(NODE_ID node) const { prefetch_fanouts(node); }
    // The search's view of the adjacency: no copy, no virtual call.
    std::span<const std::uint32_t> fanout_span(NODE_ID node) const
    {
        const auto v = node.index();
        return {m_fanout_targets.data() + m_fanout_begin[v], m_fanout_targets.data() + m_fanout_begin[v + 1]};
    }
    std::span<const std::uint32_t> fanin_span(NODE_ID node) const
    {
        const auto v = node.index();
        return {m_fanin_sources.data() + m_fanin_begin[v], m_fanin_sources.data() + m_fanin_begin[v + 1]};
    }
    // Bytes of the arrays a search reads (node records and both compressed adjacencies).
    std::size_t hot_bytes() const;

    // ---- DEVICE_GRAPH ----
    int get_nx() const override { return m_nx; }
    int get_ny() const override { return m_ny; }
    void visit_nodes_parallel(std::function<void(NODE_ID)> visit) const override;
    // Every node, the virtual ones included.
    NODE_ID get_dense_node_bound() const override { return NODE_ID{num_nodes()}; }
    ROUTING_GID node_id_to_gid(NODE_ID node) const override;
    NODE_ID gid_to_node_id(ROUTING_GID gid) const override;
    void get_fanouts(NODE_ID node, std::vector<NODE_ID>& result) const override;
    void get_fanins(NODE_ID node, std::vector<NODE_ID>& result) const override;
    bool is_forbidden(NODE_ID) const override { return false; }
    bool is_children_of(NODE_ID node, NODE_ID parent) const override;
    int get_num_fanouts(NODE_ID node) const override { return static_cast<int>(fanout_span(node).size()); }
    int get_fanout_limit(NODE_ID node) const override;
    bool exceeds_fanout_limit(NODE_ID, NODE_ID, bool, int) const override { return false; }
    std::string get_node_name(NODE_ID node) const override;
    NODE_LOCATION get_location(NODE_ID node) const override;
    std::pair<int, int> get_xy(NODE_ID node) const override { return {node_record(node).x, node_record(node).y}; }
    int get_length(NODE_ID node) const override { return node_record(node).length; }
    WIRE_DIRECTION get_direction(NODE_ID node) const override;
    SUBGRAPH_CLASS get_subgraph(NODE_ID node) const override;
    bool is_lab_line(NODE_ID node) const override;
    bool is_long_wire(NODE_ID node) const override;
    bool is_kelo(NODE_ID node) const override { return node_record(node).is_kelo(); }
    bool is_lab_re(NODE_ID node) const override;
    bool is_lab_local(NODE_ID node) const override { return node_record(node).is_lab_local(); }
    bool is_wire(NODE_ID node) const override;
    bool is_core_routing(NODE_ID node) const override;
    bool is_alm_input_lab_re(NODE_ID node) const override;
    bool is_alm_output_lab_re(NODE_ID node) const override;
    bool supports_congestion_rebate(NODE_ID node) const override;
    bool is_cd_leim_lab_re(NODE_ID node) const override;
    std::vector<NODE_ID> get_path_to_second_sink(const std::vector<HEAP_ELEM*>& path) const override;
    DELAY_MANAGER* get_delay_manager() const override { return m_delay_manager.get(); }
    LOOKAHEAD_MANAGER* get_lookahead_manager() const override { return m_lookahead_manager.get(); }
    REVERSE_EXPLORER* get_reverse_explorer() const override { return m_reverse_explorer.get(); }
    XTALK_DELAY_MANAGER* get_xtalk_delay_manager() const override { return nullptr; }
    bool virtual_nodes_enabled() const override { return m_enable_virtual_nodes; }
    VIRTUAL_ENDPOINT get_virtual_sink(NODE_ID node, const CDB_ATOM_ITERM* iterm) const override;
    MINMAX_DELAY get_virtual_edge_delay(NODE_ID curr, NODE_ID child) const override;
    VIRTUAL_ENDPOINT get_virtual_source(NODE_ID node, const CDB_ATOM_OTERM* oterm) const override;
    bool is_virtual(NODE_ID node) const override { return node > m_last_physical_node_id; }
    bool is_wirelut_node(NODE_ID node) const override;
    bool enters_register_directly(NODE_ID pin, const CDB_ATOM_ITERM* iterm) const override;
    KSYM get_port_name(NODE_ID node) const override;

private:
    struct PHYSICAL_ELEMENT;

    // (x, y, n, index) of a LAB_RE, (x, y, alm, type) of a virtual node: four 16-bit fields in one key.
    static std::int64_t location_key(int a, int b, int c, int d);
    // The default hash of a 64-bit key folds its halves together, which maps a column's LAB indices and rows onto a
    // few hundred values: inserts and lookups then probe long chains. A location key is mixed as one word.
    struct LOCATION_KEY_OPS {
        static std::uint32_t hash(std::int64_t key) noexcept
        {
            return KTL::word64_hash(static_cast<std::uint64_t>(key));
        }
        static bool equal(std::int64_t a, std::int64_t b) noexcept { return a == b; }
    };

    void add_physical_node(const PHYSICAL_ELEMENT& element);
    std::uint8_t kind_of(int element, int element_class, int index, int host_direction) const;
    // The flags of a physical node's record.
    static std::uint8_t physical_flags(std::uint16_t element, std::uint8_t kind, bool is_kelo);
    NODE_ID add_node(const FLAT_NODE& record);
    // The fanin rows from the fanout rows, while the fanouts hold the edges in insertion order.
    void build_fanins();
    // Adds the pending edges to both compressed adjacencies after each node's present ones (each row keeps
    // insertion order) and gives the pending list's memory back.
    void append_pending_edges();
    bool is_family_element(NODE_ID node, std::span<const int> jw_elements, std::span<const int> jexor_elements) const;
    void require_alm_virtual_graph() const;
    VIRTUAL_ENDPOINT virtual_endpoint(NODE_ID node, const VIRTUAL_TERMINAL& terminal, const char* side) const;

    ROUTER_SERVICES* m_message_manager;
    std::vector<FLAT_NODE> m_nodes;
    std::vector<std::uint32_t> m_fanout_begin;  // node count + 1
    std::vector<std::uint32_t> m_fanout_targets;
    std::vector<std::uint32_t> m_fanin_begin;  // node count + 1
    std::vector<std::uint32_t> m_fanin_sources;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_pending_edges;  // in-ALM edges, insertion order
    // The device cache the ALM virtual graph reads; both go at release_alm_virtual_graph.
    std::unique_ptr<DYGR_UTIL> m_device_util;
    std::unique_ptr<ALM_VIRTUAL_GRAPH> m_alm_virtual_graph;
    std::vector<ROUTING_GID> m_node_id_to_gid;   // per physical node
    std::vector<std::int32_t> m_gid_to_node_id;  // per route-element index; -1 for a forbidden element
    std::int32_t m_nx = 0;
    std::int32_t m_ny = 0;
    std::int32_t m_num_alm_input_lab_res = 0;
    std::int32_t m_family = 0;
    // Kind attribute of each device element enum the physical nodes use: the exchange file carries it per node.
    std::vector<std::int32_t> m_element_classes;
    // ALM of each LAB index (-1 for LAB-wide inputs and outputs), from the family's LAB layout.
    std::vector<std::int8_t> m_alm_of_lab_index;
    KTL::DENSE_HASH<std::int64_t, ROUTING_GID, LOCATION_KEY_OPS>
        m_elem_enum_and_location_to_gid;  // LAB_RE (x, y, n, index)
    bool m_enable_virtual_nodes = false;
    bool m_finalized = false;
    NODE_ID m_last_physical_node_id = INVALID_NODE_ID;
    KTL::DENSE_HASH<std::int64_t, NODE_ID, LOCATION_KEY_OPS> m_xya_node_type_to_node_id;  // (x, y, alm, type)
    std::vector<MINMAX_DELAY> m_delays[2];                                                // 71 x 71: LAB, MLAB
    std::vector<std::vector<bool>> m_is_mlab;                                             // [x][y]
    std::shared_ptr<DELAY_MANAGER> m_delay_manager;
    std::shared_ptr<LOOKAHEAD_MANAGER> m_lookahead_manager;
    std::shared_ptr<REVERSE_EXPLORER> m_reverse_explorer;
};

}  // namespace TARVON
