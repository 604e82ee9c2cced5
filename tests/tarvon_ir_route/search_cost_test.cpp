/*
 * Checks how the policy prices a search element, prunes it, judges an arrival at the sink and
 * ranks finished routes and their delay satisfaction. The fixture rips up one connection, adds it
 * to a router and positions a hand-built router state on it, so policy methods run one at a time
 * without a real search. A typical test calls prepare, adjusts the policy or router state, then
 * prices the source and one fanout, since pricing reads those settings. Expected costs are
 * recomputed from the same lookahead, parameters and cost function, or read back from captured
 * debug lines. The last tests need no fixture and work on plain delay-satisfaction records.
 */
#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_rcv_cost.h"
#include "fitter/tarvon/h/tarvon_simple_delay_manager.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ir/tarvon_ir_pruning_manager.h"
#include "fitter/tarvon/ir/tarvon_tearup_state.h"
#include "host/place/h/cut_dev_driver_location_util.h"
#include "ir_route_test_support.h"

namespace IR_ROUTE_TEST {
namespace {

using TARVON::COST;
using TARVON::HEAP_ELEM;
using TARVON::MINMAX_DELAY;
using TARVON::NET_ID;
using TARVON::PAYLOAD;

// One ripped-up connection in a router's batch, a policy state for it and a router state positioned on it.
class SEARCH_COST_TEST : public PIPE_FIXTURE {
protected:
    // Builds the objects in dependency order: router, run on that router, policy state made by
    // that run. A test can call it again after setting the fixture up anew, as the table-driven
    // tests do for each row. Changes to m_ps or m_rs belong after this call, because it replaces
    // both. It has to return void for ASSERT_TRUE to compile.
    void prepare(const std::vector<TARVON::DELAY_BUDGET>& budgets, float criticality,
                 const TARVON::INCREMENTAL_ROUTER::OPTIONS& options = {})
    {
        msg_set_tag_level("TARVON", 2);
        // Released in the reverse of the order they are built below, so nothing outlives the
        // object it was made from.
        m_ps.reset();
        m_run.reset();
        m_router.reset();
        m_rs = TARVON::ROUTER_STATE();
        m_connection = rip_up_connections(1).at(0);
        TARVON::INCREMENTAL_ROUTER::OPTIONS with_messages = options;
        // Appended behind the caller's options. Many tests compare captured debug lines, so these
        // messages have to be switched on for the router before it is made.
        with_messages.emplace_back("tarvon_messages", "TARVON_DUMP_HOPS,IR_RCV");
        m_router = make_router(with_messages);
        ASSERT_TRUE(m_router->add_connection(m_connection.oterm, {{m_connection.iterm, -1}}, budgets, criticality));
        m_run = std::make_unique<POLICY_RUN>(*m_router);
        m_ps = std::make_unique<TARVON::IR_POLICY_STATE>(m_run->make_policy_state());
        m_net = TARVON::IR_NETLIST_WRAPPER::net_id_of(m_connection.oterm);
        // From here the state describes a search for sink 0 of the net. The batch holds a single
        // connection with one sink, so index 0 is the valid one. The payload size is set before
        // element() allocates anything whose payload is read as PAYLOAD.
        m_rs.set_payload_size(sizeof(PAYLOAD));
        m_rs.net_id = m_net;
        m_rs.sink_index = 0;
        m_rs.sink_node = m_router->connection_batch().m_netlist->get_sink_node(m_net, 0);
        m_rs.routing_forest.add_net_root(m_net);
    }

    // Makes an element the way an expansion step would, but leaves its cost to the caller, who
    // either runs compute_cost or writes a value by hand. Parent and node are filled in first
    // because the payload is derived from the parent: a child of an element with 1 hop starts with
    // 2.
    HEAP_ELEM* element(HEAP_ELEM* parent, NODE_ID node)
    {
        HEAP_ELEM* he = m_rs.heap_elem_allocator.allocate();
        he->parent = parent;
        he->node_id = node;
        m_policy.init_heap_elem_payload(he, m_rs, *m_ps);
        return he;
    }

    // The net's first source as a starting point, and one of its fanouts as a child, priced after the
    // connection's preparation (which explores the sink's fan-in cone the estimate reads).
    std::pair<HEAP_ELEM*, HEAP_ELEM*> source_and_child()
    {
        m_policy.update_before_connection(m_rs, *m_ps);
        const NODE_ID source = m_router->connection_batch().m_netlist->get_net_sources(m_net).front();
        HEAP_ELEM* root = element(nullptr, source);
        // Registered before pricing, because compute_cost treats a starting point differently: the
        // tests expect its "starting_point without kelo" message for this element.
        m_rs.starting_points[source] = root;
        // The root must be priced before the child is created. The child copies the parent's
        // delay, congestion and upstream cost when its payload is initialised, so a later change
        // to the root would not reach it.
        m_policy.compute_cost(root, m_rs.sink_node, m_rs, *m_ps);
        std::vector<NODE_ID> fanouts;
        m_run->graph().get_fanouts(source, fanouts);
        // EXPECT and not ASSERT, since ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_FALSE(fanouts.empty());
        HEAP_ELEM* child = element(root, fanouts.front());
        m_policy.compute_cost(child, m_rs.sink_node, m_rs, *m_ps);
        return {root, child};
    }

    // Returns a reference into the element, so a payload bound once shows later changes by the
    // policy.
    static const PAYLOAD& payload(const HEAP_ELEM* he) { return he->payload_as<PAYLOAD>(); }

