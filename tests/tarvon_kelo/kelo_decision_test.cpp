#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kelo_test_support.h"

#include "fitter/tarvon/ir/tarvon_ir_fixup_result.h"
#include "fitter/tarvon/ir/tarvon_ir_kelo_queries.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "tests/support/pipe_design_session.h"
#include "tests/tarvon_ir_route/ir_route_test_support.h"

using TARVON::ARC_BUDGETS;
using TARVON::HEAP_ELEM;
using TARVON::MINMAX_DELAY;
using TARVON::NODE_ID;
using TARVON::PAYLOAD;

namespace {

constexpr std::int64_t U = TARVON::DELAY_PICOS::UNDEF_VALUE;

// One connection src -> <kelo> -> dst in a router's batch, with a policy state and a router state on it.
class KeloDecision : public KELO_TEST::KELO_SESSION_FIXTURE {
protected:
    void prepare(const std::string& kelo, const TARVON::INCREMENTAL_ROUTER::OPTIONS& options = {},
                 const std::vector<TARVON::DELAY_BUDGET>& budgets = {})
    {
        m_ps.reset();
        m_run.reset();
        m_router.reset();
        m_rs = TARVON::ROUTER_STATE();
        const DYGR_ROUTE_GRAPH* graph = TEST_SUPPORT::main_route_graph(m_session);
        m_router =
            std::make_unique<TARVON::INCREMENTAL_ROUTER>(m_session.get_routing(), graph, "test", options, nullptr);
        ASSERT_TRUE(m_router->add_connection(q("src"), arcs_through({kelo}), budgets, 0.5f));
        m_chip = std::make_unique<LCHIP_KELO_MANAGER>(m_session.get_device());
        m_router->connection_batch().m_kelo_manager->set_lchip_kelo_manager(m_chip.get());
        m_run = std::make_unique<IR_ROUTE_TEST::POLICY_RUN>(*m_router);
        m_ps = std::make_unique<TARVON::IR_POLICY_STATE>(m_run->make_policy_state());
        m_rs.set_payload_size(sizeof(PAYLOAD));
        m_rs.net_id = TARVON::IR_NETLIST_WRAPPER::net_id_of(q("src"));
        m_rs.sink_index = 0;
        m_rs.sink_node = m_router->connection_batch().m_netlist->get_sink_node(m_rs.net_id, 0);
        m_rs.routing_forest.add_net_root(m_rs.net_id);
        m_ps->m_connection_costing = TARVON::INCREMENTAL_ROUTER_DYGR_POLICY::resolve_connection_costing(m_rs, *m_ps);
    }
    NODE_ID site(int i) const
    {
        return m_run->graph().gid_to_node_id(TARVON::ROUTING_GID{m_sites[static_cast<std::size_t>(i)]});
    }
    HEAP_ELEM* element(HEAP_ELEM* parent, NODE_ID node)
    {
        HEAP_ELEM* he = m_rs.heap_elem_allocator.allocate();
        he->parent = parent;
        he->node_id = node;
        m_policy.init_heap_elem_payload(he, m_rs, *m_ps);
        return he;
    }
    // The decision at `node` with arc 0's budgets, the arc's delay before the node, the step into it and
    // the estimate of the rest.
    bool decide(NODE_ID node, const ARC_BUDGETS& budgets, std::int64_t before, std::int64_t step, std::int64_t rest,
                int placed = 0)
    {
        m_ps->m_connection_costing.arc_budgets.at(0) = budgets;
        PAYLOAD previous;
        previous.delay = MINMAX_DELAY(before);
        previous.set_num_kelos(placed);
        PAYLOAD lookahead;
        lookahead.delay = MINMAX_DELAY(rest);
        return TARVON::decide_kelo(element(nullptr, node), MINMAX_DELAY(step), previous, lookahead, m_rs, *m_ps);
    }

    std::unique_ptr<TARVON::INCREMENTAL_ROUTER> m_router;
    std::unique_ptr<LCHIP_KELO_MANAGER> m_chip;
    std::unique_ptr<IR_ROUTE_TEST::POLICY_RUN> m_run;
    std::unique_ptr<TARVON::IR_POLICY_STATE> m_ps;
    TARVON::ROUTER_STATE m_rs;
    const TARVON::INCREMENTAL_ROUTER_DYGR_POLICY m_policy{};
};

}  // namespace

