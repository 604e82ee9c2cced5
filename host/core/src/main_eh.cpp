/*
 * Controls how the process ends once std::terminate is called. The handler either runs the
 * program's callback or prints the exception in flight and exits with status 2. An atomic flag set
 * on entry detects a second termination while the first is under way.
 */
#include "host/core/h/main_eh.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "host/core/h/cfg.h"
#include "host/core/h/msg_internal_error.h"

std::atomic<MAIN_SEH_CALLBACK> main_seh_callback{nullptr};
std::atomic<MAIN_TERMINATOR_CALLBACK> main_terminator_callback{nullptr};

namespace
{

// -1: not set by the program, read the ini switch.
std::atomic<int> g_eh_enabled{-1};
std::atomic<bool> g_terminate_called{false};

// An atomic built on a lock could deadlock when a signal interrupts the thread that holds it.
static_assert(std::atomic<bool>::is_always_lock_free, "the termination flag is read in signal handlers");

void describe_exception_in_flight()
{
    // Null when terminate was called with no exception being handled.
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return;
    try
    {
        // Rethrowing is how the type behind an exception_ptr is recovered, so that the handlers
        // below can pick the text.
        std::rethrow_exception(current);
    }
    catch (const HOST_INTERNAL_ERROR& error)
    {
        std::fprintf(stderr, "%s\n", msg_internal_error_line(error).c_str());
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "Uncaught exception: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "Uncaught exception of unknown type\n");
    }
}

[[noreturn]] void host_terminate_handler()
{
    std::fflush(stdout);
    // The exchange returns the former value: false on the first entry, true on a recursive one.
    if (main_terminate_called(true))
    {
        std::fputs("\n*** Internal Error: Recursive termination requested.\n", stderr);
        std::fflush(stderr);
        // _exit runs no static destructors and flushes no streams, hence the explicit fflush.
        _exit(2);
    }
    if (MAIN_TERMINATOR_CALLBACK callback = main_terminator_callback.load())
    {
        callback();
        std::abort(); // a terminate handler must not return
    }
    // Building the text may throw, and an exception must not leave a terminate handler.
    try
    {
        describe_exception_in_flight();
        std::fputs("Fatal error: Program termination requested. The Ostrel software will now exit.\n", stderr);
    }
    catch (...)
    {
        std::fputs("\n*** Fatal Error: Failed to complete termination procedures\n", stderr);
    }
    std::fflush(stderr);
    _exit(2);
}

} // namespace

bool main_eh_enabled()
{
    const int set = g_eh_enabled.load();
    // A value set by the program wins over the ini switch.
    if (set >= 0)
        return set != 0;
    return cfg_is_on("main_eh_enabled", false);
}

void main_set_eh_enabled(bool enabled)
{
    g_eh_enabled.store(enabled ? 1 : 0);
}

bool main_terminate_called(bool mark_under_way)
{
    return mark_under_way ? g_terminate_called.exchange(true) : g_terminate_called.load();
}

void main_reset_terminate_called()
{
    g_terminate_called.store(false);
}

// Returns the previous handler, so the caller can restore it.
std::terminate_handler main_install_terminate_handler()
{
    return std::set_terminate(&host_terminate_handler);
}