    CONNECTION m_connection;
    // Declared in the order they are built. Members are destroyed in reverse, so the policy state
    // goes before the run and the run before the router.
    std::unique_ptr<TARVON::INCREMENTAL_ROUTER> m_router;
    std::unique_ptr<POLICY_RUN> m_run;
    std::unique_ptr<TARVON::IR_POLICY_STATE> m_ps;
    TARVON::ROUTER_STATE m_rs;
    TARVON::NET_ID m_net{0};
    // The policy object is const; what changes during a search lives in m_rs and m_ps, which is
    // why tests steer it through those two.
    const TARVON::INCREMENTAL_ROUTER_DYGR_POLICY m_policy{};
};

// The setters keep signed fields of limited width: 32767 + 1 reads back as -32768, which is 16
// bits, and 511 + 1 as -512, which is 10 bits. Code that counts past these limits gets a negative
// number and no error.
TEST(PAYLOAD_TEST, CountersShareOneWordAndWrapAtTheirWidths)
{
    PAYLOAD p;
    EXPECT_EQ(p.kelo_decision, TARVON::DECIDE_KELO);
    EXPECT_EQ(p.hold_slack, 1000000000);
    p.set_num_hops(32767);
    p.set_num_hops(p.num_hops + 1);
    EXPECT_EQ(p.num_hops, -32768);
    p.set_num_kelos(511);
    p.set_num_kelos(p.num_kelos + 1);
    EXPECT_EQ(p.num_kelos, -512);
    EXPECT_STREQ(TARVON::kelo_decision_name(TARVON::FORCE_KELO), "FORCE_KELO");
    EXPECT_STREQ(TARVON::kelo_decision_name(TARVON::FORCE_NO_KELO), "FORCE_NO_KELO");
    // A value that is not one of the named decisions gives a fixed text instead of an invalid
    // pointer.
    EXPECT_STREQ(TARVON::kelo_decision_name(3), "ERROR");
}

TEST_F(SEARCH_COST_TEST, PayloadStartsAtTheRootAndChildrenInheritAllButCountersAndHoldSlack)
{
    prepare({}, 0.6f);
    const NODE_ID source = m_router->connection_batch().m_netlist->get_net_sources(m_net).front();
    HEAP_ELEM* root = element(nullptr, source);
    const PAYLOAD& r = payload(root);
    EXPECT_EQ(r.num_hops, 1);
    EXPECT_EQ(r.num_kelos, 0);
    EXPECT_EQ(r.kelo_decision, TARVON::DECIDE_KELO);
    EXPECT_EQ(r.delay, MINMAX_DELAY::zero());
    EXPECT_EQ(r.congestion_cost, COST(0));
    // This large value stands until pricing computes a slack against a minimum budget; without
    // budgets it stays in place, as the next test shows.
    EXPECT_EQ(r.hold_slack, 1000000000);

    PAYLOAD& changed = root->payload_as<PAYLOAD>();
    // Values unlike the defaults, so that a field the child fails to copy is noticed. The hold
    // slack of -5 must not be copied: it belongs to the parent's own estimate, and the child
    // starts again at 1000000000.
    changed.delay = MINMAX_DELAY(10, 20, 30, 40);
    changed.congestion_cost = COST(7);
    changed.upstream_rcv_cost = COST(9);
    changed.redtax_dir = 3;
    changed.hold_slack = -5;
    // The neighbouring id need not be a fanout of the source, because this child is initialised
    // but not priced.
    const PAYLOAD& c = payload(element(root, NODE_ID{source.value + 1}));
    EXPECT_EQ(c.delay, MINMAX_DELAY(10, 20, 30, 40));
    EXPECT_EQ(c.congestion_cost, COST(7));
    EXPECT_EQ(c.upstream_rcv_cost, COST(9));
    EXPECT_EQ(c.redtax_dir, 3);
    EXPECT_EQ(c.num_hops, 2);
    EXPECT_EQ(c.hold_slack, 1000000000);
}

TEST_F(SEARCH_COST_TEST, WithoutBudgetsTheCostIsTheLongPathChargeOfPathAndEstimatePlusTheAStarTerm)
{
    prepare({}, 0.6f);
    // Without a congestion manager the cost consists of timing alone, which lets the test compare
    // it exactly. It is removed before source_and_child, which does the pricing.
    m_ps->m_congestion_manager = nullptr;
    const auto [root, child] = source_and_child();

    // Near the source the timing part is forced to 0.
    EXPECT_EQ(root->cost, COST(0));
    const std::vector<std::string> lines = tarvon_debug_lines();
    EXPECT_TRUE(has_line(lines, "Force expansion"));
    EXPECT_TRUE(has_line(lines, "starting_point without kelo"));
    EXPECT_TRUE(has_line(lines, "Kelo status: DECIDE_KELO --> FORCE_NO_KELO(SP)"));
    EXPECT_FALSE(has_line(lines, "Local Congestion Cost"));

    const MINMAX_DELAY lookahead = m_ps->m_lookahead_manager->get_lookahead(child->node_id, m_rs.sink_node);
    // The path's own delay plus the estimate for the rest of the way to the sink gives the minimum
    // and maximum that the cost function is charged with.
    const MINMAX_DELAY total = payload(child).delay + lookahead;
    TARVON::MESSAGE_STREAM quiet;
    const COST rcv =
        TARVON::compute_rcv_delay_cost(TARVON::DELAY_PICOS(total.min_delay()), TARVON::DELAY_PICOS(total.max_delay()),
                                       {}, {}, m_ps->m_rcv_cost_params, quiet);
    // The A* term uses the maximum side of the estimate and is computed in single precision. The
    // comparison below is exact, so the arithmetic has to follow the same types and rounding.
    const COST astar(static_cast<float>(lookahead.max_delay()) * m_ps->m_rcv_cost_params.m_astar_fac);
    EXPECT_EQ(child->cost, rcv + astar);
    EXPECT_EQ(payload(child).num_hops, 2);
    EXPECT_EQ(payload(child).hold_slack, 1000000000);
    EXPECT_TRUE(has_line(tarvon_debug_lines(), "RCV cost (Until sink, LA fraction=1):"));
}

// With no kelo left to place the whole estimate belongs to the current arc, outside the sink's cone too,
// where the explorer has no delay: the cost must see it, not only the A* share of it.
TEST_F(SEARCH_COST_TEST, WithNoKeloLeftTheWholeEstimateIsPricedOutsideTheCone)
{
    prepare({{50, 20000}}, 0.6f);
    m_ps->m_congestion_manager = nullptr;
    m_ps->m_reverse_explorer->explore_fanin_cone(m_rs.sink_node, m_net, 0, m_rs);
    // A precondition of the case: with a kelo still to place, part of the estimate could belong to
    // another arc and the expected sum below would not apply.
    ASSERT_EQ(m_ps->m_kelo_manager->get_num_kelos(m_net, 0), 0);
    const auto [root, first] = source_and_child();

    // The first node along the fanouts from the source that lies outside the cone with a positive estimate,
    // priced as the end of that path.
    std::map<NODE_ID, NODE_ID> parent_of{{root->node_id, TARVON::INVALID_NODE_ID}};
    // Breadth-first search over the fanouts. parent_of serves both as the visited set and as the
    // way back; the root is in it from the start, so a loop in the graph cannot queue it again.
    std::deque<NODE_ID> queue{root->node_id};
    NODE_ID far;
    std::vector<NODE_ID> fanouts;
    while (!queue.empty() && !far.is_valid()) {
        const NODE_ID node = queue.front();
        queue.pop_front();
        m_run->graph().get_fanouts(node, fanouts);
        for (const NODE_ID next : fanouts) {
            // try_emplace leaves an existing entry alone and reports false, so a node keeps the
            // parent through which it was reached first.
            if (!parent_of.try_emplace(next, node).second) continue;
            queue.push_back(next);
            // Both conditions matter. Inside the cone the explorer would supply a delay, and with
            // an estimate of 0 a cost that ignored the estimate would look the same as one that
            // included it.
            if (m_ps->m_reverse_explorer->find_cone_delays(next, m_rs.sink_node) == nullptr &&
                m_ps->m_lookahead_manager->get_lookahead(next, m_rs.sink_node).min_delay() > 0) {
                far = next;
                break;
            }
        }
    }
    ASSERT_TRUE(far.is_valid());
    std::vector<NODE_ID> path;
    // Walks back from the found node and inserts at the front, so root -> a -> b -> far gives {a,
    // b, far}. The root is left out because it already has a priced element.
    for (NODE_ID node = far; node != root->node_id; node = parent_of.at(node)) path.insert(path.begin(), node);
    HEAP_ELEM* he = root;
    for (const NODE_ID node : path) {
        // Each node is priced before the next element is made from it; delay and upstream cost
        // build up along the path through the copied payloads.
        he = element(he, node);
        m_policy.compute_cost(he, m_rs.sink_node, m_rs, *m_ps);
    }

    const MINMAX_DELAY lookahead = m_ps->m_lookahead_manager->get_lookahead(far, m_rs.sink_node);
    const MINMAX_DELAY total = payload(he).delay + lookahead;
    TARVON::MESSAGE_STREAM quiet;
    const COST rcv = TARVON::compute_rcv_delay_cost(TARVON::DELAY_PICOS(total.min_delay()),
                                                    TARVON::DELAY_PICOS(total.max_delay()), TARVON::DELAY_PICOS(50),
                                                    TARVON::DELAY_PICOS(20000), m_ps->m_rcv_cost_params, quiet);
    const COST astar(static_cast<float>(lookahead.max_delay()) * m_ps->m_rcv_cost_params.m_astar_fac);
    // Three parts: the charge carried over from upstream, the charge for the current arc with its
    // whole estimate against the budgets 50 and 20000, and the A* term.
    EXPECT_EQ(he->cost, payload(he).upstream_rcv_cost + rcv + astar);
    EXPECT_FALSE(has_line(tarvon_debug_lines(), "Updating LA_fraction"));
}

// The slack is path delay plus estimate, minimum side, minus the minimum budget of 400. An
// estimated minimum of 380 gives -20, a hold miss; 450 gives 50. The root is held to the same
// formula although its cost is forced to 0.
TEST_F(SEARCH_COST_TEST, HoldSlackIsTheEstimatedMinimumDelayAgainstTheMinimumBudget)
{
    prepare({{400, 5000}}, 0.6f);
    const auto [root, child] = source_and_child();
    const std::string fraction_line = "RCV cost (Until sink, LA fraction=1):";
    EXPECT_TRUE(has_line(tarvon_debug_lines(), fraction_line));
    const auto lookahead = [&](const HEAP_ELEM* he) {
        return m_ps->m_lookahead_manager->get_lookahead(he->node_id, m_rs.sink_node);
    };
    EXPECT_EQ(payload(child).hold_slack, (payload(child).delay + lookahead(child)).min_delay() - 400);
    EXPECT_EQ(payload(root).hold_slack, (payload(root).delay + lookahead(root)).min_delay() - 400);
}

// Congestion weighted by criticality: (1 - c) / c, or 1 - c without the ratio.
TEST_F(SEARCH_COST_TEST, CongestionIsWeightedByCriticality)
{
    struct CASE {
        float criticality;
        bool ratio;
        double weight;
    };
    // The weights follow from the formula: 0.5 gives 0.5 / 0.5 = 1, 0.99 gives about 0.0101 and
    // 0.01 gives 0.99 / 0.01 = 99. With the ratio off, 0.6 gives 1 - 0.6 = 0.4. A connection of
    // low criticality thus pays far more for congestion than one of high criticality.
    const CASE cases[] = {{0.5f, true, 1.0}, {0.99f, true, 0.01 / 0.99}, {0.01f, true, 99.0}, {0.6f, false, 0.4}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.criticality);
        // Every row needs its own router options and a connection that is still routed, so the
        // fixture is taken down and set up again within the one test.
        TearDown();
        SetUp();
        prepare({}, c.criticality, {{"tarvon_use_ratio_in_cong_cost", c.ratio ? "1" : "0"}});
        const auto [root, child] = source_and_child();
        const COST congestion = payload(child).congestion_cost;
        // A congestion cost of 0 would give the same weighted result for any weight and prove
        // nothing.
        ASSERT_GT(congestion.value(), 0u);
        // Recomputed in single precision because the printed cost is an integer that has to match
        // to the last digit; the table's double is only compared within 1e-4.
        const float weight = c.ratio ? (1.0f - c.criticality) / c.criticality : 1.0f - c.criticality;
        EXPECT_NEAR(weight, c.weight, 1e-4);
        const COST weighted = congestion * static_cast<double>(weight);
        EXPECT_TRUE(has_line(tarvon_debug_lines(), "cong_cost_with_crit=" + std::to_string(weighted.value())));
    }
}

// From the second iteration on, the congestion the sink's old way in still costs is estimated ahead.
TEST_F(SEARCH_COST_TEST, CongestionLookaheadPricesTheWayIntoTheSink)
{
    prepare({}, 0.6f, {{"tarvon_enable_congestion_rebate_manager", "1"}});
    // Iterations count from 0, so 1 is the second. It is set after prepare, which replaces m_rs,
    // and before pricing, which reads it.
    m_rs.iteration = 1;
    const auto [root, child] = source_and_child();
    const class TARVON::CONGESTION_REBATE_MANAGER& rebates = m_ps->m_congestion_rebate_manager;
    ASSERT_TRUE(m_run->graph().supports_congestion_rebate(m_rs.sink_node));
    ASSERT_TRUE(rebates.has_rebate(m_rs.sink_node));
    const COST ahead = rebates.get_congestion_lookahead(m_rs.sink_node, child->node_id);
    // The message shows the sum first and then its two parts: congestion collected along the path,
    // and the part estimated ahead. With 300 and 40 it would read "cong_cost=340 (300+40)".
    const std::string line = "cong_cost=" + std::to_string((payload(child).congestion_cost + ahead).value()) + " (" +
                             std::to_string(payload(child).congestion_cost.value()) + "+" +
                             std::to_string(ahead.value()) + ")";
    EXPECT_TRUE(has_line(tarvon_debug_lines(), line)) << line;
}

// With the lookahead off, a sink's rebate map refunds congestion on the old way in, on the base cost 100.
TEST_F(SEARCH_COST_TEST, RebateBranchRefundsCongestionOnTheBaseCost)
{
    struct CASE {
        int iteration;
        const char* lookahead;
        bool rebate_branch;
    };
    // The rebate is expected just in the row that is past the first iteration and has the
    // lookahead off. The other two rows each break one of these conditions.
    for (const CASE& c : {CASE{1, "0", true}, CASE{0, "0", false}, CASE{1, "1", false}}) {
        SCOPED_TRACE(std::to_string(c.iteration) + c.lookahead);
        TearDown();
        SetUp();
        prepare(
            {}, 0.6f,
            {{"tarvon_enable_congestion_rebate_manager", "1"}, {"tarvon_enable_congestion_lookahead", c.lookahead}});
        m_rs.iteration = c.iteration;
        const auto [root, child] = source_and_child();
        const TARVON::CONGESTION_MANAGER& congestion = *m_ps->m_congestion_manager;
        const COST rebate =
            c.rebate_branch ? m_ps->m_congestion_rebate_manager.get_rebate(m_rs.sink_node, child) : COST(0);
        // The payload accumulates congestion along the path, so the parent's share is subtracted
        // to get the cost of the child node alone.
        const COST local = payload(child).congestion_cost - payload(root).congestion_cost;
        if (c.rebate_branch) {
            // The refund is taken off before scaling, so the cost factor applies to the rebate as
            // well.
            EXPECT_EQ(local, (congestion.get_congestion_cost(child->node_id, COST(100)) - rebate) *
                                 static_cast<double>(m_ps->m_congestion_cost_factor));
            EXPECT_TRUE(has_line(tarvon_debug_lines(), ", bn=100, rebate=" + std::to_string(rebate.value())));
        } else {
            EXPECT_TRUE(has_line(tarvon_debug_lines(), ", rebate=0, congestion_cost="));
        }
    }
}

// A node in the halo of a near-hold-critical arc costs a connection of criticality c an extra
// (1 - c) / c x scaling x 100. Here c = 0.6f, so the factor is 0.6666666 in single precision, and the
// product with a cost is truncated: 66 at scaling 1, 199 at scaling 3.
TEST_F(SEARCH_COST_TEST, HaloNodesCostLessCriticalConnectionsExtra)
{
    struct CASE {
        bool halo;
        const char* scaling;
        std::uint64_t extra;
    };
    // Holds the child's cost from the first row, which has no halo. Later rows are measured
    // against it, so that row has to stay first.
    std::optional<COST> plain;
    for (const CASE& c : {CASE{false, "1", 0}, CASE{true, "1", 66}, CASE{true, "3", 199}}) {
        SCOPED_TRACE(std::string(c.halo ? "halo, scaling " : "no halo, scaling ") + c.scaling);
        TearDown();
        SetUp();
        prepare({}, 0.6f, {{"tarvon_halo_cost_scaling_factor", c.scaling}});
        // The child priced below is the source's first fanout; a routed arc of another net is its victim.
        const NODE_ID source = m_router->connection_batch().m_netlist->get_net_sources(m_net).front();
        std::vector<NODE_ID> fanouts;
        m_run->graph().get_fanouts(source, fanouts);
        ASSERT_FALSE(fanouts.empty());
        // Picks the first atom arc that is driven by another oterm, has a routed sink and enters
        // that sink from a routing element. The null test in the condition makes the remaining
        // arcs fall through once one is found.
        const CDB_ATOM_ITERM* victim = nullptr;
        for (const CDB_ATOM_OTERM* oterm : m_session.get_atom_netlist()->driving_oterms())
            for (const CDB_ATOM_ITERM* iterm : oterm->fanout())
                if (victim == nullptr && oterm != m_connection.oterm && routing().get_sink_re(iterm) != -1 &&
                    routing().is_routing_re(routing().get_parent_re(routing().get_sink_re(iterm))))
                    victim = iterm;
        ASSERT_NE(victim, nullptr);
        // Couples the victim's last routing element with the child's node, which is what puts that
        // node into the victim's halo. It is done in every row, so that the rows differ in the
        // halo and its scaling but not in the crosstalk data.
        m_session.get_device()->get_dygr_die_info()->get_crosstalk_info()->inject_victim(
            routing().get_re_value(routing().get_parent_re(routing().get_sink_re(victim))),
            m_run->graph().node_id_to_gid(fanouts.front()).value, 1.0f);
        // Declared outside the branch because use_halo passes its address on, and the object must
        // still exist when source_and_child prices the elements.
        TARVON::HALO_MANAGER halo(&m_run->graph(), &m_run->congestion(), &routing(), &m_run->messages(),
                                  m_run->options());
        if (c.halo) {
            halo.build_halo({{victim, 0}});
            ASSERT_TRUE(halo.is_in_halo(fanouts.front()));
            m_run->use_halo(&halo);
            // The policy state from prepare was made before the run knew the halo, so a new one is
            // made afterwards.
            m_ps = std::make_unique<TARVON::IR_POLICY_STATE>(m_run->make_policy_state());
        }
        const auto [root, child] = source_and_child();
        // Confirms that the priced child is the node the halo was built around; otherwise the
        // extra cost would be looked for on the wrong node.
        ASSERT_EQ(child->node_id, fanouts.front());
        if (!plain) plain = child->cost;
        EXPECT_EQ(child->cost, *plain + COST(c.extra));
        EXPECT_EQ(has_line(tarvon_debug_lines(), "halo_cost: " + std::to_string(c.extra)), c.halo);
    }
}

// compute_cost refuses to price with another kind of delay manager and raises an internal error.
// The root is built directly, because source_and_child would already run compute_cost.
TEST_F(SEARCH_COST_TEST, CostNeedsTheAccurateDelayModel)
{
    prepare({}, 0.6f);
    const TARVON::SIMPLE_DELAY_MANAGER simple;
    m_ps->m_delay_manager = const_cast<TARVON::SIMPLE_DELAY_MANAGER*>(&simple);
    const NODE_ID source = m_router->connection_batch().m_netlist->get_net_sources(m_net).front();
    HEAP_ELEM* root = element(nullptr, source);
    EXPECT_EQ(internal_error_text([&] { m_policy.compute_cost(root, m_rs.sink_node, m_rs, *m_ps); }), "pti_delay_mgr");
}

// The path has no kelo to split it, so it forms a single arc, and the delay accumulated in its
// last element is that arc's delay. An empty path has no arcs.
TEST_F(SEARCH_COST_TEST, ArcDelaysOfAPathWithoutKelosAreTheLastElementsDelay)
{
    prepare({}, 0.6f);
    const auto [root, child] = source_and_child();
    EXPECT_TRUE(m_policy.get_arc_delays({}, m_rs).empty());
    const std::vector<MINMAX_DELAY> arcs = m_policy.get_arc_delays({root, child}, m_rs);
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(arcs[0], payload(child).delay);
}

// A reached sink's verdict: a route within its budgets stops the search; one that meets hold but misses
// setup lowers the heap-operation limit by the strategy's factor (never below 1000) and spends its miss, up
// to 200 ps, of the connection's revisit budget; the arrival that takes that budget below 0 stops the search.
TEST_F(SEARCH_COST_TEST, ReachedSinkVerdicts)
{
    struct CASE {
        std::int32_t max_budget;
        std::int32_t reduction_factor;
        int heap_ops;
        bool keep_searching;
        std::int32_t heap_ops_limit;
    };
    // The four rows: budget met, so the limit is untouched; setup missed after 4000 operations, so
    // 4000 x 3 = 12000; setup missed after 200, where 200 x 3 = 600 is raised to 1000; and a
    // factor of -1, which leaves the limit at 100000.
    const CASE cases[] = {
        {100000, 3, 4000, false, 100000},
        {1, 3, 4000, true, 12000},
        {1, 3, 200, true, 1000},
        {1, -1, 4000, true, 100000},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.max_budget) + " " + std::to_string(c.heap_ops));
        TearDown();
        SetUp();
        prepare({{0, c.max_budget}}, 0.6f, {{"tarvon_messages", "TARVON_PRINT_ROUTE"}});
        const auto [root, child] = source_and_child();
        m_ps->m_budget_reduction_factor = c.reduction_factor;
        m_ps->m_give_up_on_overspread = false;
        m_ps->m_default_max_heap_ops = 100000;
        // A push and a pop count as one operation each, so half as many pairs give the wanted
        // count: 2000 pairs for 4000.
        for (int i = 0; i < c.heap_ops / 2; ++i) {
            m_rs.heap.push(root);
            m_rs.heap.pop();
        }
        // The first result says whether to go on searching, the second whether the route is legal.
        // A setup miss changes the first and leaves the route legal.
        const auto [keep_searching, legal] = m_policy.evaluate_reached_sink(child, m_rs, *m_ps);
        EXPECT_TRUE(legal);
        EXPECT_EQ(keep_searching, c.keep_searching);
        EXPECT_EQ(m_ps->m_default_max_heap_ops, c.heap_ops_limit);
        if (c.heap_ops_limit != 100000) {
            EXPECT_TRUE(
                has_line(tarvon_debug_lines(), "Reduce heap-ops budget to " + std::to_string(c.heap_ops_limit)));
        }
    }

    // Every arrival misses setup by the same amount and spends it, up to 200 ps, of the budget of 1000.
    TearDown();
    // The table rows have already spent from the revisit budget, so this part starts from a new
    // policy state. The factor of -1 below keeps the heap limit out of the picture.
    SetUp();
    prepare({{0, 1}}, 0.6f);
    const auto [root, child] = source_and_child();
    m_ps->m_budget_reduction_factor = -1;
    m_ps->m_give_up_on_overspread = false;
    // The maximum budget is 1, so the miss is the maximum delay minus 1, capped at 200.
    const std::int64_t spend = std::min<std::int64_t>(payload(child).delay.max_delay() - 1, 200);
    ASSERT_GT(spend, 0);
    // The search stops when the budget falls below 0, not when it reaches 0. With 200 per arrival,
    // five arrivals bring 1000 to exactly 0 and the sixth, 1000 / 200 + 1, stops it at -200. With
    // 150 the seventh stops it at -50.
    const std::int64_t last = 1000 / spend + 1;
    for (std::int64_t arrival = 1; arrival <= last; ++arrival) {
        SCOPED_TRACE(arrival);
        EXPECT_EQ(m_policy.evaluate_reached_sink(child, m_rs, *m_ps).first, arrival < last);
    }
    EXPECT_EQ(m_ps->m_sink_revisit_budget, 1000 - last * spend);
}