TEST_F(KeloDecision, BudgetTests)
{
    prepare("kfree");
    struct CASE {
        const char* name;
        ARC_BUDGETS budgets;  // minDB, maxDB, downstream minDB, downstream maxDB
        std::int64_t before, step, rest;
        bool expected;
    };
    // Guardbands at their defaults: hold 0, setup 100, forward hold 200, forward setup x2 + 0.
    const std::vector<CASE> cases = {
        {"no budget: the first site takes it", {U, U, U, U}, 100, 50, 300, true},
        {"minimum not reached yet", {500, U, U, U}, 400, 50, 300, false},
        {"minimum passed", {500, U, U, U}, 450, 60, 300, true},
        {"a zero minimum is always met", {0, U, U, U}, 0, 10, 300, true},
        {"the rest would miss its maximum: wait", {100, 5000, U, 500}, 300, 50, 300, false},
        {"this arc misses its maximum anyway", {100, 400, U, 500}, 300, 50, 300, true},
        {"the rest would miss its minimum", {100, 5000, 1000, 500}, 300, 50, 300, true},
        {"the rest meets both", {100, 5000, 50, 5000}, 300, 50, 300, true},
    };
    for (const CASE& c : cases) EXPECT_EQ(decide(site(5), c.budgets, c.before, c.step, c.rest), c.expected) << c.name;

    // Every kelo placed already, a starting point, or a node that is no kelo site: no kelo.
    EXPECT_FALSE(decide(site(5), {U, U, U, U}, 100, 50, 300, 1));
    EXPECT_FALSE(decide(m_rs.sink_node, {U, U, U, U}, 100, 50, 300));
    m_rs.starting_points[site(5)] = element(nullptr, site(5));
    EXPECT_FALSE(decide(site(5), {U, U, U, U}, 100, 50, 300));
}

// A node where the net has a kelo already enters a path as that kelo. Whether the net has kelos at all is
// resolved before each search, so a kelo placed for one search is met by the next one.
TEST_F(KeloDecision, TheNetsKelosAreMetFromTheNextSearchOn)
{
    prepare("kfree");
    EXPECT_FALSE(m_ps->m_connection_costing.net_has_kelos);
    EXPECT_EQ(element(nullptr, site(5))->payload_as<PAYLOAD>().kelo_decision, TARVON::DECIDE_KELO);
    m_router->connection_batch().m_kelo_manager->set_kelo_placement(m_rs.net_id, 0, 0, site(5));
    m_ps->m_connection_costing = TARVON::INCREMENTAL_ROUTER_DYGR_POLICY::resolve_connection_costing(m_rs, *m_ps);
    EXPECT_TRUE(m_ps->m_connection_costing.net_has_kelos);
    const PAYLOAD& at_kelo = element(nullptr, site(5))->payload_as<PAYLOAD>();
    EXPECT_EQ(at_kelo.kelo_decision, TARVON::FORCE_KELO);
    EXPECT_EQ(at_kelo.num_kelos, 1);
    EXPECT_EQ(element(nullptr, site(6))->payload_as<PAYLOAD>().kelo_decision, TARVON::DECIDE_KELO);
}

// Nodes a rip-up takes out of the net's routing take the net's kelos on them along, unless rerouted nets are
// ripped up whole: their kelos then stay until the net is routed again.
TEST_F(KeloDecision, RipupReleasesTheKelosOnRemovedNodesUnlessNetsGoWhole)
{
    for (const bool whole_nets : {false, true}) {
        SCOPED_TRACE(whole_nets ? "whole nets" : "removed nodes");
        prepare("kfree");
        TARVON::KELO_MANAGER& kelos = *m_router->connection_batch().m_kelo_manager;
        kelos.set_kelo_placement(m_rs.net_id, 0, 0, site(5));
        m_rs.ripup_entire_net = whole_nets;
        m_policy.release_kelos_off_route(m_rs.net_id, {site(6), site(5)}, *m_ps, m_rs);
        EXPECT_EQ(kelos.get_kelo_atom_at_node(m_rs.net_id, site(5)), whole_nets ? atom("kfree") : nullptr);
        EXPECT_EQ(m_chip->get_placements().size(), whole_nets ? 1u : 0u);
    }
}

TEST_F(KeloDecision, BalancedKelosWaitForTheirShare)
{
    prepare("kfree", {{"tarvon_kelo_balancing", "on"}});
    // One kelo left: its arc should reach max(400, the rest's maximum delay).
    EXPECT_FALSE(decide(site(5), {U, U, U, U}, 250, 50, 300));
    EXPECT_TRUE(decide(site(5), {U, U, U, U}, 350, 50, 300));
    EXPECT_FALSE(decide(site(5), {U, U, U, U}, 450, 50, 1000));
    EXPECT_TRUE(decide(site(5), {U, U, U, U}, 950, 50, 1000));
    EXPECT_FALSE(decide(site(5), {500, U, U, U}, 100, 50, 300));  // not wanted at all
}

