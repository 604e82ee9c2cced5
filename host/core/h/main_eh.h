#pragma once

#include <atomic>
#include <exception>

// Process-wide error-handling switches and callbacks of the host.

// Whether libraries install their fatal-signal and terminate handlers: the program's setting when
// it made one, else the ini switch `main_eh_enabled` (off by default, so that sanitizers and
// debuggers keep their own handlers).
bool main_eh_enabled();
void main_set_eh_enabled(bool enabled);

// Answers whether termination was already under way; with true it also marks it under way.
// Async-signal-safe.
bool main_terminate_called(bool mark_under_way);
// Tests that provoke a termination path put the flag back.
void main_reset_terminate_called();

// Consulted by the fatal-signal handlers first: answers what the handler returns for the signal.
using MAIN_SEH_CALLBACK = int (*)(int signal_number);
// Consulted by the terminate handlers first: takes over the termination.
using MAIN_TERMINATOR_CALLBACK = void (*)();

extern std::atomic<MAIN_SEH_CALLBACK> main_seh_callback;
extern std::atomic<MAIN_TERMINATOR_CALLBACK> main_terminator_callback;

// The host program's terminate handler (std::set_terminate): a second termination prints
// "\n*** Internal Error: Recursive termination requested.\n"; otherwise main_terminator_callback
// takes over when set, else the exception in flight (if any) is printed and the process ends with
// status 2. Answers the handler installed before.
std::terminate_handler main_install_terminate_handler();
