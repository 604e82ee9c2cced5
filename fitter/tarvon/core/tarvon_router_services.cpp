/*
 * Builds the service objects of a router and, in configure, sets them up from the client name and
 * the option overrides.
 */
#include "fitter/tarvon/h/tarvon_router_services.h"

#include "fitter/tarvon/h/tarvon_router_options.h"

namespace TARVON {

ROUTER_SERVICES::ROUTER_SERVICES()
    : m_config(this), m_trace(m_context), m_stats(*this, m_config, m_context), m_thread_count(m_config)
{
}

void ROUTER_SERVICES::configure(std::string client, const std::vector<std::pair<std::string, std::string>>& options)
{
    // The client and overrides go in first, because the settings read below and the file prefix
    // depend on them.
    m_config.set_router_client(std::move(client));
    m_config.apply_overrides(options);
    enable_messages(read_enabled_messages(m_config));
    const std::string prefix = "tarvon_" + m_config.router_client() + "_" + m_config.router_type() + "_";
    if (read_messages_in_files(m_config))
        switch_messages_to_file(prefix + std::to_string(m_context.get_run()) + ".out");
    const bool trace = read_enable_sql_recorder(m_config);
    m_trace.configure(trace, trace ? prefix + "attempt_db.sqlite" : std::string());
}

}  // namespace TARVON
