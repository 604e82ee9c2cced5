/*
 * Turns a reported internal error into an exception, after showing it to one process-wide observer
 * if one is set. While another exception is already in flight, the report goes to stderr and the
 * process aborts instead.
 */
#include "kcore/h/ktl_internal_error.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

std::atomic<KTL_INTERNAL_ERROR_OBSERVER> g_observer{nullptr};

}  // namespace

HOST_INTERNAL_ERROR::HOST_INTERNAL_ERROR(std::string text, std::string module, std::string file, int line)
    : m_text(std::move(text)), m_module(std::move(module)), m_file(std::move(file)), m_line(line)
{
}

HOST_INTERNAL_ERROR::~HOST_INTERNAL_ERROR() = default;

const char* HOST_INTERNAL_ERROR::what() const noexcept { return m_text.c_str(); }

KTL_INTERNAL_ERROR_OBSERVER ktl_set_internal_error_observer(KTL_INTERNAL_ERROR_OBSERVER observer) noexcept
{
    // Hands back the previous observer, so a caller can restore it later.
    return g_observer.exchange(observer);
}

void ktl_report_internal_error(const char* text, const char* module, const char* file, int line)
{
    // Null arguments become empty strings, since std::string cannot be built from a null pointer.
    HOST_INTERNAL_ERROR error(text ? text : "", module ? module : "", file ? file : "", line);
    // A single load keeps the tested pointer and the called one the same, even if another thread
    // swaps the observer.
    if (KTL_INTERNAL_ERROR_OBSERVER observer = g_observer.load()) observer(error);
    if (std::uncaught_exceptions() > 0) {
        // Throwing now would terminate without a word; say what broke first.
        std::fprintf(stderr, "Internal Error: %s (%s %s:%d)\n", error.text().c_str(), error.module().c_str(),
                     error.file().c_str(), error.line());
        std::fflush(stderr);
        std::abort();
    }
    throw error;
}