// Of two routes that rank equal on delay satisfaction the cheaper one wins, and on equal cost the earlier
// one stays; an empty best route is always beaten, an empty new route never wins.
TEST_F(SEARCH_COST_TEST, BetterRouteRanksSatisfactionThenCost)
{
    prepare({}, 0.6f);
    const auto [root, child] = source_and_child();
    // A second element on the same node with the same parent, priced the same way, gives a route
    // equal in both delay and cost.
    HEAP_ELEM* twin = element(root, child->node_id);
    m_policy.compute_cost(twin, m_rs.sink_node, m_rs, *m_ps);
    ASSERT_EQ(twin->cost, child->cost);
    const TARVON::INCREMENTAL_ROUTER_DYGR_POLICY::PATH first{root, child};
    const TARVON::INCREMENTAL_ROUTER_DYGR_POLICY::PATH second{root, twin};
    EXPECT_TRUE(m_policy.is_better_route(first, {}, m_rs, *m_ps));
    EXPECT_FALSE(m_policy.is_better_route({}, first, m_rs, *m_ps));
    EXPECT_FALSE(m_policy.is_better_route(second, first, m_rs, *m_ps));
    // Just the cost is lowered, by the smallest step. The payload stays as it was, so the two
    // routes still tie on delay satisfaction and cost decides.
    twin->cost = COST(child->cost.value() - 1);
    EXPECT_TRUE(m_policy.is_better_route(second, first, m_rs, *m_ps));
}

