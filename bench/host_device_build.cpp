#include <benchmark/benchmark.h>

#include "host/dygr/h/device_generator.h"
#include "host/dygr/h/dygr_die_info.h"

// Builds the 100 x 100-LAB preset and reports the size of its routing graph.
static void BM_BuildDevice100x100(benchmark::State& state)
{
    DEVICE_DESCRIPTION description = read_device_file(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/bench52.dev");
    size_t elements = 0, edges = 0, bytes = 0;
    for (auto _ : state) {
        auto device = DEVICE_GENERATOR::build(description);
        const DEVICE_FABRIC& fabric = device->get_fabric();
        elements = fabric.num_route_elements();
        edges = fabric.fanout_target.size();
        // The arrays plus the element and place-block handles of the graph views.
        bytes = fabric.memory_bytes() + elements * sizeof(DYGR_ROUTE_ELEMENT) +
                fabric.num_place_blocks() * sizeof(DYGR_PLACE_BLOCK);
        benchmark::DoNotOptimize(device);
    }
    state.counters["route_elements"] = static_cast<double>(elements);
    state.counters["edges"] = static_cast<double>(edges);
    state.counters["bytes_per_element"] = static_cast<double>(bytes) / static_cast<double>(elements);
    state.counters["MB_total"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_BuildDevice100x100)->Unit(benchmark::kMillisecond)->Iterations(3);
