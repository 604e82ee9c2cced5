/*
 * Reduces samples to one value per group, or keeps them one by one for a sequence, and prints the
 * result. A group is a key in which fields outside the grouping are 0, so samples that differ just
 * in those fields meet. Samples with a connection ordinal can go straight into tables indexed by
 * iteration and ordinal; fold_connection_groups must move these into the keyed table before
 * report, which does not look at them. A pointer to the last group used spares lookups and must be
 * dropped when the keyed table moves.
 */
#include "fitter/tarvon/h/tarvon_stats_aggregator.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"

namespace TARVON {

namespace {
// Positions in the key tuple, which also set the row order of report: by run first, by ordinal
// last.
enum KEY_FIELD { RUN, ITERATION, NET, CONNECTION, NODE, ORDINAL };

STATS_SAMPLE_KEY with_ordinal(STATS_SAMPLE_KEY key, std::int32_t ordinal)
{
    std::get<ORDINAL>(key) = ordinal;
    return key;
}
}  // namespace

STATS_AGGREGATOR::STATS_AGGREGATOR(MESSAGE_ID message, int kind, int grouping)
    : m_message_id(message), m_kind(kind), m_grouping(grouping)
{
}

STATS_SAMPLE_KEY STATS_AGGREGATOR::group_key(std::int32_t run, std::int32_t iteration, std::uint64_t net,
                                             std::int32_t connection, std::int64_t node) const
{
    return STATS_SAMPLE_KEY(has(STATS_BY_RUN) ? run : 0, has(STATS_BY_ITERATION) ? iteration : 0,
                            has(STATS_BY_NET) ? net : 0, has(STATS_BY_CONNECTION) ? connection : 0,
                            has(STATS_BY_NODE) ? node : 0, 0);
}

std::pair<std::int64_t*, bool> STATS_AGGREGATOR::group_value(const STATS_SAMPLE_KEY& key)
{
    if (m_last_value != nullptr && key == m_last_key) return {m_last_value, false};
    // An insertion shows as a changed size. It may also rebuild the table, which is why the cached
    // pointer is taken again from the lookup's result.
    const std::size_t groups = m_values.size();
    m_last_value = &m_values[key];
    m_last_key = key;
    return {m_last_value, m_values.size() != groups};
}

void STATS_AGGREGATOR::fold(std::int64_t& kept, bool is_new, std::int64_t value, bool value_is_count) const
{
    switch (m_kind) {
    case COUNT:
        // A sample counts as one, whatever its value. A value folded over from a connection group
        // is already a count and is added: 2 kept and 3 folded give 5.
        if (!value_is_count) {
            kept += 1;
            break;
        }
        [[fallthrough]];
    case SUM:
        // A sum of undefined values (INT64_MAX) stays at the limit instead of overflowing.
        if (__builtin_add_overflow(kept, value, &kept)) kept = value > 0 ? INT64_MAX : INT64_MIN;
        break;
    // A new group takes its first value as it is: with MAX, a first sample of -5 gives -5, with no
    // comparison against what the fresh entry held.
    case MAX: kept = is_new ? value : std::max(kept, value); break;
    case MIN: kept = is_new ? value : std::min(kept, value); break;
    case FIRST:
        if (is_new) kept = value;
        break;
    default: kept = value; break;  // LAST
    }
}

void STATS_AGGREGATOR::add_sample(std::int64_t value, std::int32_t run, std::int32_t iteration, std::uint64_t net,
                                  std::int32_t connection, std::int64_t node, std::int32_t connection_ordinal)
{
    STATS_SAMPLE_KEY key = group_key(run, iteration, net, connection, node);
    if (is_sequence()) {
        // Counted under the key with ordinal 0, then stored under its own ordinal: the third
        // sample of a group gets 2 and leaves the counter at 3.
        std::int32_t& received = m_sequence_counters[key];
        std::get<ORDINAL>(key) = received++;
        m_values[key] = value;
        return;
    }
    if (m_kind < COUNT || m_kind > LAST) TARVON_INTERNAL_ERROR("false");
    const std::int32_t row = has(STATS_BY_ITERATION) ? iteration : 0;
    // Rows are iterations, or the single row 0 when iterations are not grouped. A negative ordinal
    // or row cannot index these tables, so such a sample goes to the keyed table.
    if (connection_ordinal >= 0 && row >= 0 && groups_by_connection_ordinal()) {
        if (m_connection_groups.size() <= static_cast<std::size_t>(row)) m_connection_groups.resize(row + 1);
        std::vector<CONNECTION_GROUP>& groups = m_connection_groups[row];
        if (groups.size() <= static_cast<std::size_t>(connection_ordinal)) groups.resize(connection_ordinal + 1);
        CONNECTION_GROUP& group = groups[connection_ordinal];
        fold(group.value, !std::exchange(group.present, true), value, false);
        return;
    }
    const auto [kept, is_new] = group_value(key);
    fold(*kept, is_new, value, false);
}

void STATS_AGGREGATOR::fold_connection_groups(std::span<const STATS_CONNECTION> connections)
{
    // Sized once: growing the keyed table group by group rebuilt it several times over.
    std::size_t present = 0;
    for (const std::vector<CONNECTION_GROUP>& groups : m_connection_groups)
        present += static_cast<std::size_t>(
            std::count_if(groups.begin(), groups.end(), [](const CONNECTION_GROUP& group) { return group.present; }));
    // A rebuild moves the values: the cached last group would dangle.
    if (m_values.resize(static_cast<std::uint32_t>(m_values.size() + present))) m_last_value = nullptr;
    for (std::size_t row = 0; row < m_connection_groups.size(); ++row) {
        const std::vector<CONNECTION_GROUP>& groups = m_connection_groups[row];
        for (std::size_t ordinal = 0; ordinal < groups.size(); ++ordinal) {
            if (!groups[ordinal].present) continue;
            const auto& [run, net, connection] = connections[ordinal];
            const auto [kept, is_new] = group_value(group_key(run, static_cast<std::int32_t>(row), net, connection, 0));
            // Merges with a group that an earlier report already put into the keyed table: MIN
            // keeps the smaller value, FIRST the older one, and counts are added up.
            fold(*kept, is_new, groups[ordinal].value, true);
        }
    }
    // Without this a second report would add the same counts and sums again.
    m_connection_groups.clear();
}

std::int64_t STATS_AGGREGATOR::get_total(std::int32_t, std::int32_t, std::uint64_t, std::int32_t, std::int64_t)
{
    if (m_kind != SUM || m_grouping != 0) return 0;
    // The key with all fields 0 is the one group of an ungrouped sum. With no sample yet the
    // lookup adds that group, and a later sum goes on from it.
    return *group_value(STATS_SAMPLE_KEY()).first;
}

const char* STATS_AGGREGATOR::kind_name() const
{
    switch (m_kind) {
    case ALL: return "all";
    case COUNT: return "count";
    case SUM: return "sum";
    case MAX: return "max";
    case MIN: return "min";
    case FIRST: return "first";
    case LAST: return "last";
    default: return "unknown";
    }
}

std::string STATS_AGGREGATOR::description() const
{
    if (m_grouping == 0) return "aggregated across all samples";
    std::string label = "per ";
    bool wrote_word = false;
    if (has(STATS_BY_RUN)) {
        // With run set, the grouping must nest: run, run with net, or run with net and connection.
        // Run with connection but no net raises an error. Run, net and iteration together give
        // "per net+iteration".
        switch (m_grouping & (STATS_BY_RUN | STATS_BY_NET | STATS_BY_CONNECTION)) {
        case STATS_BY_RUN: label += "run"; break;
        case STATS_BY_RUN | STATS_BY_NET: label += "net"; break;
        case STATS_BY_RUN | STATS_BY_NET | STATS_BY_CONNECTION: label += "connection"; break;
        default: TARVON_INTERNAL_ERROR("false");
        }
        wrote_word = true;
    }
    if (has(STATS_BY_ITERATION)) {
        if (wrote_word) label += "+";
        label += "iteration";
        wrote_word = true;
    }
    if (has(STATS_BY_NODE)) {
        if (wrote_word) label += "+";
        label += "node";
    }
    return label;
}

void STATS_AGGREGATOR::report(bool csv, const std::string& name, MESSAGE_MANAGER& manager,
                              CONNECTION_NAME_CACHE& connection_names, NET_NAME_CACHE& net_names)
{
    MESSAGE_STREAM stream = manager.get_stream(message_id());
    // Nothing reads a report whose message is off: its sorted groups and their names are not worth working out.
    if (!stream.is_enabled()) return;
    const std::string label = description();

    if (csv) {
        stream << "Run,Iteration,Net,Conn,Node," << kind_name() << " of " << name << " " << label << "\n";
    } else {
        stream << "Reporting " << kind_name() << " of " << name << " " << label;
        if (m_grouping != 0) stream << "\n";
    }

    if (m_values.empty()) {
        if (csv)
            stream << ",,,,,0\n";
        else
            stream << ((m_kind == COUNT || m_kind == SUM) ? ": 0\n" : ": none\n");
        return;
    }

    std::vector<STATS_SAMPLE_KEY> keys;
    keys.reserve(m_values.size());
    for (const auto& entry : m_values) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());

