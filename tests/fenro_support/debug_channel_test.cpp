/*
 * Checks debug printing through a channel object and through the module's own print functions,
 * setting tag levels in the host's messaging and reading back the captured records. A channel
 * finds its level with a probe message when it is constructed, so the tag level has to be set
 * before that. Its printf then passes two gates: the level the channel stored and the level the
 * host holds at that moment.
 */
#include <gtest/gtest.h>

#include <string>

#include "fitter/fenro/h/fenro_msg_channel.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "tests/fenro_support/fenro_support_fixture.h"

namespace {

using DEBUG_CHANNEL_TEST = FENRO_SUPPORT_TEST;

TEST_F(DEBUG_CHANNEL_TEST, ChannelLearnsItsLevelWithOneProbeMessage)
{
    struct CASE {
        int tag_level;  // -1: the tag is off
        int channel_level;
        bool printf_shown;
    };
    const CASE cases[] = {{4, 4, true}, {3, 3, true}, {2, 2, true}, {1, 1, false}, {0, 0, false}, {-1, -1, false}};
    for (const CASE& c : cases) {
        // Records left from the previous case would otherwise be counted as probes.
        msg_clear_captured();
        msg_set_tag_level("FENRO::Retime", c.tag_level);
        const FENRO_MSG_CHANNEL channel("Retime");
        EXPECT_EQ(channel.name(), "FENRO::Retime");
        EXPECT_EQ(channel.level(), c.channel_level);
        const auto probes = debug_records("FENRO::Retime");
        if (c.tag_level < 0) {
            EXPECT_TRUE(probes.empty());
        } else {
            ASSERT_EQ(probes.size(), 1u) << c.tag_level;
            EXPECT_EQ(probes[0].text, "LevelDbg");
            EXPECT_EQ(probes[0].level, c.tag_level);
        }

        // The probe is dropped from the records here, so the count below is that of printf alone,
        // which shows its text from level 2 up.
        msg_clear_captured();
        EXPECT_EQ(channel.printf("Opened file %s for write.", "x.v"), c.printf_shown) << c.tag_level;
        EXPECT_EQ(debug_records("FENRO::Retime").size(), c.printf_shown ? 1u : 0u);
    }
}

TEST_F(DEBUG_CHANNEL_TEST, ChannelKeepsTheLevelSeenWhenItWasMade)
{
    msg_set_tag_level("FENRO::Verify", 3);
    const FENRO_MSG_CHANNEL channel("Verify");
    msg_set_tag_level("FENRO::Verify", -1);
    EXPECT_EQ(channel.level(), 3);
    // The channel's own gate passes; the host then drops the message of a tag now off.
    EXPECT_FALSE(channel.printf("%d", 1));
}

TEST_F(DEBUG_CHANNEL_TEST, ModuleDebugPrintAnswersWhatTheHostDid)
{
    msg_set_tag_level("FENRO", 2);
    EXPECT_TRUE(fenro_msg_debug(2, "%s", "shown"));
    EXPECT_FALSE(fenro_msg_debug(3, "%s", "dropped"));
    // This form takes no level and prints at 2, as the record's level below confirms.
    EXPECT_TRUE(fenro_debug_printf("atom %d", 7));
    const auto records = debug_records("FENRO");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "shown");
    EXPECT_EQ(records[1].text, "atom 7");
    EXPECT_EQ(records[1].level, 2);
}

TEST_F(DEBUG_CHANNEL_TEST, LevelQueryNeedsTheMessagingServiceUp)
{
    msg_set_tag_level("FENRO", 2);
    EXPECT_TRUE(fenro_msg_debug_enabled(2));
    EXPECT_FALSE(fenro_msg_debug_enabled(3));
    // The tag still has level 2; the service flag alone turns the answer to false.
    msg_set_initialized(false);
    EXPECT_FALSE(fenro_msg_debug_enabled(2));
}

TEST_F(DEBUG_CHANNEL_TEST, LevelQueryIsFalseWhileEveryTagIsOff)
{
    EXPECT_FALSE(fenro_msg_debug_enabled(0));
    msg_set_tag_level("FENRO::Apply", 4);  // another tag: debug is on, but not for "FENRO"
    EXPECT_FALSE(fenro_msg_debug_enabled(0));
}

}  // namespace
