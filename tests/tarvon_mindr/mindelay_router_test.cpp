#include <cstdint>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"
#include "fitter/tarvon/h/tarvon_atom_portmap.h"
#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"
#include "fitter/tarvon/h/tarvon_mindelay_router.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/mindr/tarvon_mindelay_policy.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "host/core/h/cfg.h"
#include "host/core/h/ksym.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/host_session.h"
#include "tests/support/connection_region.h"

namespace {

using TARVON::CONNECTION_RESULT;
using TARVON::MINDELAY_ROUTER;
using TARVON::MINMAX_DELAY;
using TARVON::NODE_ID;

struct CONNECTION {
    const CDB_ATOM_OTERM* oterm = nullptr;
    const CDB_ATOM_ITERM* iterm = nullptr;
};

// The example device with the example design placed and routed on it.
class MINDELAY_ROUTER_TEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        cfg_clear_overrides();
        m_session.load_device(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/tiny29.dev");
        m_session.load_design(std::string(OSTREL_SOURCE_DIR) + "/examples/designs/pipe.net");
    }
    void TearDown() override { cfg_clear_overrides(); }

    // Every connection of the design whose input is not globally routed.
    std::vector<CONNECTION> connections() const
    {
        std::vector<CONNECTION> result;
        for (const CDB_ATOM_OTERM* oterm : m_session.get_atom_netlist()->driving_oterms()) {
            for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
                if (!iterm->is_global()) result.push_back({oterm, iterm});
            }
        }
        return result;
    }

    HOST_SESSION m_session;
};

// When a plain search stops: when the sink is the cheapest open node (the least delay), or as soon as a
// node's expansion first reaches it.
enum class GOAL { EXPANDED, GENERATED };

// Worst-case delay from any of `sources` to `sink` by a plain Dijkstra over the graph's fanouts with the
// delay model's step delays (the step into a node depends on the node it comes from).
std::int64_t shortest_delay(const TARVON::DYGR_GRAPH_WRAPPER& graph, const TARVON::PTI_DELAY_MANAGER& delays,
                            const std::vector<NODE_ID>& sources, NODE_ID sink, GOAL goal)
{
    const TARVON::ROUTER_STATE rs;
    const auto step = [&](NODE_ID parent, NODE_ID node) {
        TARVON::HEAP_ELEM parent_he;
        parent_he.node_id = parent;
        TARVON::HEAP_ELEM he;
        he.node_id = node;
        he.parent = parent == TARVON::INVALID_NODE_ID ? nullptr : &parent_he;
        const auto [edge, node_delay] = delays.get_delay_components(he, rs);
        return edge + node_delay;
    };
    std::map<NODE_ID, MINMAX_DELAY> best;
    using ENTRY = std::pair<std::int64_t, NODE_ID>;
    std::priority_queue<ENTRY, std::vector<ENTRY>, std::greater<>> queue;
    for (const NODE_ID source : sources) {
        best[source] = step(TARVON::INVALID_NODE_ID, source);
        queue.push({best[source].max_delay(), source});
    }
    std::set<NODE_ID> done;
    std::vector<NODE_ID> fanouts;
    while (!queue.empty()) {
        const auto [cost, node] = queue.top();
        queue.pop();
        if (!done.insert(node).second) continue;
        if (node == sink) return cost;
        graph.get_fanouts(node, fanouts);
        for (const NODE_ID next : fanouts) {
            if (graph.is_forbidden(next) || graph.get_subgraph(next) == TARVON::SUBGRAPH_CLOCK) continue;
            const MINMAX_DELAY reached = best[node] + step(node, next);
            const auto it = best.find(next);
            if (it == best.end() || reached.max_delay() < it->second.max_delay()) {
                if (goal == GOAL::GENERATED && next == sink) return reached.max_delay();
                best[next] = reached;
                queue.push({reached.max_delay(), next});
            }
        }
    }
    return -1;
}

// No estimate of the delay still to go: every search is a plain best-first search on path delay.
class ZERO_LOOKAHEAD : public TARVON::LOOKAHEAD_MANAGER {
public:
    MINMAX_DELAY get_lookahead(TARVON::NODE_ID, TARVON::NODE_ID) const override { return MINMAX_DELAY::zero(); }
};

// The connection's interconnect delay (arc 0, maximum) that the policy finds through the engine, one
// connection per run.
class POLICY_RUN {
public:
    POLICY_RUN() : m_graph(&m_mm), m_delays(&m_graph, &m_mm, nullptr, false), m_portmap(&m_graph)
    {
        TARVON::register_detailed_router_ids(m_mm);
        // A search without an estimate of the delay to go floods the device.
        m_mm.configure("test", {{"tarvon_max_heap_ops_budget", "100000000"}});
    }

