#pragma once

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/internal_error_expect.h"
#include "tests/support/router_debug_capture.h"
#include "tests/support/scratch_dir.h"

namespace tarvon_infra_test {

// Every test also works in a fresh directory of its own, as message files are written relative to it.
class INFRA_TEST : public TEST_SUPPORT::ROUTER_DEBUG_CAPTURE_TEST {
protected:
    void SetUp() override
    {
        m_previous_dir = std::filesystem::current_path();
        m_dir = std::make_unique<TEST_SUPPORT::SCRATCH_DIR>("tarvon_infra");
        std::filesystem::current_path(m_dir->path());
        ROUTER_DEBUG_CAPTURE_TEST::SetUp();
    }

    void TearDown() override
    {
        ROUTER_DEBUG_CAPTURE_TEST::TearDown();
        std::filesystem::current_path(m_previous_dir);
        m_dir.reset();
    }

private:
    std::filesystem::path m_previous_dir;
    std::unique_ptr<TEST_SUPPORT::SCRATCH_DIR> m_dir;
};

}  // namespace tarvon_infra_test
