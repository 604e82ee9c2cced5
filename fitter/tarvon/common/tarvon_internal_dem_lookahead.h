#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/common/tarvon_dem_wire_type.h"
#include "fitter/tarvon/common/tarvon_lookahead_penalty.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"

namespace TARVON {

class ROUTER_SERVICES;
class REVERSE_EXPLORER;

// A wire type with its two remaining-delay maps (short wires, long wires), stored pre-adjusted by the
// type's full length and the driver average.
struct DEM_LOOKAHEAD_WIRE_TYPE : DEM_WIRE_TYPE {
    std::array<std::vector<MINMAX_DELAY>, 2> router_maps;
};

// Estimates the delay from a node to a sink from the maps of the delay-model data file and the sink's
// fan-in cone: inside the cone the recorded delay; elsewhere whole runs of the longest wire until the
// offset to the cone's entry lies in the map box, the map's value there, the cone's own delay from its
// entry, and a penalty. Loaded completely by the constructor and read-only afterwards.
class INTERNAL_DEM_LOOKAHEAD_MANAGER : public LOOKAHEAD_MANAGER {
public:
    // Direction slots of the run table.
    enum RUN_DIRECTION : int { RUN_UP = 0, RUN_DOWN = 1, RUN_LEFT = 2, RUN_RIGHT = 3 };

    // Reads its options, then loads DEM_DATA_FILE_NAME; a missing, foreign-grid, truncated or lying file
    // ends the flow. Nothing is owned.
    INTERNAL_DEM_LOOKAHEAD_MANAGER(DEVICE_GRAPH* graph, ROUTER_SERVICES* messages, REVERSE_EXPLORER* explorer);
    ~INTERNAL_DEM_LOOKAHEAD_MANAGER() override = default;

    // Zero for the target itself and for a target whose cone was never explored.
    MINMAX_DELAY get_lookahead(NODE_ID node, NODE_ID target) const override;
    // LAB-local nodes reach the target only from inside its cone.
    bool is_reachable(NODE_ID node, NODE_ID target) const override;
    bool is_lookahead_node(NODE_ID node) const override;

    // The map part of the estimate; `used_placer_map` tells whether the node was priced as a non-wire.
    MINMAX_DELAY get_dem_lookahead(NODE_ID node, NODE_ID target, bool long_wires, bool& used_placer_map) const;
    // Map value of a wire type for a node at `from` toward `to`; false when the type is not in the file.
    bool lookup_router_map(std::int32_t direction, std::int32_t length, bool long_wires, std::pair<int, int> from,
                           std::pair<int, int> to, MINMAX_DELAY& result) const;
    // Whole runs of the longest wire of the class that bring (dx, dy) inside the box; their delay in `result`.
    void run_wires_to_box(MINMAX_DELAY& result, int& dx, int& dy, bool long_wires) const;

    int get_box_index(int dx, int dy) const { return (dy + m_box_qh) * (2 * m_box_qw + 1) + (dx + m_box_qw); }
    std::int32_t get_box_qw() const { return m_box_qw; }
    std::int32_t get_box_qh() const { return m_box_qh; }
    const MINMAX_DELAY& get_run_delay(RUN_DIRECTION d, bool long_wires) const { return m_run_delay[d][long_wires]; }
    std::int32_t get_run_length(RUN_DIRECTION d, bool long_wires) const { return m_run_length[d][long_wires]; }
    const DEM_LOOKAHEAD_WIRE_TYPE* find_wire_type(std::int32_t direction, std::int32_t length) const;
    const std::vector<DEM_WIRE_TYPE_KEY>& get_wire_type_keys() const { return m_wire_type_keys; }
    const MINMAX_DELAY& get_placer_map_entry(bool long_wires, int dx, int dy) const
    {
        return m_placer_maps[long_wires][static_cast<std::size_t>(get_box_index(dx, dy))];
    }

private:
    void load_dem_lookahead_maps_jw(const std::string& file_name);
    void build_run_table();
    // Adds n whole runs of direction `d` to `result`; falls back to the other class when this one has no
    // wire of that direction, and prices the offset as unreachable when neither has one.
    int runs_needed(RUN_DIRECTION d, bool long_wires, int excess, MINMAX_DELAY& result, bool add) const;

    DEVICE_GRAPH* m_rr_graph;
    ROUTER_SERVICES* m_messages;
    REVERSE_EXPLORER* m_reverse_explorer;
    bool m_use_long_wire_lookahead = true;
    bool m_dem_includes_avg_ll_and_leim = false;
    LOOKAHEAD_PENALTY m_penalty;
    std::int32_t m_box_qw = 0;
    std::int32_t m_box_qh = 0;
    std::int32_t m_entries = 0;
    MINMAX_DELAY delta_average_driver_delay;
    MINMAX_DELAY average_labline_delay;
    DEM_WIRE_TYPE_TABLE<DEM_LOOKAHEAD_WIRE_TYPE> m_wire_types;
    std::vector<DEM_WIRE_TYPE_KEY> m_wire_type_keys;
    std::array<std::vector<MINMAX_DELAY>, 2> m_placer_maps;
    MINMAX_DELAY m_run_delay[4][2];
    std::int32_t m_run_length[4][2] = {};
};

}  // namespace TARVON
