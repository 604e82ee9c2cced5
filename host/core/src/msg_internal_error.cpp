/*
 * Records internal errors in a log and as captured messages. The report() overloads go through
 * ktl_report_internal_error, whose observer is set here to record() during static initialization.
 * The report_only() overloads call record() themselves, print one line to stderr and return.
 */
#include "host/core/h/msg_internal_error.h"

#include <cstdio>
#include <mutex>

#include "host/core/h/msg_capture.h"

namespace
{

class INTERNAL_ERROR_LOG
{
public:
    void add(const HOST_INTERNAL_ERROR& error)
    {
        std::lock_guard lock(m_mutex);
        m_errors.push_back(error);
    }

    std::vector<HOST_INTERNAL_ERROR> all()
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy, so the caller can walk it without the lock while others add errors.
        return m_errors;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_errors.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<HOST_INTERNAL_ERROR> m_errors;
};

INTERNAL_ERROR_LOG& error_log()
{
    // Never destroyed: libraries may still use it from their own static destructors.
    static INTERNAL_ERROR_LOG& instance = *new INTERNAL_ERROR_LOG;
    return instance;
}

// Must not throw into the code that is reporting, so a failure such as lack of memory is
// swallowed.
void record(const HOST_INTERNAL_ERROR& error) noexcept
{
    try
    {
        // The log comes first, so the error is kept there even if emitting the message fails.
        error_log().add(error);
        msg_emit(MSG_KIND::INTERNAL_ERROR, error.module(), MSG_LEVEL_NONE, error.text());
    }
    catch (...)
    {
        // Recording is best effort: the report itself must go ahead.
    }
}

// Every report, also those of the core containers, is recorded from the moment the host loads.
const bool g_observer_installed = [] {
    // Reports made before this initializer runs are not observed. The log and the message sink are
    // created on first use, so record() does not depend on the initialization order of other
    // files.
    ktl_set_internal_error_observer(&record);
    return true;
}();

} // namespace

void MSG_INTERNAL_ERROR::report(const char* text, const char* module, const char* file, int line)
{
    ktl_report_internal_error(text, module, file, line);
}

void MSG_INTERNAL_ERROR::report(const std::string& text, const char* module, const char* file, int line)
{
    ktl_report_internal_error(text.c_str(), module, file, line);
}

void MSG_INTERNAL_ERROR::report_only(const char* text, const char* module, const char* file, int line)
{
    // Null pointers become empty strings, since a std::string must not be built from null.
    const HOST_INTERNAL_ERROR error(text ? text : "", module ? module : "", file ? file : "", line);
    // Called directly because this path does not pass through ktl_report_internal_error.
    record(error);
    std::fprintf(stderr, "%s\n", msg_internal_error_line(error).c_str());
    std::fflush(stderr);
}

void MSG_INTERNAL_ERROR::report_only(const std::string& text, const char* module, const char* file, int line)
{
    report_only(text.c_str(), module, file, line);
}

std::vector<HOST_INTERNAL_ERROR> msg_recorded_internal_errors()
{
    return error_log().all();
}

void msg_clear_recorded_internal_errors()
{
    error_log().clear();
}

std::string msg_internal_error_line(const HOST_INTERNAL_ERROR& error)
{
    // For example "Internal Error: bad index (FENRO a.cpp:12)".
    return "Internal Error: " + error.text() + " (" + error.module() + " " + error.file() + ":" +
           std::to_string(error.line()) + ")";
}