using PRUNING_TEST = SEARCH_COST_TEST;

TEST_F(PRUNING_TEST, RevisitsMustBeCheaperUnlessTheyMeetHoldWhereTheBestDidNot)
{
    prepare({}, 0.6f);
    const auto [root, child] = source_and_child();
    // Makes arrivals at one node that differ only in the given cost and hold slack. They are not
    // priced, so the comparisons below depend on these two numbers.
    const auto arrival = [&](std::uint64_t cost, std::int64_t hold_slack) {
        HEAP_ELEM* he = element(root, child->node_id);
        he->cost = COST(cost);
        he->payload_as<PAYLOAD>().hold_slack = hold_slack;
        return he;
    };
    HEAP_ELEM* first = arrival(100, -5);
    // The first arrival finds no record and is kept. Pruning only compares;
    // record_heap_elem_on_node is the separate step that makes an arrival the one to beat.
    EXPECT_FALSE(m_policy.prune_after_cost(first, m_rs, *m_ps));
    m_policy.record_heap_elem_on_node(root, first, m_rs, *m_ps);

    HEAP_ELEM* equal = arrival(100, -5);
    // An equal cost is rejected when a new arrival is to be queued but accepted when an element is
    // popped. The recorded element is itself equal to the record, and a strict test at the pop
    // would prevent it from ever being expanded.
    EXPECT_TRUE(m_policy.prune_after_cost(equal, m_rs, *m_ps));
    EXPECT_FALSE(m_policy.prune_before_cost(equal, m_rs, *m_ps));
    HEAP_ELEM* dearer = arrival(150, -5);
    EXPECT_TRUE(m_policy.prune_after_cost(dearer, m_rs, *m_ps));
    EXPECT_TRUE(m_policy.prune_before_cost(dearer, m_rs, *m_ps));
    // A hold slack of 0 counts as meeting hold. The recorded best has -5, so this arrival stays
    // although 150 is more than 100.
    HEAP_ELEM* meets_hold = arrival(150, 0);
    EXPECT_FALSE(m_policy.prune_after_cost(meets_hold, m_rs, *m_ps));
    EXPECT_FALSE(m_policy.prune_before_cost(meets_hold, m_rs, *m_ps));

    // A cheaper arrival replaces the record; the earlier one is then skipped when popped.
    HEAP_ELEM* cheaper = arrival(60, 10);
    EXPECT_FALSE(m_policy.prune_after_cost(cheaper, m_rs, *m_ps));
    m_policy.record_heap_elem_on_node(root, cheaper, m_rs, *m_ps);
    EXPECT_TRUE(m_policy.prune_before_cost(first, m_rs, *m_ps));
    EXPECT_FALSE(m_policy.prune_before_cost(cheaper, m_rs, *m_ps));

    // Every search starts with an empty table.
    m_policy.update_after_search({}, false, m_rs, *m_ps);
    // This element was pruned above against the record of 100. After update_after_search there is
    // nothing left to compare it with.
    EXPECT_FALSE(m_policy.prune_before_cost(dearer, m_rs, *m_ps));
}

