#pragma once

#include <string>
#include <vector>

// Host memory tracker stand-in: libraries register by module tag for their lifetime.
class MEM_INITIALIZER
{
public:
    explicit MEM_INITIALIZER(const char* module);
    ~MEM_INITIALIZER();
    MEM_INITIALIZER(const MEM_INITIALIZER&) = delete;
    MEM_INITIALIZER& operator=(const MEM_INITIALIZER&) = delete;

private:
    std::string m_module;
};

// Module tags registered now, in registration order.
std::vector<std::string> mem_registered_modules();

// An allocation the caller cannot do without has failed: raises std::bad_alloc.
[[noreturn]] void mem_out_of_memory();

namespace MEM_DETAIL
{
// printf-style formatting into a new string.
std::string stl_raw_sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace MEM_DETAIL
