#pragma once

#include <string>

// Broken invariants of the router library end the flow through the host's internal-error service,
// with the assertion text, the module tag "TARVON", the source path and the line.

namespace TARVON {

// Reports through the host service; never returns. `file` may be a full compiler path: the part
// from "fitter/" on is passed on, so that reports name the source as the repository does.
[[noreturn]] void report_internal_error(const char* text, const char* file, int line);

// The same report under another library's module tag (the optimiser shares this entry).
[[noreturn]] void report_module_internal_error(const std::string& text, const char* module, const char* file, int line);

}  // namespace TARVON

#define TARVON_INTERNAL_ERROR(text) ::TARVON::report_internal_error((text), __FILE__, __LINE__)

// Reports the condition's own source text when it does not hold.
#define TARVON_ASSERT(cond)                                                      \
    do {                                                                         \
        if (!(cond)) ::TARVON::report_internal_error(#cond, __FILE__, __LINE__); \
    } while (0)
