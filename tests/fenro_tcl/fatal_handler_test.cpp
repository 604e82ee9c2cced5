#include <gtest/gtest.h>

#include <csignal>
#include <exception>

#include "fitter/fenro/h/fenro_fatal_handlers.h"
#include "host/core/h/main_eh.h"

namespace {

// Each case runs in a child process, which the handlers end.
void install_handlers()
{
    main_set_eh_enabled(true);
    fenro_install_eh_handlers();
}

TEST(FatalHandlersDeathTest, TerminateEndsTheProcessWithCode2)
{
    EXPECT_EXIT(
        {
            install_handlers();
            std::terminate();
        },
        ::testing::ExitedWithCode(2),
        "^Fatal error: Program termination requested\\. The Ostrel software will now exit\\.\n$");
}

TEST(FatalHandlersDeathTest, FatalSignalEndsTheProcessWithCode2)
{
    EXPECT_EXIT(
        {
            install_handlers();
            std::raise(SIGFPE);
        },
        ::testing::ExitedWithCode(2), "^Fatal error: SE 8 thrown\\. The Ostrel software will now exit\\.\n$");
}

TEST(FatalHandlersDeathTest, SecondTerminationReportsRecursion)
{
    EXPECT_EXIT(
        {
            install_handlers();
            main_terminate_called(true);
            std::terminate();
        },
        ::testing::ExitedWithCode(2), "^\n\\*\\*\\* Internal Error: Recursive termination requested\\.\n$");
}

void take_over_termination() { std::_Exit(7); }
int answer_signal(int) { std::_Exit(9); }

TEST(FatalHandlersDeathTest, HostCallbacksTakeOver)
{
    EXPECT_EXIT(
        {
            install_handlers();
            main_terminator_callback.store(take_over_termination);
            std::terminate();
        },
        ::testing::ExitedWithCode(7), "^$");
    EXPECT_EXIT(
        {
            install_handlers();
            main_seh_callback.store(answer_signal);
            std::raise(SIGILL);
        },
        ::testing::ExitedWithCode(9), "^$");
}

TEST(FatalHandlers, NothingIsInstalledWhileExceptionHandlingIsOff)
{
    main_set_eh_enabled(false);
    const std::terminate_handler before = std::get_terminate();
    fenro_install_eh_handlers();
    EXPECT_EQ(std::get_terminate(), before);
}

}  // namespace
