#pragma once

#include <cstdint>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "host/timing/h/dspf_delay_corner.h"

class DYGR_CROSSTALK_INFO;

namespace TARVON {

class CONGESTION_MANAGER;
class DYGR_GRAPH_WRAPPER;
class ROUTER_SERVICES;
class RR_NODE_FILTER;

// Crosstalk pushout of a search step: the coupling capacitance of the driving wire's aggressors that are in use
// (by existing routes or by the current routing) decides how much the host's crosstalk service pushes the
// step's delay out. add_pushout only reads and may run on the search's worker threads.
class XTALK_DELAY_MANAGER {
public:
    // The node filter may be given later (set_node_filter); the switch starts on.
    XTALK_DELAY_MANAGER(ROUTER_SERVICES* message_manager, DYGR_GRAPH_WRAPPER* graph, RR_NODE_FILTER* node_filter);
    XTALK_DELAY_MANAGER(const XTALK_DELAY_MANAGER&) = delete;
    XTALK_DELAY_MANAGER& operator=(const XTALK_DELAY_MANAGER&) = delete;

    void set_congestion_manager(CONGESTION_MANAGER* congestion_manager) { m_congestion_manager = congestion_manager; }
    void set_node_filter(RR_NODE_FILTER* node_filter) { m_node_filter = node_filter; }
    // 0 turns the pushout off, anything else on; takes effect on the next step.
    void set_enabled(std::int32_t enabled) { m_enabled = enabled; }
    std::int32_t is_enabled() const { return m_enabled; }
    float get_threshold_cap() const { return m_threshold_cap; }
    // The pushout of a step depends on which aggressor wires the congestion manager counts as used.
    bool reads_congestion() const;
    // add_pushout changes steps: switched on, with crosstalk data loaded.
    bool prices_pushout() const;

    // Changes the edge and node parts of the step from the driving wire `source_gid` to `destination_gid`.
    void add_pushout(MINMAX_DELAY& edge, MINMAX_DELAY& node, int source_gid, int destination_gid) const;

private:
    // Capacitance of the victim's aggressors that some route uses.
    float get_active_capacitance(int victim_gid) const;

    ROUTER_SERVICES* m_message_manager;
    const DYGR_CROSSTALK_INFO* m_crosstalk_info;
    DYGR_GRAPH_WRAPPER* m_graph;
    RR_NODE_FILTER* m_node_filter;
    CONGESTION_MANAGER* m_congestion_manager = nullptr;
    DSPF_DELAY_CORNER m_corner;
    float m_threshold_cap = 0.0f;
    std::int32_t m_enabled = 1;
};

}  // namespace TARVON
