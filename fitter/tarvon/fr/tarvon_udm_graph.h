#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "fitter/tarvon/fr/tarvon_compact_node64.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "host/device/h/udm_db.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

class ROUTER_SERVICES;

// (type, direction, length) of a node: its device-model element id, its direction code (1 none, 2..5 wire
// directions, 6 ALM-output side, 7 ALM-input side) and its length. Element id -1 marks an unused entry.
struct TDL_ENTRY {
    std::int32_t element_id = -1;
    std::int32_t direction = 0;
    std::int32_t length = 0;
};

// What the graph knows of one device-model element id.
struct DEV_ELEMENT_INFO {
    std::int16_t element_enum = 0;
    std::int32_t subgraph = 0;  // SUBGRAPH_CLASS
    bool long_wire = false;
};

// The routing graph of the host's unified device model. Node ids are COMPACT_NODE64 values (type table
// index, i, z, y, x of the node's low corner), computed from the model's nodes and never stored, so every
// per-node query except adjacency and gids is a read of the small type table through the id's low bits. The
// type and rule names are those of family 29; the LAB_RE indexes of the ALM pins follow the device's LAB layout. No virtual nodes, no crosstalk manager, nothing forbidden; it
// builds and owns its delay manager, lookahead manager and reverse explorer.
//
// Built whole by the constructor on one thread; afterwards immutable, and every query may run on any number
// of threads (the model's node and edge objects are made per call).
class TARVON_UDM_GRAPH : public DEVICE_GRAPH {
public:
    static constexpr std::size_t TDL_LIMIT = COMPACT_NODE64::TDL_LIMIT;

    // `internal_dem_lookahead`: the internal delay-model file's delay and lookahead models, else fixed-step ones.
    TARVON_UDM_GRAPH(ROUTER_SERVICES* message_manager, std::shared_ptr<UDM_DB> udm_db, bool internal_dem_lookahead);
    ~TARVON_UDM_GRAPH() override;
    TARVON_UDM_GRAPH(const TARVON_UDM_GRAPH&) = delete;
    TARVON_UDM_GRAPH& operator=(const TARVON_UDM_GRAPH&) = delete;

    NODE_ID mega_node_to_node_id(const UDM_ROUTING::MEGA_NODE& node) const;
    UDM_ROUTING::MEGA_NODE to_mega_node(NODE_ID node) const;
    // The graph's direction code of a model node of this element id.
    std::int32_t udm_direction(const UDM_ROUTING::MEGA_NODE& node, std::int32_t element_id) const;
    int num_tdl_entries() const { return static_cast<int>(m_tdl_index.size()); }
    const TDL_ENTRY& tdl_entry(NODE_ID node) const
    {
        return m_tdl[COMPACT_NODE64(static_cast<std::uint64_t>(node.value)).tdl()];
    }

