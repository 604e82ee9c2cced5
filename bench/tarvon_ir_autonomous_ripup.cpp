// Reroutes ripped-up connections of a generated design on the 100 x 100-LAB base-52 preset under
// setup budgets few routes meet, with and without autonomous rip-up. With it, searches that miss their
// budget may pass through other nets' preserved routing; those nets are torn up, handed to a callback that
// takes them out of the routing records as a connection manager does, and routed again. Counters: whether
// the run succeeded, the connections torn up and routed again, how many of all
// connections are routed after the commit, and whether the committed routing is legal (no routing node
// used by two nets).

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/reroute_preset_design.h"

#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/h/tarvon_ir_result.h"
#include "fitter/tarvon/h/tarvon_iterm_info.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/session/h/routing_ripup.h"

namespace {

constexpr std::size_t CONNECTIONS = 60;
// Budgets of the rerouted connections (most routes miss the setup budget by far) and of torn-up ones; a
// search that misses its budget spends its whole heap-operation limit, kept small here.
constexpr std::int32_t TIGHT_SETUP_PS = 150;
constexpr std::int32_t TORN_UP_SETUP_PS = 20000;

REROUTE_PRESET& setup()
{
    static REROUTE_PRESET instance(CONNECTIONS);
    return instance;
}

// No routing node in two nets' trees, nor twice in one.
bool routing_is_legal(const CDB_ATOM_NETLIST& netlist, const CDB_RE_ROUTING& routing)
{
    std::set<std::uint32_t> seen;
    for (const CDB_ATOM_OTERM* oterm : netlist.driving_oterms()) {
        const int source = routing.get_valid_source_re(oterm);
        if (source == -1) continue;
        for (const int re : routing.get_subtree_preorder(source))
            if (routing.is_routing_re(re) && !seen.insert(routing.get_node_id(re)).second) return false;
    }
    return true;
}

void BM_AutonomousRipup(benchmark::State& bench_state)
{
    REROUTE_PRESET& s = setup();
    const bool autonomous_ripup = bench_state.range(0) != 0;
    std::int64_t succeeded = 0;
    std::int64_t torn_up = 0;
    std::int64_t routed = 0;
    std::int64_t legal = 0;
    for (auto _ : bench_state) {
        bench_state.PauseTiming();
        CDB_RE_ROUTING& routing = *s.session.get_routing();
        routing = s.ripped_routing;
        auto router = std::make_unique<TARVON::INCREMENTAL_ROUTER>(
            &routing, s.route_graph(), "bench",
            TARVON::INCREMENTAL_ROUTER::OPTIONS{{"tarvon_exit_on_no_route", "0"},
                                                {"tarvon_enable_autonomous_ripup", autonomous_ripup ? "1" : "0"},
                                                {"tarvon_auto_ripup_add_conn", "1"},
                                                {"tarvon_max_heap_ops", "20000"}},
            [](const CDB_ATOM_ITERM*) { return false; });
        for (const auto& [oterm, iterm] : s.connections)
            router->add_connection(oterm, {{iterm, -1}}, {{0, TIGHT_SETUP_PS}}, 0.6f);
        std::vector<std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_ITERM*>> handed;
        TARVON::IR_PARAMS params;
        params.m_autonomous_ripup = autonomous_ripup;
        params.m_ripup_candidates = [&](std::vector<TARVON::TARVON_ITERM_INFO>& infos) {
            for (TARVON::TARVON_ITERM_INFO& info : infos) {
                rip_up_connection_routing(routing, info.m_iterm);
                info.m_delay_budgets = {{0, TORN_UP_SETUP_PS}};
                info.m_criticality = 0.5f;
                handed.emplace_back(info.m_oterm, info.m_iterm);
            }
            return true;
        };
        bench_state.ResumeTiming();

        const TARVON::IR_RESULT result = router->route_all_new_connections(params);
        router->commit(result, &routing);

        bench_state.PauseTiming();
        succeeded += result.routing_succeeded() ? 1 : 0;
        torn_up += static_cast<std::int64_t>(handed.size());
        for (const auto& connections : {s.connections, handed})
            for (const auto& [oterm, iterm] : connections) routed += routing.get_valid_sink_re(iterm) != -1 ? 1 : 0;
        legal += routing_is_legal(*s.session.get_atom_netlist(), routing) ? 1 : 0;
        router.reset();
        bench_state.ResumeTiming();
    }
    const auto average = [](std::int64_t value) {
        return benchmark::Counter(static_cast<double>(value), benchmark::Counter::kAvgIterations);
    };
    bench_state.counters["connections"] = static_cast<double>(s.connections.size());
    bench_state.counters["succeeded"] = average(succeeded);
    bench_state.counters["torn_up"] = average(torn_up);
    bench_state.counters["routed"] = average(routed);
    bench_state.counters["legal"] = average(legal);
}

// Argument: autonomous rip-up off (0) or on (1).
BENCHMARK(BM_AutonomousRipup)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
