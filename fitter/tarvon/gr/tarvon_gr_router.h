#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fitter/tarvon/gr/tarvon_gr_graph.h"
#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

class ROUTER_SERVICES;
class ROUTING_FOREST;

// A rectangle, bounds included: in tiles while a global path is walked, in device columns and rows once stored.
struct GR_BOX {
    std::int32_t xmin = 0;
    std::int32_t ymin = 0;
    std::int32_t xmax = -1;
    std::int32_t ymax = -1;

    bool is_empty() const { return xmax < xmin || ymax < ymin; }
    friend bool operator==(const GR_BOX&, const GR_BOX&) = default;
};

// One tile step of a global path, linked to its neighbours by id.
struct GR_GRID_ELEMENT {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t dir = 0;
    std::int32_t wt = 0;
    std::int32_t id = 0;
    std::int32_t parent = -1;
    std::int32_t child = -1;
    float delay = 0.0f;     // from the source up to this element
    float la_delay = 0.0f;  // still ahead: the path's total delay minus `delay`
};

// Routes one connection of the incremental router on the coarse grid and turns the global path into
// rectangles in device coordinates, one per straight run of the path; the incremental router prunes the
// detailed search of that connection to them. Each route_on_grid negotiates congestion afresh; only the
// grid's capacity, initial occupancy and delay are kept from one connection to the next. Does nothing while
// the grid is disabled. One thread at a time.
class GR_ROUTER {
public:
    using NODE_LISTS = std::vector<std::vector<NODE_ID>>;

    // `context` is carried into every run's policy state and never read.
    GR_ROUTER(GR_GRAPH grid, void* context);

    // The global netlist becomes the one connection (net, sink index) of `netlist`, an IR_NETLIST_WRAPPER or
    // any netlist whose get_net gives the net's source and sink node lists.
    template <class NETLIST>
    void build_netlist_connection(const NETLIST& netlist, NET_ID net, std::int32_t sink_index)
    {
        if (!m_grid.is_enabled()) return;
        const auto& record = netlist.get_net(net);
        build_connection(record.source_nodes, record.sink_nodes, sink_index);
    }
    // The same from the net's node lists: the first source and the sink at `sink_index` (internal error
    // "sink_index >= 0 && sink_index < it->second.sink_nodes.size()" when there is none).
    void build_connection(std::span<const NODE_ID> source_nodes, std::span<const NODE_ID> sink_nodes,
                          std::int32_t sink_index);

    // Routes the global netlist and computes the bounds and grid elements. False when congestion is left at the
    // iteration limit or the engine stopped early; the bounds are then those of the last routing, or none when it
    // does not reach every sink. True at once while the grid is disabled.
    bool route_on_grid();
    // Total delay 0; grid elements, netlist and bounds emptied, their storage released.
    void clear();

    // Appends, per net of the forest, one device-coordinate box per straight run of its route.
    void compute_global_path_bounding_boxes(const ROUTING_FOREST& forest, ROUTER_SERVICES& message_manager);
    // Appends the tile steps of every net's route (debug text only).
    void compute_global_path_grid_elements(const ROUTING_FOREST& forest, ROUTER_SERVICES& message_manager);

    const std::vector<GR_BOX>& get_bounds() const { return m_bounds; }
    const std::vector<GR_GRID_ELEMENT>& get_grid_elements() const { return m_grid_elements; }
    const NODE_LISTS& get_netlist() const { return m_netlist; }
    float get_total_delay() const { return m_total_delay; }
    const GR_GRAPH& get_grid() const { return m_grid; }
    bool is_enabled() const { return m_grid.is_enabled(); }
    // Written by the incremental router's strategy set-up; not read here.
    void set_bounds_flag(bool use_bounds) { m_bounds_flag = use_bounds; }
    bool get_bounds_flag() const { return m_bounds_flag; }

private:
    // The box, in tiles, that a grid node's wires cover from its tile (internal error "0" for a bad direction).
    GR_BOX element_box(const GR_NODE& node) const;
    GR_BOX to_device(const GR_BOX& tiles) const;
    bool reaches_every_sink(const ROUTING_FOREST& forest) const;
    NODE_ID grid_node_of(NODE_ID route_node) const;

    std::vector<GR_GRID_ELEMENT> m_grid_elements;
    float m_total_delay = 0.0f;
    bool m_bounds_flag = false;
    GR_GRAPH m_grid;
    NODE_LISTS m_netlist;
    void* m_context;
    std::vector<GR_BOX> m_bounds;
};

}  // namespace TARVON
