/*
 * Times three ways of counting a routing graph's fanout edges: a serial walk through the shared
 * interface, a serial walk over spans, and a parallel walk with per-thread counts. All three draw
 * on one setup, fetched before the timed loop so that loading the device and building both graphs
 * stay out of the measurement. Each pass recounts from zero, and the last pass's edge count goes
 * to a common reporter that turns it into rates and memory figures.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/enumerable_thread_specific.h>

#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/session/h/host_session.h"

// Walks every node and every fanout edge of the 100 x 100-LAB preset through the device-graph
// interface, as the routers' searches and parallel node visits do, on the host-graph wrapper (argument
// 0) and on the flat copy (argument 1); the flat graph's own span walk shows what a search reading it
// directly gets.

namespace {

struct WALK_SETUP {
    WALK_SETUP()
    {
        session.load_device(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/bench52.dev");
        graph = std::make_unique<TARVON::DYGR_GRAPH_WRAPPER>(&message_manager);
        num_nodes = graph->get_device_util().get_route_graph()->get_num_elements();
        flat = std::make_unique<TARVON::TARVON_FLAT_GRAPH>(&message_manager);
        flat->release_alm_virtual_graph();
        flat->finalize();
    }

    const TARVON::DEVICE_GRAPH& graph_of(const benchmark::State& state) const
    {
        if (state.range(0) == 0) return *graph;
        return *flat;
    }

    // Bytes the host graph keeps per node (the arrays and the element handles); the wrapper copies none of it.
    double graph_bytes_per_node() const
    {
        const DEVICE_FABRIC& fabric = session.get_device()->get_fabric();
        const double bytes = double(fabric.memory_bytes()) + double(num_nodes) * sizeof(DYGR_ROUTE_ELEMENT);
        return bytes / double(num_nodes);
    }

    // Declared before both graphs, which are built with a pointer to message_manager: members are
    // destroyed in reverse order, so the graphs go first.
    HOST_SESSION session;
    TARVON::ROUTER_SERVICES message_manager;
    std::unique_ptr<TARVON::DYGR_GRAPH_WRAPPER> graph;
    std::unique_ptr<TARVON::TARVON_FLAT_GRAPH> flat;
    std::int64_t num_nodes = 0;
};

WALK_SETUP& setup()
{
    // Built on the first call and kept until exit, so repeated benchmark calls reuse the loaded
    // device.
    static WALK_SETUP instance;
    return instance;
}

void report(benchmark::State& state, std::int64_t edges)
{
    const WALK_SETUP& s = setup();
    state.SetItemsProcessed(state.iterations() * s.num_nodes);
    state.counters["nodes"] = double(s.num_nodes);
    state.counters["edges"] = double(edges);
    // This counter kind multiplies by the iteration count and divides by the time, so it takes the
    // count of one pass: 1000 nodes over 10 iterations in 2 s give 5000 per second.
    state.counters["nodes_per_second"] =
        benchmark::Counter(double(s.num_nodes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["edges_per_second"] =
        benchmark::Counter(double(edges), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["graph_bytes_per_node"] = s.graph_bytes_per_node();
    // The flat graph's search arrays: 16-byte node records and two compressed adjacencies of 32-bit ids.
    const double flat_nodes = double(s.flat->num_nodes());
    const double flat_edges = double(s.flat->num_edges());
    // What remains is both adjacencies, offsets and edge ids together. With 1000 nodes, 5000 edges
    // and 64008 hot bytes, 48008 remain; taking off two offset arrays of 1001 four-byte entries
    // leaves 40000, or 8 bytes per edge.
    const double adjacency_bytes = double(s.flat->hot_bytes()) - flat_nodes * sizeof(TARVON::FLAT_NODE);
    state.counters["flat_hot_bytes_per_node"] =
        (flat_nodes * sizeof(TARVON::FLAT_NODE) + 2 * 4 * (flat_nodes + 1)) / flat_nodes;
    state.counters["flat_hot_bytes_per_edge"] = (adjacency_bytes - 2 * 4 * (flat_nodes + 1)) / flat_edges;
}

void BM_SerialWalk(benchmark::State& state)
{
    const TARVON::DEVICE_GRAPH& graph = setup().graph_of(state);
    const std::int64_t num_nodes = setup().num_nodes;
    // Kept outside the loops so its capacity is reused; the count relies on get_fanouts replacing
    // the contents rather than appending.
    std::vector<TARVON::NODE_ID> fanouts;
    std::int64_t edges = 0;
    for (auto _ : state) {
        edges = 0;
        for (const TARVON::NODE_ID node : TARVON::node_ids(num_nodes)) {
            graph.get_fanouts(node, fanouts);
            edges += std::int64_t(fanouts.size());
        }
        benchmark::DoNotOptimize(edges);
    }
    report(state, edges);
}
BENCHMARK(BM_SerialWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlatSpanWalk(benchmark::State& state)
{
    const TARVON::TARVON_FLAT_GRAPH& graph = *setup().flat;
    std::int64_t edges = 0;
    for (auto _ : state) {
        edges = 0;
        // Only span sizes are summed, so no ids are copied out.
        for (const TARVON::NODE_ID node : TARVON::node_ids(graph.num_nodes()))
            edges += std::int64_t(graph.fanout_span(node).size());
        benchmark::DoNotOptimize(edges);
    }
    report(state, edges);
}
BENCHMARK(BM_FlatSpanWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParallelWalk(benchmark::State& state)
{
    const TARVON::DEVICE_GRAPH& graph = setup().graph_of(state);
    struct WORKER {
        std::vector<TARVON::NODE_ID> fanouts;
        std::int64_t edges = 0;
    };
    std::int64_t edges = 0;
    for (auto _ : state) {
        // Made anew for each pass, so every thread's count starts at zero.
        tbb::enumerable_thread_specific<WORKER> workers;
        graph.visit_nodes_parallel([&](TARVON::NODE_ID node) {
            WORKER& worker = workers.local();
            graph.get_fanouts(node, worker.fanouts);
            worker.edges += std::int64_t(worker.fanouts.size());
        });
        edges = 0;
        // Reads the counts without locking, which needs visit_nodes_parallel to return only after
        // its last callback.
        for (const WORKER& worker : workers) edges += worker.edges;
    }
    report(state, edges);
}
// Wall time matters here, since the calling thread's CPU time would leave out work done on other
// threads.
BENCHMARK(BM_ParallelWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
