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

// Routes the design in the host and outside it (three processes), and compares what both committed.
void expect_outside_route_equals_inside(const std::string& device, const std::string& design)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("outside_fit_route");
    const std::filesystem::path root = scratch.path();
    const std::string settings = "fit_router_uses_flat_graph = on\nfit_router_dump_outgoing_routing = on\n"
                                 "tarvon_num_threads = 1\n";
    write_file(root / "inside.ini", settings);
    write_file(root / "outside.ini", settings + "fit_router_run_outside_ostrel = on\n");
    const std::string route = " --device '" + device + "' --design '" + design + "' --fit-route --flow route";

    const STEP inside = run_in(root / "inside", "--ini '" + (root / "inside.ini").string() + "'" + route);
    ASSERT_EQ(inside.status, 0) << inside.out;

    const std::filesystem::path outside = root / "outside";
    const STEP first = run_in(outside, "--ini '" + (root / "outside.ini").string() + "'" + route);
    ASSERT_EQ(first.status, 0) << first.out;
    for (const char* file :
         {"fit_router_flat_graph.out", "fit_router_netlist.out", "fit_router_routing.out", "fit_router_connections.out",
          "fit_router_kelos.out", "fit_router_extra_iterms.out", "fit_router_portmap.out",
          "fit_router_constant_signal_iterms.out", "fit_router_alm_masks.out", "fit_router_arch.out"})
        EXPECT_TRUE(std::filesystem::exists(outside / file)) << file;
    EXPECT_FALSE(std::filesystem::exists(outside / "fit_router_result.out"));
    EXPECT_FALSE(std::filesystem::exists(outside / "fit_router_outgoing_routing")) << "nothing committed yet";

    const STEP standalone = run_in(outside, "--fit-router-standalone");
    ASSERT_EQ(standalone.status, 0) << standalone.out;
    ASSERT_TRUE(std::filesystem::exists(outside / "fit_router_result.out"));

    const STEP second = run_in(outside, "--ini '" + (root / "outside.ini").string() + "'" + route);
    ASSERT_EQ(second.status, 0) << second.out;
    const std::string committed_inside = TEST_SUPPORT::read_text_file(root / "inside" / "fit_router_outgoing_routing");
    ASSERT_FALSE(committed_inside.empty());
    EXPECT_EQ(TEST_SUPPORT::read_text_file(outside / "fit_router_outgoing_routing"), committed_inside);

    // A result file with a byte after its value is refused, naming the file; nothing is committed.
    std::filesystem::remove(outside / "fit_router_outgoing_routing");
    std::filesystem::resize_file(outside / "fit_router_result.out",
                                 std::filesystem::file_size(outside / "fit_router_result.out") + 1);
    const STEP refused = run_in(outside, "--ini '" + (root / "outside.ini").string() + "'" + route);
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_NE(refused.out.find("fit_router_result.out: fit router result: 1 bytes after the value"), std::string::npos)
        << refused.out;
    EXPECT_FALSE(std::filesystem::exists(outside / "fit_router_outgoing_routing"));
}

TEST(DriverOutsideFitRoute, ExampleDesignCommitsTheInHostRouting)
{
    expect_outside_route_equals_inside(TEST_SUPPORT::example_device_path("tiny52"),
                                       TEST_SUPPORT::example_design_path("pipe"));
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
    expect_outside_route_equals_inside(device, design_path.string());
}

}  // namespace
