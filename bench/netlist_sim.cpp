// The test support's cycle simulator: cycles per second on the largest example design (structures, every
// register observed) and on the generated design of the 100 x 100-LAB preset that the timing benchmarks share
// (20000 LUTs, 16000 registers, two clocks). Building the simulator is outside the timed part.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/sta_preset_design.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_session.h"
#include "tests/support/netlist_sim.h"

namespace {

// Both benchmarks load a design into a session, build a simulator on its netlist and pass it to
// one shared loop that advances it a step per iteration. The simulator's options take the clock
// periods from the design and name every flip-flop by its hierarchical path as observed. Session
// and design are declared before the simulator, so they are destroyed after it.
NETLIST_SIM_OPTIONS observing_registers(const HOST_DESIGN& design)
{
    NETLIST_SIM_OPTIONS options;
    options.clock_periods_ps = netlist_sim_clock_periods(design);
    for (const CDB_ATOM_NODE* atom : design.m_netlist->nodes())
        if (atom->is_ff()) options.observed.push_back(atom->get_string_hpath());
    return options;
}

void run_cycles(benchmark::State& state, NETLIST_SIM& sim)
{
    // One byte per port, allocated once so that the loop does no allocation of its own.
    std::vector<std::uint8_t> inputs(sim.input_names().size());
    std::vector<std::uint8_t> outputs(sim.output_names().size());
    std::uint64_t random = 1;
    for (auto _ : state) {
        // A linear congruential step that wraps modulo 2^64. Starting from 1, every run feeds the
        // same stimulus.
        random = random * 6364136223846793005ULL + 1442695040888963407ULL;
        // Input i takes bit i % 64, so input 64 repeats input 0. Multiplier and increment are odd,
        // so bit 0 flips at every step.
        for (std::size_t i = 0; i < inputs.size(); ++i) inputs[i] = static_cast<std::uint8_t>((random >> (i % 64)) & 1);
        sim.step(inputs.data(), outputs.data());
        benchmark::DoNotOptimize(outputs.data());
    }
    state.counters["cells"] = static_cast<double>(sim.cell_count());
    state.counters["registers"] = static_cast<double>(sim.register_count());
    // An iteration is one step, so the iteration count as a rate gives cycles per second.
    state.counters["cycles_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SimulateStructuresExample(benchmark::State& state)
{
    HOST_SESSION session;
    session.load_device(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/tiny29.dev");
    const auto design =
        read_design_file(std::string(OSTREL_SOURCE_DIR) + "/examples/designs/structures.net", *session.get_device());
    NETLIST_SIM sim(*design->m_netlist, observing_registers(*design));
    run_cycles(state, sim);
}

void BM_SimulateStaPresetDesign(benchmark::State& state)
{
    HOST_SESSION session;
    install_sta_preset_design(session, "sim");
    NETLIST_SIM sim(*session.get_atom_netlist(), observing_registers(*session.get_design()));
    run_cycles(state, sim);
}

}  // namespace

BENCHMARK(BM_SimulateStructuresExample);
BENCHMARK(BM_SimulateStaPresetDesign)->Unit(benchmark::kMicrosecond);
