#pragma once
// Runs two netlists (a design before and after an optimisation) side by side on the same random input vectors
// and reports the first cycle and output where they differ. Inputs, outputs and clock domains are matched by
// name and must be the same in both. The vectors come from a fixed seed, so a run repeats exactly. The first
// `warm_up` cycles are run but not compared: a retimed register's power-up value may show only after them.

#include "tests/support/netlist_sim.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct NETLIST_SIM_RUN {
    long long cycles = 1000;
    std::uint64_t seed = 1;
    long long warm_up = 0;
    NETLIST_SIM_OPTIONS options;
};

struct NETLIST_SIM_COMPARISON {
    bool equal = true;
    long long cycle = -1;  // the first cycle that differs
    std::string output;    // the first output (in name order) that differs in that cycle
    int before = 0;
    int after = 0;
    // "equal over N cycles", or the difference.
    std::string report;
};

namespace netlist_sim_detail {
inline std::uint64_t splitmix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

inline void expect_same_names(const std::vector<std::string>& before, const std::vector<std::string>& after,
                              const char* what)
{
    for (const std::string& name : before)
        if (!std::binary_search(after.begin(), after.end(), name))
            throw NETLIST_SIM_ERROR(std::string(what) + " '" + name + "' is missing after the change");
    for (const std::string& name : after)
        if (!std::binary_search(before.begin(), before.end(), name))
            throw NETLIST_SIM_ERROR(std::string(what) + " '" + name + "' is new after the change");
}
}  // namespace netlist_sim_detail

inline NETLIST_SIM_COMPARISON compare_netlists(const CDB_ATOM_NETLIST& before, const CDB_ATOM_NETLIST& after,
                                               const NETLIST_SIM_RUN& run)
{
    NETLIST_SIM first(before, run.options);
    NETLIST_SIM second(after, run.options);
    netlist_sim_detail::expect_same_names(first.input_names(), second.input_names(), "input");
    netlist_sim_detail::expect_same_names(first.output_names(), second.output_names(), "output");
    netlist_sim_detail::expect_same_names(first.clock_names(), second.clock_names(), "clock");
    std::vector<std::uint8_t> inputs(first.input_names().size());
    std::vector<std::uint8_t> out_before(first.output_names().size());
    std::vector<std::uint8_t> out_after(out_before.size());
    std::uint64_t random = run.seed;
    std::uint64_t bits = 0;
    int bits_left = 0;
    NETLIST_SIM_COMPARISON result;
    for (long long cycle = 0; cycle < run.cycles; ++cycle) {
        for (std::uint8_t& value : inputs) {
            if (bits_left == 0) {
                bits = netlist_sim_detail::splitmix64(random);
                bits_left = 64;
            }
            value = static_cast<std::uint8_t>(bits & 1);
            bits >>= 1;
            --bits_left;
        }
        first.step(inputs.data(), out_before.data());
        second.step(inputs.data(), out_after.data());
        if (cycle < run.warm_up || out_before == out_after) continue;
        const std::size_t at = static_cast<std::size_t>(
            std::mismatch(out_before.begin(), out_before.end(), out_after.begin()).first - out_before.begin());
        result.equal = false;
        result.cycle = cycle;
        result.output = first.output_names()[at];
        result.before = out_before[at];
        result.after = out_after[at];
        result.report = "outputs differ first at cycle " + std::to_string(cycle) + ", output '" + result.output +
                        "': " + std::to_string(result.before) + " before, " + std::to_string(result.after) + " after";
        return result;
    }
    result.report = "equal over " + std::to_string(run.cycles) + " cycles (" + std::to_string(run.warm_up) +
                    " of warm-up) on " + std::to_string(first.output_names().size()) + " outputs";
    return result;
}
