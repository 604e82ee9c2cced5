#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kcore/h/ktl_internal_error.h"

// Runs action, which must end in an internal error with the given text, module and source.
template <typename ACTION>
void expect_internal_error(ACTION&& action, const std::string& text, const std::string& module, const std::string& file)
{
    try {
        action();
        ADD_FAILURE() << "no internal error; expected \"" << text << "\"";
    } catch (const HOST_INTERNAL_ERROR& error) {
        EXPECT_EQ(error.text(), text);
        EXPECT_EQ(error.module(), module);
        EXPECT_EQ(error.file(), file);
    }
}
