#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "kcore/h/ktl_2d_array_sys.h"
#include "kcore/h/ktl_dense_hash_set.h"

namespace TARVON {

class ROUTER_SERVICES;
class ROUTING_FOREST;
class RR_NODE_FILTER;

// Resource classes of a tile: every wire counts in the total and in its direction's classes over the
// tiles it covers; a long wire also counts once, at its driver tile, in its long-driver class.
enum WIRE_CLASS : int {
    WIRE_TOTAL = 0,
    WIRE_HORIZONTAL = 1,
    WIRE_HORIZONTAL_RIGHT = 2,
    WIRE_HORIZONTAL_LEFT = 3,
    WIRE_VERTICAL = 4,
    WIRE_VERTICAL_UP = 5,
    WIRE_VERTICAL_DOWN = 6,
    WIRE_LONG_H_RIGHT = 7,
    WIRE_LONG_H_LEFT = 8,
    WIRE_LONG_V_UP = 9,
    WIRE_LONG_V_DOWN = 10,
};
inline constexpr int NUM_WIRE_CLASSES = 11;

// Printed name of each class, as the echo files write it.
extern const std::array<const char*, NUM_WIRE_CLASSES> WIRE_CLASS_NAMES;

// One count per resource class.
using WIRE_CELL = std::array<std::int32_t, NUM_WIRE_CLASSES>;
using WIRE_GRID = KTL_2D_ARRAY<WIRE_CELL>;  // nx rows, ny columns, indexed [x][y]
using WIRE_TOTALS = std::array<std::int32_t, NUM_WIRE_CLASSES>;

// The tiles a wire covers (inclusive bounds) and the direction class it counts in.
struct WIRE_SPAN {
    std::int16_t x_lo;
    std::int16_t y_lo;
    std::int16_t x_hi;
    std::int16_t y_hi;
    std::int64_t resource;
};

// One saturated stretch of a long-wire class on a row (classes 7, 8) or a column (classes 9, 10).
struct WIRE_RUN {
    std::int32_t start;   // first position along the line
    std::int32_t length;  // tiles
    std::int32_t first_x;
    std::int32_t first_y;

    friend bool operator==(const WIRE_RUN&, const WIRE_RUN&) = default;
};

// Wire capacity per tile and class, the existing routing's demand on it (preserved) and the incremental
// router's current routing's demand (occupancy); from these, the saturated runs of long wires and the
// affinity the lookahead weights its long-wire estimates with. Switched off by `tarvon_enable_wire_map`:
// then nothing is allocated and every operation returns at once.
//
// Threads: construction counts on the threading library's workers into per-thread grids; the affinity
// only reads and may run on several search threads; every change runs on the router's main thread
// between searches.
class RR_WIRE_MAP {
public:
    // The graph is the incremental router's host-graph wrapper; the affinity requires it.
    RR_WIRE_MAP(const DEVICE_GRAPH* graph, const RR_NODE_FILTER* node_filter, ROUTER_SERVICES* message_manager);

    // One preserved use of a wire more (add) or less.
    void update_demand(NODE_ID node, bool add);
    // Takes a preserved wire's demand out until `restore_ripped_preserved`; a second call does nothing.
    void rip_up_preserved(NODE_ID node);
    void restore_ripped_preserved();
    // Recounts the occupancy from the current routing, leaving out wires already counted as preserved.
    void update_wire_map(const ROUTING_FOREST& forest);
    // After routing: an acceptable, successful routing must fit every tile and class.
    void check_acceptable(bool acceptable, bool succeeded) const;
    // "ir_wire_map_<n>-<phase>.echo" when PRINT_WIRE_MAP is enabled in `message_manager`.
    void write_echo_file(int phase, ROUTER_SERVICES* message_manager) const;

    // ---- long-wire runs and affinity ----
    void reset_wire_runs();
    void collect_wire_runs();
    // For a search node (driver tile, host direction 1 left, 2 right, 3 up, 4 down, length, and the host
    // element type and element kind, which the caller reads from the host's graph) and a target tile: the
    // fractions of the remaining distance long wires can (usable) and cannot (blocked) cover.
    // False, with usable 1 and blocked 0, when nothing was computed.
    bool get_affinity(int x, int y, NODE_ID node, int host_direction, int length, int element, int element_kind,
                      int target_x, int target_y, float& usable, float& blocked, float weight) const;
    // The affinity along one bend order from tile (x0, y0) to the target: the usable and blocked fractions,
    // and usable + weight x blocked distance as the order's cost.
    float compute_affinity(bool horizontal_first, int x0, int y0, int target_x, int target_y, float& usable,
                           float& blocked, float weight) const;
    const std::vector<WIRE_RUN>& get_wire_runs(int resource_class, int line) const
    {
        return m_wire_runs.at(resource_class, line);
    }

    // ---- queries ----
    bool is_enabled() const { return m_enabled; }
    bool is_affinity_enabled() const { return m_affinity_enabled; }
    void set_affinity_enabled(bool enabled) { m_affinity_enabled = enabled; }
    std::int32_t get_nx() const { return m_nx; }
    std::int32_t get_ny() const { return m_ny; }
    std::int32_t get_max_x() const { return m_max_x; }
    std::int32_t get_max_y() const { return m_max_y; }
    const WIRE_GRID& capacity() const { return m_rr_wire_map_capacity; }
    const WIRE_GRID& preserved() const { return m_rr_wire_map_preserved; }
    const WIRE_GRID& occupancy() const { return m_rr_wire_map_occupancy; }
    const WIRE_TOTALS& total_capacity() const { return m_total_capacity; }
    const WIRE_TOTALS& total_preserved() const { return m_total_preserved; }
    const WIRE_TOTALS& total_occupancy() const { return m_total_occupancy; }
    const WIRE_TOTALS& max_long_length() const { return m_max_long_length; }

    // Checks the 16-bit range first; a wire without a direction must have length 0.
    static WIRE_SPAN compute_span(int x, int y, int length, WIRE_DIRECTION direction, int max_x, int max_y);

private:
    struct THREAD_DATA {
        WIRE_GRID capacity;
        WIRE_GRID preserved;
        WIRE_TOTALS max_length{};
    };

    void count_node_capacity(NODE_ID node, THREAD_DATA& data) const;
    void reset_occupancy();
    std::optional<WIRE_RUN> find_wire_run(int resource_class, int line, int first, int end) const;
    void walk_line(int from_x, int from_y, int to_x, int to_y, int resource_class, float& usable, float& blocked) const;
    float run_affinity(const WIRE_RUN& run, int resource_class) const;
    int spare(int x, int y, int resource_class) const;

    const DEVICE_GRAPH* m_graph;
    const RR_NODE_FILTER* m_node_filter;
    KTL::DENSE_HASH_SET<NODE_ID> m_ripped_preserved;
    KTL_2D_ARRAY<std::vector<WIRE_RUN>> m_wire_runs;
    WIRE_GRID m_rr_wire_map_capacity;
    WIRE_GRID m_rr_wire_map_preserved;
    WIRE_GRID m_rr_wire_map_occupancy;
    WIRE_TOTALS m_total_capacity{};
    WIRE_TOTALS m_total_preserved{};
    WIRE_TOTALS m_total_occupancy{};
    WIRE_TOTALS m_max_long_length{};
    bool m_enabled = false;
    bool m_affinity_enabled = false;
    std::int32_t m_nx = 0;
    std::int32_t m_ny = 0;
    std::int32_t m_max_x = 0;
    std::int32_t m_max_y = 0;
};

}  // namespace TARVON
