#pragma once

#include <memory>
#include <string>

#include "fitter/tarvon/h/tarvon_attempt_record.h"
#include "fitter/tarvon/h/tarvon_deferred_stats.h"

namespace TARVON {

class ROUTING_CONTEXT;
class SQL_RECORDER_INTERFACE;

// The optional trace of routing attempts: while it is on, each connection's attempt is filled in as the
// search goes (with its hops while they are recorded) and written to the trace database.
class ATTEMPT_TRACE {
public:
    explicit ATTEMPT_TRACE(const ROUTING_CONTEXT& context);
    ~ATTEMPT_TRACE();
    ATTEMPT_TRACE(const ATTEMPT_TRACE&) = delete;
    ATTEMPT_TRACE& operator=(const ATTEMPT_TRACE&) = delete;

    // Switches the trace on, writing to `database` (when a recorder implementation is installed), or off.
    void configure(bool enabled, const std::string& database);
    bool is_sql_enabled() const { return m_sql_enabled; }

    // While the trace is on, starts the attempt of the context's connection.
    void begin_attempt();
    // The attempt record of the thread's deferred statistics while it defers them, else the trace's own.
    ATTEMPT_RECORD& current_attempt()
    {
        DEFERRED_STATS* deferred = deferred_stats_of_this_thread();
        return deferred != nullptr ? deferred->attempt : m_current_attempt;
    }
    // Takes the attempt that work deferred to its turn filled in as the current one.
    void replay_attempt(const ATTEMPT_RECORD& attempt) { m_current_attempt = attempt; }

    bool is_recording_hops() const { return m_record_these_hops; }
    void start_recording_hops();
    void stop_recording_hops();
    void record_current_attempt();

private:
    const ROUTING_CONTEXT& m_context;
    ATTEMPT_RECORD m_current_attempt;
    bool m_record_these_hops = false;
    bool m_sql_enabled = false;
    std::unique_ptr<SQL_RECORDER_INTERFACE> m_sql_recorder;
};

}  // namespace TARVON
