/*
 * Tests the message service: which debug messages are shown, how other kinds are captured, and
 * where records are echoed. A tag's level comes from the msg_debug_levels setting unless the
 * program has set one, and a message is shown when its own level is not above that. Most tests set
 * levels, send messages and then read the captured records back. The last one covers the separate
 * log of cookies.
 */
#include "host/core/h/fitapi_msgs.h"
#include "host/core/h/gen_cookie_buster.h"
#include "host_core_fixture.h"

namespace {

using MSG_TEST = HOST_CORE_TEST;

// Packs the arguments into the va_list the service takes. The result is kept in a variable because
// va_end must run before the function returns.
bool debug(const char* tag, int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool shown = msg_local_vdebug(tag, level, format, args);
    va_end(args);
    return shown;
}

TEST_F(MSG_TEST, IniLevelsDecideWhatIsShown)
{
    // Spaces around items are ignored. A tag may itself contain colons, so in FENRO::Retime:1 only
    // the last colon separates the tag from its level.
    cfg_set_value("msg_debug_levels", " FENRO:2 , TARVON:3,FENRO::Retime:1");

    EXPECT_EQ(msg_get_tag_level("FENRO"), 2);
    EXPECT_EQ(msg_get_tag_level("FENRO::Retime"), 1);
    EXPECT_EQ(msg_get_tag_level("FENRO::Apply"), -1);  // channels do not inherit their module's level

    // With FENRO at 2, level 2 passes and level 3 does not. OTHER has no level, which reads as -1,
    // so even a level 0 message is hidden.
    EXPECT_TRUE(debug("FENRO", 2, "count %d of %s", 3, "x"));
    EXPECT_FALSE(debug("FENRO", 3, "hidden"));
    EXPECT_TRUE(debug("TARVON", 3, "router"));
    EXPECT_FALSE(debug("OTHER", 0, "hidden"));

    const std::vector<MSG_RECORD> shown = msg_captured(MSG_KIND::DEBUG);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].tag, "FENRO");
    EXPECT_EQ(shown[0].level, 2);
    EXPECT_EQ(shown[0].text, "count 3 of x");
    EXPECT_EQ(shown[1].tag, "TARVON");
}

TEST_F(MSG_TEST, ProgramLevelsWinAndFollowConfigurationChanges)
{
    cfg_set_value("msg_debug_levels", "FENRO:2");
    msg_set_tag_level("FENRO", 4);
    EXPECT_EQ(msg_get_tag_level("FENRO"), 4);
    // A program level of -1 also beats the configured 2, so the program can silence a tag that the
    // ini file turned on.
    msg_set_tag_level("FENRO", -1);
    EXPECT_FALSE(MSG_D::debug_messages_enabled("FENRO"));
    // A null tag asks whether any tag is enabled; FENRO was the only one and is now off.
    EXPECT_FALSE(MSG_D::debug_messages_enabled(nullptr));

    // Once the program levels are gone the configuration decides again, and the changed setting is
    // picked up without a reload.
    msg_clear_tag_levels();
    cfg_set_value("msg_debug_levels", "FENRO:1");
    EXPECT_EQ(msg_get_tag_level("FENRO"), 1);
    EXPECT_TRUE(MSG_D::debug_messages_enabled(nullptr));
}

TEST_F(MSG_TEST, LevelQueries)
{
    EXPECT_FALSE(MSG_D::debug_messages_enabled(nullptr));
    msg_set_tag_level("TARVON", 2);

    const MSG_D reporter(nullptr);
    EXPECT_TRUE(reporter.is_enabled("TARVON", 2));
    EXPECT_TRUE(reporter.is_enabled("TARVON", 0));
    EXPECT_FALSE(reporter.is_enabled("TARVON", 3));
    EXPECT_FALSE(reporter.is_enabled("FENRO", 0));
    // Here a null tag matches nothing, although debug_messages_enabled takes it as a question
    // about all tags.
    EXPECT_FALSE(reporter.is_enabled(nullptr, 0));
    EXPECT_TRUE(MSG_D::debug_messages_enabled("TARVON"));
    EXPECT_TRUE(MSG_D::debug_messages_enabled(nullptr));

    // Destroyed through its base, as the callers do.
    const std::unique_ptr<MSG_POST> as_base = std::make_unique<MSG_D>(nullptr);
}

