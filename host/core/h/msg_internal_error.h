#pragma once

#include <string>
#include <vector>

#include "kcore/h/ktl_internal_error.h"

// Host internal-error service. A report records the error (text, module tag, file, line) and
// throws HOST_INTERNAL_ERROR, which ends the current flow step; only the driver catches it. A report
// made while another exception is in flight prints the error and aborts (throwing would terminate
// without a word).
struct MSG_INTERNAL_ERROR
{
    [[noreturn]] static void report(const char* text, const char* module, const char* file, int line);
    [[noreturn]] static void report(const std::string& text, const char* module, const char* file, int line);

    // Records and prints the error to stderr, then returns.
    static void report_only(const char* text, const char* module, const char* file, int line);
    static void report_only(const std::string& text, const char* module, const char* file, int line);
};

// The same entry under its flat name.
[[noreturn]] inline void MSG_INTERNAL_ERROR_report(const std::string& text, const char* module, const char* file,
                                                   int line)
{
    MSG_INTERNAL_ERROR::report(text, module, file, line);
}

// Every internal error reported (raised or report-only) since the last clear, oldest first.
std::vector<HOST_INTERNAL_ERROR> msg_recorded_internal_errors();
void msg_clear_recorded_internal_errors();

// "Internal Error: <text> (<module> <file>:<line>)", the line the driver prints.
std::string msg_internal_error_line(const HOST_INTERNAL_ERROR& error);

// Reports `condition`'s source text as the internal error of `module` when it does not hold.
#define HOST_ASSERT(condition, module)                                          \
    do                                                                          \
    {                                                                           \
        if (!(condition)) [[unlikely]]                                          \
            MSG_INTERNAL_ERROR::report(#condition, module, __FILE__, __LINE__); \
    } while (false)

// Reports `text` as the internal error of `module` at this source line.
#define HOST_FAIL(text, module) MSG_INTERNAL_ERROR::report((text), (module), __FILE__, __LINE__)
