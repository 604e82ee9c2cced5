/*
 * Provides the fixture shared by the grid and router tests: a loaded device, its routing graph and
 * a tile grid over it, ready once the constructor returns. The tests change capacities or switch
 * messages on through its accessors.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fitter/tarvon/gr/tarvon_gr_graph.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/core/h/cfg.h"
#include "host/session/h/host_session.h"

namespace GR_TEST {

using TARVON::GR_GRAPH;

constexpr auto SHORT = TARVON::GR_WIRE_LENGTH::SHORT;
constexpr auto LONG = TARVON::GR_WIRE_LENGTH::LONG;

// One example device, its routing graph and a grid over it, built and loaded as the incremental router does.
class GRID {
public:
    // `device`: an example device's name, or a device file's path when it ends in ".dev".
    GRID(const std::string& device, bool enabled)
    {
        // Overrides are global, so any left by earlier code are dropped first, including those of
        // a GRID whose constructor threw and whose destructor therefore did not run.
        cfg_clear_overrides();
        if (enabled) cfg_set_value("tarvon_global_router_enabled", "on");
        const bool is_path = device.size() > 4 && device.ends_with(".dev");
        m_session.load_device(is_path ? device
                                      : std::string(OSTREL_SOURCE_DIR) + "/examples/devices/" + device + ".dev");
        TARVON::register_detailed_router_ids(m_messages);
        m_graph = std::make_unique<TARVON::DYGR_GRAPH_WRAPPER>(&m_messages);
        // The grid is given a plain pointer to the graph, so the graph has to exist first and
        // outlive it.
        m_grid = std::make_unique<GR_GRAPH>(m_graph->get_nx(), m_graph->get_ny(), m_graph.get(), nullptr);
        m_grid->build_adjacent_graph();
        m_grid->load_capacity_and_delay();
    }
    ~GRID() { cfg_clear_overrides(); }

    const GR_GRAPH& grid() const { return *m_grid; }
    GR_GRAPH& grid() { return *m_grid; }
    const TARVON::DYGR_GRAPH_WRAPPER& graph() const { return *m_graph; }
    TARVON::ROUTER_SERVICES& messages() { return m_messages; }

    std::vector<TARVON::NODE_ID> out_nodes(TARVON::NODE_ID node) const
    {
        std::vector<TARVON::NODE_ID> result;
        m_grid->get_fanouts(node, result);
        return result;
    }

private:
    // Members are destroyed in reverse order: the grid goes before the graph it points to, and the
    // session goes last.
    HOST_SESSION m_session;
    TARVON::ROUTER_SERVICES m_messages;
    std::unique_ptr<TARVON::DYGR_GRAPH_WRAPPER> m_graph;
    std::unique_ptr<GR_GRAPH> m_grid;
};

}  // namespace GR_TEST
