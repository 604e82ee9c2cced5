/*
 * Checks how text inserted into a MESSAGE_STREAM is cut into lines, indented and delivered, either
 * to a FILE or, without one, to the debug output that captured_debug_lines reads back. Indentation
 * comes from an atomic level that the test owns and the stream reads through a pointer, two spaces
 * per level. Without a file, an unfinished line waits for a newline, an overlong write or the end
 * of the stream, so tests that expect such text end the stream before they look. The remaining
 * tests cover the formatting helpers, which answer a mismatch between format and arguments with
 * replacement text instead of an exception.
 */
#include <atomic>
#include <cstdio>
#include <string>

#include "fitter/tarvon/h/tarvon_message_stream.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_safe_format.h"
#include "host/core/h/ksym.h"
#include "infra_test_support.h"

namespace {

using TARVON::MESSAGE_STREAM;
using TEST_SUPPORT::captured_debug_lines;
using TEST_SUPPORT::read_text_file;
using Lines = std::vector<std::string>;

enum class COLOUR { RED = 3 };

class MessageStreamTest : public tarvon_infra_test::INFRA_TEST {
protected:
    // Runs `write` on a file-mode stream and returns what reached the file.
    template <class WRITE>
    std::string file_output(WRITE write)
    {
        std::FILE* file = std::fopen("stream.out", "w");
        {
            // The inner scope ends the stream before fclose, because its destructor may still
            // write to the file.
            MESSAGE_STREAM stream(true, file, &m_level);
            write(stream);
        }
        std::fclose(file);
        return read_text_file("stream.out");
    }

