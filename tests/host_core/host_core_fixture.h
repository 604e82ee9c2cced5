#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/core/h/msg_internal_error.h"
#include "tests/support/host_services_reset.h"
#include "tests/support/scratch_dir.h"

using TEST_SUPPORT::SCRATCH_DIR;

// Every test starts without overrides, program-set levels, captured messages or recorded errors,
// and with the default ini file (the test runner points OSTREL_INI at a file that does not exist).
class HOST_CORE_TEST : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() { TEST_SUPPORT::reset_host_services(); }

    static std::vector<MSG_RECORD> warnings() { return msg_captured(MSG_KIND::WARNING); }
};
