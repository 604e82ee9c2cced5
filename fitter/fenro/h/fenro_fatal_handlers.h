#pragma once
// The optimiser's fatal-error handlers, installed when the host's exception handling is enabled
// (main_eh_enabled). A fatal signal (SIGSEGV, SIGFPE, SIGILL, SIGBUS) and std::terminate end the process
// with exit code 2 after one line on standard error, unless the host's callbacks take over; a second
// termination while one is under way prints the recursion message instead.

// Installs the fatal-signal handler when exception handling is enabled (at load, before the settings).
void fenro_install_se_translator();

// Installs the terminate handler and the fatal-signal handler when exception handling is enabled.
// Signal dispositions and the terminate handler are process-wide on Linux, so one call serves every thread.
void fenro_install_eh_handlers();

// The fatal-signal path: consults main_seh_callback, else prints "Fatal error: SE <signal> thrown. ..."
// and exits with code 2. Async-signal-safe.
int fenro_fatal_se_handler(int signal_number);

// The terminate handler: consults main_terminator_callback, else prints "Fatal error: Program termination
// requested. ..." and exits with code 2.
void fenro_terminate_handler();
