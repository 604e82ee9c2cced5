/*
 * Checks the messaging side of ROUTER_SERVICES: which messages are enabled and under which
 * conditions, where their text goes, how it is indented, and how attempts are recorded. Options
 * arrive through configure, which enables messages, opens the run's output file and creates the
 * attempt recorder. Writing then goes through get_stream, whose stream drops the text when the
 * message is off. The client, the router type and a run number form the output names, so the type
 * has to be set before configure. Thread counts, read from the same options, are tested here as
 * well.
 */
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_sql_recorder_interface.h"
#include "host/core/h/host_input_error.h"
#include "infra_test_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using TARVON::MESSAGE_INDENT_GUARD;
using TARVON::ROUTER_SERVICES;
using TEST_SUPPORT::captured_debug_lines;
using TEST_SUPPORT::expect_internal_error;
using TEST_SUPPORT::read_text_file;
using Lines = std::vector<std::string>;
using Options = std::vector<std::pair<std::string, std::string>>;

class MessageManagerTest : public tarvon_infra_test::INFRA_TEST {
protected:
    // Lines printed through the router's messaging that are not the manager's own bookkeeping.
    static Lines message_lines()
    {
        // Enabling, pushing and popping print lines of their own. They are removed by their
        // prefixes, so a test can compare just the text it wrote.
        Lines lines = captured_debug_lines();
        std::erase_if(lines, [](const std::string& line) {
            return line.starts_with("name of enable message") || line.starts_with("Enabled Tarvon") ||
                   line.starts_with("Found condition") || line.starts_with("MESSAGE_MANAGER:") ||
                   line.starts_with("Writing tarvon outputs");
        });
        return lines;
    }

    ROUTER_SERVICES m_messages;
};

TEST_F(MessageManagerTest, FreshManagerEnablesOnlyWarningsAndErrors)
{
    // Walks the ids from 0 up to and including TARVON_ITERATION.
    for (TARVON::MESSAGE_ID id = 0; id <= TARVON::TARVON_ITERATION; ++id) {
        const bool expected = id == TARVON::TARVON_WARNING || id == TARVON::TARVON_ERROR;
        EXPECT_EQ(m_messages.is_enabled(id), expected) << id;
    }
    EXPECT_EQ(m_messages.get_message_record(TARVON::TARVON_DELAY).name, "TARVON_DELAY");
    EXPECT_EQ(m_messages.get_message_record(TARVON::TARVON_DELAY).file_name, "tarvon.log");
    // A disabled message still hands out a usable stream, so callers can write without testing
    // is_enabled first.
    m_messages.get_stream(TARVON::TARVON_DELAY) << "ignored\n";
    m_messages.get_stream(TARVON::TARVON_WARNING) << "shown\n";
    EXPECT_EQ(message_lines(), Lines{"shown"});
    EXPECT_EQ(m_messages.config_manager().router_client(), "general");
    EXPECT_EQ(m_messages.config_manager().router_type(), "generic");
}

TEST_F(MessageManagerTest, PushAndPopNestAndNeverGoNegative)
{
    // Push and pop return the new depth. "Everything on" lasts until the depth is back at 0, so
    // nested users do not switch each other off.
    EXPECT_EQ(m_messages.push_turn_everything_on(), 1);
    EXPECT_EQ(m_messages.push_turn_everything_on(), 2);
    EXPECT_TRUE(m_messages.is_enabled(TARVON::TARVON_DELAY));
    EXPECT_EQ(m_messages.pop_turn_everything_off(), 1);
    EXPECT_EQ(m_messages.pop_turn_everything_off(), 0);
    // A surplus pop stays at 0 instead of going to -1, so the next push still takes effect. It is
    // logged like the others.
    EXPECT_EQ(m_messages.pop_turn_everything_off(), 0);
    EXPECT_FALSE(m_messages.is_enabled(TARVON::TARVON_DELAY));
    EXPECT_EQ(captured_debug_lines(),
              (Lines{"MESSAGE_MANAGER: push turn everything on", "MESSAGE_MANAGER: push turn everything on",
                     "MESSAGE_MANAGER: pop turn everything off", "MESSAGE_MANAGER: pop turn everything off",
                     "MESSAGE_MANAGER: pop turn everything off"}));
}

