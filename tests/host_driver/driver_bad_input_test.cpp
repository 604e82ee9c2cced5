#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using TEST_SUPPORT::example_path;

struct DRIVER_RUN {
    int exit_code = -1;
    std::string out;
    std::string errors;
};

// Runs the driver in `folder` (removed first when `remove_folder`, leaving a working folder where no
// file can be created) with stdout to `stdout_path` or a file of its own.
DRIVER_RUN run_driver(const TEST_SUPPORT::SCRATCH_DIR& scratch, const std::string& arguments, bool remove_folder,
                      const std::string& stdout_path)
{
    const std::string work = scratch.file("work");
    const std::string out = stdout_path.empty() ? scratch.file("out.txt") : stdout_path;
    const std::string errors = scratch.file("errors.txt");
    const std::string command = "mkdir -p '" + work + "' && cd '" + work + "' && " +
                                (remove_folder ? "rmdir '" + work + "' && " : std::string()) + "'" +
                                OSTREL_BINARY_DIR + "/ostrel_host_driver' " + arguments + " > '" + out + "' 2> '" +
                                errors + "'";
    const int status = std::system(command.c_str());
    DRIVER_RUN run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = stdout_path.empty() ? TEST_SUPPORT::read_text_file(out) : "";
    run.errors = TEST_SUPPORT::read_text_file(errors);
    return run;
}

int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct BAD_RUN {
    const char* what;
    std::string arguments;  // {dir} is the scratch folder, {tiny} the example device, {pipe} the example design
    std::vector<std::pair<std::string, std::string>> files; // written into the scratch folder first
    int exit_code;
    std::string message;    // must appear exactly once on stderr
    bool unwritable_folder = false;
    std::string stdout_path;
};

std::string expand(std::string text, const TEST_SUPPORT::SCRATCH_DIR& scratch)
{
    const std::pair<std::string, std::string> names[] = {{"{dir}", scratch.path().string()},
                                                         {"{tiny}", example_path("devices/tiny29.dev")},
                                                         {"{pipe}", example_path("designs/pipe.net")}};
    for (const auto& [name, value] : names)
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name))
            text.replace(at, name.size(), value);
    return text;
}

TEST(DriverBadInput, EveryCaseGivesOneClearMessageAndItsExitCode)
{
    constexpr int BAD_USAGE = 1, BAD_INPUT = 2, INTERNAL_ERROR = 3;
    const std::string big_device = "device big\nfamily 52\ngrid 1024 1024\nwire 273 len 4 axis h tracks 2 kelo_every 0\n";
    const std::vector<BAD_RUN> cases = {
        {"design without device", "--design {pipe}", {}, BAD_USAGE, "--design needs --device", false, ""},
        {"missing device file", "--device {dir}/none.dev --design {pipe}", {}, BAD_INPUT,
         "step \"device\": {dir}/none.dev: cannot open the device file: No such file or directory", false, ""},
        {"device path is a folder", "--device {dir} --design {pipe}", {}, BAD_INPUT,
         "{dir}: cannot read the device file: Is a directory", false, ""},
        {"second device record", "--device {dir}/two.dev", {{"two.dev", "device a\ndevice b\n"}}, BAD_INPUT,
         "{dir}/two.dev:2: a second 'device' record (the first is on line 1)", false, ""},
        {"grid beyond the memory limit", "--ini {dir}/limit.ini --device {dir}/big.dev",
         {{"big.dev", big_device}, {"limit.ini", "device_memory_limit_mb = 1000\n"}}, BAD_INPUT,
         "{dir}/big.dev:3: grid 1024 x 1024 needs an estimated ", false, ""},
        {"empty design file", "--device {tiny} --design {dir}/empty.net", {{"empty.net", ""}}, BAD_INPUT,
         "step \"design\": {dir}/empty.net: no 'design' record", false, ""},
        {"second design record", "--device {tiny} --design {dir}/two.net", {{"two.net", "design a\ndesign b\n"}},
         BAD_INPUT, "{dir}/two.net:2: a second 'design' record (the first is on line 1)", false, ""},
        {"ini path is a folder", "--ini {dir}", {}, BAD_USAGE, "{dir}: cannot read the ini file: Is a directory", false, ""},
        {"malformed debug target", "--ini {dir}/t.ini --device {tiny} --design {pipe}",
         {{"t.ini", "tarvon_debug_tins = x,y\n"}}, BAD_INPUT,
         "tarvon_debug_tins = \"x,y\" ({dir}/t.ini:1) is not a list of task,iteration,net,sink targets", false, ""},
        {"switch that is no switch", "--ini {dir}/b.ini --device {tiny} --design {pipe}",
         {{"b.ini", "tarvon_ir_xtalk_delay = maybe\n"}}, INTERNAL_ERROR,
         "Tarvon option tarvon_ir_xtalk_delay = \"maybe\" ({dir}/b.ini:1)", false, ""},
        {"unwritable working folder", "--ini {dir}/m.ini --device {tiny} --design {pipe}",
         {{"m.ini", "tarvon_messages_in_files = on\n"}}, BAD_INPUT,
         "step \"device\": pti_dem_lookahead.dat: cannot create the delay-model data file: No such file or directory",
         true, ""},
        {"output to a full device", "--device {tiny} --design {pipe}", {}, BAD_INPUT,
         "cannot write the standard output: No space left on device", false, "/dev/full"},
    };
    for (const BAD_RUN& c : cases) {
        SCOPED_TRACE(c.what);
        const TEST_SUPPORT::SCRATCH_DIR scratch("driver");
        for (const auto& [name, text] : c.files)
            scratch.write(name, text);
        const DRIVER_RUN run = run_driver(scratch, expand(c.arguments, scratch), c.unwritable_folder, c.stdout_path);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.errors;
        EXPECT_EQ(occurrences(run.errors, expand(c.message, scratch)), 1) << run.errors;
        // A failed step ends the flow: no routing result is reported.
        EXPECT_EQ(run.out.find("Reroute: routing"), std::string::npos) << run.out;
    }
}

TEST(DriverBadInput, TheExampleRunsToTheEndAndSucceeds)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("driver");
    const DRIVER_RUN run = run_driver(scratch, expand("--device {tiny} --design {pipe}", scratch), false, "");
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_NE(run.out.find("Reroute: routing succeeded, acceptable, committed"), std::string::npos) << run.out;
}

} // namespace
