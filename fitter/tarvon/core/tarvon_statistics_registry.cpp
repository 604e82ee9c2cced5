/*
 * Routes the samples of a statistic to the aggregators added for it and reports the results. Names
 * are registered on construction, aggregators are added next, and updates then take run,
 * iteration, net and sink from the routing context. A thread that defers its work stores updates
 * instead, to be replayed later. Connections get dense ordinals in order of first use; these index
 * m_connections, which serves both name resolution and the folding done before a report.
 */
#include "fitter/tarvon/h/tarvon_statistics_registry.h"

#include <algorithm>
#include <string>

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_routing_context.h"

namespace TARVON {

const MESSAGE_NAME_CALLBACKS s_default_name_callbacks{
    [](NET_ID net) { return std::to_string(net.value); },
    [](NET_ID net, int sink_index) { return std::to_string(net.value) + ":" + std::to_string(sink_index); },
    [](NODE_ID node) { return std::to_string(node.value); },
};

STATISTICS_REGISTRY::STATISTICS_REGISTRY(MESSAGE_MANAGER& messages, const CONFIG_MANAGER& config,
                                         ROUTING_CONTEXT& context)
    : m_messages(messages), m_config(config), m_context(context)
{
    register_stats();
}

// Checks the range alone, so an id in a gap between registered ones passes; its record has no
// aggregators, since add_stat_aggregator refuses it.
std::size_t STATISTICS_REGISTRY::checked_stat_index(STAT_ID id) const
{
    if (id < 0 || static_cast<std::size_t>(id) >= m_stats.size())
        TARVON_INTERNAL_ERROR("Unknown STAT_ID. Did you call register_stats()?");
    return static_cast<std::size_t>(id);
}

void STATISTICS_REGISTRY::register_stat(STAT_ID id, std::string stat_name)
{
    TARVON_ASSERT(id >= 0);
    // Ids may leave gaps: registering id 5 first makes six records, five of them unnamed. An empty
    // name marks a free record, hence the assert that the new name is not empty.
    if (m_stats.size() < static_cast<std::size_t>(id) + 1) m_stats.resize(static_cast<std::size_t>(id) + 1);
    TARVON_ASSERT(!stat_name.empty());
    STAT_RECORD& record = m_stats[id];
    if (!record.name.empty()) TARVON_INTERNAL_ERROR(safe_sprintf("Enum %s already defined", stat_name.c_str()).c_str());
    record.name = std::move(stat_name);
}

void STATISTICS_REGISTRY::register_stats()
{
    for (const ID_NAME_GROUP& group : {core_stat_names(), search_stat_names()}) {
        for (std::size_t i = 0; i < group.names.size(); ++i)
            register_stat(group.first_id + static_cast<STAT_ID>(i), group.names[i]);
    }
}

void STATISTICS_REGISTRY::add_stat_aggregator(STAT_ID id, MESSAGE_ID message, int kind, int grouping)
{
    // Ids between registered ones have records but no name: they are unknown as well.
    if (id < 0 || static_cast<std::size_t>(id) >= m_stats.size() || m_stats[id].name.empty())
        TARVON_INTERNAL_ERROR("Unknown STAT_ID. Did you call register_stats()?");
    STATS_AGGREGATOR aggregator(message, kind, grouping);
    TARVON_ASSERT(aggregator.kind() >= STATS_AGGREGATOR::ALL && aggregator.kind() <= STATS_AGGREGATOR::LAST);
    aggregator.description();  // an inconsistent grouping fails here, during set-up
    m_stats[id].aggregators.push_back(std::move(aggregator));
}

void STATISTICS_REGISTRY::update_stat(STAT_ID id, std::int64_t value)
{
    STAT_RECORD& record = m_stats[checked_stat_index(id)];
    // Nothing to replay either: most updates of a net routed ahead are of statistics no aggregator takes.
    if (record.aggregators.empty()) return;
    // The deferred store takes just id and value; run, iteration, net and sink are read from the
    // context at replay.
    if (DEFERRED_STATS* deferred = deferred_stats_of_this_thread(); deferred != nullptr) {
        deferred->updates.emplace_back(id, value);
        return;
    }
    const std::int32_t run = m_context.get_run();
    const std::uint64_t net = m_context.get_net().value;
    const std::int32_t sink_index = m_context.get_sink_index();
    const STATS_CONNECTION connection{run, net, sink_index};
    // Repeated samples of one connection skip the table lookup; a negative ordinal means that none
    // has been seen yet.
    if (m_last_connection_ordinal < 0 || m_last_connection != connection) {
        // The offered ordinal is the index the connection would take in m_connections: with 3
        // known, a new one gets 3 and is appended, while a known one keeps its earlier ordinal.
        const auto [entry, is_new] =
            m_connection_ordinals.insert(connection, static_cast<std::int32_t>(m_connections.size()));
        if (is_new) m_connections.push_back(connection);
        m_last_connection = connection;
        m_last_connection_ordinal = entry->second;
    }
    for (STATS_AGGREGATOR& aggregator : record.aggregators)
        aggregator.add_sample(value, run, m_context.get_iteration(), net, sink_index, 0, m_last_connection_ordinal);
}

std::int64_t STATISTICS_REGISTRY::get_stat(STAT_ID id)
{
    if (deferred_stats_of_this_thread() != nullptr)
        TARVON_INTERNAL_ERROR("Statistics read by work deferred to its turn");
    // Aggregators other than an ungrouped sum answer 0, so the maximum picks the sum where there
    // is one. The result does not fall below 0.
    std::int64_t result = 0;
    for (STATS_AGGREGATOR& aggregator : m_stats[checked_stat_index(id)].aggregators)
        result = std::max(result, aggregator.get_total(m_context.get_run(), m_context.get_iteration(),
                                                       m_context.get_net().value, m_context.get_sink_index(), 0));
    return result;
}

// Sends the updates through update_stat in their stored order, which FIRST and LAST depend on. The
// context must already stand at the net they belong to, and this thread must have no deferred
// store, or they would be stored again.
void STATISTICS_REGISTRY::replay_stats(const DEFERRED_STATS& deferred)
{
    for (const auto& [id, value] : deferred.updates) update_stat(id, value);
}

void STATISTICS_REGISTRY::resolve_stat_names(const MESSAGE_NAME_CALLBACKS* callbacks)
{
    const MESSAGE_NAME_CALLBACKS& names = callbacks != nullptr ? *callbacks : s_default_name_callbacks;
    // The index persists between calls, so a call names just the connections added since the last
    // one. A net shared by several connections of a run is named once.
    for (; m_first_unnamed_connection < m_connections.size(); ++m_first_unnamed_connection) {
        const auto& [run, net, sink] = m_connections[m_first_unnamed_connection];
        if (!m_net_names.contains({net, run})) m_net_names.insert({net, run}, names.net_name(NET_ID{net}));
        if (!m_connection_names.contains({sink, net, run}))
            m_connection_names.insert({sink, net, run}, names.connection_name(NET_ID{net}, sink));
    }
    m_context.start_next_run();
}

void STATISTICS_REGISTRY::report_stats(bool csv)
{
    if (m_context.get_run() == 0) resolve_stat_names(nullptr);
    const std::string client = m_config.router_client();
    const std::string type = m_config.router_type();
    tarvon_debug_print("Begin reporting all Tarvon statistics (router_client: %s, router_type: %s)", client.c_str(),
                       type.c_str());
    for (STAT_RECORD& record : m_stats) {
        for (STATS_AGGREGATOR& aggregator : record.aggregators) {
            // Must come before report, which reads the keyed values and not the groups held by
            // ordinal.
            aggregator.fold_connection_groups(m_connections);
            aggregator.report(csv, record.name, m_messages, m_connection_names, m_net_names);
        }
    }
    tarvon_debug_print("End reporting all Tarvon statistics (router_client: %s, router_type: %s)", client.c_str(),
                       type.c_str());
}

}  // namespace TARVON