    std::int64_t route(const CONNECTION& c)
    {
        TARVON::IR_NETLIST_WRAPPER netlist(nullptr, nullptr, &m_mm, "");
        TARVON::DELAY_BUDGET_MANAGER budgets(&m_mm);
        const auto added = netlist.add_connection(c.oterm, m_portmap.get_oterm_tlps(c.oterm), c.iterm,
                                                  m_portmap.get_iterm_tlps(c.iterm));
        EXPECT_TRUE(added.has_value());
        TARVON::MINDELAY_POLICY_REFERENCES refs;
        refs.rr_graph = &m_graph;
        refs.netlist = &netlist;
        refs.delay_manager = &m_delays;
        refs.lookahead_manager = &m_lookahead;
        refs.delay_budget_manager = &budgets;
        refs.message_manager = &m_mm;
        const TARVON::MINDELAY_ROUTER_POLICY policy;
        const auto state = TARVON::GENERIC_ROUTER<TARVON::DYGR_GRAPH_WRAPPER, TARVON::IR_NETLIST_WRAPPER,
                                                  TARVON::MINDELAY_ROUTER_POLICY>(&m_mm)
                               .route_all(m_graph, netlist, policy, TARVON::MINDELAY_POLICY_STATE(refs));
        EXPECT_FALSE(state.router_state.stop_routing);
        const CONNECTION_RESULT result = budgets.get_connection_result(added->net_id, added->sink_index);
        return result.arc_delays.empty() ? -1 : result.arc_delays[0].second;
    }

    std::int64_t shortest(const CONNECTION& c, GOAL goal) const
    {
        return shortest_delay(m_graph, m_delays, m_portmap.get_oterm_tlps(c.oterm),
                              m_portmap.get_iterm_tlps(c.iterm).front(), goal);
    }

private:
    TARVON::ROUTER_SERVICES m_mm;
    TARVON::DYGR_GRAPH_WRAPPER m_graph;
    TARVON::PTI_DELAY_MANAGER m_delays;
    TARVON::U2B2_ATOM_PORTMAP m_portmap;
    ZERO_LOOKAHEAD m_lookahead;
};

// Without an estimate of the delay to go the policy's search is a Dijkstra on worst-case path delay that
// ends when an expansion first reaches the sink: every connection's interconnect delay equals that of an
// independent search with the same stopping rule, and is never below the least delay.
TEST_F(MINDELAY_ROUTER_TEST, PolicySearchMatchesAnIndependentDijkstra)
{
    POLICY_RUN run;
    int checked = 0;
    int least = 0;
    // Each search floods the device: a handful of connections shows the rule.
    const std::vector<CONNECTION> all = connections();
    for (std::size_t i = 0; i < all.size(); i += all.size() / 6) {
        const CONNECTION& c = all[i];
        const std::int64_t found = run.route(c);
        ASSERT_GE(found, 0);
        EXPECT_EQ(found, run.shortest(c, GOAL::GENERATED)) << c.iterm->get_my_node()->get_id();
        const std::int64_t exact = run.shortest(c, GOAL::EXPANDED);
        EXPECT_GE(found, exact);
        least += found == exact ? 1 : 0;
        ++checked;
    }
    EXPECT_GE(checked, 6);
    EXPECT_GT(least, 0);
}