TEST_F(MSG_TEST, NothingIsShownWhileTheServiceIsDown)
{
    msg_set_tag_level("FENRO", 4);
    // The level set before would let the message through, so only the service being down can
    // explain why it is dropped.
    msg_set_initialized(false);
    EXPECT_FALSE(msg_initialized());
    EXPECT_FALSE(debug("FENRO", 0, "dropped"));
    EXPECT_TRUE(msg_captured().empty());
}

TEST_F(MSG_TEST, UncheckedMessagesAndPostsAreCaptured)
{
    // No level is set for FENRO, yet the message is captured: this call skips the level check and
    // records MSG_LEVEL_NONE.
    msg_local_vdebug_no_checking_impl("FENRO", "%s", "Starting FENRO");
    FITAPI_MSGS_COMMON::FITAPI_FITTER_FENRO_START();
    FITAPI_MSGS_COMMON::FITAPI_FITTER_FENRO_END(12);
    FITAPI_MSGS_COMMON::FITAPI_FITTER_FENRO_ILLEGAL_ATOM_PLACEMENT("top|reg");
    FITAPI_MSGS_COMMON::FITAPI_FITTER_FENRO_RTM_DISABLED_FOR_PR();

    const std::vector<MSG_RECORD> all = msg_captured();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].kind, MSG_KIND::DEBUG);
    EXPECT_EQ(all[0].level, MSG_LEVEL_NONE);
    EXPECT_EQ(all[0].text, "Starting FENRO");
    // A post is filed under its message name as the tag, with its argument as the text, so 12
    // becomes "12".
    EXPECT_EQ(msg_captured(MSG_KIND::POST, "FITAPI_FITTER_FENRO_END").at(0).text, "12");
    EXPECT_EQ(msg_captured(MSG_KIND::POST, "FITAPI_FITTER_FENRO_ILLEGAL_ATOM_PLACEMENT").at(0).text, "top|reg");
    EXPECT_EQ(msg_captured(MSG_KIND::POST, "FITAPI_FITTER_FENRO_RTM_DISABLED_FOR_PR").size(), 1u);

    msg_clear_captured();
    EXPECT_TRUE(msg_captured().empty());
}

TEST_F(MSG_TEST, MalformedLevelItemsAreSkippedWithAWarning)
{
    // TARVON lacks a level and the level of X is not a number, so both are dropped while FENRO:2
    // before them still counts.
    cfg_set_value("msg_debug_levels", "FENRO:2,TARVON,X:high");
    EXPECT_EQ(msg_get_tag_level("FENRO"), 2);
    EXPECT_EQ(msg_get_tag_level("TARVON"), -1);

    const std::vector<MSG_RECORD> seen = warnings();
    // One warning for each bad item, although the levels were asked for twice.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "item \"TARVON\" of msg_debug_levels is not TAG:LEVEL; ignored");
}

TEST_F(MSG_TEST, EchoWritesEveryRecordToTheStream)
{
    SCRATCH_DIR dir;
    // The mode w+ allows the echoed text to be read back through the same handle.
    std::FILE* echo = std::fopen(dir.file("echo.txt").c_str(), "w+");
    ASSERT_NE(echo, nullptr);
    msg_set_echo(echo);
    msg_set_tag_level("FENRO", 2);
    debug("FENRO", 2, "hello");
    // The echo is detached before the file is closed, so that the service does not write to a
    // closed stream.
    msg_set_echo(nullptr);

    // Going from writing to reading on one C stream needs a repositioning call in between, and
    // reading has to start at the top anyway.
    std::rewind(echo);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, echo), nullptr);
    EXPECT_STREQ(line, "Debug (FENRO:2): hello\n");
    std::fclose(echo);
}

TEST_F(MSG_TEST, CookiesAreRecordedInOrder)
{
    // Left-over records would shift the indices checked below, so the log starts empty.
    GEN::COOKIE_BUSTER::clear();
    GEN::COOKIE_BUSTER::log("tarvon", "ir_input", "ir input cookie", uint32_t{0xFFFFFFFF});
    GEN::COOKIE_BUSTER::log("tarvon", "FR result", "final routing cookie", uint64_t{1} << 40);

    const std::vector<GEN::COOKIE_RECORD> records = GEN::COOKIE_BUSTER::records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].key, "ir_input");
    EXPECT_EQ(records[0].value, 0xFFFFFFFFu);
    // Bit 40 lies beyond 32 bits, so this shows that the whole 64-bit value is kept.
    EXPECT_EQ(records[1].value, uint64_t{1} << 40);
    GEN::COOKIE_BUSTER::clear();
}

}  // namespace
