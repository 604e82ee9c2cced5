#pragma once

#include <functional>
#include <memory>
#include <string>

#include "fitter/tarvon/h/tarvon_attempt_record.h"

namespace TARVON {

// Trace recorder of routing attempts as the message manager sees it: one database per manager, one
// record_attempt per traced attempt. The database-backed recorder registers its factory at load.
class SQL_RECORDER_INTERFACE {
public:
    virtual ~SQL_RECORDER_INTERFACE() = default;
    virtual void record_attempt(const ATTEMPT_RECORD& attempt) = 0;
};

// Opens a recorder on the named database file.
using SQL_RECORDER_FACTORY = std::function<std::unique_ptr<SQL_RECORDER_INTERFACE>(const std::string& database)>;

// Installs the factory the message managers use (an empty function removes it); returns the previous one.
SQL_RECORDER_FACTORY set_sql_recorder_factory(SQL_RECORDER_FACTORY factory);

// A recorder on the database, or null when no recorder implementation is installed.
std::unique_ptr<SQL_RECORDER_INTERFACE> create_sql_recorder(const std::string& database);

}  // namespace TARVON
