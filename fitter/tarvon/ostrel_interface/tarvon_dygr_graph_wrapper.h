#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_alm_virtual_nodes.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_fit_router_inputs.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_packed_node.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_util.h"
#include "kcore/h/ktl_prefetch.h"
#include "kcore/h/ktl_zeroed_allocator.h"

class DEV_ELEMENT_DESC;

namespace UDM_ROUTING {
class GRAPH;
}

namespace KELO {
class UTIL;
}

namespace TARVON {

class ROUTER_SERVICES;
class RR_NODE_FILTER;

// Device graph over the host's routing graph, without copying it. Physical node ids are the host's
// route-element indexes (the routing gid with bit 31 cleared); a virtual node is an ALM graph id
// (bit 31 set) sign-extended, so negative. The ALM's boundary LAB_REs exist once, as physical nodes:
// ALM graph ids of kind ALM_INPUT or ALM_OUTPUT are converted to them before they leave the wrapper.
class DYGR_GRAPH_WRAPPER final : public DEVICE_GRAPH {
public:
    // Reads the current device; `tarvon_enable_virtual_nodes` comes from the router's options.
    explicit DYGR_GRAPH_WRAPPER(ROUTER_SERVICES* message_manager);
    ~DYGR_GRAPH_WRAPPER() override;
    DYGR_GRAPH_WRAPPER(const DYGR_GRAPH_WRAPPER&) = delete;
    DYGR_GRAPH_WRAPPER& operator=(const DYGR_GRAPH_WRAPPER&) = delete;

    // Cost estimators, installed once by the graph's owner before any search; the three-argument
    // form leaves no crosstalk manager.
    void set_managers(std::shared_ptr<DELAY_MANAGER> delay_manager, std::shared_ptr<LOOKAHEAD_MANAGER> lookahead,
                      std::shared_ptr<REVERSE_EXPLORER> reverse_explorer);
    void set_managers(std::shared_ptr<DELAY_MANAGER> delay_manager, std::shared_ptr<LOOKAHEAD_MANAGER> lookahead,
                      std::shared_ptr<REVERSE_EXPLORER> reverse_explorer,
                      std::shared_ptr<XTALK_DELAY_MANAGER> xtalk_delay_manager);

    // The graph of pins inside the ALMs that virtual nodes are answered from. Installed once, before
    // any search; with virtual nodes switched on, routes continue through it past the ALM boundary.
    void set_alm_virtual_graph(std::unique_ptr<ALM_VIRTUAL_NODES> alm_virtual_graph);
    // Installs a routing run's per-ALM edge masks as the mask table of the wrapper's own ALM graph, before
    // any search of the run.
    void set_alm_mask_db(ALM_MASK_DB mask_db);
    const DYGR_UTIL& get_device_util() const { return m_device_util; }

