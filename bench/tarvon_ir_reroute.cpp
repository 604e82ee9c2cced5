// Reroutes 1,000 ripped-up connections of a generated design on the 100 x 100-LAB preset with the incremental
// router (route, then commit), on 1 and 8 search threads, with the router's lookahead (the PTI lookahead) and
// with the simple lookahead (cone delays, else 100 ps a tile) installed in its place: wall time, heap
// operations, heap operations per connection and the mean routed delay of the routed connections (what a
// narrower search must not give up). A
// connection that finds no route within its heap-operation budget does not stop the run; the counters say
// how many were routed. Every thread count must route exactly as one thread does (the same committed routing
// and, when it is on, heap cookie): a run that differs fails.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/reroute_preset_design.h"

#include "fitter/tarvon/h/tarvon_connection_result.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_simple_lookahead_manager.h"
#include "fitter/tarvon/h/tarvon_worker_pool.h"
#include "fitter/tarvon/ir/tarvon_ir_session_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/core/h/cfg.h"
#include "host/core/h/gen_cookie_buster.h"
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

// What a reroute committed: per connection, its routing elements from the sink up to the net's source; and
// the engine's heap cookie.
struct REROUTE_FINGERPRINT {
    std::vector<std::vector<int>> sink_to_source;
    std::uint64_t heap_cookie = 0;

    bool operator==(const REROUTE_FINGERPRINT&) const = default;
};

REROUTE_FINGERPRINT fingerprint(const CDB_RE_ROUTING& routing,
                                std::span<const std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_ITERM*>> connections)
{
    REROUTE_FINGERPRINT print;
    for (const auto& [oterm, iterm] : connections) {
        std::vector<int>& chain = print.sink_to_source.emplace_back();
        for (int re = routing.get_valid_sink_re(iterm); re != -1; re = routing.get_parent_re(re)) chain.push_back(re);
    }
    for (const GEN::COOKIE_RECORD& record : GEN::COOKIE_BUSTER::records()) {
        if (record.key == "tarvon_route_all") print.heap_cookie = record.value;
    }
    return print;
}

// What one reroute run varies.
struct REROUTE_RUN {
    int threads = 1;
    bool simple_lookahead = false;
    // Workers join every search from its 128th heap operation on while half its pops are far
    // (tarvon_worker_join_heap_ops, tarvon_worker_join_far_percent), instead of from the 512th, the
    // incremental policy's own limit.
    bool early_workers = false;
    std::size_t connections = 0;
    // Every connection's first search fails at once, so that each is routed by the strategy that follows,
    // which the global router bounds when `gr_bounds` is on.
    bool second_strategy = false;
    bool gr_bounds = false;
    // Off, searches run as users run them; the routing must still equal that of the first run without cookie.
    bool heap_cookie = true;
};