TEST_F(PRUNING_TEST, OccupiedNodesArePrunedUnlessTheyAreTheNetsOwnRouting)
{
    prepare({}, 0.6f, {{"tarvon_messages", "TARVON_DUMP_HOPS"}});
    const auto [root, child] = source_and_child();
    TARVON::RR_NODE_FILTER& filter = *m_router->session_state().m_rr_node_filter;
    std::vector<NODE_ID> fanouts;
    m_run->graph().get_fanouts(root->node_id, fanouts);
    // The node must start out free, so that set_used below is the single change between the two
    // decisions.
    const auto free_node = std::find_if(fanouts.begin(), fanouts.end(), [&](NODE_ID n) { return !filter.is_used(n); });
    ASSERT_NE(free_node, fanouts.end());
    const NODE_ID node = *free_node;
    EXPECT_FALSE(m_policy.prune_next_node(node, root, m_rs.sink_node, m_rs, *m_ps));
    filter.set_used(node, 0);
    EXPECT_TRUE(m_policy.prune_next_node(node, root, m_rs.sink_node, m_rs, *m_ps));
    EXPECT_TRUE(has_line(tarvon_debug_lines(), "Pruned before cost: node is used"));
    // An entry under this node's id marks it as part of the net's own routing, and its occupancy
    // no longer counts against it.
    m_rs.starting_points[node] = child;
    EXPECT_FALSE(m_policy.prune_next_node(node, root, m_rs.sink_node, m_rs, *m_ps));
}