    // ---- DEVICE_GRAPH ----
    int get_nx() const override;
    int get_ny() const override;
    void visit_nodes_parallel(std::function<void(NODE_ID)> visit) const override;
    // The physical nodes; virtual nodes have negative ids.
    NODE_ID get_dense_node_bound() const override { return NODE_ID{get_num_physical_nodes()}; }
    ROUTING_GID node_id_to_gid(NODE_ID node) const override;
    NODE_ID gid_to_node_id(ROUTING_GID gid) const override;
    void get_fanouts(NODE_ID node, std::vector<NODE_ID>& result) const override;
    void get_fanins(NODE_ID node, std::vector<NODE_ID>& result) const override;
    // As the device's blacklist stood when the graph was built.
    bool is_forbidden(NODE_ID node) const override
    {
        return static_cast<std::uint64_t>(node.value) < m_packed_nodes.size() && packed(node).forbidden;
    }
    bool is_children_of(NODE_ID node, NODE_ID parent) const override;
    int get_num_fanouts(NODE_ID node) const override;
    int get_fanout_limit(NODE_ID node) const override;
    bool exceeds_fanout_limit(NODE_ID node, NODE_ID next, bool two_tlp_sink, int current_fanout) const override;
    std::string get_node_name(NODE_ID node) const override;
    NODE_LOCATION get_location(NODE_ID node) const override;
    std::pair<int, int> get_xy(NODE_ID node) const override;
    int get_length(NODE_ID node) const override { return is_virtual(node) ? 0 : index_and_length(node).length; }
    WIRE_DIRECTION get_direction(NODE_ID node) const override;
    SUBGRAPH_CLASS get_subgraph(NODE_ID node) const override
    {
        return is_virtual(node) ? SUBGRAPH_LAB_LOCAL : static_cast<SUBGRAPH_CLASS>(packed_physical(node).subgraph);
    }
    bool is_lab_line(NODE_ID node) const override;
    bool is_long_wire(NODE_ID node) const override;
    bool is_kelo(NODE_ID node) const override;
    bool is_lab_re(NODE_ID node) const override;
    bool is_lab_local(NODE_ID node) const override;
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
    XTALK_DELAY_MANAGER* get_xtalk_delay_manager() const override { return m_xtalk_delay_manager.get(); }
    bool virtual_nodes_enabled() const override { return m_enable_virtual_nodes; }
    VIRTUAL_ENDPOINT get_virtual_sink(NODE_ID sink, const CDB_ATOM_ITERM* iterm) const override;
    MINMAX_DELAY get_virtual_edge_delay(NODE_ID node, NODE_ID child) const override;
    VIRTUAL_ENDPOINT get_virtual_source(NODE_ID source, const CDB_ATOM_OTERM* oterm) const override;
    bool is_virtual(NODE_ID node) const override
    {
        return node != INVALID_NODE_ID && static_cast<std::uint64_t>(node.value) > MAX_PHYSICAL_ID;
    }
    // A virtual node whose ALM node type is a cell input / a cell output; false for -1 and physical nodes.
    bool is_alm_cell_input(NODE_ID node) const;
    bool is_alm_cell_output(NODE_ID node) const;
    bool is_wirelut_node(NODE_ID node) const override;
    bool enters_register_directly(NODE_ID pin, const CDB_ATOM_ITERM* iterm) const override;
    KSYM get_port_name(NODE_ID node) const override;

    // ---- host-graph specific ----
    virtual int get_device_enum() const;
    virtual bool has_virtual_fanouts(NODE_ID node) const;
    virtual bool has_virtual_fanins(NODE_ID node) const;
    // The fanouts of a node the host's graph answers, in place and in get_fanouts' order (a physical id is its
    // route-element index); nothing for a node whose fanouts come from the ALM graph, which get_fanouts copies out.
    // Inline for a physical node: every expansion asks, and its row is one read.
    std::optional<std::span<const std::uint32_t>> in_place_fanouts(NODE_ID node) const
    {
        if (static_cast<std::uint64_t>(node.value) >= m_fanout_rows.size()) return non_physical_fanouts(node);
        const FANOUT_ROW& row = m_fanout_rows[node.index()];
        if (!row.in_place) return std::nullopt;
        return std::span<const std::uint32_t>{row.data, row.size};
    }

    // Starts loading what the search reads of a physical node, its record with the delay model's memo; does
    // nothing for any other id.
    void prefetch_node(NODE_ID node) const
    {
        if (static_cast<std::uint64_t>(node.value) < m_packed_nodes.size())
            KTL::prefetch_line(&m_packed_nodes[node.index()]);
    }

    // Starts loading what expanding a physical node reads before its fanouts: its record and its fanout row;
    // does nothing for any other id.
    void prefetch_expansion(NODE_ID node) const
    {
        if (static_cast<std::uint64_t>(node.value) >= m_packed_nodes.size()) return;
        prefetch_node(node);
        __builtin_prefetch(&m_fanout_rows[node.index()]);
    }

    // Starts loading the fanout list of a physical node the host answers; does nothing for any other node. The
    // list's place is read from the node's fanout row, so this pays once prefetch_expansion has had time to
    // bring that in.
    void prefetch_fanouts(NODE_ID node) const
    {
        if (static_cast<std::uint64_t>(node.value) >= m_fanout_rows.size()) return;
        const FANOUT_ROW& row = m_fanout_rows[node.index()];
        if (!row.in_place || row.size == 0) return;
        // A list of a few dozen bytes may straddle two cache lines.
        KTL::prefetch_line(row.data);
        KTL::prefetch_line(row.data + (row.size - 1));
    }

