#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "kcore/h/ktl_internal_error.h"

namespace tarvon_infra_test {

// Runs `action` and expects it to end in the router's internal error with exactly `text`.
inline void expect_internal_error(const std::function<void()>& action, const std::string& text)
{
    try {
        action();
        ADD_FAILURE() << "no internal error; expected \"" << text << "\"";
    } catch (const HOST_INTERNAL_ERROR& error) {
        EXPECT_EQ(error.text(), text);
        EXPECT_EQ(error.module(), "TARVON");
    }
}

// Router debug lines (tag TARVON) captured since the fixture started, in order.
inline std::vector<std::string> captured_debug_lines()
{
    std::vector<std::string> lines;
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "TARVON")) lines.push_back(record.text);
    return lines;
}

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every test gets a fresh working directory of its own (message files are written relative to it),
// no configuration overrides, TARVON debug output captured at level 2, and a clean message capture.
class INFRA_TEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous_dir = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvon_infra_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        std::filesystem::current_path(m_dir);
        cfg_clear_overrides();
        msg_set_tag_level("TARVON", 2);
        msg_clear_captured();
    }

    void TearDown() override
    {
        cfg_clear_overrides();
        msg_clear_tag_levels();
        msg_clear_captured();
        std::filesystem::current_path(m_previous_dir);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    const std::filesystem::path& dir() const { return m_dir; }

private:
    std::filesystem::path m_previous_dir;
    std::filesystem::path m_dir;
};

}  // namespace tarvon_infra_test
