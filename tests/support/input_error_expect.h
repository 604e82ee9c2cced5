#pragma once

#include <string>

#include <gtest/gtest.h>

#include "host/core/h/host_input_error.h"

namespace TEST_SUPPORT {

// The text of the bad-input error (HOST_INPUT_ERROR) `action` raises; fails the test when it raises none.
template <class ACTION>
std::string input_error_text(ACTION&& action)
{
    try {
        action();
    } catch (const HOST_INPUT_ERROR& error) {
        return error.what();
    }
    ADD_FAILURE() << "no bad-input error";
    return "<no bad-input error>";
}

}  // namespace TEST_SUPPORT