TEST_F(MessageManagerTest, ConditionalMessagesHoldOnlyForTheirVariables)
{
    m_messages.configure("c", {{"tarvon_messages", "TARVON_DELAY if $0 == 3"}});
    EXPECT_TRUE(m_messages.is_conditional(TARVON::TARVON_DELAY));
    EXPECT_TRUE(m_messages.get_stream(TARVON::TARVON_DELAY, 3).is_enabled());
    EXPECT_FALSE(m_messages.get_stream(TARVON::TARVON_DELAY, 5).is_enabled());
    // The condition names only $0, so the further values do not matter, and a value beyond 32 bits
    // is accepted among them.
    EXPECT_TRUE(m_messages.get_stream(TARVON::TARVON_DELAY, 3, std::int64_t{1} << 40, 2).is_enabled());
    EXPECT_TRUE(m_messages.get_stream(TARVON::TARVON_DELAY).is_enabled());  // the plain form ignores conditions

    // "Everything on" lets conditional messages through only when their condition holds.
    m_messages.push_turn_everything_on();
    EXPECT_FALSE(m_messages.get_stream(TARVON::TARVON_DELAY, 5).is_enabled());
    // This message has no condition, so the pushed state alone enables it, whatever its value.
    EXPECT_TRUE(m_messages.get_stream(TARVON::TARVON_FANOUT, std::int64_t{5}).is_enabled());
    m_messages.pop_turn_everything_off();

    // Enabling the message again without an "if" removes its condition, so 5 passes from here on.
    m_messages.enable_messages("TARVON_DELAY");
    EXPECT_FALSE(m_messages.is_conditional(TARVON::TARVON_DELAY));
    EXPECT_TRUE(m_messages.get_stream(TARVON::TARVON_DELAY, 5).is_enabled());
    // The conditional form requires a condition to be present, so asking for it after the removal
    // is an error.
    expect_internal_error([&] { m_messages.get_conditional_stream(TARVON::TARVON_DELAY, {3}); }, "is_conditional(mid)",
                          "TARVON");
}

TEST_F(MessageManagerTest, EnablingByNameReportsEachToken)
{
    // The empty token between the two commas is skipped without a report. Blanks around a name are
    // ignored when it is looked up but kept in the report, and names are case-sensitive, so
    // tarvon_delay is refused without stopping the tokens after it.
    m_messages.enable_messages("TARVON_DELAY,, TARVON_FANOUT ,tarvon_delay,TARVON_CONGESTION if $1 > 4");
    EXPECT_TRUE(m_messages.is_enabled(TARVON::TARVON_DELAY));
    EXPECT_TRUE(m_messages.is_enabled(TARVON::TARVON_FANOUT));
    EXPECT_TRUE(m_messages.is_conditional(TARVON::TARVON_CONGESTION));
    EXPECT_EQ(captured_debug_lines(), (Lines{
                                          "name of enable message: \"TARVON_DELAY\"",
                                          "Enabled Tarvon debug message TARVON_DELAY",
                                          "name of enable message: \" TARVON_FANOUT \"",
                                          "Enabled Tarvon debug message TARVON_FANOUT",
                                          "name of enable message: \"tarvon_delay\"",
                                          "Did not enable malformed debug message tarvon_delay",
                                          "name of enable message: \"TARVON_CONGESTION if $1 > 4\"",
                                          "Enabled Tarvon debug message TARVON_CONGESTION",
                                          "Found condition: \"$1 > 4\"\n",
                                      }));
}

TEST_F(MessageManagerTest, MalformedConditionNamesTheOptionThenEndsTheFlow)
{
    testing::internal::CaptureStdout();
    expect_internal_error(
        [&] {
            m_messages.configure("c", {{"tarvon_messages", "TARVON_DELAY if x == 3"}});
        },
        "0", "TARVON");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Left-hand side must be a variable, e.g. $0, $1, etc.");
    const std::vector<MSG_RECORD> warnings = msg_captured(MSG_KIND::WARNING, "TARVON");
    ASSERT_EQ(warnings.size(), 1u);
    // The internal error carries only the text "0", so this warning is what tells the user which
    // option, condition and message are at fault.
    EXPECT_EQ(warnings[0].text, "Option tarvon_messages: malformed condition \"x == 3\" of message TARVON_DELAY: "
                                "Left-hand side must be a variable, e.g. $0, $1, etc.");
}

