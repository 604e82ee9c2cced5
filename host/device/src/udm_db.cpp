/*
 * Presents a device fabric as a routing graph with compact element ids. Building a UDM_DB numbers
 * the element enums in use, then creates the naming interface, the graph and the mega graph in
 * that order. Nodes are a graph and an index, and their getters read the fabric's arrays on each
 * call. Finding a node by position goes through a packed key indexed once at construction.
 */
#include "host/device/h/udm_db.h"

#include "host/device/h/dev_device.h"

#include <algorithm>
#include <cctype>

#include "host/device/h/device_fabric.h"

UDM_UNFOLDED_INSTANCE UDM_UNFOLDED_MODULE::get_unfolded_instance(int /*view_type*/) const
{
    return UDM_UNFOLDED_INSTANCE(0);
}

namespace UDM_ROUTING
{

std::uint16_t NODE::get_dev_element_id() const
{
    // The fabric stores enums, while callers of the graph work with the compact ids assigned in
    // the UDM_DB constructor.
    return m_graph->element_id_of_enum(m_graph->fabric().route_element[m_index]);
}

int NODE::get_legacy_xlow() const
{
    return m_graph->fabric().route_x[m_index];
}
int NODE::get_legacy_ylow() const
{
    return m_graph->fabric().route_y[m_index];
}
int NODE::get_legacy_z() const
{
    return m_graph->fabric().route_n[m_index];
}
int NODE::get_legacy_i() const
{
    return m_graph->fabric().route_index[m_index];
}
int NODE::get_legacy_length() const
{
    return m_graph->fabric().route_length[m_index];
}

int MEGA_NODE::get_direction() const
{
    switch (m_node.graph()->fabric().route_direction[m_node.index()])
    {
    case DEV_DIRECTION_UP: return 1;
    case DEV_DIRECTION_DOWN: return 2;
    case DEV_DIRECTION_LEFT: return 3;
    case DEV_DIRECTION_RIGHT: return 4;
    default: return 0;
    }
}

int MEGA_NODE::get_num_real_edges() const
{
    return static_cast<int>(m_node.graph()->fabric().fanouts(m_node.index()).size());
}

std::vector<MEGA_EDGE> MEGA_NODE::iter_real_fanout() const
{
    const GRAPH& graph = *m_node.graph();
    std::vector<MEGA_EDGE> edges;
    for (const std::uint32_t target : graph.fabric().fanouts(m_node.index()))
        edges.emplace_back(*this, MEGA_NODE(graph.node_at(target), m_instance));
    return edges;
}

// Edges run from source to target, so this node is the second end here and the first in
// iter_real_fanout. Both pass this node's instance on to the neighbour.
std::vector<MEGA_EDGE> MEGA_NODE::iter_real_fanin() const
{
    const GRAPH& graph = *m_node.graph();
    std::vector<MEGA_EDGE> edges;
    for (const std::uint32_t source : graph.fabric().fanins(m_node.index()))
        edges.emplace_back(MEGA_NODE(graph.node_at(source), m_instance), *this);
    return edges;
}

GRAPH::GRAPH(const DEVICE_FABRIC& fabric, std::vector<std::uint16_t> element_id_of_enum)
    : m_fabric(fabric), m_element_id_of_enum(std::move(element_id_of_enum)),
      m_node_of_position(fabric.num_route_elements())
{
    // Each node's element id is read through m_element_id_of_enum, so that member must be filled
    // before this loop.
    for (std::uint32_t index = 0; index < fabric.num_route_elements(); ++index)
    {
        const NODE node = node_at(index);
        m_node_of_position.insert(position_key(node.get_dev_element_id(), node.get_legacy_xlow(),
                                               node.get_legacy_ylow(), node.get_legacy_z(), node.get_legacy_i()),
                                  index);
    }
}

// Element id 10 bits, x and y 12 each, z 9, i 16: the fabric's coordinates fit (16-bit fields, tiles < 4096).
std::uint64_t GRAPH::position_key(std::uint16_t element_id, int x, int y, int z, int i)
{
    // Masking keeps a value inside its own field, so a negative or oversized one cannot spill into
    // its neighbours. The widths add up to 59 bits: i starts at bit 0, z at 16, y at 25, x at 37
    // and the element id at 49.
    const auto field = [](int v, unsigned bits) {
        return static_cast<std::uint64_t>(v) & ((std::uint64_t{1} << bits) - 1);
    };
    return (field(element_id, 10) << 49) | (field(x, 12) << 37) | (field(y, 12) << 25) | (field(z, 9) << 16) |
           field(i, 16);
}

NODE_RANGE GRAPH::iter_nodes() const
{
    return {0, m_fabric.num_route_elements()};
}

NODE GRAPH::node_of_gid(std::uint32_t gid) const
{
    // The top bit is dropped before the range check, so 0x80000005 and 5 name the same node. An
    // index beyond the fabric gives a default NODE.
    const std::uint32_t index = gid & 0x7FFFFFFFU;
    return index < m_fabric.num_route_elements() ? node_at(index) : NODE();
}

NODE GRAPH::find_node(std::uint16_t element_id, int x, int y, int z, int i) const
{
    const auto it = m_node_of_position.find(position_key(element_id, x, y, z, i));
    if (it == m_node_of_position.end())
        return NODE();
    // An x of 4098 packs to the same 12 bits as 2, so a hit in the index may be a node at another
    // position.
    const NODE node = node_at(it->second);
    // The key drops high bits: confirm the position.
    const bool same = node.get_dev_element_id() == element_id && node.get_legacy_xlow() == x &&
                      node.get_legacy_ylow() == y && node.get_legacy_z() == z && node.get_legacy_i() == i;
    return same ? node : NODE();
}

} // namespace UDM_ROUTING

