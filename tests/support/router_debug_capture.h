#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"

namespace TEST_SUPPORT {

// The router's debug lines (tag TARVON) captured so far, oldest first.
inline std::vector<std::string> captured_debug_lines()
{
    std::vector<std::string> lines;
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "TARVON")) lines.push_back(record.text);
    return lines;
}

// Every test starts and ends without option overrides and with a clean capture; in between the router's
// debug output is captured at level 2.
class ROUTER_DEBUG_CAPTURE_TEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        cfg_clear_overrides();
        msg_set_tag_level("TARVON", 2);
        msg_clear_captured();
    }

    void TearDown() override
    {
        cfg_clear_overrides();
        msg_clear_tag_levels();
        msg_clear_captured();
    }
};

}  // namespace TEST_SUPPORT