TEST_F(MessageManagerTest, RegistrationErrors)
{
    // An id past the current end extends the table, and the new message can be enabled by name at
    // once.
    m_messages.register_message(45, "LATE");
    EXPECT_EQ(m_messages.get_message_record(45).name, "LATE");
    EXPECT_FALSE(m_messages.is_enabled(44));  // gap ids exist but have no name
    m_messages.enable_messages("LATE");
    EXPECT_TRUE(m_messages.is_enabled(45));
    // The id is what must be unique: the error quotes the new name, not the one already stored
    // under 45.
    expect_internal_error([&] { m_messages.register_message(45, "AGAIN"); }, "Enum AGAIN already defined", "TARVON");
    expect_internal_error([&] { m_messages.register_message(46, ""); }, "!msg_name.empty()", "TARVON");
    // Ids beyond the last registered one are an error, unlike the gap ids below 45.
    expect_internal_error([&] { m_messages.is_enabled(99); }, "Unknown MESSAGE_ID. Did you call register_message()?",
                          "TARVON");
}

TEST_F(MessageManagerTest, MessagesInFilesGoToTheRunsFile)
{
    {
        // The temporary stream is closed at the end of this statement, so the old text is on disk
        // before configure empties the file.
        std::ofstream("tarvon_base_fit_0.out") << "stale\n";
    }
    m_messages.config_manager().set_router_type("fit");
    // A name given to a single message before configure is kept, while the others move from
    // tarvon.log to the run's file.
    m_messages.set_message_file_name(TARVON::TARVON_CONGESTION, "congestion.txt");
    m_messages.configure("base", {{"tarvon_messages_in_files", "on"}, {"tarvon_messages", "TARVON_DELAY"}});
    EXPECT_EQ(read_text_file("tarvon_base_fit_0.out"), "");
    EXPECT_EQ(m_messages.get_message_record(TARVON::TARVON_DELAY).file_name, "tarvon_base_fit_0.out");
    EXPECT_EQ(m_messages.get_message_record(TARVON::TARVON_CONGESTION).file_name, "congestion.txt");

    m_messages.get_stream(TARVON::TARVON_DELAY) << "delay line\n";
    // Warnings are on without being listed in tarvon_messages, and they share the run's file with
    // the delay message.
    m_messages.get_stream(TARVON::TARVON_WARNING) << "warning line\n";
    // TARVON_CONGESTION is not enabled by the options, so it is switched on just for this write.
    m_messages.push_turn_everything_on();
    m_messages.get_stream(TARVON::TARVON_CONGESTION) << "congested\n";
    m_messages.pop_turn_everything_off();
    // Both files are read while still open for messages, so written lines must reach the disk
    // without a close.
    EXPECT_EQ(read_text_file("tarvon_base_fit_0.out"), "delay line\nwarning line\n");
    EXPECT_EQ(read_text_file("congestion.txt"), "congested\n");
    EXPECT_EQ(message_lines(), Lines{});

    // A later configure, after a completed run, empties the new run's file; records already pointing at
    // the earlier file keep writing there.
    m_messages.stats().resolve_stat_names(nullptr);
    m_messages.configure("base", {{"tarvon_messages_in_files", "on"}});
    EXPECT_TRUE(std::filesystem::exists("tarvon_base_fit_1.out"));
    m_messages.get_stream(TARVON::TARVON_DELAY) << "still run 0\n";
    EXPECT_EQ(read_text_file("tarvon_base_fit_0.out"), "delay line\nwarning line\nstill run 0\n");

    EXPECT_EQ(m_messages.close_message_file(TARVON::TARVON_DELAY), 0);
    // Closing a file that is already closed also returns 0, so callers need not keep track.
    EXPECT_EQ(m_messages.close_message_file(TARVON::TARVON_DELAY), 0);
    // After the close the same message can be pointed at another file, which is opened by the next
    // get_stream.
    m_messages.set_message_file_name(TARVON::TARVON_DELAY, "dump_1.txt");
    m_messages.get_stream(TARVON::TARVON_DELAY) << "next dump\n";
    EXPECT_EQ(read_text_file("dump_1.txt"), "next dump\n");
}

