// The fit route outside the host: the driver writes the job and ends, a separate process routes it, the driver
// reads the result back and commits it. The committed routing must be the one the same route commits in the host.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/session/h/design_file_writer.h"
#include "host/session/h/design_generator.h"
#include "host/session/h/host_session.h"
#include "tests/support/command_output.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

struct STEP {
    int status = -1;
    std::string out;
};

STEP run_in(const std::filesystem::path& folder, const std::string& arguments)
{
    std::filesystem::create_directories(folder);
    STEP step;
    step.out = TEST_SUPPORT::command_output("cd '" + folder.string() + "' && '" + OSTREL_BINARY_DIR +
                                                "/ostrel_host_driver' " + arguments + " 2>&1",
                                            step.status);
    return step;
}

void write_file(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// The graph a fit route runs on: its settings, and whether the job carries it in a file.
struct GRAPH_CHOICE {
    std::string settings;
    bool flat_graph_file;
};

const GRAPH_CHOICE FLAT_GRAPH{"fit_router_uses_flat_graph = on\n", true};
const GRAPH_CHOICE DEVICE_MODEL_GRAPH{"fit_router_udm_graph = on\n", false};

// Routes the design in the host and outside it (three processes), and compares what both committed.
void expect_outside_route_equals_inside(const std::string& device, const std::string& design, const GRAPH_CHOICE& graph)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("outside_fit_route");
    const std::filesystem::path root = scratch.path();
    const std::string settings = graph.settings + "fit_router_dump_outgoing_routing = on\ntarvon_num_threads = 1\n";
    write_file(root / "inside.ini", settings);
    write_file(root / "outside.ini", settings + "fit_router_run_outside_ostrel = on\n");
    const std::string outside_ini = "--ini '" + (root / "outside.ini").string() + "'";
    const std::string route = " --device '" + device + "' --design '" + design + "' --fit-route --flow route";

    const STEP inside = run_in(root / "inside", "--ini '" + (root / "inside.ini").string() + "'" + route);
    ASSERT_EQ(inside.status, 0) << inside.out;

    const std::filesystem::path outside = root / "outside";
    const STEP first = run_in(outside, outside_ini + route);
    ASSERT_EQ(first.status, 0) << first.out;
    for (const char* file :
         {"fit_router_netlist.out", "fit_router_routing.out", "fit_router_connections.out", "fit_router_kelos.out",
          "fit_router_extra_iterms.out", "fit_router_portmap.out", "fit_router_constant_signal_iterms.out",
          "fit_router_alm_masks.out", "fit_router_arch.out"})
        EXPECT_TRUE(std::filesystem::exists(outside / file)) << file;
    EXPECT_EQ(std::filesystem::exists(outside / "fit_router_flat_graph.out"), graph.flat_graph_file);
    EXPECT_FALSE(std::filesystem::exists(outside / "fit_router_result.out"));
    EXPECT_FALSE(std::filesystem::exists(outside / "fit_router_outgoing_routing")) << "nothing committed yet";

    // The device-model graph comes from the device, which the stand-alone run must be given.
    if (!graph.flat_graph_file) {
        const STEP without_device = run_in(outside, outside_ini + " --fit-router-standalone");
        EXPECT_EQ(without_device.status, 2) << without_device.out;
        EXPECT_NE(without_device.out.find("no device is loaded (give it with --device)"), std::string::npos)
            << without_device.out;
    }
    const std::string standalone_arguments = graph.flat_graph_file
                                                 ? "--fit-router-standalone"
                                                 : outside_ini + " --device '" + device + "' --fit-router-standalone";
    const STEP standalone = run_in(outside, standalone_arguments);
    ASSERT_EQ(standalone.status, 0) << standalone.out;
    ASSERT_TRUE(std::filesystem::exists(outside / "fit_router_result.out"));

    const STEP second = run_in(outside, outside_ini + route);
    ASSERT_EQ(second.status, 0) << second.out;
    const std::string committed_inside = TEST_SUPPORT::read_text_file(root / "inside" / "fit_router_outgoing_routing");
    ASSERT_FALSE(committed_inside.empty());
    EXPECT_EQ(TEST_SUPPORT::read_text_file(outside / "fit_router_outgoing_routing"), committed_inside);

    // A result file with a byte after its value is refused, naming the file; nothing is committed.
    std::filesystem::remove(outside / "fit_router_outgoing_routing");
    std::filesystem::resize_file(outside / "fit_router_result.out",
                                 std::filesystem::file_size(outside / "fit_router_result.out") + 1);
    const STEP refused = run_in(outside, outside_ini + route);
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_NE(refused.out.find("fit_router_result.out: fit router result: 1 bytes after the value"), std::string::npos)
        << refused.out;
    EXPECT_FALSE(std::filesystem::exists(outside / "fit_router_outgoing_routing"));
}

TEST(DriverOutsideFitRoute, ExampleDesignCommitsTheInHostRouting)
{
    expect_outside_route_equals_inside(TEST_SUPPORT::example_device_path("tiny52"),
                                       TEST_SUPPORT::example_design_path("pipe"), FLAT_GRAPH);
}

// The fit-route benchmark's kind of design, at a small size.
TEST(DriverOutsideFitRoute, BenchmarkDesignCommitsTheInHostRouting)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("outside_bench_design");
    const std::string device = TEST_SUPPORT::example_device_path("demo52");
    HOST_SESSION session;
    session.load_device(device);
    DESIGN_GENERATOR_OPTIONS options;
    options.name = "fit_route";
    options.luts = 60;
    options.registers = 30;
    options.max_lut_inputs = 3;
    options.chain_length = 10;
    options.high_fanout = 10;
    options.alms_per_lab = 1;
    options.input_reach = 3;
    options.seed = 52;
    options.route = false;
    const std::unique_ptr<HOST_DESIGN> design = generate_design(*session.get_device(), options).design;
    const std::filesystem::path design_path = scratch.path() / "bench.net";
    write_file(design_path, write_design_text(*design, *session.get_device()));
    expect_outside_route_equals_inside(device, design_path.string(), FLAT_GRAPH);
}

// On the device-model graph no graph file is written: the stand-alone run builds the graph from the device.
TEST(DriverOutsideFitRoute, DeviceModelGraphJobCommitsTheInHostRouting)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("outside_udm_design");
    const std::filesystem::path device = scratch.path() / "tiny44_udm.dev";
    write_file(device, TEST_SUPPORT::read_text_file(TEST_SUPPORT::example_device_path("tiny44")) + "\ntrait 44 on\n");
    HOST_SESSION session;
    session.load_device(device.string());
    DESIGN_GENERATOR_OPTIONS options;
    options.name = "fit_route_udm";
    options.luts = 40;
    options.registers = 20;
    options.max_lut_inputs = 3;
    options.chain_length = 8;
    options.high_fanout = 6;
    options.input_reach = 3;
    options.seed = 44;
    options.route = false;
    const std::unique_ptr<HOST_DESIGN> design = generate_design(*session.get_device(), options).design;
    const std::filesystem::path design_path = scratch.path() / "udm.net";
    write_file(design_path, write_design_text(*design, *session.get_device()));
    expect_outside_route_equals_inside(device.string(), design_path.string(), DEVICE_MODEL_GRAPH);
}

}  // namespace
