#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bench/support/negotiation_policy.h"
#include "fitter/tarvon/h/tarvon_delay_manager.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "fitter/tarvon/h/tarvon_stats_aggregator.h"
#include "host/core/h/cfg.h"
#include "kcore/h/ktl_internal_error.h"
#include "tests/support/numbered_nodes.h"

namespace TARVON_SEARCH_TEST {

using ROUTER = TARVON::GENERIC_ROUTER<TARVON::DEVICE_GRAPH, TEST_NETLIST, NEGOTIATION_POLICY>;
using OPTIONS = std::vector<std::pair<std::string, std::string>>;

// The text of the internal error `action` reports; fails the test when it returns normally.
inline std::string internal_error_text(const std::function<void()>& action)
{
    try {
        action();
    } catch (const HOST_INTERNAL_ERROR& error) {
        return error.text();
    }
    ADD_FAILURE() << "no internal error";
    return {};
}

// A delay per node (edge part zero), 100 ps for nodes not listed.
class TABLE_DELAY_MANAGER : public TARVON::DELAY_MANAGER {
public:
    std::unordered_map<TARVON::NODE_ID, TARVON::MINMAX_DELAY> node_delays;
    std::unordered_map<TARVON::NODE_ID, TARVON::MINMAX_DELAY> edge_delays_into;  // edge part when the step has a parent

    TARVON::DELAY_COMPONENTS get_step_components(const TARVON::HEAP_ELEM* parent, TARVON::NODE_ID node,
                                                 const TARVON::ROUTER_STATE&) const override
    {
        const auto own = node_delays.find(node);
        const auto edge = edge_delays_into.find(node);
        return {parent != nullptr && edge != edge_delays_into.end() ? edge->second : TARVON::MINMAX_DELAY::zero(),
                own != node_delays.end() ? own->second : TARVON::MINMAX_DELAY(100)};
    }
};

// A configured message manager with whole-run summing aggregators on the engine's statistics, so that tests can read them.
class ROUTER_MESSAGES {
public:
    explicit ROUTER_MESSAGES(const OPTIONS& options = {})
    {
        cfg_clear_overrides();
        m_manager.configure("test", options);
        for (const TARVON::STAT_ID id : {TARVON::CORE_HEAP_OPS, TARVON::CORE_CONNECTIONS_PER_ITER,
                                         TARVON::CORE_MAIN_THREAD_SKIMWAY, TARVON::CORE_ATTEMPTS_PER_ITER}) {
            m_manager.stats().add_stat_aggregator(id, TARVON::TARVON_TEST_MESSAGE, TARVON::STATS_AGGREGATOR::SUM, 0);
        }
    }
    ~ROUTER_MESSAGES() { cfg_clear_overrides(); }

    TARVON::ROUTER_SERVICES* get() { return &m_manager; }
    std::int64_t stat(TARVON::STAT_ID id) { return m_manager.stats().get_stat(id); }

private:
    TARVON::ROUTER_SERVICES m_manager;
};

using TEST_SUPPORT::nodes;

// Nodes of a sink's route, from the route start down to the sink, read from the net's tree; empty when the
// sink is not in the tree.
inline std::vector<TARVON::NODE_ID> route_to(const TARVON::ROUTING_FOREST& forest, std::uint64_t net,
                                             TARVON::NODE_ID sink)
{
    std::vector<TARVON::NODE_ID> route;
    const auto index = forest.nodes_index().find({TARVON::NET_ID{net}, sink});
    if (index == forest.nodes_index().end()) return route;
    const auto root = forest.net_roots().find(TARVON::NET_ID{net})->second.root;
    for (auto id = index->second; id != root; id = forest.tree()[id].parent) {
        route.insert(route.begin(), forest.tree()[id].payload);
    }
    return route;
}

// Every sink of every net is reached from one of the net's sources over graph edges, and no node serves two nets.
inline void expect_legal_routing(const TARVON::ROUTING_FOREST& forest, const TARVON::DEVICE_GRAPH& graph,
                                 const TEST_NETLIST& netlist)
{
    std::map<TARVON::NODE_ID, std::uint64_t> owner;
    for (std::uint64_t net = 0; net < netlist.nets.size(); ++net) {
        const TEST_NETLIST::NET& record = netlist.nets[net];
        for (const TARVON::NODE_ID sink : record.sink_nodes) {
            const std::vector<TARVON::NODE_ID> route = route_to(forest, net, sink);
            ASSERT_FALSE(route.empty()) << "net " << net << " sink " << sink;
            EXPECT_EQ(route.front(), record.source_nodes.front()) << "net " << net << " sink " << sink;
            for (std::size_t i = 0; i + 1 < route.size(); ++i) {
                EXPECT_TRUE(graph.is_children_of(route[i + 1], route[i]))
                    << "net " << net << ": no edge " << route[i] << " -> " << route[i + 1];
            }
        }
        for (const TARVON::NODE_ID node : forest.net_nodes(TARVON::NET_ID{net})) {
            const auto [it, inserted] = owner.emplace(node, net);
            EXPECT_TRUE(inserted) << "node " << node << " used by nets " << it->second << " and " << net;
        }
    }
}

}  // namespace TARVON_SEARCH_TEST