TEST_F(KeloDecision, ALockedKeloGoesToItsSiteWhatever)
{
    prepare("klock");
    EXPECT_TRUE(decide(site(1), {900, U, U, U}, 100, 50, 300));  // must: the budgets do not count
    EXPECT_FALSE(decide(site(5), {U, U, U, U}, 100, 50, 300));   // wanted, but not its site
}

TEST_F(KeloDecision, ForcedDuplicatesBackUpToTheStartingPoint)
{
    prepare("kfree");
    TARVON::DYGR_GRAPH_WRAPPER& graph = m_run->graph();
    // A kelo site `a` entered from a starting point, and a node `b` after it that is no kelo site.
    NODE_ID a = TARVON::INVALID_NODE_ID, b = TARVON::INVALID_NODE_ID, root = TARVON::INVALID_NODE_ID;
    std::vector<NODE_ID> fanins, fanouts;
    for (const int gid : m_sites) {
        const NODE_ID node = graph.gid_to_node_id(TARVON::ROUTING_GID{gid});
        graph.get_fanins(node, fanins);
        graph.get_fanouts(node, fanouts);
        for (const NODE_ID next : fanouts)
            if (!graph.is_kelo(next) && !fanins.empty()) b = next;
        if (b != TARVON::INVALID_NODE_ID) {
            a = node;
            root = fanins.front();
            break;
        }
    }
    ASSERT_NE(a, TARVON::INVALID_NODE_ID);
    m_policy.update_before_connection(m_rs, *m_ps);
    HEAP_ELEM* start = element(nullptr, root);
    m_rs.starting_points[root] = start;
    m_policy.compute_cost(start, m_rs.sink_node, m_rs, *m_ps);
    HEAP_ELEM* at_a = element(start, a);
    at_a->payload_as<PAYLOAD>().kelo_decision = TARVON::FORCE_NO_KELO;
    m_policy.compute_cost(at_a, m_rs.sink_node, m_rs, *m_ps);
    HEAP_ELEM* at_b = element(at_a, b);
    m_policy.compute_cost(at_b, m_rs.sink_node, m_rs, *m_ps);
    ASSERT_FALSE(at_b->payload_as<PAYLOAD>().has_kelo());

    TARVON::HEAP& heap = m_rs.heap;
    // No child wants a kelo and none passes a budget: nothing.
    std::vector<HEAP_ELEM*> children;
    m_policy.add_forced_kelo_duplicates(at_b, children, heap, m_rs, *m_ps);
    EXPECT_TRUE(children.empty());

    // A child took the kelo: `a` is offered again with the kelo on it; the walk ends at the starting point.
    HEAP_ELEM* child = element(at_b, NODE_ID{b.value + 1});
    child->payload_as<PAYLOAD>().kelo_decision = TARVON::FORCE_KELO;
    children.push_back(child);
    m_policy.add_forced_kelo_duplicates(at_b, children, heap, m_rs, *m_ps);
    ASSERT_EQ(children.size(), 2u);
    const HEAP_ELEM* copy = children.back();
    EXPECT_EQ(copy->node_id, a);
    EXPECT_EQ(copy->parent, start);
    EXPECT_TRUE(copy->payload_as<PAYLOAD>().has_kelo());
    EXPECT_EQ(copy->payload_as<PAYLOAD>().num_kelos, 1);
    EXPECT_TRUE(copy->cost.is_def());

    // An element that holds the kelo already gets no duplicates.
    children = {child};
    m_policy.add_forced_kelo_duplicates(child, children, heap, m_rs, *m_ps);
    EXPECT_EQ(children.size(), 1u);
}

