#include <string>

#include <gtest/gtest.h>

#include "tests/host_driver/driver_run.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

// The optimiser step shows its debug lines (all of level 2) exactly when the ini's level for FENRO reaches
// them: the step echoes what the ini asks for and sets no level of its own.
TEST(DriverDebugLevel, TheOptimiserStepHonoursTheIniLevel)
{
    for (const int level : {1, 2}) {
        SCOPED_TRACE(level);
        const TEST_SUPPORT::SCRATCH_DIR scratch("driver_debug");
        const std::string ini = scratch.write("levels.ini", "msg_debug_levels = FENRO:" + std::to_string(level) + "\n");
        const DRIVER_RUN run = run_driver(scratch,
                                          "--ini " + ini + " --device " + TEST_SUPPORT::example_device_path("tiny29") +
                                              " --design " + TEST_SUPPORT::example_design_path("pipe"),
                                          false, "");
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        ASSERT_NE(run.out.find("Optimiser call succeeded"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("(FENRO:2)") != std::string::npos, level >= 2) << run.out;
    }
}

}  // namespace
