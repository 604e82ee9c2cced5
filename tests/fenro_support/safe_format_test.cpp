#include <gtest/gtest.h>

#include <boost/optional.hpp>
#include <fmt/format.h>

#include <string>

#include "fitter/fenro/h/fenro_safe_format.h"
#include "tests/support/internal_error_expect.h"

namespace {

// A value whose formatter fails at run time, as a formatter of the program's own might.
struct REFUSES_TO_PRINT {};

}  // namespace

template <>
struct fmt::formatter<REFUSES_TO_PRINT> : fmt::formatter<int> {
    auto format(const REFUSES_TO_PRINT&, fmt::format_context&) const -> fmt::format_context::iterator
    {
        throw fmt::format_error("refused");
    }
};

namespace {

const std::string HEADER = "ERROR: args not compatible with format string\n";

TEST(SafeFormat, MismatchesYieldTheFormatAndEachArgument)
{
    const char* null_text = nullptr;
    struct CASE {
        std::string result;
        std::string expected;
    };
    const CASE cases[] = {
        // A decimal conversion given a text.
        {FENRO::safe_sprintf("Value %d", "abc"), HEADER + "format: Value %d\narg[0]: abc\n"},
        // % and braces are quoted unchanged.
        {FENRO::safe_sprintf("100%% of {x} %q", 5), HEADER + "format: 100%% of {x} %q\narg[0]: 5\n"},
        // No arguments for a format that asks for one: the header alone.
        {FENRO::safe_sprintf("count %d"), HEADER + "format: count %d\n"},
        // Only the second argument cannot be shown by itself.
        {FENRO::safe_sprintf("%d %d", "first", null_text),
         HEADER + "format: %d %d\narg[0]: first\narg[1]: (unprintable)\n"},
    };
    for (const CASE& c : cases) EXPECT_EQ(c.result, c.expected);
}

TEST(SafeFormat, FittingFormatsYieldThePlainText)
{
    EXPECT_EQ(FENRO::safe_sprintf("%s has %d loads (%.1f)", std::string("n1"), 3u, 0.25f), "n1 has 3 loads (0.2)");
    EXPECT_EQ(FENRO::safe_format("Mac={} InputMargin={:4}", "m0", 7), "Mac=m0 InputMargin=   7");
}

TEST(SafeFormat, BraceFormatThatFailsAtRunTimeYieldsTheReport)
{
    EXPECT_EQ(FENRO::safe_format("Clock={} Mac={}", 5, REFUSES_TO_PRINT{}),
              HEADER + "format: Clock={} Mac={}\narg[0]: 5\narg[1]: (unprintable)\n");
}

TEST(SafeFormat, TryFormsLeaveUnprintableOnFailure)
{
    std::string out = "old";
    EXPECT_FALSE(FENRO::try_sprintf(out, "%d", "x"));
    EXPECT_EQ(out, "(unprintable)");
    EXPECT_TRUE(FENRO::try_format(out, "{}-{}", 1, 2));
    EXPECT_EQ(out, "1-2");
}

TEST(BoostAssertions, ReachTheInternalErrorReport)
{
    const boost::optional<int> empty;
    TEST_SUPPORT::expect_internal_error([&] { static_cast<void>(empty.get()); }, "this->is_initialized()", "FENRO");
}

}  // namespace
