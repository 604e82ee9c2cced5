#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/device/h/dev_constants.h"
#include "kcore/h/ktl_dense_hash.h"

struct DEVICE_FABRIC;

// The unified device model of a device with trait 44: a second view over the same generated fabric, with
// its own element ids (dense, in ascending element-enum order, named in lower case) and its own direction
// codes. Routing node i of the one routing graph is route element i; its gid is i (bit 31 clear). The model
// has one unfolded instance of its top module (top path 0). Immutable once built; every query is const.

enum UDM_ORIENTATION
{
    UDM_ORIENTATION_N = 0
};

// Unfolded-instance view the routing graph is read in.
inline constexpr int UDM_VIEW_TYPE_ROUTING = 5;

class UDM_UNFOLDED_INST_PORT
{
public:
    explicit UDM_UNFOLDED_INST_PORT(int top_path_id) : m_top_path_id(top_path_id) {}
    int get_top_path_id() const { return m_top_path_id; }

private:
    int m_top_path_id;
};

class UDM_UNFOLDED_INSTANCE
{
public:
    UDM_UNFOLDED_INSTANCE() = default;
    explicit UDM_UNFOLDED_INSTANCE(int top_path_id) : m_top_path_id(top_path_id) {}
    int get_top_path_id() const { return m_top_path_id; }

private:
    int m_top_path_id = 0;
};

class UDM_UNFOLDED_MODULE
{
public:
    // The top module's single instance; any view type gives it.
    UDM_UNFOLDED_INSTANCE get_unfolded_instance(int view_type) const;
};

namespace UDM_ROUTING
{

class GRAPH;

// A routing node of one graph: a handle made per call.
class NODE
{
public:
    NODE() = default;
    NODE(const GRAPH* graph, std::uint32_t index) : m_graph(graph), m_index(index) {}
    bool is_valid() const { return m_graph != nullptr; }
    const GRAPH* graph() const { return m_graph; }
    std::uint32_t index() const { return m_index; }
    // The node's gid within its graph (bit 31 clear).
    std::uint32_t gid() const { return m_index; }
    std::uint16_t get_dev_element_id() const;
    // Legacy position: low corner (xlow, ylow), sub-location z, index i within the location, length in tiles.
    int get_legacy_xlow() const;
    int get_legacy_ylow() const;
    int get_legacy_z() const;
    int get_legacy_i() const;
    int get_legacy_length() const;

private:
    const GRAPH* m_graph = nullptr;
    std::uint32_t m_index = 0;
};

class MEGA_EDGE;

// A routing node wrapped with the unfolded instance it is seen in.
class MEGA_NODE
{
public:
    MEGA_NODE(NODE node, UDM_UNFOLDED_INSTANCE instance) : m_node(node), m_instance(instance) {}
    const NODE& get_node() const { return m_node; }
    const UDM_UNFOLDED_INSTANCE& get_instance() const { return m_instance; }
    // 0 none, 1 up, 2 down, 3 left, 4 right, 5 none (a node of a block).
    int get_direction() const;
    int get_num_real_edges() const;
    // Real edges in the model's order: out of the node, into the node.
    std::vector<MEGA_EDGE> iter_real_fanout() const;
    std::vector<MEGA_EDGE> iter_real_fanin() const;
    UDM_UNFOLDED_INST_PORT get_unfolded_inst_port() const
    {
        return UDM_UNFOLDED_INST_PORT(m_instance.get_top_path_id());
    }
    std::uint16_t get_dev_element_id() const { return m_node.get_dev_element_id(); }
    int get_legacy_xlow() const { return m_node.get_legacy_xlow(); }
    int get_legacy_ylow() const { return m_node.get_legacy_ylow(); }
    int get_legacy_z() const { return m_node.get_legacy_z(); }
    int get_legacy_i() const { return m_node.get_legacy_i(); }
    int get_legacy_length() const { return m_node.get_legacy_length(); }

private:
    NODE m_node;
    UDM_UNFOLDED_INSTANCE m_instance;
};

// One real edge, seen from the node it was listed for.
class MEGA_EDGE
{
public:
    MEGA_EDGE(MEGA_NODE fanin, MEGA_NODE fanout) : m_fanin(fanin), m_fanout(fanout) {}
    const MEGA_NODE& get_fanin_node() const { return m_fanin; }
    const MEGA_NODE& get_fanout_node() const { return m_fanout; }

private:
    MEGA_NODE m_fanin;
    MEGA_NODE m_fanout;
};

// Node indexes [begin, end) of a graph.
struct NODE_RANGE
{
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool empty() const { return begin == end; }
};

class GRAPH
{
public:
    GRAPH(const DEVICE_FABRIC& fabric, std::vector<std::uint16_t> element_id_of_enum);
    NODE_RANGE iter_nodes() const;
    NODE node_at(std::uint32_t index) const { return NODE(this, index); }
    // The node of a gid (bit 31 ignored); invalid when the graph has none.
    NODE node_of_gid(std::uint32_t gid) const;
    // The node with this element id and legacy position; invalid when the graph has none.
    NODE find_node(std::uint16_t element_id, int x, int y, int z, int i) const;
    const DEVICE_FABRIC& fabric() const { return m_fabric; }
    std::uint16_t element_id_of_enum(DEV_ELEMENT_ENUM element) const { return m_element_id_of_enum[element]; }

private:
    static std::uint64_t position_key(std::uint16_t element_id, int x, int y, int z, int i);

