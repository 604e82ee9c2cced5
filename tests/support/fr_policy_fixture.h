#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/fr/tarvon_fr_policy.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_delay_manager.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_stats_aggregator.h"
#include "tests/support/fake_device_graph.h"
#include "tests/support/router_debug_capture.h"

namespace FR_POLICY_TEST {

using TARVON::NODE_ID;
using OPTIONS = std::vector<std::pair<std::string, std::string>>;

// A delay per node (edge part zero); 100 ps for nodes not listed.
class NODE_DELAYS : public TARVON::DELAY_MANAGER {
public:
    std::map<NODE_ID, TARVON::MINMAX_DELAY> delays;

    TARVON::DELAY_COMPONENTS get_step_components(const TARVON::HEAP_ELEM* /*parent*/, NODE_ID node,
                                                 const TARVON::ROUTER_STATE&) const override
    {
        const auto found = delays.find(node);
        return {TARVON::MINMAX_DELAY::zero(), found != delays.end() ? found->second : TARVON::MINMAX_DELAY(100)};
    }
};

// A lookahead per node towards any target; 0 for nodes not listed.
class NODE_LOOKAHEADS : public TARVON::LOOKAHEAD_MANAGER {
public:
    std::map<NODE_ID, TARVON::MINMAX_DELAY> lookaheads;

    TARVON::MINMAX_DELAY get_lookahead(NODE_ID node, NODE_ID /*target*/) const override
    {
        const auto found = lookaheads.find(node);
        return found != lookaheads.end() ? found->second : TARVON::MINMAX_DELAY::zero();
    }
};

// The fake device graph with the two managers above installed, virtual nodes and a second-sink path.
class FR_TEST_GRAPH : public TEST_SUPPORT::FAKE_DEVICE_GRAPH {
public:
    explicit FR_TEST_GRAPH(int num_nodes) : FAKE_DEVICE_GRAPH(num_nodes) {}

    TARVON::DELAY_MANAGER* get_delay_manager() const override { return &m_delays; }
    TARVON::LOOKAHEAD_MANAGER* get_lookahead_manager() const override { return &m_lookaheads; }
    bool is_virtual(NODE_ID node) const override { return m_virtual.count(node) != 0; }
    std::vector<NODE_ID> get_path_to_second_sink(const std::vector<TARVON::HEAP_ELEM*>&) const override
    {
        return m_second_sink_path;
    }

    NODE_DELAYS& delays() { return m_delays; }
    NODE_LOOKAHEADS& lookaheads() { return m_lookaheads; }
    void set_virtual(NODE_ID node) { m_virtual.emplace(node, true); }
    void set_second_sink_path(std::vector<NODE_ID> path) { m_second_sink_path = std::move(path); }

private:
    mutable NODE_DELAYS m_delays;
    mutable NODE_LOOKAHEADS m_lookaheads;
    std::map<NODE_ID, bool> m_virtual;
    std::vector<NODE_ID> m_second_sink_path;
};

// The fit policy's collaborators on a small fake graph, and one policy state over them. Every test starts
// without option overrides; statistics the tests read are summed over the whole run.
class FR_POLICY_FIXTURE : public TEST_SUPPORT::ROUTER_DEBUG_CAPTURE_TEST {
protected:
    static constexpr int NUM_NODES = 32;

    FR_POLICY_FIXTURE() : m_graph(NUM_NODES) {}

    // Configures the messages with `options` and builds the managers and the policy state.
    void make_state(const OPTIONS& options = {})
    {
        m_rs = TARVON::ROUTER_STATE();
        m_state.reset();
        m_messages.emplace();
        m_messages->configure("test", options);
        TARVON::register_detailed_router_ids(*m_messages);
        for (const TARVON::STAT_ID id :
             {TARVON::ROUTE_CHANGED, TARVON::CORE_ARRIVAL_HEAPOPS, TARVON::CORE_ARRIVAL_COST, TARVON::MIN_DB,
              TARVON::MAX_DB, TARVON::MIN_DELAY, TARVON::MAX_DELAY, TARVON::HOLD_FAILING_ROUTE,
              TARVON::SETUP_FAILING_ROUTE, TARVON::STRATEGY_FR_DEFAULT, TARVON::STRATEGY_FAST_PRUNING,
              TARVON::STRATEGY_FR_LA_PRUNING, TARVON::IR_STATS_DX, TARVON::IR_STATS_DY}) {
            m_messages->stats().add_stat_aggregator(id, TARVON::TARVON_TEST_MESSAGE, TARVON::STATS_AGGREGATOR::SUM, 0);
        }
        m_congestion.emplace(&*m_messages);
        m_budgets.emplace(&*m_messages);
        m_strategy = FIT_ROUTER::FR_ROUTING_STRATEGY();
        m_state.emplace(&m_graph, nullptr, &m_node_filter, nullptr, &*m_budgets, &*m_congestion, &*m_messages, nullptr,
                        &m_strategy);
        m_rs.set_payload_size(sizeof(FIT_ROUTER::PATH_METRICS));
    }

    // A fresh element at `node` below `parent`, its payload initialised as the engine does.
    TARVON::HEAP_ELEM* elem(NODE_ID node, TARVON::HEAP_ELEM* parent = nullptr)
    {
        TARVON::HEAP_ELEM* he = m_rs.heap_elem_allocator.allocate();
        he->node_id = node;
        he->parent = parent;
        he->cost = TARVON::COST::UNDEF;
        m_policy.init_heap_elem_payload(he, m_rs, *m_state);
        return he;
    }
    // `elem` costed towards `sink`.
    TARVON::HEAP_ELEM* costed(NODE_ID node, TARVON::HEAP_ELEM* parent = nullptr, NODE_ID sink = NODE_ID{31})
    {
        TARVON::HEAP_ELEM* he = elem(node, parent);
        m_policy.compute_cost(he, sink, m_rs, *m_state);
        return he;
    }
    const FIT_ROUTER::PATH_METRICS& metrics(const TARVON::HEAP_ELEM* he) const
    {
        return FIT_ROUTER::FIT_ROUTER_POLICY::payload_of(he, m_rs);
    }
    // One budget arc and a criticality for (net, sink).
    void set_budget(TARVON::NET_ID net, std::int32_t sink, std::int32_t min_db, std::int32_t max_db, float crit)
    {
        m_budgets->set_delay_budgets(net, sink, {TARVON::DELAY_BUDGET{min_db, max_db}});
        m_budgets->set_criticality(net, sink, crit);
    }
    std::int64_t stat(TARVON::STAT_ID id) { return m_messages->stats().get_stat(id); }

    FR_TEST_GRAPH m_graph;
    // Made afresh by every make_state: a manager keeps the options it was first configured with.
    std::optional<TARVON::ROUTER_SERVICES> m_messages;
    TARVON::RR_NODE_FILTER m_node_filter;
    std::optional<TARVON::CONGESTION_MANAGER> m_congestion;
    std::optional<TARVON::DELAY_BUDGET_MANAGER> m_budgets;
    FIT_ROUTER::FR_ROUTING_STRATEGY m_strategy;
    std::optional<FIT_ROUTER::FR_POLICY_STATE> m_state;
    TARVON::ROUTER_STATE m_rs;
    FIT_ROUTER::FIT_ROUTER_POLICY m_policy;
};

}  // namespace FR_POLICY_TEST
