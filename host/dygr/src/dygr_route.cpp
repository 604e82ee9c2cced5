/*
 * Presents the fabric's routing arrays as a graph addressed by gid. A routing gid is not an array
 * index, so the route view checks it, converts it and asks the graph for the element, which then
 * reads the fabric by index. Edges are stored as raw indexes and are converted back where a single
 * gid is returned. The view also links a routing element to the placement block it belongs to,
 * using the fabric's placement lookups.
 */
#include "host/dygr/h/dygr_route.h"

#include <algorithm>

#include "host/device/h/device_fabric.h"

DYGR_ROUTE_NODE DYGR_ROUTE_ELEMENT::get_route_node() const
{
    const DEVICE_FABRIC& f = *m_fabric;
    // The values are positional, so their order must follow the field order of DYGR_ROUTE_NODE.
    return {f.route_element[m_index],
            f.route_x[m_index],
            f.route_y[m_index],
            f.route_n[m_index],
            f.route_index[m_index],
            f.route_length[m_index],
            static_cast<DEV_DIRECTION>(f.route_direction[m_index])};
}

DEV_ELEMENT_ENUM DYGR_ROUTE_ELEMENT::get_element_enum() const
{
    return m_fabric->route_element[m_index];
}
int DYGR_ROUTE_ELEMENT::get_x() const
{
    return m_fabric->route_x[m_index];
}
int DYGR_ROUTE_ELEMENT::get_y() const
{
    return m_fabric->route_y[m_index];
}
int DYGR_ROUTE_ELEMENT::get_z() const
{
    return m_fabric->route_n[m_index];
}
int DYGR_ROUTE_ELEMENT::get_index() const
{
    return m_fabric->route_index[m_index];
}
int DYGR_ROUTE_ELEMENT::get_length() const
{
    return m_fabric->route_length[m_index];
}

DEV_DIRECTION DYGR_ROUTE_ELEMENT::get_direction() const
{
    return static_cast<DEV_DIRECTION>(m_fabric->route_direction[m_index]);
}

int DYGR_ROUTE_ELEMENT::get_fanout_size() const
{
    return static_cast<int>(m_fabric->fanouts(m_index).size());
}

// The caller must keep i between 0 and get_fanout_size() - 1, as no range check is made here.
int DYGR_ROUTE_ELEMENT::get_fanout(int i) const
{
    return dev_routing_gid_of_index(m_fabric->fanouts(m_index)[static_cast<size_t>(i)]);
}

// These are raw route indexes, unlike the gids from get_fanout, and must be converted before use
// as gids.
std::span<const uint32_t> DYGR_ROUTE_ELEMENT::get_fanout_route_indexes() const
{
    return m_fabric->fanouts(m_index);
}

int DYGR_ROUTE_ELEMENT::get_fanin_size() const
{
    return static_cast<int>(m_fabric->fanins(m_index).size());
}

// Has the same precondition as get_fanout, with get_fanin_size() as the bound.
int DYGR_ROUTE_ELEMENT::get_fanin(int i) const
{
    return dev_routing_gid_of_index(m_fabric->fanins(m_index)[static_cast<size_t>(i)]);
}

// Returns the position that get_fanout accepts, or -1 if there is no such edge. With fanout
// indexes 40, 7 and 19, a gid for index 7 gives 1. The search is linear and stops at the first
// match.
int DYGR_ROUTE_ELEMENT::find_fanout_edge(int gid) const
{
    if (!dev_is_routing_gid(gid))
        return -1;
    auto fanouts = m_fabric->fanouts(m_index);
    auto it = std::find(fanouts.begin(), fanouts.end(), dev_routing_index_of_gid(gid));
    return it == fanouts.end() ? -1 : static_cast<int>(it - fanouts.begin());
}

DYGR_ROUTE_GRAPH::DYGR_ROUTE_GRAPH(const DEVICE_FABRIC* fabric)
{
    uint32_t n = fabric->num_route_elements();
    // Callers receive pointers to these elements, so the vector must keep its size once built.
    m_elements.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
        m_elements.emplace_back(fabric, i);
}