    std::atomic<std::int32_t> m_level{0};
};

TEST_F(MessageStreamTest, FileModeIndentsEachLineWhenItStarts)
{
    m_level = 2;
    EXPECT_EQ(file_output([](MESSAGE_STREAM& s) {
                  // The second insertion continues the line that "b" began, so "c" gets no
                  // indentation of its own.
                  s << "a\nb"
                    << "c\n";
              }),
              "    a\n    bc\n");
    // An empty line keeps its newline in a file; indentation read at line start follows the level.
    EXPECT_EQ(file_output([&](MESSAGE_STREAM& s) {
                  s << "x\n";
                  // The level drops after "x\n" has ended its line but before the next one starts.
                  // Indentation written eagerly after the newline would leave four stray spaces
                  // here.
                  m_level = 0;
                  s << "\ny";
              }),
              "    x\n\ny");
}

TEST_F(MessageStreamTest, ServiceModeDropsNewlinesAndEmptyLines)
{
    {
        MESSAGE_STREAM stream(false, nullptr, &m_level);
        stream << "\n\n";
    }
    EXPECT_EQ(captured_debug_lines(), Lines{});

    // At level 1 an empty line is no longer empty once indented: the two newlines give two entries
    // of two spaces. "tail" has no newline and comes out when the stream ends.
    m_level = 1;
    {
        MESSAGE_STREAM stream(false, nullptr, &m_level);
        stream << "\n\n"
               << "tail";
    }
    EXPECT_EQ(captured_debug_lines(), (Lines{"  ", "  ", "  tail"}));
}

TEST_F(MessageStreamTest, LongLinesAreEmittedAtTheEndOfTheWriteThatPassesTheLimit)
{
    MESSAGE_STREAM stream(false, nullptr, &m_level);
    // No newline and no flush, yet the line is captured while the stream is still alive. It
    // arrives whole, not split at the limit, and level 0 adds nothing to the 3000 characters.
    stream << std::string(3000, 'x');
    ASSERT_EQ(captured_debug_lines().size(), 1u);
    EXPECT_EQ(captured_debug_lines()[0].size(), 3000u);
    // The limit applies to the pending text only, which restarted from empty, so this one
    // character stays buffered.
    stream << "y";
    EXPECT_EQ(captured_debug_lines().size(), 1u);
}

TEST_F(MessageStreamTest, InsertionTextOfEachValueKind)
{
    const std::string text = file_output([](MESSAGE_STREAM& s) {
        // The two long long values need more than 32 bits, so narrowing would show. An enum class
        // prints its underlying number, and floats print six significant digits, so 1234567
        // becomes 1.23457e+06. An undefined DELAY_PICOS prints "undef", whereas the compact form
        // of an undefined MINMAX_DELAY prints its stored numbers.
        s << true << " " << -5 << " " << 7u << " " << static_cast<unsigned short>(9) << " " << -12345678901LL << " "
          << 18446744073709551615ULL << " " << COLOUR::RED << " " << 0.1f << " " << 1234567.0f << " "
          << std::string("str") << " " << KSYM::use("LAB") << " " << TARVON::COST::INF << " " << TARVON::DELAY_PICOS()
          << " " << TARVON::MINMAX_DELAY(1, 2, TARVON::MINMAX_DELAY::UNDEF_VALUE, 4) << " "
          << static_cast<TARVON::COMPACT_MINMAX_DELAY>(TARVON::MINMAX_DELAY());
    });
    EXPECT_EQ(text, "1 -5 7 9 -12345678901 18446744073709551615 3 0.1 1.23457e+06 str LAB +inf undef [1,2,undef,4] "
                    "[32767,32767,32767,32767]");
}

TEST_F(MessageStreamTest, DisabledStreamIgnoresEverything)
{
    MESSAGE_STREAM stream;
    EXPECT_FALSE(stream.is_enabled());
    stream << "text\n" << 5 << TARVON::COST(3u);
    stream.flush();
    EXPECT_EQ(captured_debug_lines(), Lines{});
}

TEST_F(MessageStreamTest, TemporaryStreamEmitsItsStatementAsOneMessage)
{
    // The temporary lives until the end of the full expression, so both insertions join one line,
    // which is emitted before the next statement runs.
    MESSAGE_STREAM(false, nullptr, &m_level) << "partial " << 3;
    EXPECT_EQ(captured_debug_lines(), Lines{"partial 3"});
    EXPECT_EQ(file_output([](MESSAGE_STREAM& s) { s << "no newline"; }), "no newline");
}

TEST_F(MessageStreamTest, MovedStreamKeepsItsPendingLine)
{
    MESSAGE_STREAM first(false, nullptr, &m_level);
    first << "half";
    {
        // The pending "half" moves along with the stream, so the newline written through the new
        // object completes it.
        MESSAGE_STREAM second(std::move(first));
        second << " and half\n";
    }
    EXPECT_EQ(captured_debug_lines(), Lines{"half and half"});
}

TEST(SafeFormatTest, MismatchesNeverThrow)
{
    std::string out;
    EXPECT_TRUE(TARVON::try_sprintf(out, "%s=%d", "x", 4));
    EXPECT_EQ(out, "x=4");
    // On failure the output string is overwritten, so "x=4" from the previous call does not
    // survive.
    EXPECT_FALSE(TARVON::try_sprintf(out, "%s %s", "only"));
    EXPECT_EQ(out, "(unprintable)");
    EXPECT_TRUE(TARVON::try_format(out, "{}-{}", 1, "b"));
    EXPECT_EQ(out, "1-b");
    EXPECT_FALSE(TARVON::try_format(out, "{} {}", 1));
    EXPECT_EQ(out, "(unprintable)");
    // The count is right here but the type is not. The mismatch is reported at run time through
    // the return value.
    EXPECT_FALSE(TARVON::try_format(out, "{:d}", "text"));
    EXPECT_EQ(out, "(unprintable)");
}

TEST(SafeFormatTest, SafeSprintfReportsTheFormatAndEachArgument)
{
    EXPECT_EQ(TARVON::safe_sprintf("Enum %s already defined", "X"), "Enum X already defined");
    EXPECT_EQ(TARVON::safe_sprintf("%s to %s", "a"),
              "ERROR: args not compatible with format string\nformat: %s to %s\narg[0]: a\n");
    EXPECT_EQ(TARVON::safe_sprintf("%s %s %s", "a", "b"),
              "ERROR: args not compatible with format string\nformat: %s %s %s\narg[0]: a\narg[1]: b\n");
}

TEST_F(MessageStreamTest, DebugPrintGoesThroughTheFormatterFirst)
{
    TARVON::tarvon_debug_print("Node: %s", "n1");
    TARVON::tarvon_debug_print("%s and %s", "lonely");
    const Lines lines = captured_debug_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Node: n1");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The report contains newlines but still counts as one captured entry.
    EXPECT_EQ(lines[1].rfind("ERROR: args not compatible with format string\n", 0), 0u);
    EXPECT_TRUE(TARVON::tarvon_debug_enabled(2));
    EXPECT_FALSE(TARVON::tarvon_debug_enabled(3));
}

}  // namespace
