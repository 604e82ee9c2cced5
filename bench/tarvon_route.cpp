// Routes one fixed set of connections on the 100 x 100 LAB benchmark device with the generic router engine
// (one negotiation pass of the tests' plain delay-plus-congestion policy) on 1, 2, 4 and 8 threads, on the host
// graph's wrapper and on the flat graph, checking that every thread count routes exactly as one thread does; and
// the same connections with a plain single-threaded Dijkstra search over the same graph for comparison.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/core/h/cfg.h"

#include "bench/support/device_routing_problem.h"
#include "bench/support/negotiation_policy.h"
#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "fitter/tarvon/h/tarvon_stats_aggregator.h"
#include "fitter/tarvon/h/tarvon_worker_pool.h"

namespace {

using namespace TARVON_SEARCH_TEST;
// The device, the design and the graph, built once for every benchmark of the program.
struct BENCH_PROBLEM {
    TARVON::ROUTER_SERVICES messages;
    std::unique_ptr<DEVICE_ROUTING_PROBLEM> problem;
    // The same routing graph copied flat; its node ids are the wrapper's (the device forbids no node).
    std::unique_ptr<TARVON::TARVON_FLAT_GRAPH> flat_graph;
    // The cost models of searches on the flat graph read node attributes from it too, so that a search
    // touches one graph's records, the ones the engine prefetches.
    TARVON::SIMPLE_DELAY_MANAGER flat_delays;
    std::unique_ptr<TARVON::REVERSE_EXPLORER> flat_explorer;
    std::unique_ptr<TARVON::SIMPLE_LOOKAHEAD_MANAGER> flat_lookahead;

    BENCH_PROBLEM()
    {
        messages.configure("bench", {});
        DESIGN_GENERATOR_OPTIONS options;
        options.luts = 400;
        options.registers = 200;
        options.high_fanout = 40;
        options.alms_per_lab = 1;
        options.seed = 11;
        options.route = false;
        problem = std::make_unique<DEVICE_ROUTING_PROBLEM>("bench52", options, &messages);
        flat_graph = std::make_unique<TARVON::TARVON_FLAT_GRAPH>(&messages);
        flat_graph->release_alm_virtual_graph();
        flat_graph->finalize();
        flat_explorer = std::make_unique<TARVON::REVERSE_EXPLORER>(&flat_delays, flat_graph.get(), &messages);
        flat_lookahead =
            std::make_unique<TARVON::SIMPLE_LOOKAHEAD_MANAGER>(flat_graph.get(), &messages, flat_explorer.get());
    }

    // A fresh policy state whose cost models read the graph the search runs on.
    NEGOTIATION_STATE policy_state(const TARVON::DEVICE_GRAPH& graph) const
    {
        NEGOTIATION_STATE state = problem->policy_state();
        if (&graph == flat_graph.get()) {
            state.explorer = flat_explorer.get();
            state.lookahead = flat_lookahead.get();
        }
        return state;
    }

    static BENCH_PROBLEM& get()
    {
        static BENCH_PROBLEM instance;
        return instance;
    }
};

// What a run routed, as tree edges (node, parent) per net, and the heap cookie of its searches.
struct ROUTING_FINGERPRINT {
    std::vector<std::vector<std::pair<TARVON::NODE_ID, TARVON::NODE_ID>>> tree_edges;
    std::uint32_t heap_cookie = 0;

