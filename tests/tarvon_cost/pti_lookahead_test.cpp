// The PTI lookahead: the cone near the sink, the five terms elsewhere, and how far its estimate can exceed
// the true remaining delay, measured against exact shortest paths on the example devices.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "device_graph_support.h"
#include "fitter/tarvon/common/tarvon_dem_file_reader.h"
#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/common/tarvon_rr_wire_map.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_lookahead.h"
#include "host/timing/h/pti_dem.h"

namespace TARVON_COST_TEST {
namespace {

using namespace TARVON;

constexpr std::int64_t PENALTY_PS = 40;

// A routing wire proper (not a LAB line or the element that drives wires from a LAB).
bool is_plain_wire(const DYGR_GRAPH_WRAPPER& graph, NODE_ID node)
{
    const int kind = graph.get_element_kind(node);
    return kind == DEV_ELEMENT_KIND_H_WIRE || kind == DEV_ELEMENT_KIND_V_WIRE;
}

class PTI_LOOKAHEAD_TEST : public DEVICE_COST_TEST {
protected:
    void open(const std::string& device, const std::vector<std::pair<std::string, std::string>>& options = {})
    {
        open_device(device, options);
        m_delays = std::make_unique<PTI_DELAY_MANAGER>(&graph(), message_manager(), nullptr, false);
        m_explorer = std::make_unique<REVERSE_EXPLORER>(m_delays.get(), &graph(), message_manager());
        m_lookahead = std::make_unique<PTI_LOOKAHEAD>(&graph(), nullptr, nullptr, message_manager(), m_explorer.get(),
                                                      m_delays.get());
    }

    void TearDown() override
    {
        m_lookahead.reset();
        m_explorer.reset();
        m_delays.reset();
        DEVICE_COST_TEST::TearDown();
    }

    int num_nodes() { return graph().get_device_util().get_route_graph()->get_num_elements(); }

    // ALM-input sinks spread over the grid, each explored.
    std::vector<NODE_ID> explored_sinks(int count)
    {
        std::vector<NODE_ID> sinks;
        for (const NODE_ID node : node_ids(num_nodes()))
            if (graph().is_alm_input_lab_re(node)) sinks.push_back(node);
        std::vector<NODE_ID> chosen;
        for (int i = 0; i < count && !sinks.empty(); ++i) {
            const NODE_ID sink = sinks[(sinks.size() * static_cast<std::size_t>(2 * i + 1)) / (2 * count)];
            ROUTER_STATE state;
            m_explorer->explore_fanin_cone(sink, NET_ID{0}, 0, state);
            chosen.push_back(sink);
        }
        return chosen;
    }

    NODE_ID first_node(const NODE_PREDICATE& ok)
    {
        for (const NODE_ID node : node_ids(num_nodes()))
            if (ok(graph(), node)) return node;
        ADD_FAILURE() << "no such node";
        return INVALID_NODE_ID;
    }

    // Exact remaining delay (the larger maximum field) from every node to the sink, the node's own delay
    // excluded: a backward shortest-path search over fan-ins, each step priced by the PTI delay manager.
    std::vector<std::int64_t> exact_remaining(NODE_ID sink)
    {
        constexpr std::int64_t unreached = std::numeric_limits<std::int64_t>::max();
        std::vector<std::int64_t> dist(static_cast<std::size_t>(num_nodes()), unreached);
        using ITEM = std::pair<std::int64_t, NODE_ID>;
        std::priority_queue<ITEM, std::vector<ITEM>, std::greater<>> queue;
        dist[sink.index()] = 0;
        queue.push({0, sink});
        std::vector<NODE_ID> fanins;
        ROUTER_STATE state;
        while (!queue.empty()) {
            const auto [d, node] = queue.top();
            queue.pop();
            if (d != dist[node.index()]) continue;
            graph().get_fanins(node, fanins);
            for (const NODE_ID fanin : fanins) {
                if (graph().is_virtual(fanin) || graph().get_subgraph(fanin) == SUBGRAPH_CLOCK) continue;
                STEP_ELEMS step(fanin, node);
                const std::int64_t via = d + m_delays->get_delay(step.child, state).max_delay();
                if (via < dist[fanin.index()]) {
                    dist[fanin.index()] = via;
                    queue.push({via, fanin});
                }
            }
        }
        return dist;
    }