    // A word per physical node that the delay model keeps in the node's record, where pricing a step reads it
    // with the node's attributes instead of from an array of its own. Zero until written; search threads may
    // write one at once, so that it is read and written by atomic access. A model claims the words before it
    // uses them: a claim by another model than the last one zeroes them all again.
    std::uint64_t& delay_memo(NODE_ID node) { return m_packed_nodes[node.index()].delay_memo; }
    // `model` a number the model's owner gives it, unique in the process and not 0.
    void claim_delay_memos(std::uint64_t model);
    // Physical nodes are 0 to this count - 1.
    std::int64_t get_num_physical_nodes() const { return static_cast<std::int64_t>(m_packed_nodes.size()); }
    // The record of a physical node, for an estimator that reads several of its attributes at once; any other id
    // is an internal error.
    const DYGR_PACKED_NODE& get_physical_record(NODE_ID node) const { return packed_physical(node); }
    // Host route-node record of a physical node.
    DYGR_ROUTE_NODE get_node(NODE_ID node) const;
    int get_base_family_enum() const { return m_device_util.get_base_family_enum(); }
    int get_family_enum() const { return m_device_util.get_family_enum(); }
    // Element enum, element kind (attribute 20: 4 and 5 mark wires) and raw host direction; physical only.
    int get_dev_element_enum(NODE_ID node) const { return packed_physical(node).element; }
    int get_element_type(NODE_ID node) const { return get_dev_element_enum(node); }
    int get_element_kind(NODE_ID node) const { return packed_physical(node).element_kind; }
    DEV_DIRECTION get_dygr_direction(NODE_ID node) const;
    // LAB index of a physical node, or the ALM graph's LAB index of a virtual one.
    int get_location_index(NODE_ID node) const;
    ALM_NODE_KIND get_node_kind(NODE_ID node) const;

    // Between the wrapper's ids and the ALM graph's 32-bit ids.
    ALM_VIRTUAL_ID to_alm_virtual_id(NODE_ID node) const;
    NODE_ID from_alm_virtual_id(ALM_VIRTUAL_ID internal_id) const;

    // Fanouts of `node` that one step to `next` uses: 2 for a LAB line into a C/D LAB_RE of a
    // 6-input LUT sink reached through both twins, else 1.
    int get_physical_fanout(NODE_ID node, NODE_ID next, bool two_tlp_sink) const;
    // A row-clock routing gid serving a kelo site, or -1.
    int get_clock_re_gid_for_kelo(int gid) const;
    // The other LAB_RE of the LEIM pair (C0/C1, D0/D1) that feeds a 6-input LUT input.
    NODE_ID get_twin_lut6_lab_re(NODE_ID node) const;
    // The LUT6 input pin of the other LEIM of a C/D pair, for a virtual LUT6 sink.
    NODE_ID get_twin_lut6_virtual_sink(NODE_ID node) const;
    // Prepares the ALM graph for the connection source -> sink before its search: the edges inside the
    // sink's ALM follow the routed inputs and the routes the node filter knows.
    void set_alm_graph(NODE_ID source, NODE_ID sink, const ROUTED_INPUTS* routed_inputs,
                       const RR_NODE_FILTER* node_filter);
    // The fit router's edge mask of every ALM that holds a virtual end of the connections.
    FIT_ROUTER::ALM_MASKS compute_all_masks(const std::vector<FIT_ROUTER::CONN_INFO>& connections,
                                            const FIT_ROUTER::SIMPLE_PORTMAP& portmap,
                                            const FIT_ROUTER::CONSTANT_SIGNAL_ITERMS& iterm_nodes,
                                            const RR_NODE_FILTER* node_filter) const;
    // Routing from one of `sources` back to the ALM-output LAB_RE `tlp`, source first.
    std::vector<NODE_ID> get_virtual_source_to_tlp_path(NODE_ID tlp, const std::vector<NODE_ID>& sources) const;

private:
    static constexpr std::uint64_t MAX_PHYSICAL_ID = 0x7FFFFFFF;

    // Where a physical node's fanouts are read, taken from the host once: the host's list, in place, or (not
    // in_place) the ALM graph. The host finds a list through the node's element and its offset table, a chain of
    // dependent reads and calls for every expansion. With the number of branches the node may drive, which every
    // fanout decision about a limited node asks and which the host tells only through the element's description
    // and, for some LAB lines, their fanouts' elements.
    struct FANOUT_ROW {
        static constexpr std::int16_t NO_LIMIT = -1;
        // The node's element has no description: asking for its limit is an internal error.
        static constexpr std::int16_t UNDESCRIBED = -2;

