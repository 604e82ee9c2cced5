#pragma once

#include <exception>
#include <string>

// A broken invariant ends the current flow step: the report below throws HOST_INTERNAL_ERROR, which
// only the driver catches (per flow step). It lives in the lowest library so that every library,
// the core containers included, reports through the same entry; the host's MSG_INTERNAL_ERROR
// forwards here and installs an observer to record each report.
class HOST_INTERNAL_ERROR : public std::exception {
public:
    HOST_INTERNAL_ERROR(std::string text, std::string module, std::string file, int line);
    ~HOST_INTERNAL_ERROR() override;  // out of line: one typeinfo across the shared objects

    const char* what() const noexcept override;
    const std::string& text() const noexcept { return m_text; }
    const std::string& module() const noexcept { return m_module; }
    const std::string& file() const noexcept { return m_file; }
    int line() const noexcept { return m_line; }

private:
    std::string m_text;
    std::string m_module;
    std::string m_file;
    int m_line;
};

// Called with every report before it is raised (the host records it). Must not throw.
using KTL_INTERNAL_ERROR_OBSERVER = void (*)(const HOST_INTERNAL_ERROR&) noexcept;

// Installs the observer (null removes it) and returns the previous one.
KTL_INTERNAL_ERROR_OBSERVER ktl_set_internal_error_observer(KTL_INTERNAL_ERROR_OBSERVER observer) noexcept;

// Notifies the observer, then throws HOST_INTERNAL_ERROR. While another exception is in flight
// (a report from a destructor during unwinding) it prints the error to stderr and aborts instead.
[[noreturn]] void ktl_report_internal_error(const char* text, const char* module, const char* file, int line);

// Checks an invariant of a container; the failed condition's text is the report's text.
#define KTL_ASSERT(condition, module)                                          \
    do {                                                                       \
        if (!(condition)) [[unlikely]]                                         \
            ktl_report_internal_error(#condition, module, __FILE__, __LINE__); \
    } while (false)