const DYGR_ROUTE_ELEMENT* DYGR_ROUTE_GRAPH::get_dygr_route_element(int64_t index) const
{
    // Negative values are rejected before the unsigned comparison, where they would look like
    // large indexes.
    if (index < 0 || static_cast<uint64_t>(index) >= m_elements.size())
        return nullptr;
    return &m_elements[static_cast<size_t>(index)];
}

DYGR_ROUTE_INFO::DYGR_ROUTE_INFO(const DEVICE_FABRIC* fabric)
    : m_fabric(fabric), m_graph(std::make_unique<DYGR_ROUTE_GRAPH>(fabric))
{
}

int DYGR_ROUTE_INFO::get_nx() const
{
    return m_fabric->nx;
}
int DYGR_ROUTE_INFO::get_ny() const
{
    return m_fabric->ny;
}

// The main graph is the sole graph held; other types give null. The view keeps ownership of the
// returned pointer.
DYGR_ROUTE_GRAPH* DYGR_ROUTE_INFO::get_route_graph(DYGR_GRAPH_TYPE type) const
{
    return type == DYGR_GRAPH_TYPE_MAIN ? m_graph.get() : nullptr;
}

int DYGR_ROUTE_INFO::get_route_element_gid(DEV_ELEMENT_ENUM element, int x, int y, int n, int index) const
{
    // The 64-bit result can hold any 32-bit index as well as a negative value for not found, so
    // the sign is tested before narrowing.
    int64_t found = m_fabric->find_route_element(element, x, y, n, index);
    return found < 0 ? DEV_ILLEGAL_GLOBAL_ID : dev_routing_gid_of_index(static_cast<uint32_t>(found));
}

const DYGR_ROUTE_ELEMENT* DYGR_ROUTE_INFO::get_route_element(int gid) const
{
    if (!dev_is_routing_gid(gid))
        return nullptr;
    return m_graph->get_dygr_route_element(dev_routing_index_of_gid(gid));
}

// Gives 0 when the gid does not resolve to a routing element.
DEV_ELEMENT_ENUM DYGR_ROUTE_INFO::get_element_enum(int gid) const
{
    const DYGR_ROUTE_ELEMENT* element = get_route_element(gid);
    return element ? element->get_element_enum() : 0;
}

namespace
{

std::span<const uint32_t> edges_of(const DEVICE_FABRIC& fabric, int gid, bool fanouts)
{
    // The index is checked against the element count because the fabric's edge lists are addressed
    // by it. A bad gid gives an empty span, whose begin and end iterators are equal, so loops over
    // it do nothing.
    if (!dev_is_routing_gid(gid) || dev_routing_index_of_gid(gid) >= fabric.num_route_elements())
        return {};
    uint32_t index = dev_routing_index_of_gid(gid);
    return fanouts ? fabric.fanouts(index) : fabric.fanins(index);
}

} // namespace

DYGR_GID_ITERATOR DYGR_ROUTE_INFO::begin_fanout_gids(int gid) const
{
    return DYGR_GID_ITERATOR(edges_of(*m_fabric, gid, true).data());
}

// The span is fetched again here, so begin and end must be called with the same gid to form a
// valid range.
DYGR_GID_ITERATOR DYGR_ROUTE_INFO::end_fanout_gids(int gid) const
{
    auto edges = edges_of(*m_fabric, gid, true);
    return DYGR_GID_ITERATOR(edges.data() + edges.size());
}

DYGR_GID_ITERATOR DYGR_ROUTE_INFO::begin_fanin_gids(int gid) const
{
    return DYGR_GID_ITERATOR(edges_of(*m_fabric, gid, false).data());
}

DYGR_GID_ITERATOR DYGR_ROUTE_INFO::end_fanin_gids(int gid) const
{
    auto edges = edges_of(*m_fabric, gid, false);
    return DYGR_GID_ITERATOR(edges.data() + edges.size());
}