        const std::uint32_t* data;
        std::uint32_t size;
        std::int16_t fanout_limit;
        bool in_place;
    };

    // What the search's hot records leave out of a physical node: its index within its tile and its length.
    struct INDEX_AND_LENGTH {
        std::int16_t index;
        std::int16_t length;
    };

    // The records of every physical node, on the run's threads; one node's record.
    void pack_physical_nodes();
    void pack_physical_node(int node, int nx, int ny, bool jexor);
    FANOUT_ROW fanout_row(NODE_ID node, int element, ALM_NODE_KIND kind, const DEV_ELEMENT_DESC* desc,
                          bool jexor) const;
    // get_fanout_limit of a physical node, NO_LIMIT for INT_MAX.
    std::int16_t fanout_limit_of(int element, std::span<const std::uint32_t> fanouts, const DEV_ELEMENT_DESC* desc,
                                 bool jexor) const;
    // in_place_fanouts of a virtual or invalid id.
    std::optional<std::span<const std::uint32_t>> non_physical_fanouts(NODE_ID node) const;
    const DYGR_PACKED_NODE& packed(NODE_ID node) const { return m_packed_nodes[node.index()]; }
    // The record of a physical node, read inline by the search's attribute queries; any other id is an
    // internal error.
    const DYGR_PACKED_NODE& packed_physical(NODE_ID node) const
    {
        if (static_cast<std::uint64_t>(node.value) >= m_packed_nodes.size()) report_not_physical(node);
        return packed(node);
    }
    [[noreturn]] void report_not_physical(NODE_ID node) const;
    // The index and length of a physical node; any other id is an internal error.
    const INDEX_AND_LENGTH& index_and_length(NODE_ID node) const
    {
        if (static_cast<std::uint64_t>(node.value) >= m_index_and_lengths.size()) report_not_physical(node);
        return m_index_and_lengths[node.index()];
    }
    const ALM_VIRTUAL_NODES& alm_graph() const;
    // True for a LEIM (ALM virtual id) whose routing node no existing route uses.
    LEIM_UNROUTED_TEST leim_unrouted_test(const RR_NODE_FILTER* node_filter) const;
    // The node's name for the virtual graph's messages; empty while they are off, as every terminal asks for one.
    std::string virtual_graph_name(NODE_ID node) const;
    void append_host_fanins(NODE_ID node, std::vector<NODE_ID>& result) const;
    void append_alm_nodes(const std::vector<ALM_VIRTUAL_ID>& internal_ids, std::vector<NODE_ID>& result) const;

    ROUTER_SERVICES* m_message_manager;
    DYGR_UTIL m_device_util;
    const DYGR_ROUTE_GRAPH* m_dygr_route_graph = nullptr;
    // The unified model's routing graph, on a device with trait 44 only; the device keeps it alive.
    const UDM_ROUTING::GRAPH* m_udm_routing_graph = nullptr;
    std::unique_ptr<ALM_VIRTUAL_NODES> m_alm_virtual_graph;
    // Per physical node; read at scattered ids by every search, so on huge pages.
    std::vector<DYGR_PACKED_NODE, KTL::ZEROED_ALLOCATOR<DYGR_PACKED_NODE>> m_packed_nodes;
    // Per physical node, read by every expansion; on huge pages as well.
    std::vector<FANOUT_ROW, KTL::ZEROED_ALLOCATOR<FANOUT_ROW>> m_fanout_rows;
    // Per physical node, read by a few queries only.
    std::vector<INDEX_AND_LENGTH> m_index_and_lengths;
    // The model whose memos the records hold; 0 for none.
    std::uint64_t m_delay_memo_model = 0;
    bool m_enable_virtual_nodes = false;
    std::shared_ptr<KELO::UTIL> m_kelo_util;
    std::shared_ptr<DELAY_MANAGER> m_delay_manager;
    std::shared_ptr<LOOKAHEAD_MANAGER> m_lookahead_manager;
    std::shared_ptr<REVERSE_EXPLORER> m_reverse_explorer;
    std::shared_ptr<XTALK_DELAY_MANAGER> m_xtalk_delay_manager;
};

}  // namespace TARVON