// The router's own estimate steers the search, so its routes are never faster than the least delay; both
// ends are physical ports here, so the cell delays come on top and stay out of the arc.
TEST_F(MINDELAY_ROUTER_TEST, RouterEstimatesAreNeverBelowTheLeastDelay)
{
    MINDELAY_ROUTER router("test", {{"tarvon_rcv_astar_fac", "0"}, {"tarvon_exit_on_no_route", "off"}});
    const POLICY_RUN run;
    int checked = 0;
    for (const CONNECTION& c : connections()) {
        if (!router.can_route_connection(c.oterm, c.iterm, MINDELAY_ROUTER::NO_GID, MINDELAY_ROUTER::NO_GID)) continue;
        ASSERT_TRUE(router.add_connection(c.oterm, c.iterm, true, MINDELAY_ROUTER::NO_GID, MINDELAY_ROUTER::NO_GID));
        const TARVON::MINDELAY_RESULT result = router.route_all_new_connections();
        ASSERT_TRUE(result.routing_succeeded());
        const CONNECTION_RESULT estimate = result.get_delay_estimate(c.iterm);
        ASSERT_EQ(estimate.arc_delays.size(), 1u);
        EXPECT_GE(estimate.arc_delays[0].second, run.shortest(c, GOAL::EXPANDED));
        EXPECT_LE(estimate.arc_delays[0].first, estimate.arc_delays[0].second);
        EXPECT_GE(estimate.sink_cell_delay.second, 0);
        EXPECT_GE(estimate.source_cell_delay.second, 0);
        EXPECT_TRUE(result.get_route(c.iterm).empty());
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

// Each run consumes its batch: the next run starts empty, and a terminal never added answers the default.
TEST_F(MINDELAY_ROUTER_TEST, EveryRunStartsAnEmptyBatch)
{
    MINDELAY_ROUTER router("test", {});
    const std::vector<CONNECTION> all = connections();
    ASSERT_GE(all.size(), 2u);
    ASSERT_TRUE(
        router.add_connection(all[0].oterm, all[0].iterm, false, MINDELAY_ROUTER::NO_GID, MINDELAY_ROUTER::NO_GID));
    const TARVON::MINDELAY_RESULT first = router.route_all_new_connections();
    EXPECT_TRUE(first.routing_succeeded());
    EXPECT_FALSE(first.get_delay_estimate(all[0].iterm).arc_delays.empty());
    EXPECT_EQ(first.get_delay_estimate(all[1].iterm), CONNECTION_RESULT{});
    EXPECT_EQ(first.get_delay_estimate(nullptr), CONNECTION_RESULT{});

    const TARVON::MINDELAY_RESULT empty = router.route_all_new_connections();
    EXPECT_TRUE(empty.routing_succeeded());
    EXPECT_EQ(empty.get_delay_estimate(all[0].iterm), CONNECTION_RESULT{});
}

// Given gids name the nodes directly: the same connection by its ports' gids gets the same estimate; a sink
// gid with no node is refused, and so is an unknown terminal pair through the port map.
TEST_F(MINDELAY_ROUTER_TEST, GidsBypassThePortMap)
{
    MINDELAY_ROUTER router("test", {{"tarvon_rcv_astar_fac", "0"}});
    TARVON::ROUTER_SERVICES mm;
    TARVON::DYGR_GRAPH_WRAPPER graph(&mm);
    const TARVON::U2B2_ATOM_PORTMAP portmap(&graph);
    const CONNECTION c = connections().front();
    const std::vector<NODE_ID> sources = portmap.get_oterm_tlps(c.oterm);
    const NODE_ID sink = portmap.get_iterm_tlps(c.iterm).front();

    ASSERT_TRUE(router.add_connection(c.oterm, c.iterm, false, MINDELAY_ROUTER::NO_GID, MINDELAY_ROUTER::NO_GID));
    const CONNECTION_RESULT by_ports = router.route_all_new_connections().get_delay_estimate(c.iterm);
    ASSERT_EQ(sources.size(), 1u);
    const auto source_gid = static_cast<unsigned>(graph.node_id_to_gid(sources.front()).value);
    const auto sink_gid = static_cast<unsigned>(graph.node_id_to_gid(sink).value);
    ASSERT_TRUE(router.add_connection(c.oterm, c.iterm, false, source_gid, sink_gid));
    EXPECT_EQ(router.route_all_new_connections().get_delay_estimate(c.iterm), by_ports);
    // Only one gid given: both ends come from the port map.
    ASSERT_TRUE(router.add_connection(c.oterm, c.iterm, false, MINDELAY_ROUTER::NO_GID, sink_gid));
    EXPECT_EQ(router.route_all_new_connections().get_delay_estimate(c.iterm), by_ports);
    EXPECT_TRUE(router.can_route_connection(c.oterm, c.iterm, source_gid, sink_gid));
    EXPECT_FALSE(router.can_route_connection(nullptr, c.iterm, source_gid, sink_gid));
}

// With the optimiser's settings routes start and end on pins inside the ALMs: the in-ALM delays leave the
// interconnect arc and come back as the two cell delays, and the run reports its pin changes.
TEST_F(MINDELAY_ROUTER_TEST, VirtualPinsSplitCellDelaysOffTheArc)
{
    // The optimiser's overrides.
    MINDELAY_ROUTER router("fenro", {{"tarvon_rcv_astar_fac", "0.05"},
                                     {"tarvon_enable_virtual_nodes", "on"},
                                     {"tarvon_output_rotation", "on"},
                                     {"tarvon_output_rotation_for_ff", "off"},
                                     {"tarvon_output_rotation_for_lut", "on"},
                                     {"tarvon_redtax_mode", "5"},
                                     {"tarvon_sink_revisit_budget", "0"},
                                     {"tarvon_enable_wire_map", "0"},
                                     {"tarvon_exit_on_no_route", "off"},
                                     {"tarvon_rcv_long_path_linear_coef", "0.6"},
                                     {"tarvon_rcv_short_path_linear_coef", "1.8"}});
    int split = 0;
    for (const CONNECTION& c : connections()) {
        if (!router.can_route_connection(c.oterm, c.iterm, MINDELAY_ROUTER::NO_GID, MINDELAY_ROUTER::NO_GID)) continue;
        if (!router.add_connection(c.oterm, c.iterm, true, MINDELAY_ROUTER::NO_GID, MINDELAY_ROUTER::NO_GID)) continue;
        const TARVON::MINDELAY_RESULT result = router.route_all_new_connections();
        ASSERT_TRUE(result.routing_succeeded());
        ASSERT_NE(result.get_portmap_diff(), nullptr);
        const CONNECTION_RESULT estimate = result.get_delay_estimate(c.iterm);
        if (estimate.arc_delays.empty()) continue;
        EXPECT_GE(estimate.arc_delays[0].first, 0);
        EXPECT_NE(estimate.sink_cell_delay, CONNECTION_RESULT::NO_DELAY);
        EXPECT_NE(estimate.source_cell_delay, CONNECTION_RESULT::NO_DELAY);
        if (estimate.sink_cell_delay.second > 0 && estimate.source_cell_delay.second > 0) ++split;
    }
    EXPECT_GT(split, 0);
}

// A connection whose instances carry a routing region away from both of its ends finds no route inside it;
// without the region it routes.
TEST_F(MINDELAY_ROUTER_TEST, RoutingRegionsBoundTheSearch)
{
    MINDELAY_ROUTER router("test", {{"tarvon_exit_on_no_route", "off"}});
    const CONNECTION c = connections().front();
    ASSERT_TRUE(router.add_connection(c.oterm, c.iterm, false, MINDELAY_ROUTER::NO_GID, MINDELAY_ROUTER::NO_GID));
    EXPECT_FALSE(router.route_all_new_connections().get_delay_estimate(c.iterm).arc_delays.empty());

    TEST_SUPPORT::bound_connection_by_region(c.oterm, c.iterm, {1000, 1000, 1000, 1000});
    ASSERT_TRUE(router.add_connection(c.oterm, c.iterm, false, MINDELAY_ROUTER::NO_GID, MINDELAY_ROUTER::NO_GID));
    const TARVON::MINDELAY_RESULT bounded = router.route_all_new_connections();
    LREGION::MANAGER::get().clear();
    EXPECT_TRUE(bounded.get_delay_estimate(c.iterm).arc_delays.empty());
}

// The input cookie folds the nine inputs of each add_connection call, starting from 0 in every batch,
// and stays 0 while the host setting is off.
TEST_F(MINDELAY_ROUTER_TEST, InputCookieFoldsEveryAddedConnection)
{
    const std::vector<CONNECTION> all = connections();
    const auto fold = [](std::uint32_t cookie, const CONNECTION& c, bool virtual_pins, unsigned src, unsigned dst) {
        const std::uint32_t values[] = {
            static_cast<std::uint32_t>(c.oterm->get_my_node()->get_id()),
            KSYM::use(KSYM_NAMESPACE::OUTPUT_PORT_TYPE, db_output_port_type_name(c.oterm->get_port_type())).get_id(),
            static_cast<std::uint16_t>(c.oterm->get_port_index()),
            static_cast<std::uint32_t>(c.iterm->get_my_node()->get_id()),
            KSYM::use(KSYM_NAMESPACE::INPUT_PORT_TYPE, db_input_port_type_name(c.iterm->get_port_type())).get_id(),
            static_cast<std::uint16_t>(c.iterm->get_port_index()),
            virtual_pins ? 1u : 0u,
            src,
            dst};
        for (const std::uint32_t v : values) cookie = (cookie ^ v) * 16777619u;
        return cookie;
    };
    {
        MINDELAY_ROUTER router("test", {});
        router.add_connection(all[0].oterm, all[0].iterm, true, 7, MINDELAY_ROUTER::NO_GID);
        EXPECT_EQ(router.input_cookie(), 0u);
    }
    cfg_set_value("sta_print_outgoing_cookie", "on");
    MINDELAY_ROUTER router("test", {});
    router.add_connection(all[0].oterm, all[0].iterm, true, 7, MINDELAY_ROUTER::NO_GID);
    router.add_connection(all[1].oterm, all[1].iterm, false, MINDELAY_ROUTER::NO_GID, MINDELAY_ROUTER::NO_GID);
    EXPECT_EQ(router.input_cookie(), fold(fold(0, all[0], true, 7, MINDELAY_ROUTER::NO_GID), all[1], false,
                                          MINDELAY_ROUTER::NO_GID, MINDELAY_ROUTER::NO_GID));
    router.reset_connections();
    EXPECT_EQ(router.input_cookie(), 0u);
}

}  // namespace
