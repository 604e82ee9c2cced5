/*
 * Writes routing attempts to real database files in scratch folders and reads them back with the
 * sqlite3 command-line tool, so the checks do not lean on the recorder's own code. Rows of hops
 * and congested hops point to their attempt by its rowid, and a run number keeps repeated openings
 * of one file apart. Where a test queries the database, the recorder's scope has ended first.
 * Further tests cover failed writes, paths that cannot hold a database, and recording through a
 * message manager that is configured twice.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_sql_recorder.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "tests/support/command_output.h"
#include "tests/support/input_error_expect.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/router_debug_capture.h"
#include "tests/support/scratch_dir.h"

namespace {

using TARVON::ATTEMPT_RECORD;
using TARVON::COST;
using TARVON::SQL_RECORDER;

// Answers of the sqlite3 command-line tool on the database, one line per row, fields separated by "|".
std::string sqlite3_query(const std::string& database, const std::string& sql)
{
    int status = 0;
    // The shell sees the path in single quotes and the SQL in double quotes, so a query may
    // contain single quotes but no double ones. Error output is merged in, so a failed query shows
    // the tool's message.
    const std::string output = TEST_SUPPORT::command_output("sqlite3 '" + database + "' \"" + sql + "\" 2>&1", status);
    EXPECT_EQ(status, 0) << output;
    return output;
}

// Callers vary only task, net and sink of the attempts key; iteration 2 and strategy 1 are fixed.
// Two calls with the same three values therefore collide within one run. num_hops sets both the
// stored length and the number of hop records.
ATTEMPT_RECORD attempt(std::int32_t task, std::uint64_t net, std::int32_t sink, int num_hops)
{
    ATTEMPT_RECORD a;
    a.task = task;
    a.net = net;
    a.sink_index = sink;
    a.iteration = 2;
    a.length = num_hops;
    a.heapops = 321;
    a.sp_on_heap = 4;
    // Larger than 32 bits can hold, so a cost narrowed on its way to the database would show in
    // the query.
    a.final_cost = COST(12345678901LL);
    a.strategy = 1;
    a.mindb = 50;
    a.maxdb = -1;
    a.criticality = 0.25f;
    a.num_kelos = 1;
    a.route_hash = -5;
    for (int i = 0; i < num_hops; ++i) {
        TARVON::HOP_RECORD hop;
        hop.heapcount = i;
        // Starts at 2^40 = 1099511627776 and rises by 10 per hop, again beyond 32 bits.
        hop.node_id = TARVON::NODE_ID{(std::int64_t{1} << 40) + 10 * i};
        hop.wire_type = 7;
        hop.wire_x = i;
        hop.wire_y = 2 * i;
        hop.wire_index = 3;
        hop.total_cost = COST(100 * (i + 1));
        hop.la_delay = 900 - i;
        hop.back_delay = 10 * i;
        a.hops.push_back(hop);
    }
    return a;
}

class SQL_RECORDER_TEST : public TEST_SUPPORT::ROUTER_DEBUG_CAPTURE_TEST {
protected:
    TEST_SUPPORT::SCRATCH_DIR m_dir{"sql_recorder"};
    // Must stay below m_dir, which is initialised first and supplies the path.
    std::string m_db = m_dir.file("trace.sqlite");
};

// The schema is compared as exact text, ordered by table name, so even the double space before hn
// counts. attempts keeps its rowid because attempt_oid in the two hop tables refers to it; those
// tables are keyed by attempt and hop index instead.
TEST_F(SQL_RECORDER_TEST, CreatesTheTables)
{
    {
        // Opening alone has to create the tables; no attempt is recorded.
        SQL_RECORDER recorder(m_db);
    }
    // The file keeps each CREATE statement's text without "IF NOT EXISTS" and the final semicolon.
    EXPECT_EQ(sqlite3_query(m_db, "SELECT sql FROM sqlite_master WHERE type='table' ORDER BY name;"),
              "CREATE TABLE attempts (run INTEGER, task INTEGER, net INTEGER, sink_index INTEGER, iteration INTEGER, "
              "strategy INTEGER, mindb INTEGER, maxdb INTEGER, criticality REAL, num_kelos INTEGER, length INTEGER, "
              "heapops INTEGER, route_hash INTEGER, sp_on_heap INTEGER, final_cost INTEGER, "
              "PRIMARY KEY (run, task, net, sink_index, iteration, strategy))\n"
              "CREATE TABLE congested_hops (attempt_oid INTEGER, hop_index INTEGER,  hn REAL, pn REAL, "
              "base_cost INTEGER, cong_cost INTEGER, cong_la INTEGER, upstream_cong INTEGER, "
              "PRIMARY KEY(attempt_oid, hop_index)) WITHOUT ROWID\n"
              "CREATE TABLE hops (attempt_oid INTEGER, hop_index INTEGER, heapcount INTEGER, node_id INTEGER, "
              "wire_type INTEGER, wire_x INTEGER, wire_y INTEGER, wire_index INTEGER, total_cost INTEGER, "
              "la_delay INTEGER, back_delay INTEGER, PRIMARY KEY(attempt_oid, hop_index)) WITHOUT ROWID\n"
              "CREATE TABLE runs (run INTEGER PRIMARY KEY, started TEXT)\n");
}

TEST_F(SQL_RECORDER_TEST, RowsOfEachAttemptCarryItsRowidAndRestartTheHopIndex)
{
    {
        SQL_RECORDER recorder(m_db);
        ATTEMPT_RECORD first = attempt(0, 17, 0, 3);
        // The first field is the hop index and is stored as given, so congested rows may start at
        // 1, while the path's hops are numbered from 0 by their place in the list.
        first.congested_hops.push_back({1, 1.5f, 2.25f, 100, 250, 30, 7});
        first.congested_hops.push_back({2, 0.5f, 1.0f, 100, 120, 0, 0});
        recorder.record_attempt(first);
        recorder.record_attempt(attempt(0, 17, 1, 2));
        recorder.record_attempt(attempt(0, 18, 0, 0));  // no path: an attempts row only
    }
    EXPECT_EQ(sqlite3_query(m_db, "SELECT rowid, run, task, net, sink_index, iteration, strategy, mindb, maxdb, "
                                  "criticality, num_kelos, length, heapops, route_hash, sp_on_heap, final_cost "
                                  "FROM attempts ORDER BY rowid;"),
              "1|1|0|17|0|2|1|50|-1|0.25|1|3|321|-5|4|12345678901\n"
              "2|1|0|17|1|2|1|50|-1|0.25|1|2|321|-5|4|12345678901\n"
              "3|1|0|18|0|2|1|50|-1|0.25|1|0|321|-5|4|12345678901\n");
    // Attempt 2 starts again at hop index 0, and attempt 3 has no rows. For hop 2 of attempt 1 the
    // helper gives node 2^40 + 20, wire_y 4, cost 300, la_delay 898 and back_delay 20.
    EXPECT_EQ(sqlite3_query(m_db, "SELECT * FROM hops ORDER BY attempt_oid, hop_index;"),
              "1|0|0|1099511627776|7|0|0|3|100|900|0\n"
              "1|1|1|1099511627786|7|1|2|3|200|899|10\n"
              "1|2|2|1099511627796|7|2|4|3|300|898|20\n"
              "2|0|0|1099511627776|7|0|0|3|100|900|0\n"
              "2|1|1|1099511627786|7|1|2|3|200|899|10\n");
    EXPECT_EQ(sqlite3_query(m_db, "SELECT * FROM congested_hops ORDER BY hop_index;"), "1|1|1.5|2.25|100|250|30|7\n"
                                                                                       "1|2|0.5|1.0|100|120|0|0\n");
}

TEST_F(SQL_RECORDER_TEST, EachOpeningIsARunOfItsOwnSoALaterRunRecordsTheSameKeys)
{
    {
        // The temporary recorder is destroyed at the end of this statement, so the first run is
        // closed before the file is opened again.
        SQL_RECORDER(m_db).record_attempt(attempt(0, 1, 0, 1));
    }
    {
        SQL_RECORDER recorder;
        recorder = SQL_RECORDER(m_db);
        SQL_RECORDER other;
        // Two move assignments carry the open database and its run number to the last recorder.
        // Moving starts no further run: run() is still 2.
        other = std::move(recorder);
        EXPECT_EQ(other.run(), 2);
        other.record_attempt(attempt(0, 1, 0, 1));  // the first run's key
        other.record_attempt(attempt(1, 1, 0, 1));
    }
    // run is part of the attempts key, so task 0, net 1, sink 0 can be stored once under run 1 and
    // once under run 2.
    EXPECT_EQ(sqlite3_query(m_db, "SELECT run, task, (SELECT COUNT(*) FROM hops WHERE attempt_oid = attempts.rowid) "
                                  "FROM attempts ORDER BY rowid;"),
              "1|0|1\n2|0|1\n2|1|1\n");
    EXPECT_EQ(sqlite3_query(m_db, "SELECT run, started IS NOT NULL FROM runs ORDER BY run;"), "1|1\n2|1\n");
}

TEST_F(SQL_RECORDER_TEST, WriteFailuresNameTheDatabaseAndKeepTheRowsWritten)
{
    {
        SQL_RECORDER recorder(m_db);
        recorder.record_attempt(attempt(0, 5, 0, 1));
        // Same task, net and sink within one run, so the second insert breaks the primary key.
        EXPECT_EQ(TEST_SUPPORT::input_error_text([&] { recorder.record_attempt(attempt(0, 5, 0, 1)); }),
                  m_db + ": cannot write to the routing trace database: UNIQUE constraint failed: attempts.run, "
                         "attempts.task, attempts.net, attempts.sink_index, attempts.iteration, attempts.strategy");
        const auto lines = TEST_SUPPORT::captured_debug_lines();
        ASSERT_EQ(lines.size(), 1u);
        // rfind with start position 0 matches only at the beginning of the line, which makes this
        // a prefix check; the rest of the logged statement is left open.
        EXPECT_EQ(lines[0].rfind("SQLite exception: UNIQUE constraint failed: attempts.run, attempts.task, "
                                 "attempts.net, attempts.sink_index, attempts.iteration, attempts.strategy SQL "
                                 "INSERT INTO attempts",
                                 0),
                  0u)
            << lines[0];

        ATTEMPT_RECORD undefined_hop = attempt(0, 6, 0, 2);
        // Hop 0 is still valid, so the failure comes only after the attempts row and the first hop
        // row have been written.
        undefined_hop.hops[1].total_cost = COST::UNDEF;
        TEST_SUPPORT::expect_internal_error([&] { recorder.record_attempt(undefined_hop); }, "is_def()", "TARVON");
        ATTEMPT_RECORD undefined_final = attempt(0, 7, 0, 0);
        // final_cost is a column of the attempts row itself, so this failure comes before that row
        // is inserted.
        undefined_final.final_cost = COST::UNDEF;
        TEST_SUPPORT::expect_internal_error([&] { recorder.record_attempt(undefined_final); }, "is_def()", "TARVON");
    }
    // The attempt with the undefined hop keeps its row and its first hop; nothing of net 7 was written.
    EXPECT_EQ(sqlite3_query(m_db, "SELECT net, (SELECT COUNT(*) FROM hops WHERE attempt_oid = attempts.rowid) "
                                  "FROM attempts ORDER BY rowid;"),
              "5|1\n6|1\n");
    EXPECT_EQ(sqlite3_query(m_db, "PRAGMA integrity_check;"), "ok\n");
}

// What is at the database's path when the run starts, and the reason the recorder must give.
struct BLOCKED_PATH {
    const char* what;
    std::string path;
    std::string reason;
};

TEST_F(SQL_RECORDER_TEST, APathThatCannotHoldTheDatabaseIsNamedWithItsReasonAndKept)
{
    const std::string text_file = m_dir.write("notes.sqlite", "my notes\n");
    const std::string folder = m_dir.file("folder.sqlite");
    std::filesystem::create_directory(folder);
    m_dir.write("folder.sqlite/kept.txt", "kept\n");
    // On Linux, /dev/full can be opened but fails every write for lack of space, which gives the
    // full-disk case without filling a disk.
    const BLOCKED_PATH cases[] = {
        {"missing folder", m_dir.file("no_such_dir/trace.sqlite"),
         "cannot open the routing trace database: "
         "unable to open database file"},
        {"text file", text_file, "cannot open the routing trace database: file is not a database"},
        {"folder", folder, "cannot open the routing trace database: Is a directory"},
        {"full disk", "/dev/full", "cannot open the routing trace database: database or disk is full"},
    };
    for (const BLOCKED_PATH& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TEST_SUPPORT::input_error_text([&] { SQL_RECORDER recorder(c.path); }), c.path + ": " + c.reason);
    }
    // A failed opening must neither create the missing parent folder nor replace or empty what was
    // already at the path.
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("no_such_dir")));
    EXPECT_EQ(TEST_SUPPORT::read_text_file(text_file), "my notes\n");
    EXPECT_EQ(TEST_SUPPORT::read_text_file(m_dir.file("folder.sqlite/kept.txt")), "kept\n");
}

TEST_F(SQL_RECORDER_TEST, ARelativePathIsNamedWhole)
{
    const TEST_SUPPORT::SCRATCH_WORKING_DIR working_dir;
    std::filesystem::create_directory("trace.sqlite");
    // The recorder is given a bare file name, but the message must hold the absolute path, so that
    // it can be found whatever the working folder was.
    EXPECT_EQ(TEST_SUPPORT::input_error_text([&] { SQL_RECORDER recorder("trace.sqlite"); }),
              (std::filesystem::current_path() / "trace.sqlite").string() +
                  ": cannot open the routing trace database: Is a directory");
}

TEST_F(SQL_RECORDER_TEST, AMessageManagerWithTheTraceOnRecordsItsAttemptsAndMayBeConfiguredAgain)
{
    const TEST_SUPPORT::SCRATCH_WORKING_DIR working_dir;
    for (int run = 0; run < 2; ++run) {
        TARVON::ROUTER_SERVICES mm;
        // The router type becomes part of the file name, tarvon_test_ir_attempt_db.sqlite, so it
        // is set before the configuration that opens the file.
        mm.config_manager().set_router_type("ir");
        mm.configure("test", {{"tarvon_enable_sql_recorder", "on"}});
        // A second configuration (as the incremental router's set-up makes) reopens the file as a new run.
        mm.configure("test", {});
        // The trace is still on although the second configuration passed no options. Net and sink
        // are set before begin_attempt, and the recorded row carries them.
        mm.context().set_net(TARVON::NET_ID{42});
        mm.context().set_sink_index(3);
        mm.trace().begin_attempt();
        mm.trace().current_attempt().hops.resize(2);
        mm.trace().record_current_attempt();
    }
    // Each pass opens two runs and records only in the second, so the attempts belong to runs 2
    // and 4, while 1 and 3 have none.
    EXPECT_EQ(sqlite3_query("tarvon_test_ir_attempt_db.sqlite",
                            "SELECT run, net, sink_index, (SELECT COUNT(*) FROM hops WHERE attempt_oid = "
                            "attempts.rowid) FROM attempts ORDER BY run;"),
              "2|42|3|2\n4|42|3|2\n");
}

}  // namespace