TEST_F(KeloDecision, PathFixupGivesUpWithoutAMovableKeloOrAnImprovement)
{
    struct CASE {
        const char* kelo;
        int kelos_on_route;
        ARC_BUDGETS last_arc;
        const char* message;
    };
    const std::vector<CASE> cases = {
        {"klock", 1, {U, U, U, U}, "Kelo of index 0 is locked. Cannot perform kelo fixup."},
        {"kfree", 0, {U, U, U, U}, "Improper number of kelos"},
        {"kfree", 1, {U, 900, U, U}, nullptr},  // only some arcs have a maximum budget
        {"kfree", 1, {U, U, U, U}, "No improvement"},
    };
    for (const CASE& c : cases) {
        prepare(c.kelo, {{"tarvon_messages", "TARVON_PATH_FIXUP"}});
        msg_set_tag_level("TARVON", 2);
        msg_clear_captured();
        m_ps->m_connection_costing.arc_budgets.at(1) = c.last_arc;
        // start (a starting point) -> a kelo site -> a node after it that is no kelo site.
        TARVON::DYGR_GRAPH_WRAPPER& graph = m_run->graph();
        const NODE_ID a =
            graph.gid_to_node_id(TARVON::ROUTING_GID{c.kelo == std::string("klock") ? m_sites[1] : m_sites[5]});
        std::vector<NODE_ID> fanins, fanouts;
        graph.get_fanins(a, fanins);
        graph.get_fanouts(a, fanouts);
        ASSERT_FALSE(fanins.empty());
        ASSERT_FALSE(fanouts.empty());
        HEAP_ELEM* start = element(nullptr, fanins.front());
        m_rs.starting_points[start->node_id] = start;
        HEAP_ELEM* at_a = element(start, a);
        at_a->payload_as<PAYLOAD>().kelo_decision = c.kelos_on_route > 0 ? TARVON::FORCE_KELO : TARVON::FORCE_NO_KELO;
        m_policy.compute_cost(start, m_rs.sink_node, m_rs, *m_ps);
        m_policy.compute_cost(at_a, m_rs.sink_node, m_rs, *m_ps);
        HEAP_ELEM* after = element(at_a, fanouts.front());
        after->payload_as<PAYLOAD>().kelo_decision = TARVON::FORCE_NO_KELO;
        m_policy.compute_cost(after, m_rs.sink_node, m_rs, *m_ps);

        TARVON::FIXUP_RESULT fixed;
        fixed.valid = true;
        m_policy.fixup_kelo_path(fixed, {start, at_a, after}, m_rs, *m_ps);
        EXPECT_FALSE(fixed.valid) << c.kelo;
        if (c.message != nullptr) {
            EXPECT_TRUE(IR_ROUTE_TEST::has_line(IR_ROUTE_TEST::tarvon_debug_lines(), c.message)) << c.message;
        }
        // The route itself is never changed.
        EXPECT_EQ(at_a->payload_as<PAYLOAD>().has_kelo(), c.kelos_on_route > 0);
        m_rs.starting_points.clear();
    }
}

// start -> a -> ... -> b -> after, with kelo sites at a and b: the kelo sits at a, leaving the last arc
// too long for its maximum budget; moved down the route to b both arcs meet their maxima, and the fixed
// route (a copy) carries the kelo at b.
TEST_F(KeloDecision, PathFixupMovesTheKeloWhereBothArcsMeetTheirMaximum)
{
    const TARVON::INCREMENTAL_ROUTER::OPTIONS options = {{"tarvon_messages", "TARVON_PATH_FIXUP"}};
    prepare("kfree", options);
    msg_set_tag_level("TARVON", 2);
    // The shortest way from a kelo site to another one over nodes that are no kelo sites.
    std::vector<NODE_ID> way;
    const TARVON::DYGR_GRAPH_WRAPPER& graph = m_run->graph();
    for (const int gid : m_sites) {
        const NODE_ID a = graph.gid_to_node_id(TARVON::ROUTING_GID{gid});
        std::vector<NODE_ID> fanins, fanouts, after;
        graph.get_fanins(a, fanins);
        if (fanins.empty()) continue;
        std::map<NODE_ID, NODE_ID> parent{{a, a}};
        std::deque<NODE_ID> open{a};
        while (!open.empty() && way.empty()) {
            const NODE_ID node = open.front();
            open.pop_front();
            graph.get_fanouts(node, fanouts);
            for (const NODE_ID next : fanouts) {
                if (parent.contains(next)) continue;
                parent[next] = node;
                graph.get_fanouts(next, after);
                if (graph.is_kelo(next) && !after.empty()) {
                    way = {after.front()};
                    for (NODE_ID n = next; n != a; n = parent[n]) way.insert(way.begin(), n);
                    way.insert(way.begin(), {fanins.front(), a});
                    break;
                }
                if (!graph.is_kelo(next) && parent.size() < 2000) open.push_back(next);
            }
        }
        if (!way.empty()) break;
    }
    ASSERT_GE(way.size(), 4u);
    const std::size_t b = way.size() - 2;

    // The route with its kelo at position `kelo`, priced element by element.
    const auto route_with_kelo_at = [&](std::size_t kelo) {
        m_policy.update_before_connection(m_rs, *m_ps);
        TARVON::INCREMENTAL_ROUTER_DYGR_POLICY::PATH route;
        for (std::size_t i = 0; i < way.size(); ++i) {
            route.push_back(element(i == 0 ? nullptr : route.back(), way[i]));
            route.back()->payload_as<PAYLOAD>().kelo_decision = i == kelo ? TARVON::FORCE_KELO : TARVON::FORCE_NO_KELO;
            if (i == 0) m_rs.starting_points[way[0]] = route.front();
            m_policy.compute_cost(route.back(), m_rs.sink_node, m_rs, *m_ps);
        }
        return route;
    };
    const std::vector<MINMAX_DELAY> initial = m_policy.get_arc_delays(route_with_kelo_at(1), m_rs);
    const std::vector<MINMAX_DELAY> moved = m_policy.get_arc_delays(route_with_kelo_at(b), m_rs);
    ASSERT_GT(initial.at(1).max_delay(), moved.at(1).max_delay());
    // The same connection with maximum budgets that only the moved kelo meets.
    const auto max_of = [&moved](std::size_t arc) { return static_cast<std::int32_t>(moved.at(arc).max_delay()); };
    prepare("kfree", options, {{0, max_of(0)}, {0, max_of(1)}});
    const TARVON::INCREMENTAL_ROUTER_DYGR_POLICY::PATH route = route_with_kelo_at(1);

    msg_clear_captured();
    TARVON::FIXUP_RESULT fixed;
    m_policy.fixup_kelo_path(fixed, route, m_rs, *m_ps);
    ASSERT_TRUE(fixed.valid);
    ASSERT_EQ(fixed.path.size(), way.size());
    for (std::size_t i = 0; i < way.size(); ++i) {
        EXPECT_EQ(fixed.path[i]->node_id, way[i]);
        EXPECT_EQ(fixed.path[i]->payload_as<PAYLOAD>().has_kelo(), i == b) << i;
        EXPECT_EQ(route[i]->payload_as<PAYLOAD>().has_kelo(), i == 1) << i;  // the route itself is unchanged
    }
    EXPECT_EQ(m_policy.get_arc_delays(fixed.path, m_rs), moved);
    EXPECT_TRUE(IR_ROUTE_TEST::has_line(IR_ROUTE_TEST::tarvon_debug_lines(),
                                        "delay_sat improved. Min setup slack " +
                                            std::to_string(moved.at(1).max_delay() - initial.at(1).max_delay()) +
                                            " --> 0"));
}