    std::unique_ptr<PTI_DELAY_MANAGER> m_delays;
    std::unique_ptr<REVERSE_EXPLORER> m_explorer;
    std::unique_ptr<PTI_LOOKAHEAD> m_lookahead;
};

TEST_F(PTI_LOOKAHEAD_TEST, cone_nodes_and_unreachable_nodes)
{
    open("tiny52");
    const NODE_ID sink = explored_sinks(1).at(0);
    const SINK_INFO* info = m_explorer->find_cached_delays(sink);
    EXPECT_EQ(m_lookahead->get_lookahead(sink, sink), MINMAX_DELAY::zero());
    const NODE_ID wire = first_node(is_plain_wire);
    EXPECT_EQ(m_lookahead->get_lookahead(wire, NODE_ID{sink.value + 1}), MINMAX_DELAY::zero());  // never explored

    // Reachability from the resolved target agrees with the one that looks the target up.
    const LOOKAHEAD_TARGET target = m_lookahead->resolve_target(sink);
    const LOOKAHEAD_TARGET never_explored = m_lookahead->resolve_target(NODE_ID{sink.value + 1});
    const auto expect_reachable = [&](NODE_ID node, bool reachable) {
        EXPECT_EQ(m_lookahead->is_reachable(node, sink), reachable) << node;
        EXPECT_EQ(m_lookahead->is_resolved_reachable(node, target), reachable) << node;
        EXPECT_EQ(m_lookahead->is_resolved_reachable(node, never_explored),
                  m_lookahead->is_reachable(node, never_explored.node))
            << node;
    };
    for (const auto& slot : info->cone.nodes()) {
        if (slot.node == sink) continue;
        EXPECT_EQ(m_lookahead->get_lookahead(slot.node, sink), slot.info.la.to_minmax());
        expect_reachable(slot.node, true);
    }
    const NODE_ID far_line = first_node([&](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) {
        return g.is_lab_line(n) && m_explorer->find_cone_delays(n, sink) == nullptr;
    });
    EXPECT_EQ(m_lookahead->get_lookahead(far_line, sink), MINMAX_DELAY(UNREACHABLE_LOOKAHEAD_PS));
    expect_reachable(far_line, false);
    expect_reachable(wire, true);
    expect_reachable(sink, true);

    EXPECT_TRUE(m_lookahead->is_lookahead_node(wire));
    EXPECT_FALSE(m_lookahead->is_lookahead_node(far_line));
    TEST_SUPPORT::expect_internal_error([this] { m_lookahead->is_lookahead_node(INVALID_NODE_ID); },
                                        "node_id != KGL::INVALID_ID", "TARVON");
}

// Every physical node answers from the per-node records, which must agree with the host's element arrays: wires
// and the element that drives them from a LAB are lookahead nodes, nothing else is. The record alone tells the same.
TEST_F(PTI_LOOKAHEAD_TEST, lookahead_nodes_are_the_wire_like_elements)
{
    open("tiny52");
    int wire_like = 0;
    for (std::int64_t index = 0; index < num_nodes(); ++index) {
        const NODE_ID node{index};
        const bool expected =
            is_plain_wire(graph(), node) || graph().get_dev_element_enum(node) == DEV_ELEMENT_LAB_OUT_RE;
        EXPECT_EQ(m_lookahead->is_lookahead_node(node), expected) << node;
        EXPECT_EQ(PTI_LOOKAHEAD::is_lookahead_record(graph().get_physical_record(node)), expected) << node;
        wire_like += expected ? 1 : 0;
    }
    EXPECT_GT(wire_like, 0);
    EXPECT_LT(wire_like, num_nodes());
}

// Every physical node's reachability comes from the graph's record of the node: LAB-local nodes reach the sink
// only from inside its cone, and are priced unreachable outside it; every other node may reach it. A caller that
// hands over the record it read gets the same answers.
TEST_F(PTI_LOOKAHEAD_TEST, only_lab_local_nodes_outside_the_cone_are_unreachable)
{
    open("tiny52");
    const NODE_ID sink = explored_sinks(1).at(0);
    const LOOKAHEAD_TARGET target = m_lookahead->resolve_target(sink);
    int unreachable = 0;
    for (std::int64_t index = 0; index < num_nodes(); ++index) {
        const NODE_ID node{index};
        const bool in_cone = node == sink || m_explorer->find_cone_delays(node, sink) != nullptr;
        const bool expected = in_cone || !graph().is_lab_local(node);
        EXPECT_EQ(m_lookahead->is_resolved_reachable(node, target), expected) << node;
        EXPECT_EQ(m_lookahead->is_resolved_reachable(node, graph().get_physical_record(node), target), expected)
            << node;
        if (!expected) {
            EXPECT_EQ(m_lookahead->get_lookahead(node, sink), MINMAX_DELAY(UNREACHABLE_LOOKAHEAD_PS)) << node;
            ++unreachable;
        }
    }
    EXPECT_GT(unreachable, 0);
}

TEST_F(PTI_LOOKAHEAD_TEST, options_switch_the_terms_of_a_wire_outside_the_cone)
{
    open("tiny52");
    const NODE_ID sink = explored_sinks(1).at(0);
    const NODE_ID wire = first_node([&](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) {
        return is_plain_wire(g, n) && m_explorer->find_cone_delays(n, sink) == nullptr;
    });
    // The same wire toward the same sink from an estimator built under other options.
    const auto estimate = [&](const std::vector<std::pair<std::string, std::string>>& options) {
        ROUTER_SERVICES messages;
        messages.configure("test", options);
        return PTI_LOOKAHEAD(&graph(), nullptr, nullptr, &messages, m_explorer.get(), m_delays.get())
            .get_lookahead(wire, sink);
    };
    const MINMAX_DELAY defaults = m_lookahead->get_lookahead(wire, sink);
    bool non_wire = true;
    const MINMAX_DELAY dem = m_lookahead->get_dem_estimate(wire, sink, true, non_wire);
    EXPECT_FALSE(non_wire);
    for (const std::int64_t f : {dem.min_rise, dem.min_fall, dem.max_rise, dem.max_fall}) EXPECT_GE(f, 0);
    const MINMAX_DELAY first_hop = m_lookahead->get_first_hop_delay(gid(wire));
    EXPECT_GT(first_hop.max_delay(), 0);

    const MINMAX_DELAY max_penalty(0, 0, PENALTY_PS, PENALTY_PS);
    EXPECT_EQ(defaults - estimate({{"tarvon_penalty_value", "0"}}), max_penalty);
    EXPECT_EQ(estimate({{"tarvon_add_la_penalty_to_max_delays_only", "0"}}) - defaults,
              MINMAX_DELAY(PENALTY_PS, PENALTY_PS, 0, 0));
    EXPECT_EQ(defaults - estimate({{"pti_dem_router_subtract_first_hop", "0"}}), first_hop);
    EXPECT_EQ(defaults - estimate({{"tarvon_add_la_penalty_to_all", "0"}}), max_penalty);
    // With the averages counted in the model: no subtraction, no penalty, the cone's part from the LAB line's
    // fanout on.
    const SINK_INFO* info = m_explorer->find_cached_delays(sink);
    PTI_DEM::IC_DELAY average;
    PTI_DEM::get_instance(nullptr, 0)->get_avg_lab_line_and_leim_delay(average);
    const MINMAX_DELAY included = estimate({{"tarvon_dem_includes_avg_ll_and_leim", "1"}});
    EXPECT_EQ(included - info->missing_from_dem.to_minmax(),
              defaults - max_penalty - info->fastest_interface_delay.to_minmax() - dem +
                  m_lookahead->get_dem_estimate(wire, sink, true, non_wire) + ic_delay_to_minmax(average.delays))
        << "when the model's estimate is not clamped";
}

// With the delay messages on, an estimate by the model prints its terms, which sum to the estimate, and its
// distance to the cone's entry.
TEST_F(PTI_LOOKAHEAD_TEST, breakdown_prints_the_terms_of_the_estimate)
{
    open("tiny52");
    const NODE_ID sink = explored_sinks(1).at(0);
    const NODE_ID wire = first_node([&](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) {
        return is_plain_wire(g, n) && m_explorer->find_cone_delays(n, sink) == nullptr;
    });
    ROUTER_SERVICES messages;
    messages.configure("test", {{"tarvon_messages", "TARVON_DELAY"}});
    const PTI_LOOKAHEAD printing(&graph(), nullptr, nullptr, &messages, m_explorer.get(), m_delays.get());
    msg_clear_captured();
    const MINMAX_DELAY estimate = printing.get_lookahead(wire, sink);
    EXPECT_EQ(estimate, m_lookahead->get_lookahead(wire, sink));

    const std::vector<std::string> lines = TEST_SUPPORT::captured_debug_lines();
    ASSERT_EQ(lines.size(), 7U);
    EXPECT_EQ(lines[0], "Lookahead breakdown:");
    const auto term = [&](std::size_t line) {
        long long f[4] = {};
        EXPECT_EQ(std::sscanf(lines[line].c_str(), "%*[^[][%lld,%lld,%lld,%lld]", &f[0], &f[1], &f[2], &f[3]), 4)
            << lines[line];
        return MINMAX_DELAY(f[0], f[1], f[2], f[3]);
    };
    bool non_wire = true;
    EXPECT_EQ(term(1), m_lookahead->get_first_hop_delay(gid(wire)));
    EXPECT_EQ(term(2), m_lookahead->get_dem_estimate(wire, sink, true, non_wire));
    EXPECT_EQ(term(1) + term(2) + term(3) + term(4) + term(5), estimate);
    const SINK_INFO* info = m_explorer->find_cached_delays(sink);
    EXPECT_EQ(term(4), info->fastest_interface_delay.to_minmax());
    const auto [x, y] = graph().get_xy(wire);
    EXPECT_NE(lines[6].find("Distance: " + std::to_string(std::abs(x - info->entry_point.first) +
                                                          std::abs(y - info->entry_point.second))),
              std::string::npos)
        << lines[6];
}

// The first-hop term each node's estimate subtracts, tabulated when the estimator is built, is the one its
// fanouts give when asked directly, for every node priced by the model.
TEST_F(PTI_LOOKAHEAD_TEST, tabulated_first_hops_are_the_fanouts_first_hops)
{
    open("tiny52");
    const NODE_ID sink = explored_sinks(1).at(0);
    ROUTER_SERVICES messages;
    messages.configure("test", {{"pti_dem_router_subtract_first_hop", "0"}});
    const PTI_LOOKAHEAD without(&graph(), nullptr, nullptr, &messages, m_explorer.get(), m_delays.get());
    int wires = 0;
    for (const NODE_ID node : node_ids(num_nodes())) {
        if (graph().is_lab_local(node) || m_explorer->find_cone_delays(node, sink) != nullptr) continue;
        const MINMAX_DELAY first_hop = m_lookahead->get_first_hop_delay(gid(node));
        ASSERT_EQ(m_lookahead->get_lookahead(node, sink) - without.get_lookahead(node, sink), first_hop)
            << "node " << node.value;
        if (first_hop.max_delay() > 0) ++wires;
    }
    EXPECT_GT(wires, 0);
}

// Nodes of one estimate class share their estimate: asked in the opposite order by another lookahead, whose
// threads' memo starts empty, every node's estimate is the same, toward every sink.
TEST_F(PTI_LOOKAHEAD_TEST, estimates_do_not_depend_on_the_order_nodes_are_asked_in)
{
    open("tiny52");
    const PTI_LOOKAHEAD reversed(&graph(), nullptr, nullptr, message_manager(), m_explorer.get(), m_delays.get());
    std::vector<NODE_ID> nodes;
    for (const NODE_ID node : node_ids(num_nodes())) nodes.push_back(node);
    for (const NODE_ID sink : explored_sinks(3)) {
        std::vector<MINMAX_DELAY> forward;
        for (const NODE_ID node : nodes) forward.push_back(m_lookahead->get_lookahead(node, sink));
        for (std::size_t i = nodes.size(); i-- > 0;)
            ASSERT_EQ(reversed.get_lookahead(nodes[i], sink), forward[i]) << "node " << nodes[i].value;
    }
}

// A target's record that changes in place, as a cone explored again may, is estimated from what it holds now: the
// estimates kept from before the change, for the same target and record, are not read back.
TEST_F(PTI_LOOKAHEAD_TEST, estimates_follow_the_record_of_their_target)
{
    open("tiny52");
    const NODE_ID sink = explored_sinks(1).at(0);
    const NODE_ID wire = first_node([&](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) {
        return is_plain_wire(g, n) && m_explorer->find_cone_delays(n, sink) == nullptr;
    });
    const SINK_INFO& explored = *m_explorer->find_cached_delays(sink);
    SINK_INFO record;
    record.entry_point = explored.entry_point;
    record.fastest_interface_delay = explored.fastest_interface_delay;
    const LOOKAHEAD_TARGET target{sink, &record};
    MINMAX_DELAY current = m_lookahead->get_lookahead(wire, sink);

    const auto [x, y] = graph().get_xy(wire);
    const std::function<void()> changes[] = {
        [&] { record.fastest_interface_delay.max_rise += 7; },
        [&] {
            record.entry_point = {x, y};
        },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_lookahead->get_resolved_lookahead(wire, target), current);
        changes[i]();
        const MINMAX_DELAY after = m_lookahead->get_resolved_lookahead(wire, target);
        // A new estimator keeps nothing yet.
        const PTI_LOOKAHEAD fresh(&graph(), nullptr, nullptr, message_manager(), m_explorer.get(), m_delays.get());
        EXPECT_EQ(after, fresh.get_resolved_lookahead(wire, target));
        EXPECT_NE(after, current);
        current = after;
    }
}

// With the wire map's lookahead switches on, the model term blends the estimates with and without long
// wires by the map's affinity; with them off it is the plain estimate.
TEST_F(PTI_LOOKAHEAD_TEST, wire_map_blends_the_long_wire_estimate)
{
    open("tiny52");
    // The wire map counts its capacity on the threading library's workers, whose hand-off the thread
    // sanitizer cannot see in the uninstrumented library; the blend needs no parallel construction.
    const tbb::global_control one_worker(tbb::global_control::max_allowed_parallelism, 1);
    RR_NODE_FILTER filter;
    RR_WIRE_MAP wire_map(&graph(), &filter, message_manager());
    // Every long wire taken by the existing routing: saturated runs the affinity counts as blocked.
    for (const NODE_ID node : node_ids(num_nodes()))
        if (graph().is_long_wire(node)) wire_map.update_demand(node, true);
    wire_map.collect_wire_runs();
    const PTI_LOOKAHEAD blended(&graph(), &wire_map, nullptr, message_manager(), m_explorer.get(), m_delays.get());

    const NODE_ID sink = explored_sinks(1).at(0);
    const auto [xi, yi] = m_explorer->find_cached_delays(sink)->entry_point;
    int differing = 0;
    int weighted = 0;
    for (const NODE_ID node : node_ids(num_nodes())) {
        if (!is_plain_wire(graph(), node) || m_explorer->find_cone_delays(node, sink) != nullptr) continue;
        bool non_wire = false;
        const MINMAX_DELAY e0 = m_lookahead->get_dem_estimate(node, sink, false, non_wire);
        const MINMAX_DELAY e1 = m_lookahead->get_dem_estimate(node, sink, true, non_wire);
        const MINMAX_DELAY plain = m_lookahead->get_lookahead(node, sink);
        if (e0.max_delay() == e1.max_delay()) {
            EXPECT_EQ(blended.get_lookahead(node, sink), plain);
            continue;
        }
        ++differing;
        float w1 = 0.0F, w0 = 0.0F;
        const auto [x, y] = graph().get_xy(node);
        wire_map.get_affinity(x, y, node, static_cast<int>(graph().get_dygr_direction(node)), graph().get_length(node),
                              graph().get_dev_element_enum(node), graph().get_element_kind(node), xi, yi, w1, w0,
                              static_cast<float>(e0.max_delay()) / static_cast<float>(e1.max_delay()));
        weighted += w0 > 0.0F ? 1 : 0;
        const auto scaled = [](std::int64_t f, float w) {
            return static_cast<std::int64_t>(static_cast<float>(f) * w);
        };
        const MINMAX_DELAY expected(
            scaled(e1.min_rise, w1) + scaled(e0.min_rise, w0), scaled(e1.min_fall, w1) + scaled(e0.min_fall, w0),
            scaled(e1.max_rise, w1) + scaled(e0.max_rise, w0), scaled(e1.max_fall, w1) + scaled(e0.max_fall, w0));
        ASSERT_EQ(blended.get_blended_dem_estimate(node, sink, non_wire), expected) << "node " << node;
        EXPECT_EQ(blended.get_lookahead(node, sink) - plain, expected - e1) << "node " << node;
    }
    EXPECT_GT(differing, 0);
    EXPECT_GT(weighted, 0) << "no node had its estimate without long wires weighted in";

    wire_map.set_affinity_enabled(false);
    const NODE_ID far_wire = first_node([&](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) {
        bool non_wire = false;
        return is_plain_wire(g, n) && m_explorer->find_cone_delays(n, sink) == nullptr &&
               m_lookahead->get_dem_estimate(n, sink, false, non_wire) !=
                   m_lookahead->get_dem_estimate(n, sink, true, non_wire);
    });
    EXPECT_EQ(blended.get_lookahead(far_wire, sink), m_lookahead->get_lookahead(far_wire, sink));
}

// Worst ratio of estimate to exact remaining delay over every wire that reaches sampled sinks, printed and
// recorded as test properties. Two terms overestimate by design: the penalty, and the first hop, which is
// the slowest hop out of the wire (often onto a long wire the best route never takes). Without them the
// estimate never exceeds the exact delay.
TEST_F(PTI_LOOKAHEAD_TEST, estimates_against_exact_shortest_paths)
{
    for (const char* device : {"tiny29", "tiny52"}) {
        SCOPED_TRACE(device);
        open(device);
        double worst_ratio = 0.0;
        std::int64_t worst_excess = std::numeric_limits<std::int64_t>::min();
        std::int64_t worst_excess_beyond_terms = std::numeric_limits<std::int64_t>::min();
        std::int64_t compared = 0;
        ROUTER_SERVICES no_first_hop_messages;
        no_first_hop_messages.configure("test", {{"pti_dem_router_subtract_first_hop", "0"}});
        const PTI_LOOKAHEAD without_first_hop(&graph(), nullptr, nullptr, &no_first_hop_messages, m_explorer.get(),
                                              m_delays.get());
        for (const NODE_ID sink : explored_sinks(4)) {
            const std::vector<std::int64_t> exact = exact_remaining(sink);
            for (const NODE_ID node : node_ids(num_nodes())) {
                const std::int64_t remaining = exact[node.index()];
                if (node == sink || remaining == std::numeric_limits<std::int64_t>::max() ||
                    !is_plain_wire(graph(), node))
                    continue;
                const std::int64_t estimate = m_lookahead->get_lookahead(node, sink).max_delay();
                const std::int64_t allowed =
                    estimate - without_first_hop.get_lookahead(node, sink).max_delay() + PENALTY_PS;
                worst_excess = std::max(worst_excess, estimate - remaining);
                worst_excess_beyond_terms = std::max(worst_excess_beyond_terms, estimate - allowed - remaining);
                if (remaining > 0) worst_ratio = std::max(worst_ratio, static_cast<double>(estimate) / remaining);
                ++compared;
            }
        }
        std::printf("%s: %lld wire-to-sink pairs, worst estimate / exact %.3f, worst excess %lld ps, "
                    "%lld ps beyond the first hop and penalty\n",
                    device, static_cast<long long>(compared), worst_ratio, static_cast<long long>(worst_excess),
                    static_cast<long long>(worst_excess_beyond_terms));
        RecordProperty(std::string(device) + "_worst_ratio", std::to_string(worst_ratio));
        RecordProperty(std::string(device) + "_worst_excess_ps", std::to_string(worst_excess));
        EXPECT_GT(compared, 1000);
        EXPECT_LE(worst_excess_beyond_terms, 0);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace TARVON_COST_TEST
