// The optimiser's timing facade on a generated design filling the 100 x 100-LAB preset (two clocks, placed,
// interconnect estimated from placement): the design WNS map with the worst hold slack over every register
// (the check after each candidate change), the hold read alone, and one connection edit noted, applied and
// queried. Thread counts 1 and 8 bound the parallel hold read.

#include <climits>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include "bench/support/sta_preset_design.h"
#include "fitter/fenro/h/fenro_design.h"
#include "host/core/h/cfg.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"

namespace {

// The three benchmarks share one setup that owns a session with an installed design, its timing
// netlist, the facade, the registers by id, and one data connection with two LUT outputs to switch
// between. Two benchmarks only read slacks through the facade. The third changes the netlist
// itself, so it must report the touched outputs and update the facade before it reads again. Setup
// ends with a first timing update, which keeps that initial work out of the loops.
struct FACADE_SETUP {
    FACADE_SETUP()
    {
        install_sta_preset_design(session, "facade");
        create_session_timing_netlist(session);
        cfg_set_value("fenro_use_tdc_taint", "on");
        facade = fenro_create_design(FENRO_STRATEGY_POST_APL_BLE, FENRO_OPTIONS{})->get_tdb();
        facade->update_timing();
        CDB_ATOM_NETLIST* atoms = session.get_atom_netlist();
        for (CDB_ATOM_NODE* atom : atoms->nodes()) {
            if (atom->is_ff()) registers.emplace(static_cast<int>(atom->get_id()), atom);
            // The edit: a register whose data comes from a LUT takes it from another LUT and back.
            CDB_ATOM_ITERM* d = atom->is_ff() ? atom->get_input_term_by_type(DB_IPORT_DATA_IN) : nullptr;
            // The first match is kept, since `edited` is null only until then. `d` is null for
            // anything but a register, so the tests on its source must come after the null checks.
            if (edited == nullptr && d != nullptr && d->get_source() != nullptr &&
                d->get_source()->get_my_node()->is_lcell_comb()) {
                edited = d;
                drivers[0] = d->get_source();
            }
        }
        // This needs a second pass because `drivers[0]` is known only once the first has finished.
        // It takes the first LUT output that differs from it and already drives something.
        for (CDB_ATOM_NODE* atom : atoms->nodes())
            if (atom->is_lcell_comb() && atom->oterms().front() != drivers[0] && atom->oterms().front()->has_fanout()) {
                drivers[1] = atom->oterms().front();
                break;
            }
    }

    // Declared first and so destroyed last: the atom and terminal pointers below point into this
    // session's netlist.
    HOST_SESSION session;
    FENRO_TDB_API* facade = nullptr;
    std::map<int, const CDB_ATOM_NODE*> registers;
    CDB_ATOM_ITERM* edited = nullptr;
    // The edit benchmark uses both entries unchecked, so the design must have a register fed by a
    // LUT and another LUT output in use.
    CDB_ATOM_OTERM* drivers[2] = {nullptr, nullptr};
};

FACADE_SETUP& setup()
{
    // Built on the first call and then reused, also when the library calls a benchmark function
    // again to settle its iteration count. Callers fetch it before their loop, so building is not
    // timed.
    static FACADE_SETUP instance;
    return instance;
}

void BM_WnsMapAndHoldOfAllRegisters(benchmark::State& state)
{
    // The cap holds only while this object lives, so it needs a name and must stay in scope for
    // the whole loop.
    const oneapi::tbb::global_control threads(oneapi::tbb::global_control::max_allowed_parallelism,
                                              static_cast<std::size_t>(state.range(0)));
    FACADE_SETUP& s = setup();
    int cost = 0;
    for (auto _ : state) {
        cost = FENRO_TDB_API::get_wns_cost(s.facade->get_wns_map());
        benchmark::DoNotOptimize(s.facade->get_worst_hold_slack(&s.registers, true, INT_MIN));
    }
    state.counters["registers"] = static_cast<double>(s.registers.size());
    state.counters["wns_cost"] = cost;
}

// Makes the same hold call as the benchmark above, so the difference between the two times is the
// share of the WNS map.
void BM_WorstHoldSlackOfAllRegisters(benchmark::State& state)
{
    const oneapi::tbb::global_control threads(oneapi::tbb::global_control::max_allowed_parallelism,
                                              static_cast<std::size_t>(state.range(0)));
    FACADE_SETUP& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(s.facade->get_worst_hold_slack(&s.registers, true, INT_MIN));
}

void BM_NoteUpdateQueryAfterOneEdit(benchmark::State& state)
{
    const oneapi::tbb::global_control threads(oneapi::tbb::global_control::max_allowed_parallelism,
                                              static_cast<std::size_t>(state.range(0)));
    FACADE_SETUP& s = setup();
    int turn = 0;
    for (auto _ : state) {
        // The old driver is read before `turn` flips: the first iteration moves the connection
        // from `drivers[0]` to `drivers[1]`, the second moves it back.
        const CDB_ATOM_OTERM* from = s.drivers[turn];
        turn = 1 - turn;
        s.session.get_atom_netlist()->connect(s.drivers[turn], s.edited);
        // One output gained a load and the other lost one, so both are noted, after the connect
        // and before the update that the query depends on.
        s.facade->note_oterm_changed(s.drivers[turn]);
        s.facade->note_oterm_changed(from);
        s.facade->update_timing();
        benchmark::DoNotOptimize(s.facade->get_iterm_wns(s.edited));
    }
}

}  // namespace

BENCHMARK(BM_WnsMapAndHoldOfAllRegisters)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstHoldSlackOfAllRegisters)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteUpdateQueryAfterOneEdit)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
