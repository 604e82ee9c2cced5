/*
 * Lists the modules that have registered a MEM_INITIALIZER, and supplies an out-of-memory throw
 * and a sprintf into a string.
 */
#include "host/core/h/mem.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>

namespace
{

struct MODULE_REGISTRY
{
    std::mutex mutex;
    std::vector<std::string> modules;
};

MODULE_REGISTRY& registry()
{
    // Never destroyed: libraries may still use it from their own static destructors.
    static MODULE_REGISTRY& instance = *new MODULE_REGISTRY;
    return instance;
}

} // namespace

MEM_INITIALIZER::MEM_INITIALIZER(const char* module) : m_module(module ? module : "")
{
    std::lock_guard lock(registry().mutex);
    // Duplicates are kept: a module registered twice stays listed until both initializers are
    // gone.
    registry().modules.push_back(m_module);
}

MEM_INITIALIZER::~MEM_INITIALIZER()
{
    std::lock_guard lock(registry().mutex);
    auto& modules = registry().modules;
    auto it = std::find(modules.rbegin(), modules.rend(), m_module);
    if (it != modules.rend())
        modules.erase(std::next(it).base());
}

std::vector<std::string> mem_registered_modules()
{
    std::lock_guard lock(registry().mutex);
    return registry().modules;
}

void mem_out_of_memory()
{
    throw std::bad_alloc();
}

std::string MEM_DETAIL::stl_raw_sprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    // vsnprintf uses up its argument list, so measuring runs on a copy and args stays fresh for
    // the real pass.
    va_copy(measure, args);
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    // A negative size is a format error; like empty output it gives an empty string.
    if (size > 0)
    {
        // One extra byte takes the terminator and is then cut off: "abc" measures 3, uses 4 and
        // ends at 3.
        text.resize(static_cast<size_t>(size) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(size));
    }
    va_end(args);
    return text;
}