TEST_F(MessageManagerTest, UnopenableMessageFilesNameThePathAndTheReason)
{
    m_messages.configure("c", {{"tarvon_messages_in_files", "1"}, {"tarvon_messages", "TARVON_DELAY"}});
    // Naming a file in a missing folder raises nothing yet; the file is opened when a stream is
    // first asked for, and the exception comes from there.
    m_messages.set_message_file_name(TARVON::TARVON_DELAY, "no_such_dir/out.txt");
    try {
        m_messages.get_stream(TARVON::TARVON_DELAY);
        ADD_FAILURE() << "opened";
    } catch (const HOST_FILE_ERROR& error) {
        EXPECT_STREQ(error.what(),
                     "no_such_dir/out.txt: cannot open the message file for writing: No such file or directory");
    }
}

// Uses no fixture, as the test needs its own unwritable working folder in place of the scratch
// one. The run's file is opened within configure, so the error comes before any message is
// written.
TEST(MessageFiles, UnwritableWorkingFolderIsReportedWhenFilesAreSwitchedOn)
{
    // Declared before the services, so it is destroyed after them and the folder stays in place
    // for their whole life.
    const TEST_SUPPORT::UNWRITABLE_WORKING_DIR unwritable;
    TARVON::ROUTER_SERVICES messages;
    messages.config_manager().set_router_type("ir");
    try {
        messages.configure("c", {{"tarvon_messages_in_files", "1"}});
        ADD_FAILURE() << "configured";
    } catch (const HOST_FILE_ERROR& error) {
        EXPECT_EQ(error.path(), "tarvon_c_ir_0.out");
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos) << error.what();
    }
}

TEST_F(MessageManagerTest, ThreadCount)
{
    // May be 0 where the count is unknown, which is why the limit below is at least 1.
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    struct CASE {
        std::string setting;
        int expected;
    };
    // A negative setting asks for exactly that many threads, so -3 gives 3, up to a fixed maximum.
    // A setting of 0, 1 or 2 gives a single thread. The last row has no positive int counterpart,
    // so it must reach the maximum without being negated as an int.
    const CASE cases[] = {{"-3", 3},
                          {"2", 1},
                          {"0", 1},
                          {"1", 1},
                          {"-256", 256},
                          {"-257", TARVON::WORKER_THREAD_COUNT::MAX_WORKER_THREADS},
                          {"-2147483648", TARVON::WORKER_THREAD_COUNT::MAX_WORKER_THREADS}};
    for (const CASE& c : cases) {
        cfg_set_value("tarvon_num_threads", c.setting);
        // The option is read again on each call, so a changed setting takes effect without a new
        // configure.
        EXPECT_EQ(m_messages.thread_count().get_num_threads(), c.expected) << c.setting;
    }
    cfg_set_value("tarvon_num_threads", "64");
    // A positive setting is limited by the machine, so the exact result cannot be fixed here. It
    // is at most the hardware count and never 2.
    const int n = m_messages.thread_count().get_num_threads();
    EXPECT_LE(n, std::max(hardware, 1));
    EXPECT_TRUE(n == 1 || n > 2);
}

TEST_F(MessageManagerTest, IndentGuardsIndentEveryStream)
{
    {
        // Taken before any guard exists, yet its later lines are indented: the level is read when
        // a line is written, not when the stream is made.
        TARVON::MESSAGE_STREAM stream = m_messages.get_stream(TARVON::TARVON_WARNING);
        stream << "top\n";
        MESSAGE_INDENT_GUARD outer(&m_messages);
        stream << "one\n";
        {
            MESSAGE_INDENT_GUARD inner(&m_messages);
            m_messages.get_stream(TARVON::TARVON_ERROR) << "two\n";
            inner.release();
            // The second release does nothing, so the level drops once, from 2 to 1, and "one
            // again" is indented by a single step.
            inner.release();
            stream << "one again\n";
            // Raises the level again, and the destructor then lowers it, which brings it back to 1
            // after the block.
            inner.reacquire();
            EXPECT_EQ(m_messages.indent_level(), 2);
        }
        EXPECT_EQ(m_messages.indent_level(), 1);
    }
    EXPECT_EQ(m_messages.indent_level(), 0);
    EXPECT_EQ(message_lines(), (Lines{"top", "  one", "    two", "  one again"}));
}

