#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_simple_delay_manager.h"
#include "fitter/tarvon/h/tarvon_worker_backoff.h"
#include "search_test_support.h"
#include "tests/support/fake_device_graph.h"

namespace TARVON_SEARCH_TEST {
using TARVON::NODE_ID;
using TEST_SUPPORT::FAKE_DEVICE_GRAPH;
namespace {

using TARVON::ATTEMPT_STATUS;
using TARVON::CONNECTION_ID;

// One net routed by route_all on a fake graph with the negotiation policy.
struct SEARCH_CASE {
    FAKE_DEVICE_GRAPH graph;
    TEST_NETLIST netlist;
    TABLE_DELAY_MANAGER delays;
    NEGOTIATION_STATE policy_state;
    ROUTER_MESSAGES messages;

    SEARCH_CASE(int num_nodes, const OPTIONS& options = {{"tarvon_num_threads", "1"}})
        : graph(num_nodes), messages(options)
    {
        policy_state.delay_manager = &delays;
        policy_state.node_id_bound = static_cast<std::size_t>(num_nodes);
    }

    ROUTER::STATE route()
    {
        NEGOTIATION_STATE initial = policy_state;
        initial.delay_manager = &delays;
        return ROUTER(messages.get()).route_all(graph, netlist, NEGOTIATION_POLICY(), std::move(initial));
    }
};

ATTEMPT_STATUS status_of(const ROUTER::STATE& state, std::uint64_t net, std::int32_t sink_index)
{
    const auto it = state.router_state.route_status.find(CONNECTION_ID{TARVON::NET_ID{net}, sink_index});
    EXPECT_NE(it, state.router_state.route_status.end());
    return it == state.router_state.route_status.end() ? ATTEMPT_STATUS() : it->second;
}

TEST(SourceSinkSearch, SinkOnTheNetsRoutingIsFoundAmongStartingPoints)
{
    // 0 -> 1 -> 2 -> 3: sink 1 lies on the route to sink 3.
    SEARCH_CASE c(4);
    c.graph.add_chain({0, 1, 2, 3});
    c.netlist.nets = {{{0}, {3, 1}}};
    c.policy_state.strategies = 3;
    const ROUTER::STATE state = c.route();

    const ATTEMPT_STATUS on_tree = status_of(state, 0, 1);
    EXPECT_TRUE(on_tree.sink_in_starting_points);
    EXPECT_TRUE(on_tree.found_route);
    EXPECT_TRUE(on_tree.acceptable);
    EXPECT_FALSE(on_tree.should_continue);
    EXPECT_EQ(on_tree.num_path_to_sink, 1);
    EXPECT_FALSE(status_of(state, 0, 0).sink_in_starting_points);
    // Three strategies for the first sink, one search for the sink on the tree; only the first counts as a connection.
    EXPECT_EQ(c.messages.stat(TARVON::CORE_ATTEMPTS_PER_ITER), 4);
    EXPECT_EQ(c.messages.stat(TARVON::CORE_CONNECTIONS_PER_ITER), 1);
    EXPECT_EQ(route_to(state.router_state.routing_forest, 0, NODE_ID{1}), nodes({0, 1}));
    expect_legal_routing(state.router_state.routing_forest, c.graph, c.netlist);
}

TEST(SourceSinkSearch, RoutingKeptForASinkIsNoRouteWhenTheSinkCheckRejectsIt)
{
    // 0 -> 1 -> 2 -> 3: sink 1 lies on the route to sink 3, but the policy rejects every path it is handed from
    // the starting points (as the incremental policy rejects kept routing that lacks a kelo stage).
    struct KEPT_ROUTING_ILLEGAL_POLICY : NEGOTIATION_POLICY {
        std::pair<bool, bool> evaluate_reached_sink(HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const
        {
            const auto start = rs.starting_points.find(he->node_id);
            if (start != rs.starting_points.end() && start->second == he) return {false, false};
            return NEGOTIATION_POLICY::evaluate_reached_sink(he, rs, ps);
        }
    };
    SEARCH_CASE c(4);
    c.graph.add_chain({0, 1, 2, 3});
    c.netlist.nets = {{{0}, {3, 1}}};
    NEGOTIATION_STATE initial = c.policy_state;
    const auto state =
        TARVON::GENERIC_ROUTER<TARVON::DEVICE_GRAPH, TEST_NETLIST, KEPT_ROUTING_ILLEGAL_POLICY>(c.messages.get())
            .route_all(c.graph, c.netlist, KEPT_ROUTING_ILLEGAL_POLICY(), std::move(initial));

    const ATTEMPT_STATUS on_tree = status_of(state, 0, 1);
    EXPECT_TRUE(on_tree.sink_in_starting_points);
    EXPECT_FALSE(on_tree.acceptable);
    EXPECT_TRUE(status_of(state, 0, 0).acceptable);
    // The rejected path is not handed on as the connection's route.
    EXPECT_TRUE(state.router_state.best_path.empty());
    EXPECT_FALSE(state.router_state.all_routes_acceptable);
    EXPECT_TRUE(state.router_state.stop_routing);  // exit on no route is on by default
}

TEST(SourceSinkSearch, ZeroBudgetStopsAfterTheFirstExpansion)
{
    SEARCH_CASE c(4);
    c.graph.add_chain({0, 1, 2, 3});
    c.netlist.nets = {{{0}, {3}}};
    c.policy_state.heap_ops_budget = 0;
    const ROUTER::STATE state = c.route();

    const ATTEMPT_STATUS status = status_of(state, 0, 0);
    EXPECT_TRUE(status.heap_op_limit_reached);
    EXPECT_FALSE(status.found_route);
    EXPECT_FALSE(status.heap_exhausted);
    EXPECT_TRUE(state.router_state.stop_routing);  // exit on no route is on by default
    EXPECT_FALSE(state.router_state.all_routes_found);
    // One push of the source and one pop: the skimway child never reaches the heap.
    EXPECT_EQ(c.messages.stat(TARVON::CORE_HEAP_OPS), 2);
}

TEST(SourceSinkSearch, UnreachableSinkExhaustsTheHeap)
{
    SEARCH_CASE c(4);
    c.graph.add_chain({0, 1, 2});
    c.netlist.nets = {{{0}, {3}}};
    const ROUTER::STATE state = c.route();
    const ATTEMPT_STATUS status = status_of(state, 0, 0);
    EXPECT_TRUE(status.heap_exhausted);
    EXPECT_FALSE(status.found_route);
    EXPECT_TRUE(state.router_state.best_path.empty());
}

TEST(SourceSinkSearch, IllegalSinkPathIsKeptSearchingUntilALegalOneReplacesIt)
{
    // 0 -> 1 -> 3 and 0 -> 2 -> 3; paths through 1 are illegal. 1 comes first in fanout order. When 1 is free,
    // the illegal arrival at the sink is cheaper than the legal one, which must still be evaluated.
    for (const std::int64_t delay_of_1 : {100, 0}) {
        SCOPED_TRACE(delay_of_1);
        SEARCH_CASE c(4);
        c.graph.add_chain({0, 1, 3});
        c.graph.add_chain({0, 2, 3});
        c.netlist.nets = {{{0}, {3}}};
        c.delays.node_delays[NODE_ID{1}] = TARVON::MINMAX_DELAY(delay_of_1);
        c.policy_state.illegal_node = NODE_ID{1};
        const ROUTER::STATE state = c.route();

        const ATTEMPT_STATUS status = status_of(state, 0, 0);
        EXPECT_TRUE(status.acceptable);
        EXPECT_EQ(status.num_path_to_sink, 2);
        EXPECT_EQ(route_to(state.router_state.routing_forest, 0, NODE_ID{3}), nodes({0, 2, 3}));
    }
}

TEST(SourceSinkSearch, SkimwayTakesOnlyChildrenStrictlyCheaperThanTheHeapTop)
{
    // 0 -> 1 -> 4 -> 5 and 0 -> 2 -> 5. Node 2 costs 200, 1 and 4 cost 100: after the skimway child 1, child 4
    // (cost 200) ties with 2 on the heap and is pushed.
    struct EXPECTATION {
        const char* skimway;
        std::int64_t skimway_children;
        std::int64_t heap_ops;
    };
    for (const EXPECTATION& e : {EXPECTATION{"on", 1, 6}, EXPECTATION{"off", 0, 8}}) {
        SCOPED_TRACE(e.skimway);
        SEARCH_CASE c(6, {{"tarvon_num_threads", "1"}, {"tarvon_enable_skimway", e.skimway}});
        c.graph.add_chain({0, 1, 4, 5});
        c.graph.add_chain({0, 2, 5});
        c.delays.node_delays[NODE_ID{2}] = TARVON::MINMAX_DELAY(200);
        c.delays.node_delays[NODE_ID{5}] = TARVON::MINMAX_DELAY(1000);
        c.netlist.nets = {{{0}, {5}}};
        c.policy_state.continue_after_sink = true;
        const ROUTER::STATE state = c.route();
        EXPECT_EQ(c.messages.stat(TARVON::CORE_MAIN_THREAD_SKIMWAY), e.skimway_children);
        EXPECT_EQ(c.messages.stat(TARVON::CORE_HEAP_OPS), e.heap_ops);
        // Both ways reach the sink at the same cost; the path found first (through 2) stays.
        EXPECT_EQ(status_of(state, 0, 0).num_path_to_sink, 2);
        EXPECT_EQ(route_to(state.router_state.routing_forest, 0, NODE_ID{5}), nodes({0, 2, 5}));
    }
}

// The main thread's wait for workers at the end of a search is what CORE_MAIN_THREAD_WAITING_FOR_EXPANSION
// counts. A worker is made to be in the middle of an expansion when the search ends: it starts one before the
// sink is reached and finishes it only 2 ms after.
TEST(SourceSinkSearch, WaitForAWorkersExpansionAtTheEndIsCounted)
{
    static std::atomic<bool> worker_expanding{false};
    static std::atomic<bool> sink_reached{false};
    static std::thread::id main_thread;
    static constexpr auto PATIENCE = std::chrono::seconds(5);
    struct WORKER_HELD_POLICY : NEGOTIATION_POLICY {
        void compute_cost(HEAP_ELEM* he, NODE_ID sink, ROUTER_STATE& rs, POLICY_STATE& ps) const
        {
            if (std::this_thread::get_id() != main_thread && !sink_reached) {
                worker_expanding = true;
                const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
                while (!sink_reached && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            NEGOTIATION_POLICY::compute_cost(he, sink, rs, ps);
        }
        std::pair<bool, bool> evaluate_reached_sink(HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const
        {
            const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
            while (!worker_expanding && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
            sink_reached = true;
            return NEGOTIATION_POLICY::evaluate_reached_sink(he, rs, ps);
        }
    };
    main_thread = std::this_thread::get_id();
    worker_expanding = false;
    sink_reached = false;
    // Some searches before may have waited long for their workers: this one is to borrow one.
    TARVON::WORKER_BACKOFF& backoff = TARVON::WORKER_BACKOFF::process_backoff();
    while (backoff.get_limit() == 0) backoff.note_stop(1, std::chrono::nanoseconds(0));

    // 0 -> 1 -> 4 -> 5 is the cheap way to the sink 5; 2 and 3 stay on the heap for the worker.
    SEARCH_CASE c(8, {{"tarvon_num_threads", "-2"}});
    c.messages.get()->stats().add_stat_aggregator(TARVON::CORE_MAIN_THREAD_WAITING_FOR_EXPANSION,
                                                  TARVON::TARVON_TEST_MESSAGE, TARVON::STATS_AGGREGATOR::SUM, 0);
    c.graph.add_chain({0, 1, 4, 5});
    c.graph.add_chain({0, 2, 6});
    c.graph.add_chain({0, 3, 7});
    c.delays.node_delays[NODE_ID{2}] = TARVON::MINMAX_DELAY(5000);
    c.delays.node_delays[NODE_ID{3}] = TARVON::MINMAX_DELAY(5000);
    c.netlist.nets = {{{0}, {5}}};
    NEGOTIATION_STATE initial = c.policy_state;
    TARVON::GENERIC_ROUTER<TARVON::DEVICE_GRAPH, TEST_NETLIST, WORKER_HELD_POLICY> router(c.messages.get());
    router.set_worker_join_limits({0, 0, 0});
    const auto state = router.route_all(c.graph, c.netlist, WORKER_HELD_POLICY(), std::move(initial));

    ASSERT_TRUE(worker_expanding) << "no worker took an element";
    EXPECT_EQ(route_to(state.router_state.routing_forest, 0, NODE_ID{5}), nodes({0, 1, 4, 5}));
    EXPECT_GT(c.messages.stat(TARVON::CORE_MAIN_THREAD_WAITING_FOR_EXPANSION), 0);
}

// Direct expansions on a state prepared by hand.
class EXPANSION : public ::testing::Test {
protected:
    EXPANSION() : graph(6), router(messages.get())
    {
        state.router_state.set_payload_size(ROUTER::PAYLOAD_SIZE);
        state.policy_state.delay_manager = &delays;
    }

    HEAP_ELEM* element(std::int64_t node, HEAP_ELEM* parent)
    {
        HEAP_ELEM* he = state.router_state.heap_elem_allocator.allocate();
        he->node_id = NODE_ID{node};
        he->parent = parent;
        he->cost = COST(0);
        return he;
    }
    std::vector<NODE_ID> children_of(HEAP_ELEM* current, std::int64_t sink = 5)
    {
        std::unique_ptr<TARVON::HEAP_ELEM_EXPANSION> expansion(router.expand_heap_elem(
            current, NODE_ID{sink}, state.router_state.heap, state.router_state.starting_points, graph, policy, state));
        std::vector<NODE_ID> nodes;
        for (const HEAP_ELEM* child : expansion->children) nodes.push_back(child->node_id);
        return nodes;
    }

    FAKE_DEVICE_GRAPH graph;
    TABLE_DELAY_MANAGER delays;
    ROUTER_MESSAGES messages;
    ROUTER router;
    NEGOTIATION_POLICY policy;
    ROUTER::STATE state;
};

TEST_F(EXPANSION, StartingPointIsReenteredOnlyFromItsTreeParent)
{
    // Tree 0 -> 1; nodes 0 and 3 both drive 1.
    graph.add_edge(0, 1);
    graph.add_edge(3, 1);
    graph.add_edge(3, 2);
    HEAP_ELEM* root = element(0, nullptr);
    state.router_state.starting_points[NODE_ID{0}] = root;
    state.router_state.starting_points[NODE_ID{1}] = element(1, root);

    EXPECT_EQ(children_of(element(3, nullptr)), nodes({2}));
    EXPECT_EQ(children_of(element(0, nullptr)), nodes({1}));
}

TEST_F(EXPANSION, NodeOnTheCurrentPathIsNeverAChild)
{
    // 0 -> 1 -> {0, 2}: from 1 reached through 0, only 2 is new.
    graph.add_chain({0, 1, 0});
    graph.add_edge(1, 2);
    HEAP_ELEM* from = element(0, nullptr);
    EXPECT_EQ(children_of(element(1, from)), nodes({2}));

    // A path far longer than the first table of path nodes: its end fans out to every node of the path and
    // to one new node.
    constexpr std::int64_t LENGTH = 300;
    FAKE_DEVICE_GRAPH long_graph(LENGTH + 1);
    HEAP_ELEM* end = nullptr;
    for (std::int64_t node = 0; node < LENGTH; ++node) {
        long_graph.add_edge(LENGTH - 1, node);
        end = element(node, end);
    }
    long_graph.add_edge(LENGTH - 1, LENGTH);
    std::unique_ptr<TARVON::HEAP_ELEM_EXPANSION> expansion(router.expand_heap_elem(
        end, NODE_ID{LENGTH}, state.router_state.heap, state.router_state.starting_points, long_graph, policy, state));
    ASSERT_EQ(expansion->children.size(), 1u);
    EXPECT_EQ(expansion->children[0]->node_id, NODE_ID{LENGTH});
}

TEST_F(EXPANSION, ChildrenAreSortedByCostKeepingFanoutOrderOnTiesAndSinkIsMarked)
{
    for (const std::int64_t node : {1, 2, 3, 4, 5}) graph.add_edge(0, node);
    delays.node_delays[NODE_ID{1}] = TARVON::MINMAX_DELAY(300);
    delays.node_delays[NODE_ID{3}] = TARVON::MINMAX_DELAY(50);
    std::unique_ptr<TARVON::HEAP_ELEM_EXPANSION> expansion(
        router.expand_heap_elem(element(0, nullptr), NODE_ID{5}, state.router_state.heap,
                                state.router_state.starting_points, graph, policy, state));
    std::vector<NODE_ID> order;
    for (const HEAP_ELEM* child : expansion->children) order.push_back(child->node_id);
    EXPECT_EQ(order, nodes({3, 2, 4, 5, 1}));
    EXPECT_TRUE(expansion->contains_sink);
}

// A child's payload derives from its parent's and depends on its node, so both must be set when it is filled.
TEST_F(EXPANSION, ChildPayloadIsFilledWithParentAndNodeSet)
{
    struct HEADER_READING_POLICY : NEGOTIATION_POLICY {
        void init_heap_elem_payload(HEAP_ELEM* he, ROUTER_STATE&, POLICY_STATE&) const
        {
            PAYLOAD& payload = he->payload_as<PAYLOAD>();
            payload.back_cost = static_cast<std::uint64_t>(he->node_id.value);
            payload.hops = he->parent != nullptr ? he->parent->payload_as<PAYLOAD>().hops + 1 : 0;
        }
        void compute_cost(HEAP_ELEM* he, NODE_ID, ROUTER_STATE&, POLICY_STATE&) const { he->cost = COST(1); }
    };
    using HEADER_ROUTER = TARVON::GENERIC_ROUTER<TARVON::DEVICE_GRAPH, TEST_NETLIST, HEADER_READING_POLICY>;
    graph.add_edge(1, 2);
    graph.add_edge(1, 3);
    HEAP_ELEM* parent = element(1, element(0, nullptr));
    parent->payload_as<NEGOTIATION_POLICY::PAYLOAD>().hops = 7;
    const HEADER_ROUTER header_router(messages.get());
    std::unique_ptr<TARVON::HEAP_ELEM_EXPANSION> expansion(
        header_router.expand_heap_elem(parent, NODE_ID{5}, state.router_state.heap, state.router_state.starting_points,
                                       graph, HEADER_READING_POLICY(), state));
    ASSERT_EQ(expansion->children.size(), 2u);
    for (const HEAP_ELEM* child : expansion->children) {
        EXPECT_EQ(child->payload_as<NEGOTIATION_POLICY::PAYLOAD>().back_cost,
                  static_cast<std::uint64_t>(child->node_id.value));
        EXPECT_EQ(child->payload_as<NEGOTIATION_POLICY::PAYLOAD>().hops, 8);
    }
}

TEST_F(EXPANSION, UndefinedCostAfterThePolicyIsAnInternalError)
{
    graph.add_edge(0, 1);
    HEAP_ELEM* he = element(1, element(0, nullptr));
    he->cost = COST::UNDEF;
    struct UNDEFINED_COST_POLICY : NEGOTIATION_POLICY {
        void compute_cost(HEAP_ELEM*, NODE_ID, ROUTER_STATE&, POLICY_STATE&) const {}
    };
    using UNDEFINED_ROUTER = TARVON::GENERIC_ROUTER<TARVON::DEVICE_GRAPH, TEST_NETLIST, UNDEFINED_COST_POLICY>;
    const UNDEFINED_ROUTER undefined_router(messages.get());
    EXPECT_EQ(
        internal_error_text([&] { undefined_router.cost_heap_elem(he, NODE_ID{5}, UNDEFINED_COST_POLICY(), state); }),
        "he->cost.is_def()");
}

}  // namespace
}  // namespace TARVON_SEARCH_TEST
