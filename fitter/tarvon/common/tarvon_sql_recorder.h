#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fitter/tarvon/h/tarvon_sql_recorder_interface.h"

namespace sqlite {
class database;
class database_binder;
}  // namespace sqlite

namespace TARVON {

// Trace of routing attempts in an SQLite database: one attempts row per recorded attempt, one hops row per
// node of its path and one congested_hops row per reported congested hop, keyed to the attempt by its rowid.
// Each recorder is one run: a runs row gives it a new run id, which its attempts rows carry, so an existing
// file keeps its rows and later runs add theirs. A file that cannot be opened or written ends the flow with
// HOST_INPUT_ERROR naming the file and the reason. One thread at a time.
class SQL_RECORDER final : public SQL_RECORDER_INTERFACE {
public:
    // Empty: record_attempt must not be called.
    SQL_RECORDER() = default;
    // Opens (or creates) the database, creates missing tables, starts a run and prepares the three INSERTs.
    explicit SQL_RECORDER(std::string database_file);
    ~SQL_RECORDER() override;
    SQL_RECORDER(const SQL_RECORDER&) = delete;
    SQL_RECORDER& operator=(const SQL_RECORDER&) = delete;
    SQL_RECORDER& operator=(SQL_RECORDER&& other) noexcept;

    void record_attempt(const ATTEMPT_RECORD& attempt) override;
    // The id of this recorder's run in the runs table.
    std::int64_t run() const { return m_run; }

private:
    std::string m_path;
    std::int64_t m_run = 0;
    // The database is declared first so that the statements are released before it.
    std::shared_ptr<sqlite::database> m_db;
    std::shared_ptr<sqlite::database_binder> m_insert_attempt;
    std::shared_ptr<sqlite::database_binder> m_insert_hop;
    std::shared_ptr<sqlite::database_binder> m_insert_congested_hop;
};

}  // namespace TARVON
