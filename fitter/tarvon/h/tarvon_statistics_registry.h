#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_deferred_stats.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_stats_aggregator.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

class CONFIG_MANAGER;
class MESSAGE_MANAGER;
class ROUTING_CONTEXT;

struct STAT_RECORD {
    std::string name;
    std::vector<STATS_AGGREGATOR> aggregators;
};

// How statistics reports name nets, connections and nodes.
struct MESSAGE_NAME_CALLBACKS {
    std::function<std::string(NET_ID net)> net_name;
    std::function<std::string(NET_ID net, int sink_index)> connection_name;
    std::function<std::string(NODE_ID node)> node_name;
};

// Decimal net id; "net:sink"; signed decimal node id.
extern const MESSAGE_NAME_CALLBACKS s_default_name_callbacks;

// The router's statistics: records by id, their aggregators keyed by the routing context, and the caches of
// net and connection names that the report, printed through the aggregators' messages, shows.
class STATISTICS_REGISTRY {
public:
    STATISTICS_REGISTRY(MESSAGE_MANAGER& messages, const CONFIG_MANAGER& config, ROUTING_CONTEXT& context);
    STATISTICS_REGISTRY(const STATISTICS_REGISTRY&) = delete;
    STATISTICS_REGISTRY& operator=(const STATISTICS_REGISTRY&) = delete;

    void register_stat(STAT_ID id, std::string name);
    void register_stats();
    // The grouping and kind are checked here, so that a bad aggregator fails when the router sets up
    // rather than in the report a destructor prints.
    void add_stat_aggregator(STAT_ID id, MESSAGE_ID message, int kind, int grouping);
    // Deferred to the thread's record while it defers statistics; dropped, deferred or not, for a statistic no
    // aggregator takes.
    void update_stat(STAT_ID id, std::int64_t value);
    // Not while the thread defers statistics (an internal error): the total would miss the work not yet replayed.
    std::int64_t get_stat(STAT_ID id);
    // Applies the deferred updates in their order.
    void replay_stats(const DEFERRED_STATS& deferred);
    // Caches the names of the nets and connections fed during the current run, then starts a new run.
    void resolve_stat_names(const MESSAGE_NAME_CALLBACKS* callbacks);
    void report_stats(bool csv);
    const STAT_RECORD& get_stat_record(STAT_ID id) const { return m_stats[checked_stat_index(id)]; }
    const NET_NAME_CACHE& net_names() const { return m_net_names; }
    const CONNECTION_NAME_CACHE& connection_names() const { return m_connection_names; }

private:
    std::size_t checked_stat_index(STAT_ID id) const;

    MESSAGE_MANAGER& m_messages;
    const CONFIG_MANAGER& m_config;
    ROUTING_CONTEXT& m_context;
    std::vector<STAT_RECORD> m_stats;
    // The connections that fed aggregated statistics, by ordinal, and their ordinals; aggregators keep their
    // per-connection groups by ordinal until a report.
    std::vector<STATS_CONNECTION> m_connections;
    KTL::DENSE_HASH<STATS_CONNECTION, std::int32_t> m_connection_ordinals;
    // The first ordinal whose names the caches do not hold yet.
    std::size_t m_first_unnamed_connection = 0;
    // The last connection looked up and its ordinal: a connection's updates come together, so most need no
    // lookup.
    STATS_CONNECTION m_last_connection;
    std::int32_t m_last_connection_ordinal = -1;
    NET_NAME_CACHE m_net_names;
    CONNECTION_NAME_CACHE m_connection_names;
};

}  // namespace TARVON
