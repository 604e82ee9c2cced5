/*
 * Keeps, per routing node, how many nets use it and how much past overuse it has gathered, and
 * turns both into costs that push nets apart. Routings are counted with add_net_routing and taken
 * out with remove_net_routing; update_costs then ages the histories and raises the present cost
 * factor at the end of an iteration. Replicas read through to a base manager and copy a node's
 * records on first write. Logged reads can be compared with a manager's state later, and marks
 * spare such checks and the overuse test from looking at unchanged nodes again.
 */
#include "fitter/tarvon/h/tarvon_congestion_manager.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "fitter/tarvon/common/tarvon_common_options.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_parallel_index_visit.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "kcore/h/ktl_prefetch.h"

namespace TARVON {

namespace {

// A used node whose history an iteration's end ages, with its usage and its aged history.
struct AGED_CONGESTION_NODE {
    NODE_ID node;
    std::int32_t usage = 0;
    float history = 0;
};

}  // namespace

CONGESTION_MANAGER::CONGESTION_MANAGER(ROUTER_SERVICES* message_manager) : m_message_manager(message_manager)
{
    const CONGESTION_OPTIONS options = CONGESTION_OPTIONS::read(message_manager->config_manager());
    m_present_cost_factor = options.present_cost_factor;
    m_present_cost_factor_growth_rate = options.present_cost_factor_growth_rate;
    m_historical_cost_factor = options.historical_cost_factor;
    m_default_present_cost = options.default_present_cost;
    m_default_historical_cost = options.default_historical_cost;
    m_historical_cost_growth_rate = options.historical_cost_growth_rate;
    m_disable_present_congestion = options.disable_present_congestion;
    m_congestion_mode = options.congestion_mode;
    m_cong_weight = options.cong_weight;
    m_unit_cong_weight = m_cong_weight == 1.0f;
    // Runs last, since the cached factor depends on cost fields set above.
    keep_mode_1_factor_without_terms();
}

// Caches the mode 1 factor of a node without any records. It goes stale when m_present_cost_factor
// changes, so update_costs calls this again and sync_replica_costs copies the result.
void CONGESTION_MANAGER::keep_mode_1_factor_without_terms()
{
    m_mode_1_factor_without_terms = static_cast<double>(factor_of_mode_1(NODE_TERMS{}));
}

template <class NODES, class PREFETCH, class VISIT>
void CONGESTION_MANAGER::for_each_tree_node(const NODES& nodes, PREFETCH prefetch, VISIT visit)
{
    // The nodes of a batch are prefetched first and visited afterwards, so their memory loads
    // overlap. A visit that returns false ends the walk, leaving the rest of the batch unvisited.
    constexpr std::size_t BATCH = 32;
    std::array<NODE_ID, BATCH> batch;
    for (auto it = nodes.begin(), end = nodes.end(); !(it == end);) {
        std::size_t count = 0;
        for (; count < BATCH && !(it == end); ++it) {
            batch[count++] = *it;
            prefetch(*it);
        }
        for (const NODE_ID node : std::span(batch).first(count)) {
            if (!visit(node)) return;
        }
    }
}

void CONGESTION_MANAGER::prefetch_for_write(NODE_ID node) const
{
    m_nodes.terms.prefetch_for_write(node);
    m_nodes.uses.prefetch_for_write(node);
    // A replica's first write of a node copies the base's records, so those are loaded as well.
    if (m_base != nullptr) m_base->prefetch(node);
}

void CONGESTION_MANAGER::NODE_RECORDS::reserve(NODE_ID bound)
{
    terms.reserve(bound);
    uses.reserve(bound);
}

void CONGESTION_MANAGER::NODE_RECORDS::keep_in_maps()
{
    terms.keep_records_in_map();
    uses.keep_records_in_map();
}

void CONGESTION_MANAGER::reserve_nodes(NODE_ID bound) { m_nodes.reserve(bound); }

std::pair<CONGESTION_MANAGER::NODE_TERMS&, CONGESTION_MANAGER::NODE_USE&> CONGESTION_MANAGER::NODE_RECORDS::write(
    NODE_ID node)
{
    NODE_USE& use = uses[node];
    // The flag keeps `written` free of duplicates. A node stays listed after its occupancy falls
    // back to 0, until the records are cleared.
    if (!use.written()) {
        use.mark_written();
        written.push_back(node);
    }
    return {terms[node], use};
}

std::pair<CONGESTION_MANAGER::NODE_TERMS&, CONGESTION_MANAGER::NODE_USE&> CONGESTION_MANAGER::NODE_RECORDS::copy_node(
    const NODE_RECORDS& from, NODE_ID node)
{
    const auto records = write(node);
    auto& [to_terms, to_use] = records;
    const NODE_TERMS* from_terms = from.terms.find(node);
    to_terms = from_terms != nullptr ? *from_terms : NODE_TERMS{};
    const NODE_USE* from_use = from.uses.find(node);
    to_use = from_use != nullptr ? *from_use : NODE_USE{};
    // The copied use record brings the source's flag, or none if the source had no record. Without
    // setting it again the next write could list the node a second time.
    to_use.mark_written();
    return records;
}

const std::vector<NODE_ID>& CONGESTION_MANAGER::NODE_RECORDS::sorted_written() const
{
    if (num_sorted != written.size()) {
        // Only the nodes listed since the last call are sorted, then merged in: 2, 7, 9, 4, 1 with
        // num_sorted 3 becomes 1, 2, 4, 7, 9. The list changes although the method is const, so
        // two threads must not call it at once.
        const auto middle = written.begin() + static_cast<std::ptrdiff_t>(num_sorted);
        std::sort(middle, written.end());
        std::inplace_merge(written.begin(), middle, written.end());
        num_sorted = written.size();
    }
    return written;
}

std::pair<CONGESTION_MANAGER::NODE_TERMS&, CONGESTION_MANAGER::NODE_USE&> CONGESTION_MANAGER::write_node(NODE_ID node)
{
    // After a write the same node may read differently, so later reads have to be logged again
    // even if they were seen before.
    if (m_logged_reads != nullptr) m_logged_reads->start_over();
    mark_written(node);
    // Every write makes a use record, so finding one means that the replica already has its own
    // copy, which must not be overwritten with the base's.
    if (m_base == nullptr || m_nodes.uses.find(node) != nullptr) return m_nodes.write(node);
    // A replica's first write of the node: the records copied are the ones written, not looked up again.
    return m_nodes.copy_node(m_base->m_nodes, node);
}

std::int32_t CONGESTION_MANAGER::get_usage(NODE_ID node) const
{
    // This is the true count, unlogged and unaffected by m_disable_present_congestion, unlike
    // get_occupancy.
    const NODE_TERMS* terms = find_terms(node);
    return terms != nullptr ? terms->occupancy : 0;
}

CONGESTION_MANAGER::NODE_READ CONGESTION_MANAGER::terms_read(NODE_ID node, const NODE_TERMS* terms)
{
    return terms != nullptr ? NODE_READ{node, false, terms->occupancy, terms->history} : NODE_READ{node};
}

CONGESTION_MANAGER::NODE_READ CONGESTION_MANAGER::previous_read(NODE_ID node, const NODE_USE* use)
{
    return NODE_READ{node, true, use != nullptr ? use->previous_occupancy : 0};
}

std::int32_t CONGESTION_MANAGER::get_occupancy(NODE_ID node) const
{
    const NODE_TERMS* terms = find_terms(node);
    log_terms_read(node, terms);
    return m_disable_present_congestion || terms == nullptr ? 0 : terms->occupancy;
}

void CONGESTION_MANAGER::log_reads_into(std::vector<NODE_READ>* log)
{
    m_read_log = log;
    // append_read uses the filter without a test, so filter and log exist together or not at all.
    // The log belongs to the caller and must outlive its use here.
    m_logged_reads = log != nullptr ? std::make_unique<RECENT_READ_FILTER>() : nullptr;
}

void CONGESTION_MANAGER::restart_read_log()
{
    if (m_read_log == nullptr) TARVON_INTERNAL_ERROR("m_read_log != nullptr");
    m_read_log->clear();
    // Filter and log are emptied together; otherwise a read the filter remembers would be missing
    // from the new log.
    m_logged_reads->start_over();
}

// A search reads most nodes several times (deciding on a child, pricing it, comparing it on its node), each time
// the same state while nothing writes: the turn that checks the reads checks each once.
void CONGESTION_MANAGER::append_read(const NODE_READ& read) const
{
    if (!m_logged_reads->seen_before(read.node(), read.previous())) m_read_log->push_back(read);
}

std::vector<NET_ID> CONGESTION_MANAGER::get_node_nets(NODE_ID node) const
{
    // Replicas count nets on nodes but do not record which ones, see add_tree.
    if (m_base != nullptr) TARVON_INTERNAL_ERROR("m_base == nullptr");
    std::vector<NET_ID> nets;
    const NODE_USE* use = m_nodes.uses.find(node);
    // No first net means no nets at all; remove_node_net keeps it so by moving a further net up.
    if (use == nullptr || use->first_net() == INVALID_NET_ID) return nets;
    nets.push_back(use->first_net());
    const auto further = m_further_node_nets.find(node);
    if (further != m_further_node_nets.end()) nets.insert(nets.end(), further->second.begin(), further->second.end());
    return nets;
}

void CONGESTION_MANAGER::add_node_net(NODE_ID node, NODE_USE& use, NET_ID net)
{
    if (use.first_net() == INVALID_NET_ID) {
        use.set_first_net(net);
    } else {
        m_further_node_nets[node].push_back(net);
    }
}

CONGESTION_MANAGER::NET_MARKS& CONGESTION_MANAGER::net_marks(NET_ID net)
{
    if (net.value >= m_net_marks.size()) m_net_marks.resize(net.value + 1);
    return m_net_marks[net.value];
}

void CONGESTION_MANAGER::forget_not_overused(NET_ID net)
{
    // 0 stands for not known; a net without an entry has nothing to forget.
    if (net.value < m_net_marks.size()) m_net_marks[net.value].not_overused = 0;
}

void CONGESTION_MANAGER::note_nets_joined(NODE_ID node, const NODE_USE& use)
{
    const auto note = [this](NET_ID net) { net_marks(net).joined = m_mark_number; };
    if (use.first_net() == INVALID_NET_ID) return;
    note(use.first_net());
    if (const auto further = m_further_node_nets.find(node); further != m_further_node_nets.end()) {
        for (const NET_ID net : further->second) note(net);
    }
}

void CONGESTION_MANAGER::remove_node_net(NODE_ID node, NODE_USE& use, NET_ID net)
{
    const auto further = m_further_node_nets.find(node);
    const bool has_further = further != m_further_node_nets.end() && !further->second.empty();
    if (use.first_net() == net) {
        if (!has_further) {
            use.set_first_net(INVALID_NET_ID);
            return;
        }
        // With 5 first and 8, 3 further, removing 5 makes 8 the first net and leaves 3.
        use.set_first_net(further->second.front());
        further->second.erase(further->second.begin());
    } else if (has_further) {
        std::vector<NET_ID>& nets = further->second;
        const auto it = std::find(nets.begin(), nets.end(), net);
        if (it != nets.end()) nets.erase(it);
    }
}

float CONGESTION_MANAGER::get_present_cost(NODE_ID node) const { return present_cost_of(get_occupancy(node)); }

float CONGESTION_MANAGER::get_historical_cost(NODE_ID node) const
{
    return m_default_historical_cost + read_terms(node).history;
}

void CONGESTION_MANAGER::add_net_routing(std::int32_t iteration, NET_ID net, const ROUTING_FOREST& forest)
{
    add_tree(iteration, net, forest.net_nodes(net));
}

void CONGESTION_MANAGER::add_net_routing(std::int32_t iteration, NET_ID net, std::span<const NODE_ID> nodes)
{
    add_tree(iteration, net, nodes);
}

void CONGESTION_MANAGER::remove_net_routing(NET_ID net, const ROUTING_FOREST& forest)
{
    remove_tree(net, forest.net_nodes(net));
}

void CONGESTION_MANAGER::remove_net_routing(NET_ID net, std::span<const NODE_ID> nodes) { remove_tree(net, nodes); }

bool CONGESTION_MANAGER::is_net_overused(NET_ID net, const ROUTING_FOREST& forest) const
{
    return is_tree_overused(forest.net_nodes(net));
}

bool CONGESTION_MANAGER::is_net_overused(NET_ID /*net*/, std::span<const NODE_ID> nodes) const
{
    return is_tree_overused(nodes);
}

// Only a net counted onto a node raises its occupancy, and it notes every net already there as joined; a join in
// the same count of marks as the walk may have come after it.
bool CONGESTION_MANAGER::is_net_overused_recalled(NET_ID net, const ROUTING_FOREST& forest)
{
    if (m_base != nullptr || m_written_since_mark == nullptr) return is_net_overused(net, forest);
    NET_MARKS& marks = net_marks(net);
    // A result of mark 4 stands while the last join is of mark 3 or earlier; a join of mark 4
    // forces a new walk. The net's own changes reset it through forget_not_overused, and an
    // overused result is never kept.
    if (marks.not_overused != 0 && marks.joined < marks.not_overused) return false;
    const bool overused = is_net_overused(net, forest);
    marks.not_overused = overused ? 0 : m_mark_number;
    return overused;
}

template <class NODES>
void CONGESTION_MANAGER::add_tree(std::int32_t iteration, NET_ID net, const NODES& nodes)
{
    // After iteration 0 a net without a reroute mark is taken to be counted already, and adding it
    // again would double its usage. The mark is erased at the end, so a second call for the same
    // net then does nothing.
    if (iteration != 0 && !is_marked_for_reroute(net)) return;
    forget_not_overused(net);
    const auto prefetch = [this](NODE_ID node) { prefetch_for_write(node); };
    for_each_tree_node(nodes, prefetch, [&](NODE_ID node) {
        auto [terms, use] = write_node(node);
        // The nets already here are noted before this one is added: they have just become
        // overused, so a remembered result for them no longer holds.
        if (terms.occupancy != 0 && m_written_since_mark != nullptr) note_nets_joined(node, use);
        use.previous_occupancy = terms.occupancy;
        ++terms.occupancy;
        if (m_base == nullptr) add_node_net(node, use, net);
        return true;
    });
    m_nets_to_reroute.erase(net);
}

template <class NODES>
void CONGESTION_MANAGER::remove_tree(NET_ID net, const NODES& nodes)
{
    forget_not_overused(net);
    const auto prefetch = [this](NODE_ID node) { prefetch_for_write(node); };
    for_each_tree_node(nodes, prefetch, [&](NODE_ID node) {
        // Removing a net that was not counted here would drive the occupancy below 0, so it is an
        // internal error, raised before the record is written.
        if (!(get_usage(node) >= 1)) TARVON_INTERNAL_ERROR("m_congestion_map[node] >= 1");
        auto [terms, use] = write_node(node);
        use.previous_occupancy = terms.occupancy;
        --terms.occupancy;
        if (m_base != nullptr) return true;
        // A node only this net used has no further nets to look up.
        if (use.previous_occupancy == 1 && use.first_net() == net) {
            use.set_first_net(INVALID_NET_ID);
        } else {
            remove_node_net(node, use, net);
        }
        return true;
    });
}

template <class NODES>
bool CONGESTION_MANAGER::is_tree_overused(const NODES& nodes) const
{
    // Asked of every net each iteration.
    bool overused = false;
    for_each_tree_node(
        nodes, [this](NODE_ID node) { prefetch(node); },
        [&](NODE_ID node) {
            const NODE_TERMS* terms = find_terms(node);
            log_terms_read(node, terms);
            const std::int32_t node_occupancy = terms != nullptr ? terms->occupancy : 0;
            // The net itself must already be counted on its nodes, which is why 1 is normal and 2
            // or more means another net shares the node. The walk stops at the first such node; an
            // empty tree is not overused.
            TARVON_ASSERT(node_occupancy>=1);
            overused = node_occupancy > 1;
            return !overused;
        });
    return overused;
}

std::int32_t CONGESTION_MANAGER::get_previous_occupancy(NODE_ID node) const
{
    const NODE_USE* use = find_use(node);
    if (m_read_log != nullptr) append_read(previous_read(node, use));
    return use != nullptr ? use->previous_occupancy : 0;
}

CONGESTION_MANAGER::CONGESTION_MANAGER(const CONGESTION_MANAGER& main, NO_NODE_STATE)
    : m_present_cost_factor(main.m_present_cost_factor),
      m_mode_1_factor_without_terms(main.m_mode_1_factor_without_terms),
      m_present_cost_factor_growth_rate(main.m_present_cost_factor_growth_rate),
      m_historical_cost_factor(main.m_historical_cost_factor), m_default_present_cost(main.m_default_present_cost),
      m_default_historical_cost(main.m_default_historical_cost),
      m_historical_cost_growth_rate(main.m_historical_cost_growth_rate),
      m_disable_present_congestion(main.m_disable_present_congestion), m_congestion_mode(main.m_congestion_mode),
      m_cong_weight(main.m_cong_weight), m_unit_cong_weight(main.m_unit_cong_weight), m_has_overuse(main.m_has_overuse),
      m_message_manager(main.m_message_manager)
{
}

std::unique_ptr<CONGESTION_MANAGER> CONGESTION_MANAGER::make_replica() const
{
    // The replica holds a plain pointer to this manager, which must outlive it. It starts with no
    // node records, so every read falls through to the base until it writes.
    std::unique_ptr<CONGESTION_MANAGER> replica(new CONGESTION_MANAGER(*this, NO_NODE_STATE{}));
    replica->m_base = this;
    // A replica writes the nodes of a round's nets only, few and far apart.
    replica->m_nodes.keep_in_maps();
    replica->m_nets_to_reroute = m_nets_to_reroute;
    return replica;
}

void CONGESTION_MANAGER::sync_replica()
{
    if (m_base == nullptr) TARVON_INTERNAL_ERROR("m_base != nullptr");
    // Every record of a replica is of a node it wrote.
    m_nodes.terms.clear(m_nodes.written);
    m_nodes.uses.clear(m_nodes.written);
    // The list must be emptied after the clears that use it, and num_sorted reset with it, or
    // sorted_written would start its sort past the end.
    m_nodes.written.clear();
    m_nodes.num_sorted = 0;
    if (m_logged_reads != nullptr) m_logged_reads->start_over();
    // A net is marked only from the start of its turn to its end, so the set stays small.
    m_nets_to_reroute = m_base->m_nets_to_reroute;
}

void CONGESTION_MANAGER::sync_replica_costs()
{
    if (m_base == nullptr) TARVON_INTERNAL_ERROR("m_base != nullptr");
    // update_costs changes these on the base, so replicas need this call after it; the mode 1
    // factor is copied with the factor it was computed from.
    m_present_cost_factor = m_base->m_present_cost_factor;
    m_mode_1_factor_without_terms = m_base->m_mode_1_factor_without_terms;
    m_has_overuse = m_base->m_has_overuse;
}

// Inlined into each loop over a log: a call per read would cost as much as the check.
[[gnu::always_inline]] inline bool CONGESTION_MANAGER::holds(const NODE_READ& read) const
{
    // The present state is put in the same form as the logged one and compared by value, so a read
    // of a node that changed and changed back still holds. Exact float comparison works because
    // reads copy the history and do not recompute it.
    const NODE_ID node = read.node();
    const NODE_READ now = read.previous() ? previous_read(node, find_use(node)) : terms_read(node, find_terms(node));
    return now.occupancy == read.occupancy && now.history == read.history;
}

// Inlined as `holds` is: a check issues one per read. A replica finds nearly every node it reads in its base,
// having written few of them itself.
[[gnu::always_inline]] inline void CONGESTION_MANAGER::prefetch_read(const NODE_READ& read) const
{
    const NODE_RECORDS& records = m_base != nullptr ? m_base->m_nodes : m_nodes;
    if (read.previous()) {
        records.uses.prefetch_for_write(read.node());
    } else {
        records.terms.prefetch_for_write(read.node());
    }
}

template <class VISIT>
void CONGESTION_MANAGER::visit_reads(const std::vector<NODE_READ>& reads, VISIT visit) const
{
    // The nodes read lie far apart, and another thread wrote the log: the log is prefetched far ahead of its
    // checks, and each read's written bit and record a stretch ahead, both at once rather than the record once
    // the bit is in, so that the misses of a net's reads overlap instead of each stalling the check.
    constexpr std::size_t AHEAD = 16;
    constexpr std::size_t LOG_AHEAD = 4 * AHEAD;
    // The first 16 reads have no earlier step to load them; from then on each step loads the read
    // 16 ahead.
    for (std::size_t at = 0; at < std::min(AHEAD, reads.size()); ++at) prefetch_read(reads[at]);
    for (std::size_t at = 0; at < reads.size(); ++at) {
        if (at + LOG_AHEAD < reads.size()) KTL::prefetch_line(&reads[at + LOG_AHEAD]);
        if (at + AHEAD < reads.size()) prefetch_read(reads[at + AHEAD]);
        if (!visit(at)) return;
    }
}

bool CONGESTION_MANAGER::reads_hold(const std::vector<NODE_READ>& reads) const
{
    bool all_hold = true;
    // The assignment is also the answer to visit_reads: the first read that fails ends the walk.
    visit_reads(reads, [&](std::size_t at) { return all_hold = holds(reads[at]); });
    return all_hold;
}

void CONGESTION_MANAGER::mark_writes_from_now()
{
    if (m_written_since_mark == nullptr) {
        m_written_since_mark = std::make_unique<NODE_BIT_FILTER<20>>();
    } else {
        m_written_since_mark->clear();
    }
    // Raising the number with the cleared filter lets is_net_overused_recalled tell joins before
    // this mark from later ones.
    ++m_mark_number;
}

std::size_t CONGESTION_MANAGER::put_unheld_reads_first(std::vector<NODE_READ>& reads) const
{
    std::size_t num_unheld = 0;
    // Only reads already visited move: the prefetches ahead stay on the reads they load.
    visit_reads(reads, [&](std::size_t at) {
        // With reads a, b, c, d of which b and d fail, b swaps with a and then d with the a now
        // second, giving b, d, c, a and a result of 2.
        if (!holds(reads[at])) std::swap(reads[num_unheld++], reads[at]);
        return true;
    });
    return num_unheld;
}

bool CONGESTION_MANAGER::reads_hold(const std::vector<NODE_READ>& reads, std::size_t num_unheld) const
{
    if (m_written_since_mark == nullptr) TARVON_INTERNAL_ERROR("m_written_since_mark != nullptr");
    const std::size_t first_held = std::min(num_unheld, reads.size());
    // The reads that failed at the split may hold by now, so each needs a real check.
    for (std::size_t at = 0; at < first_held; ++at) {
        if (!holds(reads[at])) return false;
    }
    // The filter stays in cache: only the few reads of nodes it may hold load their records.
    constexpr std::size_t LOG_AHEAD = 64;
    for (std::size_t at = first_held; at < reads.size(); ++at) {
        if (at + LOG_AHEAD < reads.size()) KTL::prefetch_line(&reads[at + LOG_AHEAD]);
        const NODE_READ& read = reads[at];
        // A held read can only fail if its node was written since the mark; the filter may name
        // unwritten nodes but misses no written one, so a no is final. This needs the mark set
        // before put_unheld_reads_first split the reads, or no write in between.
        if (m_written_since_mark->may_contain(read.node()) && !holds(read)) return false;
    }
    return true;
}

void CONGESTION_MANAGER::update_historical_cost(NODE_ID node, std::int32_t usage)
{
    TARVON_ASSERT(usage >= 1);
    const NODE_TERMS* read = m_nodes.terms.find(node);
    const float history = read != nullptr ? read->history : 0;
    // A node never overused has no history to age.
    if (usage == 1 && history == 0) return;
    mark_written(node);
    m_nodes.write(node).first.history = aged_history(history, usage);
}

float CONGESTION_MANAGER::aged_history(float history, std::int32_t usage) const
{
    // With both factors at 1, a history of 2 at usage 3 becomes 5; at usage 1 nothing is added and
    // only the growth rate applies.
    const float increment = usage == 1 ? 0 : static_cast<float>(usage) * m_historical_cost_factor;
    return m_historical_cost_growth_rate * history + increment;
}

void CONGESTION_MANAGER::update_costs(std::int32_t iteration)
{
    const bool details = read_congestion_details(m_message_manager->config_manager());
    m_message_manager->get_stream(TARVON_CONGESTION)
        << "Begin congestion report. Congested nodes at the end of iteration " << iteration << ":"
        << "\n";
    // The used nodes are read in blocks on the run's threads, each block only its own nodes' terms (every listed
    // node has its terms record); the histories that change and the overuse are then written here in ascending
    // node order, so the result is the same on any number of threads.
    const std::vector<NODE_ID>& used = m_nodes.sorted_written();
    constexpr std::int64_t BLOCK_NODES = 1 << 14;
    const auto num_used = static_cast<std::int64_t>(used.size());
    std::vector<std::vector<AGED_CONGESTION_NODE>> aged((num_used + BLOCK_NODES - 1) / BLOCK_NODES);
    visit_index_range_parallel(
        0, static_cast<std::int64_t>(aged.size()), m_message_manager->thread_count().get_num_threads(),
        [&](std::int64_t block) {
            std::vector<AGED_CONGESTION_NODE>& block_aged = aged[static_cast<std::size_t>(block)];
            for (std::int64_t at = block * BLOCK_NODES; at < std::min(num_used, (block + 1) * BLOCK_NODES); ++at) {
                const NODE_ID node = used[static_cast<std::size_t>(at)];
                const NODE_TERMS& terms = *m_nodes.terms.find(node);
                const std::int32_t usage = terms.occupancy;
                // A node no net uses now keeps its history as it is. A node with one net and no
                // history would age to 0 anyway.
                if (usage == 0 || (usage == 1 && terms.history == 0)) continue;
                block_aged.push_back({node, usage, aged_history(terms.history, usage)});
            }
        });
    m_has_overuse = false;
    std::int32_t count = 0;
    for (const std::vector<AGED_CONGESTION_NODE>& block_aged : aged) {
        for (const auto& [node, usage, history] : block_aged) {
            // A changed history can break a logged read, so the node is marked. It is already
            // listed as written, which is why its terms are written directly.
            mark_written(node);
            m_nodes.terms[node].history = history;
            if (usage <= 1) continue;
            ++count;
            if (details) {
                MESSAGE_STREAM stream = m_message_manager->get_stream(TARVON_CONGESTION);
                stream << "Node " << node << " congested by nets ";
                for (const NET_ID net : get_node_nets(node)) stream << net << " ";
                stream << "\n";
            }
            // The product is cut to a whole number: usage 3 with a factor of 0.5 adds 1.
            m_overuse_tally[node] += static_cast<std::int32_t>(static_cast<float>(usage) * m_historical_cost_factor);
            m_has_overuse = true;
        }
    }
    // With 0.5 and a growth rate of 1.1 the factor is 0.55 after one call and 0.605 after two; the
    // cached mode 1 factor has to follow.
    m_present_cost_factor = m_present_cost_factor * m_present_cost_factor_growth_rate;
    keep_mode_1_factor_without_terms();
    m_overused_node_counts.push_back(count);
    m_message_manager->get_stream(TARVON_ITERATION) << "Overused nodes: " << count << "\n";
    m_message_manager->get_stream(TARVON_CONGESTION) << "End congestion report "
                                                     << "\n";
}

}  // namespace TARVON