// prune_next_node on a free fanout of the source: occupancy with and without autonomous rip-up, the net's
// own routing, runaway routes.
TEST_F(PRUNING_TEST, NextNodeDecisionsTable)
{
    struct CASE {
        bool used;
        bool ripup;
        bool freed;
        bool starting_point;
        int parent_hops;
        const char* reason;  // null: kept
    };
    // A used node is kept in two cases: it is a starting point, or autonomous rip-up is on and the
    // node was freed. The length limit applies to the parent's hop count: 1000 is still accepted
    // and 1001 is not.
    const CASE cases[] = {
        {false, false, false, false, 1, nullptr},
        {true, false, false, false, 1, "Pruned before cost: node is used"},
        {true, false, false, true, 1, nullptr},
        {true, true, false, false, 1, "Pruned before cost: node is used (and was not freed)"},
        {true, true, true, false, 1, nullptr},
        {false, false, false, false, 1001, "Pruned before cost: Excessively long route found!"},
        {false, false, false, false, 1000, nullptr},
    };
    int row = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(row++);
        TearDown();
        SetUp();
        prepare({}, 0.6f, {{"tarvon_messages", "TARVON_DUMP_HOPS"}});
        const auto [root, child] = source_and_child();
        TARVON::RR_NODE_FILTER& filter = *m_router->session_state().m_rr_node_filter;
        std::vector<NODE_ID> fanouts;
        m_run->graph().get_fanouts(root->node_id, fanouts);
        const auto free_node =
            std::find_if(fanouts.begin(), fanouts.end(), [&](NODE_ID n) { return !filter.is_used(n); });
        ASSERT_NE(free_node, fanouts.end());
        const NODE_ID node = *free_node;
        if (c.used) filter.set_used(node, 0);
        if (c.freed) m_ps->m_tearup_state->add_freed_node(node);
        if (c.starting_point) m_rs.starting_points[node] = child;
        m_ps->m_autonomous_ripup = c.ripup;
        root->payload_as<PAYLOAD>().set_num_hops(c.parent_hops);
        // Drops the messages from preparation and pricing, so the absence of a "Pruned before
        // cost" line in the kept rows refers to this one call.
        msg_clear_captured();
        EXPECT_EQ(m_policy.prune_next_node(node, root, m_rs.sink_node, m_rs, *m_ps), c.reason != nullptr);
        const std::vector<std::string> lines = tarvon_debug_lines();
        if (c.reason != nullptr)
            EXPECT_TRUE(has_line(lines, c.reason)) << c.reason;
        else
            EXPECT_FALSE(has_line(lines, "Pruned before cost"));
    }
}

