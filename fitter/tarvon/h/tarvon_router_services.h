#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_attempt_trace.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/h/tarvon_routing_context.h"
#include "fitter/tarvon/h/tarvon_statistics_registry.h"
#include "fitter/tarvon/h/tarvon_worker_thread_count.h"

namespace TARVON {

// What one router instance hands to the pieces it builds: its debug messages (which it is, so that code that
// only prints takes it as a MESSAGE_MANAGER), its options, statistics, routing context, attempt trace and
// worker thread count, each an owner of its own.
class ROUTER_SERVICES : public MESSAGE_MANAGER {
public:
    ROUTER_SERVICES();
    ROUTER_SERVICES(const ROUTER_SERVICES&) = delete;
    ROUTER_SERVICES& operator=(const ROUTER_SERVICES&) = delete;

    // Sets the client, applies the option overrides (the first value of a key wins, also against
    // earlier calls), enables the messages of `tarvon_messages`, switches message files and the trace
    // recorder on as their options say.
    void configure(std::string client, const std::vector<std::pair<std::string, std::string>>& options);

    CONFIG_MANAGER& config_manager() { return m_config; }
    const CONFIG_MANAGER& config_manager() const { return m_config; }
    STATISTICS_REGISTRY& stats() { return m_stats; }
    ROUTING_CONTEXT& context() { return m_context; }
    const ROUTING_CONTEXT& context() const { return m_context; }
    ATTEMPT_TRACE& trace() { return m_trace; }
    WORKER_THREAD_COUNT& thread_count() { return m_thread_count; }

private:
    CONFIG_MANAGER m_config;
    ROUTING_CONTEXT m_context;
    ATTEMPT_TRACE m_trace;
    STATISTICS_REGISTRY m_stats;
    WORKER_THREAD_COUNT m_thread_count;
};

}  // namespace TARVON