TEST_F(MessageManagerTest, GuardsKeepTheLevelBalancedWhenIndentationIsSwitched)
{
    {
        MESSAGE_INDENT_GUARD before_off(&m_messages);
        m_messages.set_indent_enabled(false);
        {
            // Made while indentation is off, this guard does not raise the level. It must not
            // lower it when destroyed either, although indentation is on again by then.
            MESSAGE_INDENT_GUARD while_off(&m_messages);
            EXPECT_EQ(m_messages.indent_level(), 1) << "no guard moves the level while indentation is off";
            m_messages.set_indent_enabled(true);
        }
        EXPECT_EQ(m_messages.indent_level(), 1);
        // The outer guard did raise the level, so it has to lower it even though indentation is
        // off when it ends. Each guard goes by what it did itself, not by the current switch.
        m_messages.set_indent_enabled(false);
    }
    EXPECT_EQ(m_messages.indent_level(), 0) << "a guard that raised the level lowers it";
}

// Recorder that appends a copy of each attempt to a vector owned by the test, so the test can look
// at the attempts without a database. The pointer is only borrowed, so the vector must be alive
// whenever an attempt is recorded.
class RECORDING_RECORDER : public TARVON::SQL_RECORDER_INTERFACE {
public:
    explicit RECORDING_RECORDER(std::vector<TARVON::ATTEMPT_RECORD>* sink) : m_sink(sink) {}
    void record_attempt(const TARVON::ATTEMPT_RECORD& attempt) override { m_sink->push_back(attempt); }

private:
    std::vector<TARVON::ATTEMPT_RECORD>* m_sink;
};

TEST_F(MessageManagerTest, TraceHooks)
{
    m_messages.context().set_net(TARVON::NET_ID{77});
    m_messages.context().set_iteration(4);
    // Leaves a mark in the attempt, to show below whether begin_attempt resets it.
    m_messages.trace().current_attempt().length = 9;
    m_messages.context().set_sink_index(2);
    m_messages.trace().begin_attempt();
    EXPECT_EQ(m_messages.context().get_sink_index(), 2);
    EXPECT_EQ(m_messages.trace().current_attempt().length, 9);  // recording off: the attempt is left alone
    // Without a recorder this call is accepted and simply stores nothing; only one attempt arrives
    // in the end.
    m_messages.trace().record_current_attempt();

    std::vector<TARVON::ATTEMPT_RECORD> recorded;
    std::string database;
    // Replaces the factory that configure uses, notes the database name it is given, and keeps the
    // old factory so it can be put back.
    const TARVON::SQL_RECORDER_FACTORY previous = TARVON::set_sql_recorder_factory([&](const std::string& name) {
        database = name;
        return std::make_unique<RECORDING_RECORDER>(&recorded);
    });
    m_messages.config_manager().set_router_type("fit");
    m_messages.configure("base", {{"tarvon_enable_sql_recorder", "on"}});
    // The recorder has been created by configure, so the old factory can return at once and does
    // not leak into other tests.
    TARVON::set_sql_recorder_factory(previous);
    EXPECT_EQ(database, "tarvon_base_fit_attempt_db.sqlite");
    ASSERT_TRUE(m_messages.trace().is_sql_enabled());

    m_messages.context().set_sink_index(3);

    // With recording on, a new attempt takes net, iteration and sink index from the context and
    // clears the rest, so the length goes from 9 to 0.
    m_messages.trace().begin_attempt();
    const TARVON::ATTEMPT_RECORD& attempt = m_messages.trace().current_attempt();
    EXPECT_EQ(attempt.net, 77u);
    EXPECT_EQ(attempt.iteration, 4);
    EXPECT_EQ(attempt.sink_index, 3);
    EXPECT_EQ(attempt.length, 0);

    m_messages.trace().start_recording_hops();
    // Starting and stopping must alternate, and an attempt cannot be recorded while its hops are
    // still being collected. Each refused call leaves the state as it was, so the sequence can go
    // on.
    expect_internal_error([&] { m_messages.trace().start_recording_hops(); }, "m_record_these_hops == false", "TARVON");
    expect_internal_error([&] { m_messages.trace().record_current_attempt(); }, "m_record_these_hops==false", "TARVON");
    m_messages.trace().current_attempt().hops.resize(2);
    m_messages.trace().stop_recording_hops();
    expect_internal_error([&] { m_messages.trace().stop_recording_hops(); }, "m_record_these_hops == true", "TARVON");
    m_messages.trace().record_current_attempt();
    ASSERT_EQ(recorded.size(), 1u);
    // The stored copy includes the two hops added between start and stop.
    EXPECT_EQ(recorded[0].hops.size(), 2u);
}

}  // namespace
