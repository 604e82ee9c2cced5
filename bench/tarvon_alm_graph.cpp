// The pins inside the ALMs as routing nodes, on the example design on tiny29 with virtual nodes on: the
// per-connection preparation of the sink ALM's edge mask (the incremental router runs it before every
// search) and the walk through the virtual fanouts behind every ALM-input LAB_RE under that mask (what a
// search expands once it enters an ALM).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "fitter/tarvon/h/tarvon_atom_portmap.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/session/h/host_session.h"

namespace {

struct ALM_SETUP {
    ALM_SETUP()
    {
        session.load_device(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/tiny29.dev");
        session.load_design(std::string(OSTREL_SOURCE_DIR) + "/examples/designs/pipe.net");
        TARVON::register_detailed_router_ids(message_manager);
        // Set before the graph is constructed from this manager, so its constructor already runs
        // with the option on.
        message_manager.configure("bench", {{"tarvon_enable_virtual_nodes", "on"}});
        graph = std::make_unique<TARVON::DYGR_GRAPH_WRAPPER>(&message_manager);
        const TARVON::U2B2_ATOM_PORTMAP portmap(graph.get());
        for (const CDB_ATOM_OTERM* oterm : session.get_atom_netlist()->driving_oterms()) {
            const std::vector<TARVON::NODE_ID> sources = portmap.get_oterm_tlps(oterm);
            for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
                const std::vector<TARVON::NODE_ID> sinks = portmap.get_iterm_tlps(iterm);
                // The emptiness tests come first because front() on an empty vector is undefined.
                // A skipped pair leaves neither a connection nor a routed input.
                if (sources.empty() || sinks.empty() || sinks.front() < TARVON::NODE_ID{0}) continue;
                connections.push_back({graph->get_virtual_source(sources.front(), oterm).node,
                                       graph->get_virtual_sink(sinks.front(), iterm).node});
                // Records the sink node from the portmap, while the connection above holds the
                // virtual nodes obtained for the two terms. The table is complete before either
                // benchmark passes it to set_alm_graph.
                routed_inputs.insert(iterm, sinks.front());
            }
        }
        const std::int64_t num_nodes = graph->get_device_util().get_route_graph()->get_num_elements();
        for (const TARVON::NODE_ID node : TARVON::node_ids(num_nodes))
            if (graph->is_alm_input_lab_re(node)) alm_inputs.push_back(node);
    }

    struct CONNECTION {
        TARVON::NODE_ID source;
        TARVON::NODE_ID sink;
    };

    HOST_SESSION session;
    // Declared before the graph, which is built with a pointer to it, so that it is destroyed
    // after the graph.
    TARVON::ROUTER_SERVICES message_manager;
    std::unique_ptr<TARVON::DYGR_GRAPH_WRAPPER> graph;
    std::vector<CONNECTION> connections;
    TARVON::ROUTED_INPUTS routed_inputs;
    std::vector<TARVON::NODE_ID> alm_inputs;
};

ALM_SETUP& setup()
{
    // Built on the first call and shared by both benchmarks, so the mask one of them sets in the
    // graph is still there when the other starts.
    static ALM_SETUP instance;
    return instance;
}

void BM_PrepareSinkAlm(benchmark::State& state)
{
    ALM_SETUP& s = setup();
    for (auto _ : state) {
        for (const ALM_SETUP::CONNECTION& c : s.connections)
            s.graph->set_alm_graph(c.source, c.sink, &s.routed_inputs, nullptr);
    }
    // One iteration prepares every connection, so 10 iterations over 30 connections count as 300
    // items.
    state.SetItemsProcessed(state.iterations() * std::int64_t(s.connections.size()));
    state.counters["connections"] = double(s.connections.size());
}
BENCHMARK(BM_PrepareSinkAlm)->Unit(benchmark::kMicrosecond);

// Walks depth first from each ALM input with an explicit stack. It keeps no visited set, so a
// virtual node reached by two paths is expanded twice and the walk ends only if the virtual edges
// form no cycle.
void BM_VirtualFanoutWalk(benchmark::State& state)
{
    ALM_SETUP& s = setup();
    // The mask of the design's first connection stands for any one search.
    s.graph->set_alm_graph(s.connections.front().source, s.connections.front().sink, &s.routed_inputs, nullptr);
    std::vector<TARVON::NODE_ID> frontier;
    std::vector<TARVON::NODE_ID> fanouts;
    std::int64_t edges = 0;
    for (auto _ : state) {
        // Reset in each iteration so that the counters below hold one pass; the rate counter
        // scales that by the iteration count itself.
        edges = 0;
        for (const TARVON::NODE_ID lab_re : s.alm_inputs) {
            frontier.assign(1, lab_re);
            while (!frontier.empty()) {
                const TARVON::NODE_ID node = frontier.back();
                frontier.pop_back();
                s.graph->get_fanouts(node, fanouts);
                for (const TARVON::NODE_ID next : fanouts) {
                    ++edges;
                    // Real nodes are counted but not expanded. An input with two virtual fanouts,
                    // each leading to one real node, gives 2 + 2 = 4 edges. The push is safe
                    // inside the loop because fanouts is a separate buffer.
                    if (s.graph->is_virtual(next)) frontier.push_back(next);
                }
            }
        }
        benchmark::DoNotOptimize(edges);
    }
    state.counters["alm_input_lab_res"] = double(s.alm_inputs.size());
    state.counters["edges"] = double(edges);
    state.counters["edges_per_second"] =
        benchmark::Counter(double(edges), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VirtualFanoutWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
