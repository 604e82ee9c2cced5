// Static timing analysis of a generated design filling the 100 x 100-LAB preset (two clocks, placed,
// interconnect estimated from placement): a full update, and an incremental update after 100 random
// single-connection delay edits. Both report node recomputations per second and how many nodes they visited.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/sta_preset_design.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_manager.h"

namespace {

// Both benchmarks work on one timing netlist and its engine, built on first use. The full run
// times a complete update per iteration, while the incremental run rewrites delays with the clock
// paused and times only the update that follows. Each sums the engine's visit count after every
// update. Edited delays stay in the shared netlist, so a later run starts from them.
constexpr int EDITS = 100;

struct STA_SETUP {
    STA_SETUP()
    {
        install_sta_preset_design(session, "sta");
        netlist = create_session_timing_netlist(session);
        // Ids below the bound can have no edge, hence the null test. Edges into the clock network
        // are left out, so the edits change data delays only.
        for (int id = 0; id < netlist->get_edge_bound(); ++id)
            if (const TDB_EDGE* edge = netlist->get_edge(id);
                edge != nullptr && edge->is_ic() && !edge->get_dst_node()->is_in_clock_network())
                data_edges.push_back(id);
    }

    HOST_SESSION session;
    TDB_NETLIST* netlist = nullptr;
    std::vector<int> data_edges;
};

STA_SETUP& setup()
{
    static STA_SETUP instance;
    return instance;
}

void BM_FullSta(benchmark::State& state)
{
    STA_SETUP& s = setup();
    STA_ENGINE& sta = s.netlist->get_sta();
    std::int64_t visits = 0;
    for (auto _ : state) {
        sta.full_update();
        visits += sta.get_last_visit_count();
    }
    state.counters["nodes"] = s.netlist->get_num_nodes();
    state.counters["visited_per_update"] = static_cast<double>(visits) / static_cast<double>(state.iterations());
    state.counters["visits_per_s"] = benchmark::Counter(static_cast<double>(visits), benchmark::Counter::kIsRate);
}

void BM_IncrementalStaAfter100Edits(benchmark::State& state)
{
    STA_SETUP& s = setup();
    STA_ENGINE& sta = s.netlist->get_sta();
    // Absorbs whatever an earlier run left edited, so the first timed update handles only its own
    // edits.
    sta.full_update();
    // The fixed seed gives every run the same sequence of draws.
    std::mt19937 random(13);
    std::int64_t visits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < EDITS; ++i) {
            // Edges are drawn with replacement: one drawn twice keeps its last delay, so an
            // iteration changes at most 100 edges.
            TDB_EDGE* edge = s.netlist->get_edge(s.data_edges[random() % s.data_edges.size()]);
            // The delay lies in 100 to 999, and the other three are percentages of it in integer
            // arithmetic: 500 gives 425, 525 and 445.
            const int delay = 100 + static_cast<int>(random() % 900);
            edge->set_4_delays(delay, delay * 85 / 100, delay * 105 / 100, delay * 89 / 100);
        }
        state.ResumeTiming();
        sta.incremental_update();
        visits += sta.get_last_visit_count();
    }
    state.counters["nodes"] = s.netlist->get_num_nodes();
    state.counters["visited_per_update"] = static_cast<double>(visits) / static_cast<double>(state.iterations());
    state.counters["visits_per_s"] = benchmark::Counter(static_cast<double>(visits), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_FullSta)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalStaAfter100Edits)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