    // ---- DEVICE_GRAPH ----
    int get_nx() const override { return static_cast<int>(m_nx); }
    int get_ny() const override { return static_cast<int>(m_ny); }
    void visit_nodes_parallel(std::function<void(NODE_ID)> visit) const override;
    // None: ids are packed node positions.
    NODE_ID get_dense_node_bound() const override { return NODE_ID{0}; }
    ROUTING_GID node_id_to_gid(NODE_ID node) const override;
    NODE_ID gid_to_node_id(ROUTING_GID gid) const override;
    void get_fanouts(NODE_ID node, std::vector<NODE_ID>& result) const override;
    void get_fanins(NODE_ID node, std::vector<NODE_ID>& result) const override;
    bool is_forbidden(NODE_ID) const override { return false; }
    bool is_children_of(NODE_ID node, NODE_ID parent) const override;
    int get_num_fanouts(NODE_ID node) const override;
    int get_fanout_limit(NODE_ID node) const override;
    bool exceeds_fanout_limit(NODE_ID, NODE_ID, bool, int) const override { return false; }
    std::string get_node_name(NODE_ID node) const override;
    NODE_LOCATION get_location(NODE_ID node) const override;
    std::pair<int, int> get_xy(NODE_ID node) const override;
    int get_length(NODE_ID node) const override { return tdl_entry(node).length; }
    WIRE_DIRECTION get_direction(NODE_ID node) const override
    {
        return static_cast<WIRE_DIRECTION>(tdl_entry(node).direction);
    }
    SUBGRAPH_CLASS get_subgraph(NODE_ID node) const override
    {
        return static_cast<SUBGRAPH_CLASS>(element_info(node).subgraph);
    }
    bool is_lab_line(NODE_ID node) const override { return tdl_entry(node).element_id == m_lab_line_id; }
    bool is_long_wire(NODE_ID node) const override { return element_info(node).long_wire; }
    bool is_kelo(NODE_ID) const override { return false; }
    bool is_lab_re(NODE_ID node) const override { return tdl_entry(node).element_id == m_lab_re_id; }
    bool is_lab_local(NODE_ID node) const override { return tdl_entry(node).direction == DIRECTION_ALM_INPUT; }
    bool is_wire(NODE_ID node) const override { return tdl_entry(node).length > 0; }
    bool is_core_routing(NODE_ID node) const override { return element_info(node).subgraph == SUBGRAPH_CORE; }
    bool is_alm_input_lab_re(NODE_ID node) const override;
    bool is_alm_output_lab_re(NODE_ID node) const override;
    bool supports_congestion_rebate(NODE_ID) const override { return true; }
    bool is_cd_leim_lab_re(NODE_ID node) const override;
    std::vector<NODE_ID> get_path_to_second_sink(const std::vector<HEAP_ELEM*>& path) const override;
    DELAY_MANAGER* get_delay_manager() const override { return m_delay_manager.get(); }
    LOOKAHEAD_MANAGER* get_lookahead_manager() const override { return m_lookahead_manager.get(); }
    REVERSE_EXPLORER* get_reverse_explorer() const override { return m_reverse_explorer.get(); }
    XTALK_DELAY_MANAGER* get_xtalk_delay_manager() const override { return nullptr; }
    bool virtual_nodes_enabled() const override { return false; }
    VIRTUAL_ENDPOINT get_virtual_sink(NODE_ID node, const CDB_ATOM_ITERM*) const override
    {
        return {node, MINMAX_DELAY::zero()};
    }
    MINMAX_DELAY get_virtual_edge_delay(NODE_ID, NODE_ID) const override { return MINMAX_DELAY::zero(); }
    VIRTUAL_ENDPOINT get_virtual_source(NODE_ID node, const CDB_ATOM_OTERM*) const override
    {
        return {node, MINMAX_DELAY::zero()};
    }
    bool is_virtual(NODE_ID) const override { return false; }
    bool is_wirelut_node(NODE_ID) const override { return false; }
    bool enters_register_directly(NODE_ID pin, const CDB_ATOM_ITERM* iterm) const override;
    KSYM get_port_name(NODE_ID node) const override;

private:
    static constexpr std::int32_t DIRECTION_ALM_OUTPUT = 6;
    static constexpr std::int32_t DIRECTION_ALM_INPUT = 7;
    using TDL_KEY = std::tuple<std::uint16_t, std::int32_t, std::int32_t>;

    const DEV_ELEMENT_INFO& element_info(NODE_ID node) const
    {
        return m_dev_elements[static_cast<std::size_t>(tdl_entry(node).element_id)];
    }
    void build_element_table();
    void build_tdl_table();
    void build_managers(bool internal_dem_lookahead);
    // The id's i read as callers see a location index (16 bits, signed).
    static int signed_i(NODE_ID node)
    {
        return COMPACT_NODE64(static_cast<std::uint64_t>(node.value)).location_index();
    }
    bool is_cd_leim_index(int i) const;

    ROUTER_SERVICES* m_message_manager;
    const UDM_LEGACY_API* m_legacy_api = nullptr;
    std::shared_ptr<UDM_DB> m_udm_db;
    const UDM_ROUTING::MEGA_GRAPH* m_mega_graph = nullptr;
    std::vector<const UDM_ROUTING::GRAPH*> m_per_swiplet_graphs;
    std::vector<UDM_UNFOLDED_INSTANCE> m_per_swiplet_instances;
    std::uint32_t m_nx = 0;
    std::uint32_t m_ny = 0;
    std::int32_t m_xy_type = 1;
    // The LAB layout of the device's base family, which the LAB_RE indexes of ALM pins and their names follow.
    DEV_FAMILY_ENUM m_base_family = DEV_FAMILY_JW;
    DEV_LAB_GEOMETRY m_lab_geometry{};
    std::array<TDL_ENTRY, TDL_LIMIT> m_tdl{};
    std::map<TDL_KEY, std::int32_t> m_tdl_index;
    std::vector<DEV_ELEMENT_INFO> m_dev_elements;
    KTL::DENSE_HASH<std::int32_t, std::int16_t> m_dev_element_of_enum;  // keyed by the uint16 enum
    std::int16_t m_lab_line_id = -1;
    std::int16_t m_lab_re_id = -1;
    std::int16_t m_mac_re_id = -1;
    std::int16_t m_medium_eab_re_id = -1;
    std::int16_t m_leim_id = -1;
    std::shared_ptr<DELAY_MANAGER> m_delay_manager;
    std::shared_ptr<LOOKAHEAD_MANAGER> m_lookahead_manager;
    std::shared_ptr<REVERSE_EXPLORER> m_reverse_explorer;
};

}  // namespace TARVON
