#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/kgl_adjacency_list.h"
#include "kcore/h/ktl_dense_hash.h"

class FDI_TIMING_MODEL;

namespace TARVON {

class DYGR_GRAPH_WRAPPER;
class MESSAGE_MANAGER;
class RR_NODE_FILTER;

// Direction in which a grid node's wires leave its tile.
enum class GR_WIRE_DIR : int { NONE = 0, RIGHT = 1, LEFT = 2, UP = 3, DOWN = 4 };
enum class GR_WIRE_LENGTH : int { SHORT = 0, LONG = 1 };

std::string_view to_string(GR_WIRE_DIR dir);
std::string_view to_string(GR_WIRE_LENGTH length);

// A grid node: its tile, direction and length class, packed into one word.
struct GR_NODE {
    std::int32_t x : 10 = 0;
    std::int32_t y : 10 = 0;
    std::int32_t dir : 4 = 0;
    std::int32_t wt : 2 = 0;
    std::int32_t unused : 6 = 0;

    bool is_long() const { return wt != 0; }
};
static_assert(sizeof(GR_NODE) == 4);

// The coarse routing fabric of the global router: the device's columns and rows grouped into tiles, each
// with ten nodes (five directions by two wire-length classes). An edge leaves a tile in a direction and
// arrives in a neighbouring tile (short wires) or one of the next tiles of the long span (long wires).
// Per node: how many device wires of its kind start in its tile (capacity), how many of them existing
// routes use (occupancy) and their average delay. Active only with tarvon_global_router_enabled on;
// otherwise empty. Copyable: a copy shares the timing model.
class GR_GRAPH {
public:
    using ADJACENCY = KGL::ADJACENCY_LIST<GR_NODE>;

    // Reads the geometry of the graph's base family (29 or 52; any other: internal error "0") and the
    // timing model when enabled.
    GR_GRAPH(int device_columns, int device_rows, DYGR_GRAPH_WRAPPER* graph, RR_NODE_FILTER* node_filter);

    void build_adjacent_graph();
    void load_capacity_and_delay();
    // "ir_gr_cap_<n>.echo" and "ir_gr_delay_<n>.echo" through message PRINT_GR_GRAPH, when enabled.
    void write_capacity_echo(MESSAGE_MANAGER& message_manager) const;
    void write_delay_echo(MESSAGE_MANAGER& message_manager) const;

    // A grid modelled by hand (tests, what-if studies): the node's capacity and initial occupancy.
    void set_node_resources(NODE_ID node, std::int32_t capacity, float occupancy);

    NODE_ID get_node_id(int tx, int ty, GR_WIRE_DIR dir, GR_WIRE_LENGTH length) const;
    std::int32_t get_capacity(NODE_ID node) const;
    float get_occupancy(NODE_ID node) const;
    float get_delay(NODE_ID node) const;

    const ADJACENCY& adjacency() const { return m_adjacency; }
    const GR_NODE& get_node(NODE_ID node) const { return m_adjacency.node(node.value); }
    // The targets of the node's out-edges in list order (replacing the vector's contents): the search's fanouts.
    void get_fanouts(NODE_ID node, std::vector<NODE_ID>& fanouts) const { m_adjacency.fanouts(node.value, fanouts); }
    bool is_enabled() const { return m_enabled; }
    int get_nx() const { return m_nx; }
    int get_ny() const { return m_ny; }
    int get_tile_width() const { return m_tile_width; }
    int get_tile_height() const { return m_tile_height; }
    int get_long_span_across() const { return m_long_span_across; }
    int get_long_span_along_y() const { return m_long_span_along_y; }
    int get_family_code() const { return m_family_code; }
    DYGR_GRAPH_WRAPPER* get_graph() const { return m_graph; }

private:
    // Grid element index of a tile's node: tx in bits 16 and up, ty in 6-15, dir in 2-5, length in 0-1.
    static std::int32_t element_index(int tx, int ty, int dir, int length)
    {
        return tx * 65536 + ty * 64 + dir * 4 + length;
    }
    void write_echo(MESSAGE_MANAGER& message_manager, bool capacity) const;

    ADJACENCY m_adjacency{0};
    KTL::DENSE_HASH<std::int32_t, NODE_ID> m_index_to_node_id_map;
    KTL::DENSE_HASH<NODE_ID, std::int32_t> m_capacity;
    KTL::DENSE_HASH<NODE_ID, float> m_occupancy;
    KTL::DENSE_HASH<NODE_ID, float> m_delay;
    int m_nx = 0;
    int m_ny = 0;
    int m_device_columns;
    int m_device_rows;
    int m_tile_width = 0;
    int m_tile_height = 0;
    int m_long_span_across = 0;
    int m_long_span_along_y = 0;
    bool m_enabled = false;
    int m_family_code = 0;
    int m_base_family_code = 0;
    DYGR_GRAPH_WRAPPER* m_graph;
    RR_NODE_FILTER* m_node_filter;
    std::shared_ptr<const FDI_TIMING_MODEL> m_timing_model;
};

}  // namespace TARVON
