#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/h/msg_capture.h"
#include "tests/support/host_services_reset.h"

// Every test starts and ends without configuration overrides, program-set debug levels, captured
// messages or recorded internal errors.
class FENRO_SUPPORT_TEST : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() { TEST_SUPPORT::reset_host_services(); }

    // Captured debug messages of one tag, oldest first.
    static std::vector<MSG_RECORD> debug_records(const std::string& tag) { return msg_captured(MSG_KIND::DEBUG, tag); }
};
