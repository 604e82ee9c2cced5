#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kcore/h/ktl_internal_error.h"

namespace TEST_SUPPORT {

// The text of the internal error `action` raises; fails the test when it returns normally. With `module`
// given, the error must also be that module's.
template <class ACTION>
std::string internal_error_text(ACTION&& action, std::string_view module = {})
{
    try {
        action();
    } catch (const HOST_INTERNAL_ERROR& error) {
        if (!module.empty()) {
            EXPECT_EQ(error.module(), module) << error.text();
        }
        return error.text();
    }
    ADD_FAILURE() << "no internal error";
    return "<no internal error>";
}

// Runs `action`, which must end in an internal error of `module` with exactly `text`, raised in `file` when
// one is given.
template <class ACTION>
void expect_internal_error(ACTION&& action, const std::string& text, std::string_view module,
                           std::string_view file = {})
{
    try {
        action();
        ADD_FAILURE() << "no internal error; expected \"" << text << "\"";
    } catch (const HOST_INTERNAL_ERROR& error) {
        EXPECT_EQ(error.text(), text);
        EXPECT_EQ(error.module(), module);
        if (!file.empty()) {
            EXPECT_EQ(error.file(), file);
        }
    }
}

}  // namespace TEST_SUPPORT
