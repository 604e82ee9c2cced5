#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "tests/support/fake_device_graph.h"
#include "tests/support/router_debug_capture.h"
#include "tests/support/scratch_dir.h"

namespace TARVON_CONGESTION_TEST {

using OPTIONS = std::vector<std::pair<std::string, std::string>>;
using EDGES = std::vector<std::pair<std::int64_t, std::int64_t>>;

// A fake graph, a routing forest and a congestion manager whose cost of a node is 100 x its occupancy; files
// are written into a working directory of the test's own.
class CONGESTION_TEST : public TEST_SUPPORT::ROUTER_DEBUG_CAPTURE_TEST {
protected:
    // Configures the message manager; options come before the congestion manager reads them.
    void configure(int num_nodes, OPTIONS options)
    {
        options.insert(options.end(), {{"tarvon_congestion_mode", "9"},
                                       {"tarvon_default_present_cost", "0"},
                                       {"tarvon_present_cost_factor", "1"},
                                       {"tarvon_default_historical_cost", "1"},
                                       {"tarvon_cong_weight", "1"}});
        TARVON::register_router_messages(m_mm);
        m_mm.configure("test", options);
        m_graph = std::make_unique<TEST_SUPPORT::FAKE_DEVICE_GRAPH>(num_nodes);
        m_congestion = std::make_unique<TARVON::CONGESTION_MANAGER>(&m_mm);
    }

    // Routes the net as the tree of the given (parent, child) edges, route start first, and counts it.
    void route(std::int64_t net, std::int64_t start, const EDGES& edges)
    {
        const TARVON::NET_ID tree_net{static_cast<std::uint64_t>(net)};
        m_forest.add_net_root(tree_net);
        m_forest.find_or_add_node(tree_net, TARVON::NODE_ID{start});
        for (const auto& [parent, child] : edges)
            EXPECT_TRUE(m_forest.add_node(tree_net, TARVON::NODE_ID{parent}, TARVON::NODE_ID{child}));
        m_congestion->add_net_routing(0, tree_net, m_forest);
    }

    TARVON::ROUTER_SERVICES& mm() { return m_mm; }
    TEST_SUPPORT::FAKE_DEVICE_GRAPH& graph() { return *m_graph; }
    TARVON::ROUTING_FOREST& forest() { return m_forest; }
    TARVON::CONGESTION_MANAGER& congestion() { return *m_congestion; }

private:
    TEST_SUPPORT::SCRATCH_WORKING_DIR m_working_dir;
    TARVON::ROUTER_SERVICES m_mm;
    std::unique_ptr<TEST_SUPPORT::FAKE_DEVICE_GRAPH> m_graph;
    TARVON::ROUTING_FOREST m_forest;
    std::unique_ptr<TARVON::CONGESTION_MANAGER> m_congestion;
};

}  // namespace TARVON_CONGESTION_TEST
