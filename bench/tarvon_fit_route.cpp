// Routes a generated design on the 100 x 100-LAB preset from scratch with the fit router (the shell's whole road:
// inputs, negotiation, merge and commit), on 1, 2, 4 and 8 search threads and on the host-graph wrapper and the flat
// graph (each with its own delay models, and both with the fixed-step models): wall time, connection routings per
// second, pushes per search, iterations to a legal routing, wirelength, searches the workers joined and peak memory
// of the process. The incremental router then routes the same connections from the same empty routing, for
// comparison. Every thread count must commit exactly the routing one thread does on the same graph and models: a
// run that differs fails.
//
// The design spreads one LUT per LAB over most of the device and draws every source from within a few tiles of its
// sink, as a placement would: about 21,500 connections. Both routers run at their default options; "iterations" is
// the fit router's count of negotiation iterations to a legal routing (a run that cannot reach one fails);
// "routings_per_s" is the design's connections over the route's wall time and "searches_per_s" the searches over it
// (a connection is searched again in every iteration that reroutes its net); "pushes_per_routing" counts heap pushes
// per search (each strategy's search of each connection in each iteration): elements that entered the heap. A
// child offered in its expansion's run but never reached is priced without being pushed. With nets ahead,
// "nets_taken_ahead" counts the nets taken as a replica routed them, "second_wave" those of them a round's second
// wave routed, and "nets_routed_again" those the main thread routed again in their turn.

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "fitter/tarvon/h/tarvon_fit_router_shell.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/core/h/cfg.h"
#include "host/core/h/host_input_error.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/session/h/design_generator.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/pti_delay_annotator.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"

namespace {

// The placed design both routers start from; its routing records start empty.
struct FIT_ROUTE_PRESET {
    FIT_ROUTE_PRESET()
    {
        session.load_device(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/bench52.dev");
        DESIGN_GENERATOR_OPTIONS options;
        options.name = "fit_route";
        options.luts = 7000;
        options.registers = 4000;
        options.max_lut_inputs = 3;
        options.chain_length = 40;
        options.high_fanout = 40;
        options.alms_per_lab = 1;
        options.input_reach = 3;
        options.seed = 52;
        options.route = false;
        session.install_design(generate_design(*session.get_device(), options).design);
        empty_routing = *session.get_routing();
        for (const CDB_ATOM_OTERM* oterm : session.get_atom_netlist()->driving_oterms()) {
            for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
                if (!iterm->is_global()) connections.emplace_back(oterm, iterm);
            }
        }
    }

    const DYGR_ROUTE_GRAPH* route_graph() const
    {
        return session.get_device()->get_dygr_die_info()->get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
    }

