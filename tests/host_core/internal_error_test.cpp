/*
 * Checks how internal errors are raised, recorded and printed. Reporting throws an exception that
 * carries text, module, file and line, and also leaves a record; the report-only form leaves just
 * the record. The last test covers a report made while another exception is unwinding, where the
 * process has to print the error and abort.
 */
#include "host_core_fixture.h"

namespace {

using INTERNAL_ERROR_TEST = HOST_CORE_TEST;

TEST_F(INTERNAL_ERROR_TEST, ReportRecordsAndThrows)
{
    try {
        MSG_INTERNAL_ERROR::report("m_chunks.empty()", "TARVON", "fitter/tarvon/core/x.cpp", 195);
        // Reached only if report comes back, which callers rely on never happening.
        FAIL() << "report returned";
    } catch (const HOST_INTERNAL_ERROR& error) {
        EXPECT_EQ(error.text(), "m_chunks.empty()");
        EXPECT_EQ(error.module(), "TARVON");
        EXPECT_EQ(error.file(), "fitter/tarvon/core/x.cpp");
        EXPECT_EQ(error.line(), 195);
        EXPECT_EQ(msg_internal_error_line(error),
                  "Internal Error: m_chunks.empty() (TARVON fitter/tarvon/core/x.cpp:195)");
    }
    // The error is kept apart from the exception, so it can still be found after a handler has
    // swallowed the throw.
    const std::vector<HOST_INTERNAL_ERROR> recorded = msg_recorded_internal_errors();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].module(), "TARVON");
    EXPECT_EQ(msg_captured(MSG_KIND::INTERNAL_ERROR, "TARVON").at(0).text, "m_chunks.empty()");
}

TEST_F(INTERNAL_ERROR_TEST, AssertionMacrosReportTheirTextAndLocation)
{
    const int value = 3;
    EXPECT_NO_THROW(HOST_ASSERT(value == 3, "FENRO"));
    try {
        HOST_ASSERT(value < 0, "FENRO");
        FAIL();
    } catch (const HOST_INTERNAL_ERROR& error) {
        EXPECT_EQ(error.text(), "value < 0");
        EXPECT_EQ(error.module(), "FENRO");
        EXPECT_NE(error.file().find("internal_error_test.cpp"), std::string::npos);
        EXPECT_GT(error.line(), 0);
    }
    const std::string text = "Cannot determine appropriate option in ostrel.ini";
    EXPECT_THROW(HOST_FAIL(text, "TARVON"), HOST_INTERNAL_ERROR);
    EXPECT_THROW(MSG_INTERNAL_ERROR_report(text, "FENRO", "f", 1), HOST_INTERNAL_ERROR);
    // The three are the failed assertion, HOST_FAIL and MSG_INTERNAL_ERROR_report; the assertion
    // that held adds none.
    EXPECT_EQ(msg_recorded_internal_errors().size(), 3u);
}

TEST_F(INTERNAL_ERROR_TEST, ReportOnlyReturns)
{
    MSG_INTERNAL_ERROR::report_only(std::string("only reported"), "FENRO", "f", 7);
    const std::vector<HOST_INTERNAL_ERROR> recorded = msg_recorded_internal_errors();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].text(), "only reported");
}

// Destructors are noexcept by default, so an exception cannot leave this one and the report has to
// reach the user as printed text.
struct REPORTS_WHEN_DESTROYED {
    ~REPORTS_WHEN_DESTROYED() { MSG_INTERNAL_ERROR::report("in destructor", "TARVON", "f", 1); }
};

TEST(InternalErrorDeathTest, ReportDuringUnwindingPrintsAndAborts)
{
    // This style runs the test program afresh for the child process, which is more reliable than a
    // bare fork when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            try {
                REPORTS_WHEN_DESTROYED guard;
                // The throw destroys guard while the exception is in flight, so the catch below is
                // never reached.
                throw std::runtime_error("first");
            } catch (...) {
            }
        },
        "Internal Error: in destructor \\(TARVON f:1\\)");
}

}  // namespace