void run_reroute(benchmark::State& bench_state, const REROUTE_RUN& run)
{
    REROUTE_PRESET& s = setup();
    const int threads = run.threads;
    const bool simple_lookahead = run.simple_lookahead;
    const std::size_t num_connections = std::min<std::size_t>(run.connections, s.connections.size());
    const auto connections = std::span(s.connections).first(num_connections);
    std::int64_t heap_ops = 0;
    std::int64_t routed = 0;
    std::int64_t succeeded = 0;
    std::int64_t no_route = 0;
    std::int64_t commits = 0;
    std::int64_t delay_sum_ps = 0;
    std::int64_t delays = 0;
    // The first run of each (lookahead, connections, strategy, bounds, cookie) set, one thread, is the routing
    // every later run of that set must give.
    static std::map<std::tuple<bool, std::size_t, bool, bool, bool>, REROUTE_FINGERPRINT> first_routing;
    bool same_routing = true;
    cfg_set_value("tarvon_heap_cookie", run.heap_cookie ? "on" : "off");
    for (auto _ : bench_state) {
        bench_state.PauseTiming();
        GEN::COOKIE_BUSTER::clear();
        CDB_RE_ROUTING& routing = *s.session.get_routing();
        routing = s.ripped_routing;
        TARVON::INCREMENTAL_ROUTER::OPTIONS options{{"tarvon_num_threads", std::to_string(-threads)},
                                                    {"tarvon_exit_on_no_route", "0"}};
        if (run.second_strategy) options.emplace_back("tarvon_timing_default_max_heap_ops", "1");
        if (run.early_workers) {
            options.emplace_back("tarvon_worker_join_heap_ops", "128");
            options.emplace_back("tarvon_worker_join_far_percent", "50");
        }
        cfg_set_value("tarvon_global_router_enabled", run.gr_bounds ? "on" : "off");
        auto router =
            std::make_unique<TARVON::INCREMENTAL_ROUTER>(&routing, s.route_graph(), "bench", options, nullptr);
        cfg_set_value("tarvon_global_router_enabled", "off");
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
        heap_ops += router->message_manager().stats().get_stat(TARVON::CORE_HEAP_OPS);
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
        REROUTE_FINGERPRINT print = fingerprint(routing, connections);
        const std::tuple key{simple_lookahead, num_connections, run.second_strategy, run.gr_bounds, run.heap_cookie};
        if (const auto first = first_routing.find(key); first != first_routing.end()) {
            same_routing = same_routing && print == first->second;
        } else {
            first_routing.emplace(key, std::move(print));
        }
        router.reset();
        bench_state.ResumeTiming();
    }
    if (!same_routing) bench_state.SkipWithError("routing or heap cookie differs from the first run's");
    bench_state.counters["connections"] = static_cast<double>(num_connections);
    bench_state.counters["routed"] =
        benchmark::Counter(static_cast<double>(routed), benchmark::Counter::kAvgIterations);
    bench_state.counters["succeeded"] =
        benchmark::Counter(static_cast<double>(succeeded), benchmark::Counter::kAvgIterations);
    bench_state.counters["no_route"] =
        benchmark::Counter(static_cast<double>(no_route), benchmark::Counter::kAvgIterations);
    bench_state.counters["committed"] =
        benchmark::Counter(static_cast<double>(commits), benchmark::Counter::kAvgIterations);
    bench_state.counters["heap_ops"] =
        benchmark::Counter(static_cast<double>(heap_ops), benchmark::Counter::kAvgIterations);
    bench_state.counters["heap_ops_per_conn"] = benchmark::Counter(
        static_cast<double>(heap_ops) / static_cast<double>(num_connections), benchmark::Counter::kAvgIterations);
    bench_state.counters["mean_delay_ps"] =
        static_cast<double>(delay_sum_ps) / static_cast<double>(std::max<std::int64_t>(delays, 1));
    bench_state.counters["heap_ops_per_s"] =
        benchmark::Counter(static_cast<double>(heap_ops), benchmark::Counter::kIsRate);
    // Threads the searches borrowed so far in this process: none while no search was wide and long enough.
    bench_state.counters["pool_threads"] = static_cast<double>(TARVON::WORKER_POOL::process_pool().get_num_threads());
}

void BM_IncrementalReroute(benchmark::State& bench_state)
{
    run_reroute(bench_state, {.threads = static_cast<int>(bench_state.range(0)),
                              .simple_lookahead = bench_state.range(1) != 0,
                              .early_workers = bench_state.range(3) != 0,
                              .connections = static_cast<std::size_t>(bench_state.range(2)),
                              .heap_cookie = bench_state.range(4) != 0});
}

// Every connection routed by its second strategy, which searches within the connection's global route when the
// global router is on (1) and unbounded when it is off (0); 1 thread.
void BM_IncrementalRerouteGrBounds(benchmark::State& bench_state)
{
    run_reroute(bench_state,
                {1, false, false, static_cast<std::size_t>(bench_state.range(1)), true, bench_state.range(0) != 0});
}

// Off and on twice, interleaved, so that a change in machine load shows.
BENCHMARK(BM_IncrementalRerouteGrBounds)
    ->Args({0, 300})
    ->Args({1, 300})
    ->Args({0, 300})
    ->Args({1, 300})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: search threads; 0 the router's lookahead, 1 the simple lookahead; connections rerouted (the first
// ones of the setup); 1 workers joining early; 1 heap cookie on, 0 off. One thread and eight with workers
// joining early run twice, interleaved, so that a change in machine load shows, then once more each without
// the heap cookie, which only a determinism check turns on. The 100- and 30-connection runs keep a
// before/after comparison within a few minutes on a shared machine.
BENCHMARK(BM_IncrementalReroute)
    ->Args({1, 0, 1000, 0, 1})
    ->Args({8, 0, 1000, 1, 1})
    ->Args({1, 0, 1000, 0, 1})
    ->Args({8, 0, 1000, 1, 1})
    ->Args({1, 0, 1000, 0, 0})
    ->Args({8, 0, 1000, 1, 0})
    ->Args({1, 1, 1000, 0, 1})
    ->Args({8, 0, 1000, 0, 1})
    ->Args({8, 1, 1000, 0, 1})
    ->Args({1, 0, 100, 0, 1})
    ->Args({1, 1, 100, 0, 1})
    ->Args({2, 0, 100, 0, 1})
    ->Args({4, 0, 100, 0, 1})
    ->Args({8, 0, 100, 0, 1})
    ->Args({8, 0, 100, 1, 1})
    ->Args({8, 1, 100, 0, 1})
    ->Args({1, 0, 30, 0, 1})
    ->Args({8, 0, 30, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
