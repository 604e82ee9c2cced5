/*
 * Checks that an internal error report reaches the installed observer and is then thrown, or, when
 * an exception is already in flight, is printed before the process aborts.
 */
#include <gtest/gtest.h>

#include <string>

#include "kcore/h/ktl_internal_error.h"

namespace {

std::string g_observed;

void record(const HOST_INTERNAL_ERROR& error) noexcept { g_observed = error.module() + ": " + error.text(); }

TEST(InternalError, ObserverSeesTheReportBeforeItIsRaised)
{
    // The observer outlives this test, so the one found here is put back at the end.
    const auto previous = ktl_set_internal_error_observer(&record);
    g_observed.clear();
    try {
        ktl_report_internal_error("n > 0", "FENRO", "some/file.cpp", 12);
        FAIL() << "the report must not return";
    } catch (const HOST_INTERNAL_ERROR& error) {
        EXPECT_STREQ(error.what(), "n > 0");
        EXPECT_EQ(error.module(), "FENRO");
        EXPECT_EQ(error.file(), "some/file.cpp");
        EXPECT_EQ(error.line(), 12);
    }
    EXPECT_EQ(g_observed, "FENRO: n > 0");
    EXPECT_EQ(ktl_set_internal_error_observer(previous), &record);
}

TEST(InternalErrorDeathTest, ReportDuringUnwindingPrintsAndAborts)
{
    struct REPORTS_ON_DESTRUCTION {
        // Destructors are noexcept unless declared otherwise, and a throw from one would then end
        // in std::terminate; noexcept(false) leaves the outcome to the report itself.
        ~REPORTS_ON_DESTRUCTION() noexcept(false) { ktl_report_internal_error("late", "TARVON", "f.cpp", 1); }
    };
    EXPECT_DEATH(
        {
            try {
                REPORTS_ON_DESTRUCTION guard;
                throw 1;
            } catch (int) {
            }
        },
        "Internal Error: late \\(TARVON f.cpp:1\\)");
}

}  // namespace
