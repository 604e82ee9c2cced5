#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "tests/support/host_services_reset.h"

// Every test starts and ends without configuration overrides, captured messages or internal errors, and
// shows the optimiser's level-2 debug lines.
class FENRO_FLOW_TEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_SUPPORT::reset_host_services();
        msg_set_tag_level("FENRO", 2);
    }
    void TearDown() override { TEST_SUPPORT::reset_host_services(); }

    // Texts of the captured "FENRO" debug messages, oldest first.
    static std::vector<std::string> fenro_debug_texts()
    {
        std::vector<std::string> texts;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) texts.push_back(record.text);
        return texts;
    }
};