// Kelo legality in the search: before its periphery-to-core kelo a connection may neither start in nor
// step onto core routing, and its kelo sites stay open to it; a connection with a plain kelo is not held.
TEST_F(KeloDecision, KeloLegalityPrunesTheSearch)
{
    msg_set_tag_level("TARVON", 2);
    for (const char* kelo : {"kp2c", "kfree"}) {
        SCOPED_TRACE(kelo);
        const bool p2c = std::string(kelo) == "kp2c";
        prepare(kelo, {{"tarvon_messages", "TARVON_DUMP_HOPS,TARVON_STARTING_POINTS"}});
        m_policy.update_before_connection(m_rs, *m_ps);
        const NODE_ID source = m_router->connection_batch().m_netlist->get_net_sources(m_rs.net_id).front();
        HEAP_ELEM* root = element(nullptr, source);
        m_rs.starting_points[source] = root;
        const TARVON::DYGR_GRAPH_WRAPPER& graph = m_run->graph();
        // A core wire that is no kelo site, near a kelo site.
        std::vector<NODE_ID> fanouts;
        graph.get_fanouts(site(0), fanouts);
        const auto core = std::find_if(fanouts.begin(), fanouts.end(),
                                       [&](NODE_ID n) { return graph.is_core_routing(n) && !graph.is_kelo(n); });
        ASSERT_NE(core, fanouts.end());

        msg_clear_captured();
        EXPECT_EQ(m_policy.prune_next_node(*core, root, m_rs.sink_node, m_rs, *m_ps), p2c);
        std::vector<std::string> lines = IR_ROUTE_TEST::tarvon_debug_lines();
        EXPECT_EQ(IR_ROUTE_TEST::has_line(lines, "Pruned before cost: KeLO legality (must place!)"), p2c);
        EXPECT_FALSE(IR_ROUTE_TEST::has_line(lines, "(Sink)"));

        msg_clear_captured();
        m_policy.prune_next_node(site(0), root, m_rs.sink_node, m_rs, *m_ps);
        EXPECT_FALSE(IR_ROUTE_TEST::has_line(IR_ROUTE_TEST::tarvon_debug_lines(), "KeLO legality"));

        msg_clear_captured();
        EXPECT_EQ(m_policy.skip_starting_subtree(element(nullptr, *core), m_rs, *m_ps), p2c);
        EXPECT_EQ(IR_ROUTE_TEST::has_line(IR_ROUTE_TEST::tarvon_debug_lines(), " because of KeLO"), p2c);
    }
}
