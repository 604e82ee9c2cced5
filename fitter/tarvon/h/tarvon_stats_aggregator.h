#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

class MESSAGE_MANAGER;

// Grouping bits: which parts of the routing context tell groups of samples apart. Run, net and
// connection are nested levels: with STATS_BY_RUN the level bits must be 0x04, 0x0C or 0x1C.
inline constexpr int STATS_BY_ITERATION = 0x01;
inline constexpr int STATS_BY_NODE = 0x02;
inline constexpr int STATS_BY_RUN = 0x04;
inline constexpr int STATS_BY_NET = 0x08;
inline constexpr int STATS_BY_CONNECTION = 0x10;

// (run, iteration, net, connection, node, sample ordinal); fields the grouping does not keep are 0,
// and the ordinal is 0 except for aggregators that keep every sample.
using STATS_SAMPLE_KEY =
    std::tuple<std::int32_t, std::int32_t, std::uint64_t, std::int32_t, std::int64_t, std::int32_t>;

// A connection that fed samples: (run, net, connection).
using STATS_CONNECTION = std::tuple<std::int32_t, std::uint64_t, std::int32_t>;

// Names that statistics reports print: (net, run) and (connection, net, run).
using NET_NAME_CACHE = KTL::DENSE_HASH<std::pair<std::uint64_t, std::int32_t>, std::string>;
using CONNECTION_NAME_CACHE = KTL::DENSE_HASH<std::tuple<std::int32_t, std::uint64_t, std::int32_t>, std::string>;

// Folds the samples of one statistic into one signed 64-bit result per group and reports the results,
// sorted by group, as text or CSV into a message's stream.
class STATS_AGGREGATOR {
public:
    enum KIND : std::int32_t { ALL = 0, COUNT = 1, SUM = 2, MAX = 3, MIN = 4, FIRST = 5, LAST = 6 };

    // Kind and grouping are stored as given; they are checked when samples arrive and when reporting.
    STATS_AGGREGATOR(MESSAGE_ID message, int kind, int grouping);
    // Moved, never copied: a copy would keep the cached group value of the original.
    STATS_AGGREGATOR(STATS_AGGREGATOR&&) noexcept = default;
    STATS_AGGREGATOR& operator=(STATS_AGGREGATOR&&) noexcept = default;
    STATS_AGGREGATOR(const STATS_AGGREGATOR&) = delete;
    STATS_AGGREGATOR& operator=(const STATS_AGGREGATOR&) = delete;

    // `connection_ordinal`, when not negative, is the sample's (run, net, connection) as an index into the list
    // that `fold_connection_groups` later receives.
    void add_sample(std::int64_t value, std::int32_t run, std::int32_t iteration, std::uint64_t net,
                    std::int32_t connection, std::int64_t node, std::int32_t connection_ordinal = -1);
    // Moves the groups kept by connection ordinal into the keyed groups; `connections` lists the connections
    // by ordinal. Reports see only keyed groups.
    void fold_connection_groups(std::span<const STATS_CONNECTION> connections);

    // The running total of a SUM aggregator over all samples; 0 for every other aggregator.
    std::int64_t get_total(std::int32_t run, std::int32_t iteration, std::uint64_t net, std::int32_t connection,
                           std::int64_t node);

    const char* kind_name() const;
    // The grouping's label, for example "per connection+iteration"; an inconsistent grouping is an
    // internal error.
    std::string description() const;
    bool is_sequence() const { return m_kind == ALL; }

    MESSAGE_ID message_id() const { return static_cast<MESSAGE_ID>(m_message_id); }
    int kind() const { return m_kind; }
    int grouping() const { return m_grouping; }

    // Writes the header and one row per group through the stream of the aggregator's message. Missing
    // name-cache entries are created empty.
    void report(bool csv, const std::string& name, MESSAGE_MANAGER& manager, CONNECTION_NAME_CACHE& connection_names,
                NET_NAME_CACHE& net_names);

private:
    STATS_SAMPLE_KEY group_key(std::int32_t run, std::int32_t iteration, std::uint64_t net, std::int32_t connection,
                               std::int64_t node) const;
    bool has(int bit) const { return (m_grouping & bit) != 0; }
    // The group's value (inserted as 0 when new) and whether it is new.
    std::pair<std::int64_t*, bool> group_value(const STATS_SAMPLE_KEY& key);
    // Folds `value` into a group's value by the kind; `value_is_count` merges a count instead of one sample.
    void fold(std::int64_t& kept, bool is_new, std::int64_t value, bool value_is_count) const;
    bool groups_by_connection_ordinal() const
    {
        return !is_sequence() && has(STATS_BY_CONNECTION) && !has(STATS_BY_NODE);
    }

    struct CONNECTION_GROUP {
        std::int64_t value = 0;
        bool present = false;
    };

    KTL::DENSE_HASH<STATS_SAMPLE_KEY, std::int64_t> m_values;
    // The last group `group_value` gave and its value: samples come in runs of one group (the whole route's,
    // one iteration's, one connection's), so most need no lookup. Only `group_value` inserts into m_values
    // outside sequences, whose keys it never sees, so the value stays in place.
    STATS_SAMPLE_KEY m_last_key;
    std::int64_t* m_last_value = nullptr;
    // Per-connection groups by [iteration, or 0 without iteration grouping][connection ordinal]: a search
    // samples a new connection each time, and inserting each into a large table of scattered keys cost more
    // than the rest of the statistics.
    std::vector<std::vector<CONNECTION_GROUP>> m_connection_groups;
    // Kind ALL only: samples received so far per group (keys with ordinal 0).
    KTL::DENSE_HASH<STATS_SAMPLE_KEY, std::int32_t> m_sequence_counters;
    std::int64_t m_message_id;
    std::int32_t m_kind;
    std::int32_t m_grouping;
};

}  // namespace TARVON
