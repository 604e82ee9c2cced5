#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/core/h/msg_internal_error.h"

// A fresh directory of the test's own, removed afterwards.
class SCRATCH_DIR {
public:
    SCRATCH_DIR()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "host_core_XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~SCRATCH_DIR()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    SCRATCH_DIR(const SCRATCH_DIR&) = delete;
    SCRATCH_DIR& operator=(const SCRATCH_DIR&) = delete;

    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(file(name)) << text;
        return file(name);
    }

private:
    std::filesystem::path m_path;
};

// Every test starts without overrides, program-set levels, captured messages or recorded errors,
// and with the default ini file (the test runner points OSTREL_INI at a file that does not exist).
class HOST_CORE_TEST : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        cfg_clear_overrides();
        cfg_reload();
        msg_clear_tag_levels();
        msg_set_initialized(true);
        msg_clear_captured();
        msg_clear_recorded_internal_errors();
    }

    static std::vector<MSG_RECORD> warnings() { return msg_captured(MSG_KIND::WARNING); }
};