    bool operator==(const ROUTING_FINGERPRINT&) const = default;
};

template <class STATE>
ROUTING_FINGERPRINT fingerprint(const STATE& result, std::size_t num_nets)
{
    const TARVON::ROUTING_FOREST& forest = result.router_state.routing_forest;
    ROUTING_FINGERPRINT print{std::vector<std::vector<std::pair<TARVON::NODE_ID, TARVON::NODE_ID>>>(num_nets),
                              result.router_state.heap.get_cookie()};
    for (std::size_t index = 0; index < num_nets; ++index) {
        const TARVON::NET_ID net{index};
        if (!forest.has_net_root(net)) continue;
        for (const TARVON::NODE_ID node : forest.net_nodes(net)) {
            print.tree_edges[index].emplace_back(node, forest.get_parent_node(net, node));
        }
    }
    return print;
}

// Routes every connection once on `graph`, with `nets_ahead` several nets at a time. The first run of a graph kind
// (1 thread, registered first) sets the routing every later thread count must give exactly; a run that differs
// fails the benchmark.
template <class GRAPH>
void engine_route(benchmark::State& bench_state, const GRAPH& graph, bool nets_ahead = false)
{
    using ROUTER = TARVON::GENERIC_ROUTER<GRAPH, TEST_NETLIST, NEGOTIATION_POLICY>;
    static std::optional<ROUTING_FINGERPRINT> first_routing;
    const DEVICE_ROUTING_PROBLEM& problem = *BENCH_PROBLEM::get().problem;
    const int threads = static_cast<int>(bench_state.range(0));
    cfg_set_value("tarvon_heap_cookie", "on");
    std::int64_t heap_ops = 0;
    std::int64_t routed = 0;
    std::uint64_t state_bytes = 0;
    std::uint64_t search_bytes = 0;
    std::uint64_t memo_bytes = 0;
    std::int64_t nets_taken_ahead = 0;
    std::int64_t nets_routed_again = 0;
    bool same_routing = true;
    for (auto _ : bench_state) {
        bench_state.PauseTiming();
        TARVON::ROUTER_SERVICES messages;
        messages.configure("bench", {{"tarvon_num_threads", std::to_string(-threads)},
                                     {"tarvon_route_nets_ahead", nets_ahead ? "on" : "off"}});
        messages.stats().add_stat_aggregator(TARVON::CORE_HEAP_OPS, TARVON::TARVON_TEST_MESSAGE,
                                             TARVON::STATS_AGGREGATOR::SUM, 0);
        NEGOTIATION_STATE policy_state = BENCH_PROBLEM::get().policy_state(graph);
        policy_state.max_iterations = 1;
        bench_state.ResumeTiming();

        const typename ROUTER::STATE result =
            ROUTER(&messages).route_all(graph, problem.netlist(), NEGOTIATION_POLICY(), std::move(policy_state));

        bench_state.PauseTiming();
        heap_ops += messages.stats().get_stat(TARVON::CORE_HEAP_OPS);
        for (const auto& entry : result.router_state.route_status) routed += entry.second.found_route ? 1 : 0;
        state_bytes = std::max(state_bytes, result.router_state.get_bytes_held());
        search_bytes = std::max(search_bytes, result.router_state.largest_search_bytes);
        memo_bytes = std::max(memo_bytes, result.policy_state.lookahead_memo.get_bytes_held());
        nets_taken_ahead += result.router_state.nets_taken_ahead;
        nets_routed_again += result.router_state.nets_routed_again;
        ROUTING_FINGERPRINT print = fingerprint(result, problem.netlist().nets.size());
        if (!first_routing)
            first_routing = std::move(print);
        else
            same_routing = same_routing && print == *first_routing;
        bench_state.ResumeTiming();
    }
    if (!same_routing) bench_state.SkipWithError("routing or heap cookie differs from the first run's");
    bench_state.counters["heap_ops_per_s"] =
        benchmark::Counter(static_cast<double>(heap_ops), benchmark::Counter::kIsRate);
    bench_state.counters["heap_ops"] = static_cast<double>(heap_ops);
    bench_state.counters["heap_cookie"] = static_cast<double>(first_routing->heap_cookie);
    bench_state.counters["connections"] = static_cast<double>(problem.connection_count());
    bench_state.counters["routed"] =
        benchmark::Counter(static_cast<double>(routed), benchmark::Counter::kAvgIterations);
    // Memory: the router state at the end of the run per connection, and the most one search held.
    bench_state.counters["state_bytes_per_conn"] =
        static_cast<double>(state_bytes) / static_cast<double>(problem.connection_count());
    bench_state.counters["search_bytes_max"] = static_cast<double>(search_bytes);
    // The policy's lookahead estimates of a search: a slot per node id up to the highest seen, and the estimates
    // of the largest search.
    bench_state.counters["lookahead_memo_bytes"] = static_cast<double>(memo_bytes);
    if (nets_ahead) {
        bench_state.counters["nets_taken_ahead"] = static_cast<double>(nets_taken_ahead);
        bench_state.counters["nets_routed_again"] = static_cast<double>(nets_routed_again);
    }
    // Threads the searches borrowed so far: the pool reuses them from one connection to the next.
    bench_state.counters["pool_threads"] = static_cast<double>(TARVON::WORKER_POOL::process_pool().get_num_threads());
}

// On the host graph's wrapper, bound as the routers bind it.
void BM_EngineRoute(benchmark::State& bench_state)
{
    engine_route<TARVON::DYGR_GRAPH_WRAPPER>(bench_state, BENCH_PROBLEM::get().problem->graph());
}
BENCHMARK(BM_EngineRoute)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on the wrapper, the nets routed several at a time, one per thread.
void BM_EngineRouteNetsAhead(benchmark::State& bench_state)
{
    engine_route<TARVON::DYGR_GRAPH_WRAPPER>(bench_state, BENCH_PROBLEM::get().problem->graph(), true);
}
BENCHMARK(BM_EngineRouteNetsAhead)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same searches on the flat copy of the graph, whose adjacency the engine reads in place.
void BM_EngineRouteFlat(benchmark::State& bench_state)
{
    engine_route<TARVON::TARVON_FLAT_GRAPH>(bench_state, *BENCH_PROBLEM::get().flat_graph);
}
BENCHMARK(BM_EngineRouteFlat)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each connection alone, from its source to its sink, 100 ps per node: the textbook search the engine replaces.
void BM_PlainDijkstra(benchmark::State& bench_state)
{
    const DEVICE_ROUTING_PROBLEM& problem = *BENCH_PROBLEM::get().problem;
    const TARVON::DEVICE_GRAPH& graph = problem.graph();
    constexpr std::int64_t UNSEEN = INT64_MAX;
    std::vector<std::int64_t> distance(static_cast<std::size_t>(problem.node_id_bound()), UNSEEN);
    std::int64_t heap_ops = 0;
    std::int64_t routed = 0;
    for (auto _ : bench_state) {
        std::vector<TARVON::NODE_ID> fanouts;
        std::vector<TARVON::NODE_ID> touched;
        for (const TEST_NETLIST::NET& net : problem.netlist().nets) {
            for (const TARVON::NODE_ID sink : net.sink_nodes) {
                using ENTRY = std::pair<std::int64_t, TARVON::NODE_ID>;  // (distance, node)
                std::priority_queue<ENTRY, std::vector<ENTRY>, std::greater<ENTRY>> queue;
                const TARVON::NODE_ID source = net.source_nodes.front();
                distance[source.index()] = 0;
                touched.push_back(source);
                queue.emplace(0, source);
                ++heap_ops;
                while (!queue.empty()) {
                    const auto [d, node] = queue.top();
                    queue.pop();
                    ++heap_ops;
                    if (node == sink) {
                        ++routed;
                        break;
                    }
                    if (d > distance[node.index()]) continue;
                    graph.get_fanouts(node, fanouts);
                    for (const TARVON::NODE_ID next : fanouts) {
                        if (distance[next.index()] <= d + 100) continue;
                        if (distance[next.index()] == UNSEEN) touched.push_back(next);
                        distance[next.index()] = d + 100;
                        queue.emplace(d + 100, next);
                        ++heap_ops;
                    }
                }
                for (const TARVON::NODE_ID node : touched) distance[node.index()] = UNSEEN;
                touched.clear();
            }
        }
    }
    bench_state.counters["heap_ops_per_s"] =
        benchmark::Counter(static_cast<double>(heap_ops), benchmark::Counter::kIsRate);
    bench_state.counters["connections"] = static_cast<double>(problem.connection_count());
    bench_state.counters["routed"] =
        benchmark::Counter(static_cast<double>(routed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlainDijkstra)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