    for (const STATS_SAMPLE_KEY& key : keys) {
        // A sequence is printed whole from its ordinal 0 key, so its other keys are skipped; for
        // the other kinds add_sample stores no ordinal but 0.
        if (std::get<ORDINAL>(key) != 0) {
            if (is_sequence()) continue;
            TARVON_INTERNAL_ERROR("is_sequence()");
        }
        const auto [run, iteration, net, connection, node, ordinal] = key;
        // In csv form each column writes its comma even when it is empty, which keeps the value in
        // the sixth column. In text form run 1 and node 4 give "  Run 1, Node 4: ".
        bool first_column = true;
        // Text labels: the first column of a row takes the two-blank form, later ones the comma form.
        auto column = [&](int bit, const char* first_label, const char* later_label, const auto& content) {
            if (has(bit)) {
                if (!csv) stream << (first_column ? first_label : later_label);
                stream << content;
                first_column = false;
            }
            if (csv) stream << ",";
        };
        column(STATS_BY_RUN, "  Run ", "  Run ", run);
        column(STATS_BY_ITERATION, "  Iter ", ", Iter", iteration);
        // The key holds 0 for the net when nets are not grouped, and that is no net to look a name
        // up for.
        if (has(STATS_BY_NET))
            column(STATS_BY_NET, "  Net ", ", Net ", net_names[{net, run}]);
        else
            column(STATS_BY_NET, "", "", "");
        if (has(STATS_BY_CONNECTION))
            column(STATS_BY_CONNECTION, "  Conn ", ", Conn ", connection_names[{connection, net, run}]);
        else
            column(STATS_BY_CONNECTION, "", "", "");
        column(STATS_BY_NODE, "  Node ", ", Node ", node);
        if (!csv) stream << ": ";

        if (!is_sequence()) {
            stream << m_values[key] << "\n";
            continue;
        }
        const std::int32_t received = m_sequence_counters[key];
        for (std::int32_t i = 0; i < received; ++i) stream << m_values[with_ordinal(key, i)] << ", ";
        stream << "\n";
    }
}

}  // namespace TARVON
