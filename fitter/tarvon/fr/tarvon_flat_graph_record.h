#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

namespace TARVON {

// The exchange form of a flat graph: what a stand-alone routing run reads to rebuild the graph without the
// device database. Its member order and widths fix the file's bytes and type hash; the in-memory graph keeps a
// compact form of its own (TARVON_FLAT_GRAPH), converted to and from this one by FLAT_GRAPH_FILE.
//
// The four maps are written as the graph's hash maps are (a count, then key-value records); they are held here as
// vectors of entries, which have the same description and bytes.

// A virtual node type in its exchange width.
struct VIRTUAL_TYPE_RECORD {
    std::uint64_t value = 0;
    auto tie() const { return std::tie(value); }
    auto tie() { return std::tie(value); }
};

struct GRID_POINT_RECORD {
    std::int32_t x = 0;
    std::int32_t y = 0;
    auto tie() const { return std::tie(x, y); }
    auto tie() { return std::tie(x, y); }
};

struct FLAT_NODE_RECORD {
    std::int64_t id = 0;
    std::uint16_t element_enum = 0;  // 0 for an ALM virtual node
    std::int32_t element_class = 0;  // the element's kind attribute; 19 for an ALM virtual node
    GRID_POINT_RECORD far_end;       // clamped to the grid; an ALM virtual node's ALM location
    std::int32_t subloc = 0;         // ALM index of a virtual node
    std::int32_t index = 0;          // number within the tile; a LAB_RE's number within its LAB
    std::int32_t length = 0;         // in tiles
    std::int32_t kind = 0;           // as FLAT_NODE::kind
    bool is_kelo = false;
    std::int32_t subgraph = 0;         // SUBGRAPH_CLASS
    VIRTUAL_TYPE_RECORD virtual_type;  // VIRTUAL_NODE_TYPE; UNDEFINED for physical nodes that are no LAB_RE
    auto tie() const
    {
        return std::tie(id, element_enum, element_class, far_end, subloc, index, length, kind, is_kelo, subgraph,
                        virtual_type);
    }
    auto tie()
    {
        return std::tie(id, element_enum, element_class, far_end, subloc, index, length, kind, is_kelo, subgraph,
                        virtual_type);
    }
};

// Two edge ids or two node ids; -1 for none.
struct ID_PAIR_RECORD {
    std::int64_t first = -1;
    std::int64_t second = -1;
    auto tie() const { return std::tie(first, second); }
    auto tie() { return std::tie(first, second); }
};

// One link vector of the adjacency list, wrapped in a record of its own.
struct LINKS_RECORD {
    std::vector<ID_PAIR_RECORD> links;
    auto tie() const { return std::tie(links); }
    auto tie() { return std::tie(links); }
};

// Nodes and edges as two doubly linked lists per node (outgoing and incoming), each in insertion order.
struct ADJACENCY_LIST_RECORD {
    std::vector<FLAT_NODE_RECORD> nodes;  // index = node id
    std::vector<ID_PAIR_RECORD> edges;    // index = edge id; (from, to)
    LINKS_RECORD node_first;              // per node: (first out, first in)
    LINKS_RECORD edge_next;               // per edge: (next out, next in)
    LINKS_RECORD node_last;               // per node: (last out, last in); empty once finalized
    LINKS_RECORD edge_prev;               // per edge: (previous out, previous in); empty once finalized
    std::int64_t free_node = -1;          // head of the freed node slots
    std::int64_t free_edge = -1;          // head of the freed edge slots
    auto tie() const
    {
        return std::tie(nodes, edges, node_first, edge_next, node_last, edge_prev, free_node, free_edge);
    }
    auto tie() { return std::tie(nodes, edges, node_first, edge_next, node_last, edge_prev, free_node, free_edge); }
};

struct NODE_GID_RECORD {
    std::int64_t node = 0;
    std::uint32_t gid = 0;
    auto tie() const { return std::tie(node, gid); }
    auto tie() { return std::tie(node, gid); }
};

struct GID_NODE_RECORD {
    std::uint32_t gid = 0;
    std::int64_t node = 0;
    auto tie() const { return std::tie(gid, node); }
    auto tie() { return std::tie(gid, node); }
};

// A LAB_RE by element and location.
struct FLAT_LOCATION_KEY {
    std::uint16_t element_enum = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t subloc = 0;
    std::int32_t index = 0;
    auto tie() const { return std::tie(element_enum, x, y, subloc, index); }
    auto tie() { return std::tie(element_enum, x, y, subloc, index); }
};

struct LOCATION_GID_RECORD {
    FLAT_LOCATION_KEY key;
    std::uint32_t gid = 0;
    auto tie() const { return std::tie(key, gid); }
    auto tie() { return std::tie(key, gid); }
};

// An ALM virtual node by ALM location and type.
struct XYA_NODE_TYPE_KEY {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t alm = 0;
    VIRTUAL_TYPE_RECORD type;
    auto tie() const { return std::tie(x, y, alm, type); }
    auto tie() { return std::tie(x, y, alm, type); }
};

struct XYA_NODE_RECORD {
    XYA_NODE_TYPE_KEY key;
    std::int64_t node = 0;
    auto tie() const { return std::tie(key, node); }
    auto tie() { return std::tie(key, node); }
};

// MINMAX_DELAY's four fields in memory order.
struct DELAY_RECORD {
    std::int64_t min_rise = 0;
    std::int64_t min_fall = 0;
    std::int64_t max_rise = 0;
    std::int64_t max_fall = 0;
    auto tie() const { return std::tie(min_rise, min_fall, max_rise, max_fall); }
    auto tie() { return std::tie(min_rise, min_fall, max_rise, max_fall); }
};

// Indexed [source type][target type].
using DELAY_TABLE_RECORD = std::vector<std::vector<DELAY_RECORD>>;

// Bits row-major: the bit of (x, y) is x * num_cols + y.
struct BIT_GRID_RECORD {
    std::int32_t num_rows = 0;
    std::int32_t num_cols = 0;
    std::vector<bool> bits;
    auto tie() const { return std::tie(num_rows, num_cols, bits); }
    auto tie() { return std::tie(num_rows, num_cols, bits); }
};

struct FLAT_GRAPH_RECORD {
    ADJACENCY_LIST_RECORD graph;
    std::vector<NODE_GID_RECORD> node_id_to_gid;  // every physical node
    std::vector<GID_NODE_RECORD> gid_to_node_id;  // the inverse
    std::int32_t nx = 0;
    std::int32_t ny = 0;
    std::int32_t first_alm_output_lab_re = 0;  // LAB index at which the ALM-output LAB_REs begin
    std::int32_t base_family = 0;
    std::vector<LOCATION_GID_RECORD> elem_enum_and_location_to_gid;  // every LAB_RE
    bool enable_virtual_nodes = false;
    std::int64_t last_physical_node_id = -1;                // the ALM virtual nodes follow
    std::vector<XYA_NODE_RECORD> xya_node_type_to_node_id;  // every ALM virtual node
    DELAY_TABLE_RECORD lab_edge_delays;
    DELAY_TABLE_RECORD mlab_edge_delays;
    BIT_GRID_RECORD mlab_locations;  // rows by x, columns by y
    auto tie() const
    {
        return std::tie(graph, node_id_to_gid, gid_to_node_id, nx, ny, first_alm_output_lab_re, base_family,
                        elem_enum_and_location_to_gid, enable_virtual_nodes, last_physical_node_id,
                        xya_node_type_to_node_id, lab_edge_delays, mlab_edge_delays, mlab_locations);
    }
    auto tie()
    {
        return std::tie(graph, node_id_to_gid, gid_to_node_id, nx, ny, first_alm_output_lab_re, base_family,
                        elem_enum_and_location_to_gid, enable_virtual_nodes, last_physical_node_id,
                        xya_node_type_to_node_id, lab_edge_delays, mlab_edge_delays, mlab_locations);
    }
};

}  // namespace TARVON
