/*
 * Ends the process with a message and a fixed exit code on a fatal signal or a call of
 * std::terminate, unless the host has set a callback to take over. Both handlers ask
 * main_terminate_called first, so a failure during termination is recognised and cut short.
 * Handlers are installed only when the host's exception handling is enabled.
 */
#include "fitter/fenro/h/fenro_fatal_handlers.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "host/core/h/main_eh.h"

namespace
{

constexpr int FATAL_EXIT_CODE = 2;
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGFPE, SIGILL, SIGBUS};

// Writes with the async-signal-safe write(2) only.
void write_stderr(const char* text)
{
    static_cast<void>(::write(STDERR_FILENO, text, std::strlen(text)));
}

// _exit runs no exit handlers or static destructors and does not flush stdio, so callers flush
// first where that is allowed.
[[noreturn]] void exit_now()
{
    ::_exit(FATAL_EXIT_CODE);
}

[[noreturn]] void recursive_termination()
{
    write_stderr("\n*** Internal Error: Recursive termination requested.\n");
    exit_now();
}

// Decimal text of a signed number, without allocation.
void append_number(char* buffer, size_t size, int value)
{
    // Room enough for the ten digits of a 32-bit magnitude.
    char digits[16];
    size_t count = 0;
    // Negating as unsigned avoids overflow for the lowest int: -2147483648 gives 2147483648.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    // The body runs at least once, so 0 is written as "0".
    do
    {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    size_t at = std::strlen(buffer);
    if (value < 0 && at + 1 < size)
        buffer[at++] = '-';
    // Digits were stored lowest first, 12 as '2' then '1', so they are copied backwards; one byte
    // is kept for the terminator.
    while (count > 0 && at + 1 < size)
        buffer[at++] = digits[--count];
    buffer[at] = '\0';
}

void on_fatal_signal(int signal_number)
{
    if (main_terminate_called(false))
    {
        // Termination is already under way: let the signal take its default course.
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        return;
    }
    fenro_fatal_se_handler(signal_number);
}

void install_signal_handlers()
{
    struct sigaction action
    {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    // Keeps the signal deliverable inside its own handler, so the raise in on_fatal_signal takes
    // effect at once.
    action.sa_flags = SA_NODEFER;
    for (const int signal_number : FATAL_SIGNALS)
        sigaction(signal_number, &action, nullptr);
}

} // namespace

void fenro_install_se_translator()
{
    if (main_eh_enabled())
        install_signal_handlers();
}

void fenro_install_eh_handlers()
{
    if (!main_eh_enabled())
        return;
    main_terminate_called(false);
    install_signal_handlers();
    std::set_terminate(fenro_terminate_handler);
}

// With a host callback set, its answer is returned; otherwise this does not return.
int fenro_fatal_se_handler(int signal_number)
{
    if (main_terminate_called(true))
        recursive_termination();
    if (MAIN_SEH_CALLBACK callback = main_seh_callback.load())
        return callback(signal_number);
    // Standard output is not flushed here: stdio is not safe inside a signal handler.
    char text[128] = "Fatal error: SE ";
    append_number(text, sizeof text, signal_number);
    // strncat's limit leaves out the terminator, hence the -1. Signal 11 reads "Fatal error: SE 11
    // thrown."
    std::strncat(text, " thrown. The Ostrel software will now exit.\n", sizeof text - std::strlen(text) - 1);
    write_stderr(text);
    exit_now();
}

void fenro_terminate_handler()
{
    try
    {
        if (main_terminate_called(true))
        {
            std::fflush(stdout);
            recursive_termination();
        }
        if (MAIN_TERMINATOR_CALLBACK callback = main_terminator_callback.load())
        {
            callback();
            return;
        }
        std::fflush(stdout);
        std::fputs("Fatal error: Program termination requested. The Ostrel software will now exit.\n", stderr);
        std::fflush(stderr);
    }
    catch (...)
    {
        // Reached when a callback throws; the plain write avoids relying on stdio again.
        write_stderr("\n*** Fatal Error: Failed to complete termination procedures\n");
    }
    exit_now();
}
