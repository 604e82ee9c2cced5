/*
 * Gathers the data of one routing attempt and hands it to an SQL recorder. After configure, each
 * attempt runs from begin_attempt to record_current_attempt, and hop recording is switched on and
 * off again in between. With tracing off, both of those calls return at once.
 */
#include "fitter/tarvon/h/tarvon_attempt_trace.h"

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_routing_context.h"
#include "fitter/tarvon/h/tarvon_sql_recorder_interface.h"

namespace TARVON {

ATTEMPT_TRACE::ATTEMPT_TRACE(const ROUTING_CONTEXT& context) : m_context(context) {}

ATTEMPT_TRACE::~ATTEMPT_TRACE() = default;

void ATTEMPT_TRACE::configure(bool enabled, const std::string& database)
{
    m_sql_enabled = enabled;
    // Switching off keeps an open recorder as it is; just enabling replaces it.
    if (!m_sql_enabled) return;
    // The earlier recorder holds the file's lock until it is closed.
    m_sql_recorder.reset();
    m_sql_recorder = create_sql_recorder(database);
    // Tracing stays enabled without a recorder: attempts are still filled in, then dropped in
    // record_current_attempt.
    if (!m_sql_recorder) tarvon_debug_print("No trace recorder available for %s", database.c_str());
}

void ATTEMPT_TRACE::begin_attempt()
{
    if (!m_sql_enabled) return;
    // A fresh record keeps data of the previous attempt out of this one.
    m_current_attempt = ATTEMPT_RECORD();
    m_current_attempt.task = m_context.get_run();
    m_current_attempt.net = m_context.get_net().value;
    m_current_attempt.sink_index = m_context.get_sink_index();
    m_current_attempt.iteration = m_context.get_iteration();
    m_current_attempt.final_cost = COST(0);
}

void ATTEMPT_TRACE::start_recording_hops()
{
    TARVON_ASSERT(m_record_these_hops == false);
    m_record_these_hops = true;
}

void ATTEMPT_TRACE::stop_recording_hops()
{
    TARVON_ASSERT(m_record_these_hops == true);
    m_record_these_hops = false;
}

void ATTEMPT_TRACE::record_current_attempt()
{
    if (!m_sql_enabled) return;
    TARVON_ASSERT(m_record_these_hops==false);
    if (m_sql_recorder) m_sql_recorder->record_attempt(m_current_attempt);
}

}  // namespace TARVON
