#pragma once

#include "host/core/h/gen_profile.h"

namespace TARVON {

// A host profiler bin for the lifetime of a scope, opened with the router's module tag and closed by name.
class PROFILE_SECTION {
public:
    static constexpr unsigned BIN_MASK = 0x7ffffeff;

    explicit PROFILE_SECTION(const char* name, unsigned bin_mask = BIN_MASK)
        : m_name(name), m_profiler("TARVON", name, bin_mask)
    {
    }
    ~PROFILE_SECTION()
    {
        if (m_profiler.opened_bin()) GEN_PROFILE_BINS::close(m_name);
    }
    PROFILE_SECTION(const PROFILE_SECTION&) = delete;
    PROFILE_SECTION& operator=(const PROFILE_SECTION&) = delete;

private:
    const char* m_name;
    GEN_PROFILER m_profiler;
};

}  // namespace TARVON