// The global router's boxes of a search bound it by the driver tile of each node, as the routing regions do.
TEST_F(PRUNING_TEST, GlobalRouterBoxesBoundTheSearch)
{
    prepare({}, 0.6f, {{"tarvon_messages", "TARVON_DUMP_HOPS"}});
    const auto [root, child] = source_and_child();
    const TARVON::RR_NODE_FILTER& filter = *m_router->session_state().m_rr_node_filter;
    std::vector<NODE_ID> fanouts;
    m_run->graph().get_fanouts(root->node_id, fanouts);
    // A free node is needed here, or the occupancy test could prune it before its location
    // matters.
    const auto free_node = std::find_if(fanouts.begin(), fanouts.end(), [&](NODE_ID n) { return !filter.is_used(n); });
    ASSERT_NE(free_node, fanouts.end());
    CUT_DEV_DRIVER_LOCATION_UTIL driver_location;
    m_ps->m_driver_location_util = &driver_location;
    const auto [x, y] = driver_location.get_driver_location(m_run->graph().node_id_to_gid(*free_node).value);
    // A box whose corners coincide still contains the node's tile, so the bounds are inclusive.
    // The second box is shifted by 2 in both directions and no longer covers it.
    m_ps->m_gr_bounding_boxes = {{x, y, x, y}};
    EXPECT_FALSE(m_policy.prune_next_node(*free_node, root, m_rs.sink_node, m_rs, *m_ps));
    m_ps->m_gr_bounding_boxes = {{x + 2, y + 2, x + 2, y + 2}};
    EXPECT_TRUE(m_policy.prune_next_node(*free_node, root, m_rs.sink_node, m_rs, *m_ps));
    EXPECT_TRUE(has_line(tarvon_debug_lines(), "Pruned before cost: outside of GR bounding box"));
}

// The starting-point tests in their order: forbidden source pairs, an unreachable sink (but for a LAB line
// where the sink's cone is entered), fast pruning's path set; then the first expansion's end-point filter.
TEST_F(PRUNING_TEST, StartingPointDecisions)
{
    // A lookahead that declares every sink out of reach, used to trigger the reachability test
    // without having to find such a node in the real graph.
    struct NOTHING_REACHABLE : TARVON::LOOKAHEAD_MANAGER {
        MINMAX_DELAY get_lookahead(NODE_ID, NODE_ID) const override { return MINMAX_DELAY::zero(); }
        bool is_reachable(NODE_ID, NODE_ID) const override { return false; }
    };
    prepare({}, 0.6f, {{"tarvon_messages", "TARVON_STARTING_POINTS"}});
    const auto [root, child] = source_and_child();
    // Runs one decision on an emptied message buffer. An empty reason means that no "Pruned" line
    // may appear; otherwise the given text must.
    const auto pruned_with = [&](HEAP_ELEM* he, const std::string& reason) {
        msg_clear_captured();
        const bool pruned = m_policy.skip_starting_subtree(he, m_rs, *m_ps);
        const std::vector<std::string> lines = tarvon_debug_lines();
        EXPECT_TRUE(reason.empty() ? !has_line(lines, "Pruned") : has_line(lines, reason)) << reason;
        return pruned;
    };
    EXPECT_FALSE(pruned_with(child, ""));
    // The pair is ordered sink first, then source node. It is removed again afterwards, because
    // this test comes first and would hide the reasons checked later.
    m_ps->m_restricted_source_pairs_ref->insert({m_rs.sink_node, child->node_id});
    EXPECT_TRUE(pruned_with(child, " because forbidden"));
    m_ps->m_restricted_source_pairs_ref->clear();

    NOTHING_REACHABLE unreachable;
    // Kept so that the real lookahead can be put back before the fast-pruning checks; the stub is
    // a local object and must not stay in the policy state.
    TARVON::LOOKAHEAD_MANAGER* lookahead = m_ps->m_lookahead_manager;
    m_ps->m_lookahead_manager = &unreachable;
    EXPECT_TRUE(pruned_with(root, " because sink not reachable"));
    const TARVON::SINK_INFO* sink_info = m_ps->m_reverse_explorer->find_cached_delays(m_rs.sink_node);
    ASSERT_NE(sink_info, nullptr);
    NODE_ID entry;
    // Looks in the sink's cone for a LAB line located at the cone's entry point. If several match,
    // the last one is used.
    for (const auto& cone_node : sink_info->cone.nodes()) {
        const NODE_ID node = cone_node.node;
        if (m_run->graph().is_lab_line(node) && m_run->graph().get_xy(node) == sink_info->entry_point) entry = node;
    }
    ASSERT_TRUE(entry.is_valid());
    EXPECT_FALSE(pruned_with(element(root, entry), ""));
    m_ps->m_lookahead_manager = lookahead;

    TARVON::IR_PRUNING_MANAGER pruning(&m_run->messages(), m_run->options(), lookahead, &m_run->graph());
    pruning.set_fast_pruning(true);
    m_ps->m_pruning_manager = &pruning;
    EXPECT_TRUE(pruned_with(child, " because fast pruning"));
    m_ps->m_fast_prune_region.m_path_nodes.insert(child->node_id);
    EXPECT_FALSE(pruned_with(child, ""));
    // The meaning of the result is reversed here: true lets the element through, while
    // skip_starting_subtree returns true to drop it. Being in the path set is enough for the
    // subtree test but not for this one, which asks for the end-point set.
    EXPECT_FALSE(m_policy.filter_initial_heap_elem(child, m_rs, *m_ps));
    EXPECT_TRUE(has_line(tarvon_debug_lines(), " because fast prune region"));
    m_ps->m_fast_prune_region.m_endpoint_nodes.insert(child->node_id);
    EXPECT_TRUE(m_policy.filter_initial_heap_elem(child, m_rs, *m_ps));
    // The pruning manager is local to this test while the policy state belongs to the fixture, so
    // the pointer is cleared before the local object goes away.
    m_ps->m_pruning_manager = nullptr;
}

