#pragma once

#include <cstdio>
#include <string>

namespace TEST_SUPPORT {

// A device gid as design files write it: "0x" and eight upper-case hex digits.
inline std::string hex_gid(int gid)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(gid));
    return text;
}

}  // namespace TEST_SUPPORT
