#include "fitter/tarvon/common/tarvon_sql_recorder.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include <sqlite_modern_cpp.h>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "host/core/h/host_input_error.h"

namespace TARVON {

namespace {

constexpr const char* CONNECTION_PRAGMAS[] = {
    "PRAGMA locking_mode = EXCLUSIVE;",
    "PRAGMA synchronous = OFF;",
    "PRAGMA journal_mode = MEMORY;",
};

// Each recorder opened on the file is one run: its attempts carry the run's id, so a later run in the same
// folder adds to the file without clashing with the keys of earlier runs.
constexpr const char* CREATE_TABLES[] = {
    "CREATE TABLE IF NOT EXISTS runs (run INTEGER PRIMARY KEY, started TEXT);",
    "CREATE TABLE IF NOT EXISTS attempts (run INTEGER, task INTEGER, net INTEGER, sink_index INTEGER, "
    "iteration INTEGER, strategy INTEGER, mindb INTEGER, maxdb INTEGER, criticality REAL, num_kelos INTEGER, "
    "length INTEGER, heapops INTEGER, route_hash INTEGER, sp_on_heap INTEGER, final_cost INTEGER, "
    "PRIMARY KEY (run, task, net, sink_index, iteration, strategy));",
    "CREATE TABLE IF NOT EXISTS hops (attempt_oid INTEGER, hop_index INTEGER, heapcount INTEGER, node_id INTEGER, "
    "wire_type INTEGER, wire_x INTEGER, wire_y INTEGER, wire_index INTEGER, total_cost INTEGER, la_delay INTEGER, "
    "back_delay INTEGER, PRIMARY KEY(attempt_oid, hop_index)) WITHOUT ROWID;",
    "CREATE TABLE IF NOT EXISTS congested_hops (attempt_oid INTEGER, hop_index INTEGER,  hn REAL, pn REAL, "
    "base_cost INTEGER, cong_cost INTEGER, cong_la INTEGER, upstream_cong INTEGER, "
    "PRIMARY KEY(attempt_oid, hop_index)) WITHOUT ROWID;",
};

constexpr const char* INSERT_RUN = "INSERT INTO runs (started) VALUES (datetime('now'));";
constexpr const char* INSERT_ATTEMPT =
    "INSERT INTO attempts (run, task, net, sink_index, iteration, strategy, mindb, maxdb, criticality, num_kelos, "
    "length, heapops, route_hash, sp_on_heap, final_cost) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";
constexpr const char* INSERT_HOP =
    "INSERT INTO hops (attempt_oid, hop_index, heapcount, node_id, wire_type, wire_x, wire_y, wire_index, "
    "total_cost, la_delay, back_delay) VALUES (?,?,?,?,?,?,?,?,?,?,?);";
constexpr const char* INSERT_CONGESTED_HOP =
    "INSERT INTO congested_hops (attempt_oid, hop_index, hn, pn, base_cost, cong_cost, cong_la, upstream_cong)  "
    "VALUES (?,?,?,?,?,?,?,?)";

// Prints the exception at the router's debug level; `format` names the failing step.
void print_sqlite_exception(const char* format, const sqlite::sqlite_exception& error)
{
    if (tarvon_debug_enabled(DEBUG_PRINT_LEVEL)) {
        std::string text;
        try_format(text, format, error.what(), error.get_sql());
        tarvon_msg_debug(DEBUG_PRINT_LEVEL, "%s", text.c_str());
    }
}

// The database's path as errors show it: whole, since routers write into whatever folder is current.
std::string shown_path(const std::string& path)
{
    std::error_code no_folder;
    const std::filesystem::path absolute = std::filesystem::absolute(path, no_folder);
    return no_folder ? path : absolute.string();
}

// A trace that cannot be opened or written (a file of another kind at its path, a full disk, a file locked by
// another run) is outside trouble the user can mend: the error names the database and SQLite's reason.
HOST_INPUT_ERROR trace_error(const std::string& path, const char* action, const sqlite::sqlite_exception& error)
{
    return HOST_INPUT_ERROR(shown_path(path) + ": cannot " + action + " the routing trace database: " + error.what());
}

// A prepared statement counts as executed between rows, so that dropping it never runs it.
std::shared_ptr<sqlite::database_binder> prepare(sqlite::database& db, const char* sql)
{
    auto statement = std::make_shared<sqlite::database_binder>(db << sql);
    statement->used(true);
    return statement;
}

// Resets and clears the statement: the next bound value goes to parameter 1.
sqlite::database_binder& start_row(sqlite::database_binder& statement)
{
    statement.used(false);
    return statement;
}

// Runs the bound statement to completion; a result other than done raises the wrapper's exception.
void finish_row(sqlite::database_binder& statement)
{
    statement.execute();
    statement.used(true);
}

// An undefined cost is the cost's own internal error; checked before a row is started.
sqlite3_int64 defined_cost(COST cost) { return static_cast<sqlite3_int64>(cost.value()); }

}  // namespace

SQL_RECORDER::SQL_RECORDER(std::string database_file) : m_path(std::move(database_file))
{
    // SQLite reports a folder only as a file it cannot open: say what is in the way.
    struct stat status {};
    if (::stat(m_path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw HOST_FILE_ERROR(shown_path(m_path), "open the routing trace database", EISDIR);
    try {
        sqlite::sqlite_config config;
        config.flags = sqlite::OpenFlags::READWRITE | sqlite::OpenFlags::CREATE | sqlite::OpenFlags::NOMUTEX;
        config.encoding = sqlite::Encoding::ANY;
        m_db = std::make_shared<sqlite::database>(m_path, config);
        for (const char* pragma : CONNECTION_PRAGMAS) *m_db << pragma;
        for (const char* create : CREATE_TABLES) *m_db << create;
        *m_db << INSERT_RUN;
        m_run = m_db->last_insert_rowid();
        m_insert_attempt = prepare(*m_db, INSERT_ATTEMPT);
        m_insert_hop = prepare(*m_db, INSERT_HOP);
        m_insert_congested_hop = prepare(*m_db, INSERT_CONGESTED_HOP);
    } catch (const sqlite::sqlite_exception& error) {
        print_sqlite_exception("SQLite exception: {} SQL: {}", error);
        throw trace_error(m_path, "open", error);
    }
}

SQL_RECORDER::~SQL_RECORDER() = default;

SQL_RECORDER& SQL_RECORDER::operator=(SQL_RECORDER&& other) noexcept
{
    if (this != &other) {
        m_path = std::move(other.m_path);
        m_run = other.m_run;
        m_db = std::move(other.m_db);
        m_insert_attempt = std::move(other.m_insert_attempt);
        m_insert_hop = std::move(other.m_insert_hop);
        m_insert_congested_hop = std::move(other.m_insert_congested_hop);
    }
    return *this;
}

void SQL_RECORDER::record_attempt(const ATTEMPT_RECORD& attempt)
{
    TARVON_ASSERT(m_db);
    sqlite3_int64 oid = 0;
    const sqlite3_int64 final_cost = defined_cost(attempt.final_cost);
    try {
        sqlite::database_binder& row = start_row(*m_insert_attempt);
        row << static_cast<sqlite3_int64>(m_run) << attempt.task << static_cast<sqlite3_int64>(attempt.net)
            << attempt.sink_index << attempt.iteration << attempt.strategy << attempt.mindb << attempt.maxdb
            << static_cast<double>(attempt.criticality) << attempt.num_kelos << attempt.length << attempt.heapops
            << attempt.route_hash << attempt.sp_on_heap << final_cost;
        finish_row(row);
        oid = m_db->last_insert_rowid();
    } catch (const sqlite::sqlite_exception& error) {
        m_insert_attempt->used(true);
        print_sqlite_exception("SQLite exception: {} SQL {}", error);
        throw trace_error(m_path, "write to", error);
    }

    try {
        for (std::size_t i = 0; i < attempt.hops.size(); ++i) {
            const HOP_RECORD& hop = attempt.hops[i];
            const sqlite3_int64 total_cost = defined_cost(hop.total_cost);
            sqlite::database_binder& row = start_row(*m_insert_hop);
            row << oid << static_cast<std::int32_t>(i) << hop.heapcount << static_cast<sqlite3_int64>(hop.node_id.value)
                << hop.wire_type << hop.wire_x << hop.wire_y << hop.wire_index << total_cost << hop.la_delay
                << hop.back_delay;
            finish_row(row);
        }
        for (const CONGESTED_HOP_RECORD& hop : attempt.congested_hops) {
            sqlite::database_binder& row = start_row(*m_insert_congested_hop);
            row << oid << hop.hop_index << static_cast<double>(hop.hn) << static_cast<double>(hop.pn) << hop.base_cost
                << hop.cong_cost << hop.cong_la << hop.upstream_cong;
            finish_row(row);
        }
    } catch (const sqlite::sqlite_exception& error) {
        m_insert_hop->used(true);
        m_insert_congested_hop->used(true);
        print_sqlite_exception("SQLite exception: {} SQL= {}", error);
        throw trace_error(m_path, "write to", error);
    }
}

namespace {

// The message managers open this recorder whenever a router switches its trace on.
const bool s_sql_recorder_installed = [] {
    set_sql_recorder_factory([](const std::string& database) -> std::unique_ptr<SQL_RECORDER_INTERFACE> {
        return std::make_unique<SQL_RECORDER>(database);
    });
    return true;
}();

}  // namespace

}  // namespace TARVON
