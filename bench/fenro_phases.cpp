// Each optimiser phase the driver runs, on a generated design of the 100 x 100-LAB preset with the structures the
// algorithms work on (spread high-fanout registers, unbalanced LUT depth, carry chains, paths across two clocks):
// the phases before routing on the placed design (interconnect estimated from placement), Post Route on the same
// design routed by the generator. Every iteration starts from a freshly generated design, made outside the timed
// part. Counters: solutions tried and accepted per second over every algorithm of the phase, and the design's
// worst slack (WNS) and total negative slack (TNS) over all domains before and after the phase, in ps. The
// resynthesis run adds the roots it set up per second and the share of divisor cover lookups the cache answered.

#include <algorithm>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "fitter/fenro/h/fenro_apply_stats.h"
#include "fitter/fenro/h/fenro_entry.h"
#include "fitter/fenro/h/fenro_resyn_totals.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg_capture.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/session/h/design_generator.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/sta_report.h"
#include "host/timing/h/tdb_manager.h"

namespace {

DESIGN_GENERATOR_OPTIONS preset_options(bool routed)
{
    DESIGN_GENERATOR_OPTIONS options;
    options.name = "phases";
    options.luts = 2000;
    options.registers = 1500;
    options.chain_length = 40;
    options.high_fanout = 40;
    options.alms_per_lab = 1;
    options.input_reach = 3;
    options.seed = 52;
    options.route = routed;
    options.spread_fanout_registers = 4;
    options.spread_fanout = 48;
    options.deep_paths = 8;
    options.deep_path_depth = 10;
    options.carry_chains = 4;
    options.carry_chain_length = 16;
    options.cross_clock_paths = 8;
    return options;
}

struct DESIGN_TIMING {
    int wns = 0;  // worst over the domains
    int tns = 0;  // summed over the domains
};

// From a fresh timing netlist of the session's design, which stays the current one.
DESIGN_TIMING design_timing(const HOST_SESSION& session)
{
    TDB_MANAGER::get()->delete_tdb_netlist();
    DESIGN_TIMING result;
    for (const auto& [domain, summary] : sta_domain_summaries(*create_session_timing_netlist(session))) {
        result.wns = std::min(result.wns, summary.wns);
        result.tns += summary.tns;
    }
    return result;
}

// `apl_ble_tricks`, when given, replaces the Post APL-BLE trick script.
void run_phase(benchmark::State& state, FENRO_STRATEGY_TYPE strategy, bool place_fixup, bool routed,
               const char* apl_ble_tricks = nullptr)
{
    msg_set_capture(false);
    if (apl_ble_tricks != nullptr) cfg_set_value("fenro_apl_ble_tricks", apl_ble_tricks);
    const auto device = std::string(OSTREL_SOURCE_DIR) + "/examples/devices/bench52.dev";
    std::int64_t tried = 0;
    std::int64_t accepted = 0;
    std::int64_t roots = 0;
    std::int64_t cache_hits = 0;
    std::int64_t cache_lookups = 0;
    DESIGN_TIMING before;
    DESIGN_TIMING after;
    for (auto _ : state) {
        state.PauseTiming();
        HOST_SESSION session;
        session.load_device(device);
        session.install_design(generate_design(*session.get_device(), preset_options(routed)).design);
        before = design_timing(session);
        fenro_reset_apply_stats();
        fenro_reset_resyn_totals();
        RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(place_fixup);
        state.ResumeTiming();

        benchmark::DoNotOptimize(fenro(strategy, FENRO_OPTIONS{}));

        state.PauseTiming();
        RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(false);
        after = design_timing(session);
        for (const auto& [name, counts] : fenro_apply_stats()) {
            tried += counts.tried;
            accepted += counts.accepted;
        }
        roots += fenro_resyn_totals().roots;
        cache_hits += fenro_resyn_totals().cache_hits;
        cache_lookups += fenro_resyn_totals().cache_lookups;
        TDB_MANAGER::get()->delete_tdb_netlist();
        state.ResumeTiming();
    }
    state.counters["tried_per_s"] = benchmark::Counter(static_cast<double>(tried), benchmark::Counter::kIsRate);
    state.counters["accepted_per_s"] = benchmark::Counter(static_cast<double>(accepted), benchmark::Counter::kIsRate);
    state.counters["wns_before_ps"] = before.wns;
    state.counters["wns_after_ps"] = after.wns;
    state.counters["tns_before_ps"] = before.tns;
    state.counters["tns_after_ps"] = after.tns;
    if (apl_ble_tricks != nullptr) {
        cfg_clear_overrides();
        state.counters["roots_per_s"] = benchmark::Counter(static_cast<double>(roots), benchmark::Counter::kIsRate);
        state.counters["cache_hit_rate"] =
            cache_lookups > 0 ? static_cast<double>(cache_hits) / static_cast<double>(cache_lookups) : 0.0;
    }
}

void BM_PreAplBle(benchmark::State& state) { run_phase(state, FENRO_STRATEGY_PRE_APL_BLE, false, false); }
void BM_PostAplBle(benchmark::State& state) { run_phase(state, FENRO_STRATEGY_POST_APL_BLE, false, false); }
void BM_PostAplBleResyn(benchmark::State& state)
{
    run_phase(state, FENRO_STRATEGY_POST_APL_BLE, false, false, "resyn -bob");
}
void BM_PostQuench(benchmark::State& state) { run_phase(state, FENRO_STRATEGY_POST_QUENCH, false, false); }
void BM_PlaceFixup(benchmark::State& state) { run_phase(state, FENRO_STRATEGY_POST_QUENCH, true, false); }
void BM_PostRoute(benchmark::State& state) { run_phase(state, FENRO_STRATEGY_POST_ROUTE_KELO, false, true); }

BENCHMARK(BM_PreAplBle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostAplBle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostAplBleResyn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostQuench)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlaceFixup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostRoute)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