    const DEVICE_FABRIC& m_fabric;
    std::vector<std::uint16_t> m_element_id_of_enum;
    KTL::DENSE_HASH<std::uint64_t, std::uint32_t> m_node_of_position;
};

// The graph as the model's top instance sees it.
class MEGA_GRAPH
{
public:
    MEGA_GRAPH(const GRAPH& graph, UDM_UNFOLDED_INSTANCE instance) : m_graph(graph), m_instance(instance) {}
    NODE_RANGE iter_nodes() const { return m_graph.iter_nodes(); }
    MEGA_NODE node_at(std::uint32_t index) const { return MEGA_NODE(m_graph.node_at(index), m_instance); }

private:
    const GRAPH& m_graph;
    UDM_UNFOLDED_INSTANCE m_instance;
};

} // namespace UDM_ROUTING

class UDM_LEGACY_API
{
public:
    UDM_LEGACY_API(int nx, int ny, std::vector<DEV_ELEMENT_ENUM> enum_of_element_id);
    int get_nx(UDM_ORIENTATION) const { return m_nx; }
    int get_ny(UDM_ORIENTATION) const { return m_ny; }
    int get_num_dev_element_id() const { return static_cast<int>(m_enum_of_element_id.size()); }
    // Lower-case element name; "" for an id out of range.
    std::string get_name_for_dev_element_id(int element_id) const;

private:
    int m_nx;
    int m_ny;
    std::vector<DEV_ELEMENT_ENUM> m_enum_of_element_id;
};

class UDM_DB
{
public:
    UDM_DB(std::string name, const DEVICE_FABRIC& fabric);
    UDM_DB(const UDM_DB&) = delete;
    UDM_DB& operator=(const UDM_DB&) = delete;

    // The database of the given name. The stand-in holds one model per device: the current device's, when it
    // has one, whatever the name; null otherwise. The handle keeps the database open.
    static std::shared_ptr<UDM_DB> open_by_name(const std::string& name);

    const std::string& get_name() const { return m_name; }
    const UDM_LEGACY_API* get_legacy_api() const { return m_legacy_api.get(); }
    const UDM_ROUTING::GRAPH* get_routing_graph() const { return m_routing_graph.get(); }
    const UDM_ROUTING::MEGA_GRAPH* get_routing_mega_graph() const { return m_mega_graph.get(); }
    const UDM_UNFOLDED_MODULE* get_top_unfolded_module() const { return &m_top_module; }

private:
    std::string m_name;
    std::unique_ptr<UDM_LEGACY_API> m_legacy_api;
    std::unique_ptr<UDM_ROUTING::GRAPH> m_routing_graph;
    std::unique_ptr<UDM_ROUTING::MEGA_GRAPH> m_mega_graph;
    UDM_UNFOLDED_MODULE m_top_module;
};
