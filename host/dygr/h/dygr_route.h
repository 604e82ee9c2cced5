#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "host/device/h/dev_constants.h"

struct DEVICE_FABRIC;

// The device routing graph as the fitter reads it: route elements with their route-node records,
// fanouts and fanins. Routing gids are route-element indexes with bit 31 set (negative as int);
// -1 is invalid. Views over the device's DEVICE_FABRIC: every query is const and lock-free.

using DYGR_GRAPH_TYPE = int;
constexpr DYGR_GRAPH_TYPE DYGR_GRAPH_TYPE_MAIN = 0; // the plain route graph
constexpr DYGR_GRAPH_TYPE DYGR_GRAPH_TYPE_FCD = 3;  // never produced by the synthetic device
constexpr DYGR_GRAPH_TYPE DYGR_GRAPH_TYPE_NONE = -1;

// Route-node record of one element: wires use index = direction slot * tracks + track and n = 0;
// LAB-local elements index = LAB index. (x, y) is the low end of a wire's span.
struct DYGR_ROUTE_NODE
{
    uint16_t element = 0;
    int x = 0;
    int y = 0;
    int n = 0;
    int index = 0;
    int length = 0;
    DEV_DIRECTION direction = DEV_DIRECTION_INVALID;
};

// Iterates gids over a run of route-element indexes.
class DYGR_GID_ITERATOR
{
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = int;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = int;

    DYGR_GID_ITERATOR() = default;
    explicit DYGR_GID_ITERATOR(const uint32_t* position) : m_position(position) {}

    int operator*() const { return dev_routing_gid_of_index(*m_position); }
    int operator[](difference_type i) const { return dev_routing_gid_of_index(m_position[i]); }
    DYGR_GID_ITERATOR& operator++()
    {
        ++m_position;
        return *this;
    }
    DYGR_GID_ITERATOR operator++(int)
    {
        auto old = *this;
        ++m_position;
        return old;
    }
    DYGR_GID_ITERATOR& operator--()
    {
        --m_position;
        return *this;
    }
    DYGR_GID_ITERATOR& operator+=(difference_type d)
    {
        m_position += d;
        return *this;
    }
    DYGR_GID_ITERATOR operator+(difference_type d) const { return DYGR_GID_ITERATOR(m_position + d); }
    difference_type operator-(const DYGR_GID_ITERATOR& other) const { return m_position - other.m_position; }
    auto operator<=>(const DYGR_GID_ITERATOR&) const = default;

private:
    const uint32_t* m_position = nullptr;
};

class DYGR_ROUTE_ELEMENT
{
public:
    DYGR_ROUTE_ELEMENT(const DEVICE_FABRIC* fabric, uint32_t index) : m_fabric(fabric), m_index(index) {}

    uint32_t get_route_element_index() const { return m_index; }
    int get_gid() const { return dev_routing_gid_of_index(m_index); }

    DYGR_ROUTE_NODE get_route_node() const;
    DEV_ELEMENT_ENUM get_element_enum() const;
    int get_x() const;
    int get_y() const;
    int get_z() const; // the sub-location number n
    int get_index() const;
    int get_length() const;
    DEV_DIRECTION get_direction() const;

    // Fanouts and fanins as gids. The synthetic device has no purely redundant edges, so the
    // "incl_purely_redundant_edges" forms give the same lists.
    int get_fanout_size() const;
    int get_fanout(int i) const;
    int get_fanout_size_incl_purely_redundant_edges() const { return get_fanout_size(); }
    int get_fanout_incl_purely_redundant_edges(int i) const { return get_fanout(i); }
    int get_fanin_size() const;
    int get_fanin(int i) const;
    // All fanouts in one call, as route-element indexes (gids with bit 31 cleared), in get_fanout order; valid as
    // long as the device. Includes the purely redundant edges, as the "incl" forms do.
    std::span<const uint32_t> get_fanout_route_indexes() const;
    bool has_only_virtual_edge() const { return false; }

    // Index of the fanout edge to `gid`, or -1.
    int find_fanout_edge(int gid) const;
    int find_fanout_edge_incl_purely_redundant_edges(int gid) const { return find_fanout_edge(gid); }

private:
    const DEVICE_FABRIC* m_fabric;
    uint32_t m_index;
};

class DYGR_ROUTE_GRAPH
{
public:
    explicit DYGR_ROUTE_GRAPH(const DEVICE_FABRIC* fabric);

    int get_num_elements() const { return static_cast<int>(m_elements.size()); }

    // Element of a route-element index (a gid with bit 31 cleared); null out of range.
    const DYGR_ROUTE_ELEMENT* get_dygr_route_element(int64_t index) const;

    bool counts_purely_redundant_edges() const { return false; }

private:
    std::vector<DYGR_ROUTE_ELEMENT> m_elements;
};

class DYGR_ROUTE_INFO
{
public:
    explicit DYGR_ROUTE_INFO(const DEVICE_FABRIC* fabric);

    int get_nx() const;
    int get_ny() const;

    // The route graph of graph type 0; null for any other type.
    DYGR_ROUTE_GRAPH* get_route_graph(DYGR_GRAPH_TYPE type) const;

    // Gid of the element (element, x, y, n, index), or -1.
    int get_route_element_gid(DEV_ELEMENT_ENUM element, int x, int y, int n, int index) const;

    // Element of a routing gid; null for -1, a placement gid or an unknown index.
    const DYGR_ROUTE_ELEMENT* get_route_element(int gid) const;
    // Element enum of a routing gid; 0 when the gid names no element.
    DEV_ELEMENT_ENUM get_element_enum(int gid) const;

    DYGR_GID_ITERATOR begin_fanout_gids(int gid) const;
    DYGR_GID_ITERATOR end_fanout_gids(int gid) const;
    DYGR_GID_ITERATOR begin_fanin_gids(int gid) const;
    DYGR_GID_ITERATOR end_fanin_gids(int gid) const;

    // Placement gid of the block a LAB or block-port routing element feeds (or, for an output,
    // is driven by); -1 for other elements.
    int get_blc_place_block_gid(int gid) const;

    // Graph type of the edge from -> to: DYGR_GRAPH_TYPE_MAIN for an edge of the graph, else NONE.
    DYGR_GRAPH_TYPE get_top_level_graph_from_edge(int from_gid, int to_gid, int mode) const;

private:
    const DEVICE_FABRIC* m_fabric;
    std::unique_ptr<DYGR_ROUTE_GRAPH> m_graph;
};

// Iteration mode of the routing graph; the synthetic device always uses mode 0 (plain graph).
class DYGR_ROUTE_INFO_SINGLETON_MANAGER
{
public:
    static DYGR_ROUTE_INFO_SINGLETON_MANAGER* get_singleton();
    int get_mode() const { return 0; }
};