    HOST_SESSION session;
    CDB_RE_ROUTING empty_routing;
    // The design's connections but the global clock inputs, for the incremental router.
    std::vector<std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_ITERM*>> connections;
};

FIT_ROUTE_PRESET& preset()
{
    static FIT_ROUTE_PRESET instance;
    return instance;
}

double peak_memory_mb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string routing_text(const CDB_RE_ROUTING& routing)
{
    std::ostringstream text;
    routing.debug_dump(text);
    return text.str();
}

// The routing graph the fit router runs on.
enum class FIT_GRAPH : std::int64_t { WRAPPER = 0, FLAT = 1 };

// One shell run per benchmark iteration, each from the empty routing: `before_run` (host settings and the like)
// and `after_run`, which sees the run's shell, are left out of the time. False when a run reported bad input (the
// benchmark is then skipped with its message).
template <class BEFORE_RUN, class AFTER_RUN>
bool run_fit_shell(benchmark::State& state, BEFORE_RUN&& before_run, AFTER_RUN&& after_run)
{
    FIT_ROUTE_PRESET& s = preset();
    for (auto _ : state) {
        state.PauseTiming();
        *s.session.get_routing() = s.empty_routing;
        before_run();
        state.ResumeTiming();

        FIT_ROUTER_SHELL shell;
        try {
            shell.run();
        } catch (const HOST_INPUT_ERROR& error) {
            state.SkipWithError(error.what());
            return false;
        }

        state.PauseTiming();
        after_run(shell);
        state.ResumeTiming();
    }
    return true;
}

// The delay and lookahead models a run prices with: the graph's own (the host's delay estimates on the wrapper,
// the fixed-step models on the flat graph, which has no host elements to ask) or the fixed-step models on both.
enum class FIT_MODELS { GRAPHS_OWN, FIXED_STEP };

void run_fit_route_benchmark(benchmark::State& state, FIT_MODELS models)
{
    FIT_ROUTE_PRESET& s = preset();
    const auto threads = static_cast<int>(state.range(0));
    const auto graph = static_cast<FIT_GRAPH>(state.range(1));
    const bool nets_ahead = state.range(2) != 0;
    state.SetLabel(std::string(graph == FIT_GRAPH::FLAT ? "flat" : "wrapper") + (nets_ahead ? " nets ahead" : "") +
                   (models == FIT_MODELS::FIXED_STEP ? " fixed-step models" : ""));
    // Per graph and models: the routing one thread committed.
    static std::map<std::pair<FIT_GRAPH, FIT_MODELS>, std::string> one_thread_routing;
    FIT_ROUTER::ROUTE_STATISTICS last;
    bool same_routing = true;
    const auto settings = [&] {
        cfg_set_value("tarvon_num_threads", std::to_string(-threads));
        cfg_set_value("fit_router_uses_flat_graph", graph == FIT_GRAPH::FLAT ? "on" : "off");
        cfg_set_value("tarvon_route_nets_ahead", nets_ahead ? "on" : "off");
        cfg_set_value("dygr_rr_graph_use_simple_LA_and_delay_manager", models == FIT_MODELS::FIXED_STEP ? "on" : "");
    };
    const bool ran = run_fit_shell(state, settings, [&](const FIT_ROUTER_SHELL& shell) {
        last = shell.get_run_statistics().front();
        const std::string text = routing_text(*s.session.get_routing());
        std::string& reference = one_thread_routing[{graph, models}];
        if (reference.empty() && threads == 1) reference = text;
        same_routing = same_routing && (reference.empty() || text == reference);
    });
    cfg_set_value("dygr_rr_graph_use_simple_LA_and_delay_manager", "");
    if (!ran) return;
    if (!same_routing) state.SkipWithError("the routing differs from the one-thread routing");
    const auto per = [](std::int64_t count, double over) { return over > 0 ? static_cast<double>(count) / over : 0.0; };
    state.counters["connections"] = static_cast<double>(last.connections);
    state.counters["routings_per_s"] = per(last.connections, last.seconds);
    state.counters["searches_per_s"] = per(last.searches, last.seconds);
    state.counters["pushes_per_routing"] = per(last.heap_pushes, static_cast<double>(last.searches));
    state.counters["searches"] = static_cast<double>(last.searches);
    state.counters["iterations"] = static_cast<double>(last.iterations);
    state.counters["heap_ops"] = static_cast<double>(last.heap_operations);
    state.counters["heap_ops_per_s"] = per(last.heap_operations, last.seconds);
    state.counters["route_s"] = last.seconds;
    state.counters["wirelength"] = static_cast<double>(last.wirelength);
    state.counters["workers_joined"] = static_cast<double>(last.workers_joined);
    state.counters["nets_taken_ahead"] = static_cast<double>(last.nets_taken_ahead);
    state.counters["second_wave"] = static_cast<double>(last.nets_taken_second_wave);
    state.counters["nets_routed_again"] = static_cast<double>(last.nets_routed_again);
    state.counters["peak_mb"] = peak_memory_mb();
}

void BM_FitRoute(benchmark::State& state) { run_fit_route_benchmark(state, FIT_MODELS::GRAPHS_OWN); }
BENCHMARK(BM_FitRoute)
    ->ArgNames({"threads", "flat", "ahead"})
    ->ArgsProduct({{1, 2, 4, 8},
                   {static_cast<std::int64_t>(FIT_GRAPH::WRAPPER), static_cast<std::int64_t>(FIT_GRAPH::FLAT)},
                   {0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
// The nets of each iteration routed several at a time (tarvon_route_nets_ahead).
BENCHMARK(BM_FitRoute)
    ->ArgNames({"threads", "flat", "ahead"})
    ->ArgsProduct({{2, 4, 8}, {static_cast<std::int64_t>(FIT_GRAPH::WRAPPER)}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Both graphs on the fixed-step models, side by side: the like-for-like comparison of the graphs themselves (the
// wrapper's rows above price with the host's delay estimates, which the flat graph cannot ask).
void BM_FitRouteFixedStepModels(benchmark::State& state) { run_fit_route_benchmark(state, FIT_MODELS::FIXED_STEP); }
BENCHMARK(BM_FitRouteFixedStepModels)
    ->ArgNames({"threads", "flat", "ahead"})
    ->ArgsProduct({{1, 8},
                   {static_cast<std::int64_t>(FIT_GRAPH::WRAPPER), static_cast<std::int64_t>(FIT_GRAPH::FLAT)},
                   {0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The incremental router on the same connections, from the same empty routing, with its own default options.
void BM_IncrementalRouteSameDesign(benchmark::State& state)
{
    FIT_ROUTE_PRESET& s = preset();
    const auto threads = static_cast<int>(state.range(0));
    std::int64_t heap_ops = 0;
    std::int64_t routed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CDB_RE_ROUTING& routing = *s.session.get_routing();
        routing = s.empty_routing;
        const TARVON::INCREMENTAL_ROUTER::OPTIONS options{{"tarvon_num_threads", std::to_string(-threads)},
                                                          {"tarvon_exit_on_no_route", "0"}};
        auto router =
            std::make_unique<TARVON::INCREMENTAL_ROUTER>(&routing, s.route_graph(), "bench", options, nullptr);
        for (const auto& [oterm, iterm] : s.connections) router->add_connection(oterm, {{iterm, -1}}, {}, 0.6f);
        state.ResumeTiming();

        const TARVON::IR_RESULT result = router->route_all_new_connections(TARVON::IR_PARAMS());
        router->commit(result, &routing);

        state.PauseTiming();
        heap_ops = router->message_manager().stats().get_stat(TARVON::CORE_HEAP_OPS);
        routed = 0;
        for (const auto& [oterm, iterm] : s.connections) routed += routing.get_valid_sink_re(iterm) != -1 ? 1 : 0;
        router.reset();
        state.ResumeTiming();
    }
    state.counters["connections"] = static_cast<double>(s.connections.size());
    state.counters["routed"] = static_cast<double>(routed);
    state.counters["heap_ops"] = static_cast<double>(heap_ops);
    state.counters["peak_mb"] = peak_memory_mb();
}
BENCHMARK(BM_IncrementalRouteSameDesign)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The fit route timed: with the argument 1 the slack allocator gives every connection its budgets and criticality
// (`timing_driven_FR` on), with 0 every connection routes without budget at criticality 0.6. Counters: the worst
// setup slack over the domains and the summed negative slack of the committed routing, its wirelength, the main
// routing run's time and the whole step's (the allocator's minimum-delay route and timing included).
void BM_FitRouteTimingDriven(benchmark::State& state)
{
    FIT_ROUTE_PRESET& s = preset();
    const bool timing_driven = state.range(0) != 0;
    FIT_ROUTER::ROUTE_STATISTICS last;
    int wns = 0;
    long long tns = 0;
    // The timing netlist of the run under way, made before it so that the slack allocator finds it.
    TDB_NETLIST* timing = nullptr;
    const auto prepare = [&] {
        cfg_set_value("tarvon_num_threads", "-8");
        cfg_set_value("timing_driven_FR", timing_driven ? "on" : "off");
        timing = create_session_timing_netlist(s.session);
    };
    const bool ran = run_fit_shell(state, prepare, [&](const FIT_ROUTER_SHELL& shell) {
        last = shell.get_run_statistics().front();
        tdc_delay_module_annotate_delays_on_tdb_netlist(timing);
        sta_full_update_timing(true);
        wns = CDB_MAX_TSM_DELAY;
        tns = 0;
        const TDC_INCR_WNS_MAP tns_map = timing->get_sta().get_tns_map();
        for (const auto& [domain, values] : timing->get_sta().get_wns_map()) {
            wns = std::min(wns, values.first);
            tns += tns_map.at(domain).first;
        }
        TDB_MANAGER::get()->delete_tdb_netlist();
    });
    cfg_set_value("timing_driven_FR", "");
    if (!ran) return;
    state.counters["wns_ps"] = static_cast<double>(wns);
    state.counters["tns_ps"] = static_cast<double>(tns);
    state.counters["wirelength"] = static_cast<double>(last.wirelength);
    state.counters["route_s"] = last.seconds;
    state.counters["iterations"] = static_cast<double>(last.iterations);
}
BENCHMARK(BM_FitRouteTimingDriven)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
