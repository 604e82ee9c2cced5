#pragma once

#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "tests/support/onnx_runtime_lsan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A test model written by scripts/make-ml-test-models.py.
inline std::string ml_test_model(const std::string& file)
{
    return std::string(OSTREL_SOURCE_DIR) + "/tests/fenro_ml/models/" + file;
}

// Captures the optimiser's debug lines (level 2) for the life of the test.
class MlDebugLines : public ::testing::Test {
protected:
    MlDebugLines()
    {
        msg_clear_captured();
        msg_set_tag_level("FENRO", 2);
    }
    ~MlDebugLines() override
    {
        msg_set_tag_level("FENRO", 0);
        msg_clear_captured();
    }
    static std::vector<std::string> debug_lines()
    {
        std::vector<std::string> lines;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) lines.push_back(record.text);
        return lines;
    }
};