// A net being rerouted has its own occupancy taken out first; a node it shares with one other net must
// still count as overused, or the two would never be negotiated apart.
TEST_F(SEARCH_COST_TEST, NodeSharedWithAnotherNetIsOverusedWhileTheNetIsRerouted)
{
    prepare({}, 0.6f);
    TARVON::ROUTING_FOREST forest;
    forest.add_net_root(NET_ID{1});
    forest.find_or_add_node(NET_ID{1}, NODE_ID{500});
    forest.add_net_root(NET_ID{2});
    forest.find_or_add_node(NET_ID{2}, NODE_ID{500});
    forest.find_or_add_node(NET_ID{2}, NODE_ID{600});
    TARVON::CONGESTION_MANAGER& congestion = *m_ps->m_congestion_manager;
    congestion.add_net_routing(0, NET_ID{1}, forest);
    congestion.add_net_routing(0, NET_ID{2}, forest);
    // Node 500 drops from two users to one and node 600 from one to none. The remaining user of
    // 500 is the other net, so taking the node again would share it, and it has to be reported as
    // overused already.
    congestion.remove_net_routing(NET_ID{2}, forest);
    EXPECT_TRUE(m_policy.is_node_overused(NODE_ID{500}, *m_ps));
    EXPECT_FALSE(m_policy.is_node_overused(NODE_ID{600}, *m_ps));
}

// Arc 0 misses both budgets: 80 - 100 = -20 for hold and 800 - 900 = -100 for setup, each marked
// with "!". Arc 1 has default-constructed budgets, which print as "none", and so do its slacks,
// without any comparison mark.
TEST(DELAY_SATISFACTION_TEST, TableShowsViolationsAndMissingBudgets)
{
    msg_set_tag_level("TARVON", 2);
    msg_clear_captured();
    TARVON::ROUTER_SERVICES mm;
    mm.enable_message(TARVON::TARVON_TEST_MESSAGE);
    TARVON::DELAY_SATISFACTION sat;
    sat.m_num_arcs = 2;
    using TARVON::DELAY_PICOS;
    sat.m_arc_min_dbs = {DELAY_PICOS(100), DELAY_PICOS()};
    sat.m_arc_min_delays = {DELAY_PICOS(80), DELAY_PICOS(50)};
    sat.m_arc_max_delays = {DELAY_PICOS(900), DELAY_PICOS(60)};
    sat.m_arc_max_dbs = {DELAY_PICOS(800), DELAY_PICOS()};
    sat.m_hold_wns = DELAY_PICOS(-20);
    sat.m_setup_wns = DELAY_PICOS(-100);
    sat.m_hold_tns = DELAY_PICOS(-20);
    sat.m_setup_tns = DELAY_PICOS(-100);
    {
        // The stream's scope ends before the captured lines are read below.
        TARVON::MESSAGE_STREAM stream = mm.get_stream(TARVON::TARVON_TEST_MESSAGE);
        TARVON::INCREMENTAL_ROUTER_DYGR_POLICY::print_delay_satisfaction(stream, sat);
    }
    const std::vector<std::string> lines = tarvon_debug_lines();
    EXPECT_TRUE(has_line(lines, "  Num arcs: 2"));
    EXPECT_TRUE(has_line(lines, "  |    0 |   100 >!    80 |   900 >!   800 | hs=  -20, ss= -100"));
    EXPECT_TRUE(has_line(lines, "  |    1 |  none       50 |    60     none | hs= none, ss= none"));
    EXPECT_TRUE(has_line(lines, "  hold wns=   -20, setup wns= -100"));
    msg_clear_tag_levels();
    msg_clear_captured();
}

// Fills in just the fields the comparison cases vary. Note the order of the optional arguments:
// the setup sum comes before the hold sum.
TARVON::DELAY_SATISFACTION satisfaction(bool valid, std::int64_t hold, std::int64_t setup, std::int64_t setup_sum = 0,
                                        std::int64_t hold_sum = 0)
{
    TARVON::DELAY_SATISFACTION s;
    s.m_valid = valid;
    s.m_hold_worst_slack = TARVON::DELAY_PICOS(hold);
    s.m_setup_worst_slack = TARVON::DELAY_PICOS(setup);
    s.m_setup_slack_sum = TARVON::DELAY_PICOS(setup_sum);
    s.m_hold_slack_sum = TARVON::DELAY_PICOS(hold_sum);
    return s;
}

TEST(DELAY_SATISFACTION_TEST, ComparisonRanksMetBudgetsThenHoldThenSetup)
{
    struct CASE {
        TARVON::DELAY_SATISFACTION x;
        TARVON::DELAY_SATISFACTION y;
        bool ignore_setup;
        int expected;
    };
    // Reading the rows: a slack of 0 counts as met. A missed hold is ranked by its size, so -10
    // beats -20 even against a better setup. Hold slacks of 10 and 20 are both met and rank equal,
    // which leaves setup to decide, or gives 0 when setup is ignored. When both sides meet their
    // budgets, a hold slack of 1 against 9 has no effect either.
    const CASE cases[] = {
        {satisfaction(true, 0, 0), satisfaction(true, 5, -1), false, 1},                   // meets vs misses setup
        {satisfaction(false, 0, 0), satisfaction(true, -5, -5), false, -1},                // invalid loses
        {satisfaction(false, 0, 0), satisfaction(false, 5, 5), false, 0},                  // both invalid
        {satisfaction(true, -10, -5), satisfaction(true, -20, 50), false, 1},              // larger negative hold wins
        {satisfaction(true, 10, -5), satisfaction(true, 20, -50), true, 0},                // setup ignored
        {satisfaction(true, 10, -5), satisfaction(true, 20, -50), false, 1},               // larger setup wins
        {satisfaction(true, 1, 30, 100), satisfaction(true, 1, 20, 500), false, 1},        // both met: setup first
        {satisfaction(true, 1, 30, 100), satisfaction(true, 9, 30, 200), false, -1},       // then setup sum
        {satisfaction(true, 1, 30, 100, 7), satisfaction(true, 9, 30, 100, 3), false, 1},  // then hold sum
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(TARVON::compare_delay_satisfaction(c.x, c.y, c.ignore_setup), c.expected);
        // Swapping the arguments must flip the sign, so each row also covers the opposite order,
        // and a tie stays 0 both ways.
        EXPECT_EQ(TARVON::compare_delay_satisfaction(c.y, c.x, c.ignore_setup), -c.expected);
    }
}

}  // namespace
}  // namespace IR_ROUTE_TEST