UDM_LEGACY_API::UDM_LEGACY_API(int nx, int ny, std::vector<DEV_ELEMENT_ENUM> enum_of_element_id)
    : m_nx(nx), m_ny(ny), m_enum_of_element_id(std::move(enum_of_element_id))
{
}

// Gives the element's name in lower case, such as lab_clkin for LAB_CLKIN. An id out of range and
// an element without a name both give an empty string.
std::string UDM_LEGACY_API::get_name_for_dev_element_id(int element_id) const
{
    if (element_id < 0 || element_id >= get_num_dev_element_id())
        return {};
    std::string name(dev_element_name(m_enum_of_element_id[static_cast<std::size_t>(element_id)]));
    // std::tolower is undefined for negative values other than EOF, so each character is taken as
    // unsigned char.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

UDM_DB::UDM_DB(std::string name, const DEVICE_FABRIC& fabric) : m_name(std::move(name))
{
    // Element ids: the enums the fabric uses, in ascending order.
    std::vector<bool> used(DEV_ELEMENT_GENERIC);
    // Fabric elements must be below DEV_ELEMENT_GENERIC, the size of this array, as the access is
    // not checked.
    for (const std::uint16_t element : fabric.route_element)
        used[element] = true;
    std::vector<DEV_ELEMENT_ENUM> enum_of_element_id;
    // The two vectors are inverses of each other. If the fabric used only enums 2, 5 and 9, their
    // ids would be 0, 1 and 2, and every other enum would keep 0xFFFF.
    std::vector<std::uint16_t> element_id_of_enum(DEV_ELEMENT_GENERIC, 0xFFFF);
    for (DEV_ELEMENT_ENUM element = 0; element < DEV_ELEMENT_GENERIC; ++element)
    {
        if (!used[element])
            continue;
        element_id_of_enum[element] = static_cast<std::uint16_t>(enum_of_element_id.size());
        enum_of_element_id.push_back(element);
    }
    m_legacy_api = std::make_unique<UDM_LEGACY_API>(fabric.nx, fabric.ny, std::move(enum_of_element_id));
    m_routing_graph = std::make_unique<UDM_ROUTING::GRAPH>(fabric, std::move(element_id_of_enum));
    // The mega graph is built on the routing graph, so this must come after the line that creates
    // it.
    m_mega_graph = std::make_unique<UDM_ROUTING::MEGA_GRAPH>(*m_routing_graph,
                                                             m_top_module.get_unfolded_instance(UDM_VIEW_TYPE_ROUTING));
}

// The name is ignored: the answer is the current device's database, or null if no device is
// current.
std::shared_ptr<UDM_DB> UDM_DB::open_by_name(const std::string&)
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device != nullptr ? device->get_udm_db() : nullptr;
}
