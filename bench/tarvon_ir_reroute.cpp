// Reroutes 1,000 ripped-up connections of a generated design on the 100 x 100-LAB preset with the incremental
// router (route, then commit), on 1 and 8 search threads, with the router's lookahead (the PTI lookahead) and
// with the simple lookahead (cone delays, else 100 ps a tile) installed in its place: wall time, heap
// operations, heap operations per connection and the mean routed delay of the routed connections (what a
// narrower search must not give up). A
// connection that finds no route within its heap-operation budget does not stop the run; the counters say
// how many were routed.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/reroute_preset_design.h"

#include "fitter/tarvon/h/tarvon_connection_result.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/h/tarvon_simple_lookahead_manager.h"
#include "fitter/tarvon/ir/tarvon_ir_session_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/session/h/routing_ripup.h"

namespace {

constexpr std::size_t CONNECTIONS = 1000;
// Budgets every connection can meet: a setup budget missed by a long connection turns its search into a
// search of everything cheaper than the violation.
constexpr std::int32_t HOLD_BUDGET_PS = 50;
constexpr std::int32_t SETUP_BUDGET_PS = 20000;

REROUTE_PRESET& setup()
{
    static REROUTE_PRESET instance(CONNECTIONS);
    return instance;
}

void BM_IncrementalReroute(benchmark::State& bench_state)
{
    REROUTE_PRESET& s = setup();
    const int threads = static_cast<int>(bench_state.range(0));
    const bool simple_lookahead = bench_state.range(1) != 0;
    const std::size_t num_connections = std::min<std::size_t>(static_cast<std::size_t>(bench_state.range(2)),
                                                              s.connections.size());
    const auto connections = std::span(s.connections).first(num_connections);
    std::int64_t heap_ops = 0;
    std::int64_t routed = 0;
    std::int64_t succeeded = 0;
    std::int64_t no_route = 0;
    std::int64_t commits = 0;
    std::int64_t delay_sum_ps = 0;
    std::int64_t delays = 0;
    for (auto _ : bench_state) {
        bench_state.PauseTiming();
        CDB_RE_ROUTING& routing = *s.session.get_routing();
        routing = s.ripped_routing;
        auto router = std::make_unique<TARVON::INCREMENTAL_ROUTER>(
            &routing, s.route_graph(), "bench",
            TARVON::INCREMENTAL_ROUTER::OPTIONS{{"tarvon_num_threads", std::to_string(-threads)},
                                                {"tarvon_exit_on_no_route", "0"}},
            nullptr);
        if (simple_lookahead) {
            const TARVON::IR_SESSION_STATE& session = router->session_state();
            TARVON::DYGR_GRAPH_WRAPPER& graph = *session.m_rr_graph;
            graph.set_managers(session.m_delay_manager,
                               std::make_shared<TARVON::SIMPLE_LOOKAHEAD_MANAGER>(&graph, &router->message_manager(),
                                                                                  session.m_reverse_explorer.get()),
                               session.m_reverse_explorer, session.m_xtalk_delay_manager);
        }
        for (const auto& [oterm, iterm] : connections) {
            router->add_connection(oterm, {{iterm, -1}}, {{HOLD_BUDGET_PS, SETUP_BUDGET_PS}}, 0.6f);
        }
        bench_state.ResumeTiming();

        const TARVON::IR_RESULT result = router->route_all_new_connections(TARVON::IR_PARAMS());
        const bool committed = router->commit(result, &routing);

        bench_state.PauseTiming();
        heap_ops += router->message_manager().get_stat(TARVON::CORE_HEAP_OPS);
        succeeded += result.routing_succeeded() ? 1 : 0;
        no_route += static_cast<std::int64_t>(result.get_no_routed_conn().size());
        commits += committed ? 1 : 0;
        for (const auto& [oterm, iterm] : connections) {
            routed += routing.get_valid_sink_re(iterm) != -1 ? 1 : 0;
            const TARVON::CONNECTION_RESULT delay = result.get_delay_estimate(oterm, iterm);
            if (delay.arc_delays.empty()) continue;
            for (const auto& [min_delay, max_delay] : delay.arc_delays) delay_sum_ps += max_delay;
            ++delays;
        }
        router.reset();
        bench_state.ResumeTiming();
    }
    bench_state.counters["connections"] = static_cast<double>(num_connections);
    bench_state.counters["routed"] = benchmark::Counter(static_cast<double>(routed), benchmark::Counter::kAvgIterations);
    bench_state.counters["succeeded"] = benchmark::Counter(static_cast<double>(succeeded), benchmark::Counter::kAvgIterations);
    bench_state.counters["no_route"] = benchmark::Counter(static_cast<double>(no_route), benchmark::Counter::kAvgIterations);
    bench_state.counters["committed"] = benchmark::Counter(static_cast<double>(commits), benchmark::Counter::kAvgIterations);
    bench_state.counters["heap_ops"] = benchmark::Counter(static_cast<double>(heap_ops), benchmark::Counter::kAvgIterations);
    bench_state.counters["heap_ops_per_conn"] =
        benchmark::Counter(static_cast<double>(heap_ops) / static_cast<double>(num_connections),
                           benchmark::Counter::kAvgIterations);
    bench_state.counters["mean_delay_ps"] =
        static_cast<double>(delay_sum_ps) / static_cast<double>(std::max<std::int64_t>(delays, 1));
    bench_state.counters["heap_ops_per_s"] = benchmark::Counter(static_cast<double>(heap_ops), benchmark::Counter::kIsRate);
}

// Arguments: search threads; 0 the router's lookahead, 1 the simple lookahead; connections rerouted (the first
// ones of the setup). The 100- and 30-connection runs keep a before/after comparison within a few minutes on a
// shared machine.
BENCHMARK(BM_IncrementalReroute)
    ->Args({1, 0, 1000})
    ->Args({1, 1, 1000})
    ->Args({8, 0, 1000})
    ->Args({8, 1, 1000})
    ->Args({1, 0, 100})
    ->Args({1, 1, 100})
    ->Args({8, 0, 100})
    ->Args({8, 1, 100})
    ->Args({1, 0, 30})
    ->Args({8, 0, 30})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