// Finds the placement block that a routing element belongs to. Element kinds without a case, and
// lookups that find no block, end as DEV_ILLEGAL_GLOBAL_ID.
int DYGR_ROUTE_INFO::get_blc_place_block_gid(int gid) const
{
    const DYGR_ROUTE_ELEMENT* element = get_route_element(gid);
    if (!element)
        return DEV_ILLEGAL_GLOBAL_ID;
    DYGR_ROUTE_NODE node = element->get_route_node();
    int64_t block = -1;
    switch (node.element)
    {
    case DEV_ELEMENT_LAB_RE: {
        // ALM inputs feed the cell of their ALM (half by LEIM position); ALM and further outputs
        // belong to the cell of their ALM (half by output); LAB-wide inputs feed the LAB block.
        const DEV_LAB_GEOMETRY& g = *dev_lab_geometry(m_fabric->base_family);
        int64_t lab = m_fabric->find_place_block(DEV_ELEMENT_LAB, node.x, node.y, 0);
        if (lab < 0)
            break;
        // The block stored right after the LAB tells which cell type this LAB uses, so the fabric
        // must keep one of its cells at that position.
        DEV_ELEMENT_ENUM cell = m_fabric->place_element[static_cast<size_t>(lab) + 1];
        // Cells sit 6 apart in z per ALM and 3 apart per half, so ALM 2, half 1 is at z 15.
        auto cell_block = [&](int alm, int half) {
            return m_fabric->find_place_block(cell, node.x, node.y, 6 * alm + 3 * half);
        };
        int i = node.index;
        // Negative for any input, which is why the ALM input test below must come before the
        // output < 0 test that picks the LAB block.
        int output = i - g.num_alm_input_res;
        // Eight inputs belong to each ALM: i = 13 gives ALM 1, position 5, hence half 1 and z 9.
        // Four outputs follow per ALM: output 5 gives ALM 1, half 0 and z 6, while output 7 gives
        // half 1 and z 9.
        if (i < g.num_alm_inputs)
            block = cell_block(i / 8, i % 8 >= 4 ? 1 : 0);
        else if (output < 0)
            block = lab;
        else if (output < 4 * g.alms_per_lab)
            block = cell_block(output / 4, output % 4 / 2);
        else
            block = cell_block(dev_alm_of_lab_index(m_fabric->base_family, i), 0);
        break;
    }
    // For these kinds the node's index serves as the z of the IO block.
    case DEV_ELEMENT_IO_DATAIN:
    case DEV_ELEMENT_VIO_TO_CORE:
        block = m_fabric->find_place_block(DEV_ELEMENT_IO_BLOCK, node.x, node.y, node.index);
        break;
    case DEV_ELEMENT_MEDIUM_EAB_RE: block = m_fabric->find_place_block(DEV_ELEMENT_RAM_SITE, node.x, node.y, 0); break;
    case DEV_ELEMENT_MAC_RE: block = m_fabric->find_place_block(DEV_ELEMENT_DSP_SITE, node.x, node.y, 0); break;
    default: break;
    }
    // A place gid equals the block's array index, so a found index needs no conversion beyond the
    // cast.
    return block < 0 ? DEV_ILLEGAL_GLOBAL_ID : static_cast<int>(block);
}

// Any existing fanout edge belongs to the main graph; an unknown source or target gives
// DYGR_GRAPH_TYPE_NONE. The third argument has no effect.
DYGR_GRAPH_TYPE DYGR_ROUTE_INFO::get_top_level_graph_from_edge(int from_gid, int to_gid, int) const
{
    const DYGR_ROUTE_ELEMENT* from = get_route_element(from_gid);
    return from && from->find_fanout_edge(to_gid) >= 0 ? DYGR_GRAPH_TYPE_MAIN : DYGR_GRAPH_TYPE_NONE;
}

DYGR_ROUTE_INFO_SINGLETON_MANAGER* DYGR_ROUTE_INFO_SINGLETON_MANAGER::get_singleton()
{
    // Constructed on the first call, with initialization guarded by the language against
    // concurrent callers; the caller must not delete the returned pointer.
    static DYGR_ROUTE_INFO_SINGLETON_MANAGER manager;
    return &manager;
}
