/*
 * Exercises process-wide services in two ways. The tests on the shared fixture call them directly
 * and compare results: the thread bound, the memory module list, string helpers and the
 * error-handling switches. The terminate-handler tests end the process, so they run as death tests
 * and are judged by exit status and by what reaches stderr.
 */
#include <algorithm>
#include <thread>

#include "host/core/h/gen_util.h"
#include "host/core/h/main_eh.h"
#include "host/core/h/mem.h"
#include "host/core/h/put_processor_manager.h"
#include "host_core_fixture.h"

namespace {

using SERVICES_TEST = HOST_CORE_TEST;

TEST_F(SERVICES_TEST, MaxThreadsIsTheSmallestBound)
{
    // hardware_concurrency() may return 0 when the count is unknown; the maximum with 1 keeps the
    // expected bound usable.
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The largest int can never be the smallest bound, so the hardware count decides here.
    EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(2147483647), hardware);
    EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(1), 1);
    EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(0), 1);

    cfg_set_int_value("put_max_threads", 1);
    EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(2147483647), 1);
    cfg_set_int_value("put_max_threads", 0);  // not a bound
    EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(2147483647), hardware);
}

TEST_F(SERVICES_TEST, MemoryServices)
{
    {
        MEM_INITIALIZER module("TARVON");
        const std::vector<std::string> modules = mem_registered_modules();
        EXPECT_NE(std::find(modules.begin(), modules.end(), "TARVON"), modules.end());
    }
    // The initializer's destructor has run at the end of the scope above, so a fresh list must no
    // longer hold the module.
    const std::vector<std::string> modules = mem_registered_modules();
    EXPECT_EQ(std::find(modules.begin(), modules.end(), "TARVON"), modules.end());

    EXPECT_THROW(mem_out_of_memory(), std::bad_alloc);
    EXPECT_EQ(MEM_DETAIL::stl_raw_sprintf("%d..%d", 3, 7), "3..7");
    EXPECT_EQ(MEM_DETAIL::stl_raw_sprintf("%s", ""), "");
}

TEST_F(SERVICES_TEST, GeneralUtilities)
{
    EXPECT_EQ(gen_strcmp("abc", "abc"), 0);
    EXPECT_LT(gen_strcmp("abc", "abd"), 0);
    // A null string sorts before a non-null one and equals another null.
    EXPECT_LT(gen_strcmp(nullptr, "a"), 0);
    EXPECT_GT(gen_strcmp("a", nullptr), 0);
    EXPECT_EQ(gen_strcmp(nullptr, nullptr), 0);
    EXPECT_FALSE(gen_get_is_qt());
    EXPECT_FALSE(gen_debug_is_customer_build());
    EXPECT_EQ(gen_get_project_dir_path(), std::filesystem::current_path().string());
}

TEST_F(SERVICES_TEST, ErrorHandlingSwitches)
{
    EXPECT_FALSE(main_eh_enabled());
    cfg_set_value("main_eh_enabled", "on");
    EXPECT_TRUE(main_eh_enabled());
    main_set_eh_enabled(false);  // the program's setting wins
    EXPECT_FALSE(main_eh_enabled());

    // The flag is process-wide state, so it is cleared both before and after use to keep other
    // tests unaffected.
    main_reset_terminate_called();
    EXPECT_FALSE(main_terminate_called(false));
    EXPECT_FALSE(main_terminate_called(true));  // answers the state before marking
    EXPECT_TRUE(main_terminate_called(false));
    EXPECT_TRUE(main_terminate_called(true));
    main_reset_terminate_called();
}

TEST(TerminateHandlerDeathTest, PrintsTheExceptionAndExitsWithStatusTwo)
{
    // The threadsafe style runs the statement in a freshly started copy of the test program, so
    // the handler is installed only in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            main_install_terminate_handler();
            try {
                MSG_INTERNAL_ERROR::report("lost", "FENRO", "f", 2);
            } catch (...) {
                // Terminating inside the catch block keeps the exception current, so the handler
                // can still print its message.
                std::terminate();
            }
        },
        ::testing::ExitedWithCode(2),
        "Internal Error: lost \\(FENRO f:2\\)\nFatal error: Program termination requested");
}

TEST(TerminateHandlerDeathTest, SecondTerminationIsReportedAsRecursive)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            main_install_terminate_handler();
            main_terminate_called(true);
            std::terminate();
        },
        ::testing::ExitedWithCode(2), "Recursive termination requested");
}

void take_over_termination()
{
    // stderr is unbuffered, so the text gets out although _exit skips the normal shutdown; status
    // 5 differs from the handler's own 2.
    std::fputs("callback took over\n", stderr);
    _exit(5);
}

TEST(TerminateHandlerDeathTest, CallbackTakesOver)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            main_install_terminate_handler();
            main_terminator_callback.store(&take_over_termination);
            std::terminate();
        },
        ::testing::ExitedWithCode(5), "callback took over");
}

}  // namespace
