#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_node_bit_filter.h"
#include "fitter/tarvon/h/tarvon_node_table.h"
#include "fitter/tarvon/h/tarvon_recent_read_filter.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

class ROUTER_SERVICES;
class ROUTING_FOREST;

// Negotiated congestion of one routing run: how many nets use each node, which nets, which nets wait to be
// rerouted, and the history of overuse that makes repeatedly shared nodes dearer. Cost queries only read and
// may run on the search's worker threads; the tables change on the routing thread between searches.
class CONGESTION_MANAGER {
public:
    using OCCUPANCY_MAP = KTL::DENSE_HASH<NODE_ID, std::int32_t>;

    // Reads the pricing options through the router's configuration.
    explicit CONGESTION_MANAGER(ROUTER_SERVICES* message_manager);

    // Sizes the node records for the ids a graph numbers densely, those below `bound`, before the first net is
    // counted; its replicas keep their few records in maps, of no size to set.
    void reserve_nodes(NODE_ID bound);

    // ---- cost queries (worker threads) ----
    // Nets using the node; 0 when absent or when present congestion is disabled.
    std::int32_t get_occupancy(NODE_ID node) const;
    // The present-congestion factor of the node ("pn" in debug output).
    float get_present_cost(NODE_ID node) const;
    // The default historical cost plus the node's accumulated increment ("hn").
    float get_historical_cost(NODE_ID node) const;
    // The congestion cost of using the node for a base cost chosen by the caller ("bn"). Always inlined: pricing
    // asks it for every child it prices, and the large pricing functions otherwise keep it a call.
    [[gnu::always_inline]] COST get_congestion_cost(NODE_ID node, COST base) const
    {
        // The default weight, 1, leaves a base below 2^53 as the product would: the base converts to double exactly.
        const COST weighted = m_unit_cong_weight && base.raw() < (std::uint64_t{1} << 53)
                                  ? base
                                  : base * static_cast<double>(m_cong_weight);
        // Most priced nodes have no terms: in the default mode, 1, their factors' product is kept.
        const NODE_TERMS* found = found_terms(node);
        if (found == nullptr && m_congestion_mode == 1) [[likely]]
            return weighted * m_mode_1_factor_without_terms;
        // One read of the node's terms serves both factors, and one test of the mode picks the present factor's
        // formula and how the factors combine; the default mode is tested first.
        const NODE_TERMS terms = terms_of(found);
        if (m_congestion_mode == 1) [[likely]]
            return weighted * static_cast<double>(factor_of_mode_1(terms));
        const auto nets = static_cast<float>(terms.occupancy);
        const float history = m_default_historical_cost + terms.history;
        switch (m_congestion_mode) {
        case 2:
            // The history is an additive term here; in every other mode it scales the cost.
            return (weighted + COST(history)) * static_cast<double>(present_cost_of_other_modes(nets));
        case 3: return weighted * static_cast<double>(present_cost_of_other_modes(nets) + history);
        default: return weighted * static_cast<double>(present_cost_of_other_modes(nets) * history);
        }
    }
    // Starts loading what the cost queries read of the node, for a query that follows soon.
    void prefetch(NODE_ID node) const
    {
        m_nodes.terms.prefetch(node);
        if (m_base == nullptr) return;
        m_base->m_nodes.terms.prefetch(node);
        // A replica's query logs its read of the terms, which first asks the recent reads about it.
        if (m_logged_reads != nullptr) m_logged_reads->prefetch(node, false);
    }

    // ---- net bookkeeping (routing thread) ----
    // Counts every node of the net's tree; from iteration 1 on only for a net marked for reroute, which the
    // call then unmarks.
    void add_net_routing(std::int32_t iteration, NET_ID net, const ROUTING_FOREST& forest);
    void remove_net_routing(NET_ID net, const ROUTING_FOREST& forest);
    // Some node of the net's tree is used by another net too.
    bool is_net_overused(NET_ID net, const ROUTING_FOREST& forest) const;
    // The same for a tree given by its nodes, each once, in any order (a replica replaying another's net).
    void add_net_routing(std::int32_t iteration, NET_ID net, std::span<const NODE_ID> nodes);
    void remove_net_routing(NET_ID net, std::span<const NODE_ID> nodes);
    bool is_net_overused(NET_ID net, std::span<const NODE_ID> nodes) const;
    // is_net_overused of the net's tree in `forest`, which a main manager remembers once its writes are marked:
    // a tree found not overused stays so, and is not walked again, until another net joins one of its nodes or
    // the net is counted or taken off. A replica walks the tree every time.
    bool is_net_overused_recalled(NET_ID net, const ROUTING_FOREST& forest);
    void mark_net_for_reroute(NET_ID net) { m_nets_to_reroute.insert(net); }
    bool is_marked_for_reroute(NET_ID net) const { return m_nets_to_reroute.count(net) != 0; }
    // Occupancy of the node just before the last net was added to or removed from it; 0 when absent.
    std::int32_t get_previous_occupancy(NODE_ID node) const;

    // ---- replicas for routing nets ahead (routing thread) ----
    // A replica that prices and counts as this manager does, for one thread's searches. It keeps only the nodes
    // its own bookkeeping wrote and reads every other node's state from this manager, which must therefore not
    // change while the replica routes: nothing is copied to make or to resync it. It keeps no lists of the nets
    // on a node, which only reports read, and a node's first write copies only the base's two small records.
    std::unique_ptr<CONGESTION_MANAGER> make_replica() const;
    // The replica drops the node state it wrote, reading its base's again, and takes the base's reroute marks.
    void sync_replica();
    // What the base's last update_costs changed besides the node state (the present factor) becomes the
    // replica's.
    void sync_replica_costs();
    // A node's state as a query read it: its pricing terms, or its previous occupancy. 16 bytes, the node's id
    // and the kind of read in one word: a replica logs a read for nearly every node it prices, and its turn reads
    // the log back.
    class NODE_READ {
    public:
        explicit NODE_READ(NODE_ID node, bool previous = false, std::int32_t occupancy = 0, float history = 0)
            : occupancy(occupancy), history(history),
              m_node_and_kind((static_cast<std::uint64_t>(node.value) << 1) | static_cast<std::uint64_t>(previous))
        {
        }
        // Node ids keep clear of the id type's two top bits.
        NODE_ID node() const { return NODE_ID{static_cast<std::int64_t>(m_node_and_kind) >> 1}; }
        // The previous occupancy was read (then only `occupancy` is set, to it).
        bool previous() const { return (m_node_and_kind & 1) != 0; }

        std::int32_t occupancy;
        float history;

    private:
        std::uint64_t m_node_and_kind;
    };
    static_assert(sizeof(NODE_READ) == 16);
    // While set, every node whose state a query reads is appended to `log` with that state (single-threaded
    // searches only); a state read again with no change in between is mostly logged once.
    void log_reads_into(std::vector<NODE_READ>* log);
    // Empties the log for a new set of reads.
    void restart_read_log();
    // Every read of `reads` reads the same state here.
    bool reads_hold(const std::vector<NODE_READ>& reads) const;
    // A log checked against the state of a moment and later against a state a few writes on: the first check
    // finds the reads that fail (any thread, while nothing writes), the second rechecks those and the reads of
    // the nodes written since, not the tens of thousands of others.
    // Marks the nodes written from now on, and none before.
    void mark_writes_from_now();
    // Reorders `reads` so that those that read another state here come first; returns how many they are.
    std::size_t put_unheld_reads_first(std::vector<NODE_READ>& reads) const;
    // reads_hold of a log whose reads after the first `num_unheld` read the same state here when the marks
    // were last cleared.
    bool reads_hold(const std::vector<NODE_READ>& reads, std::size_t num_unheld) const;
    // Another net joined a node of the net's tree since the marks were last cleared (true before they ever were):
    // only then can a tree that was not overused at the marks be overused now.
    bool net_joined_since_mark(NET_ID net) const
    {
        return m_written_since_mark == nullptr ||
               (net.value < m_net_marks.size() && m_net_marks[net.value].joined == m_mark_number);
    }

    // ---- end of iteration ----
    void update_historical_cost(NODE_ID node, std::int32_t usage);
    // Ages the history of every used node, records the overused ones, grows the present factor and reports.
    void update_costs(std::int32_t iteration);
    bool has_overuse() const { return m_has_overuse; }
    // Overused nodes found by each update_costs so far, in call order (one entry per ended iteration).
    const std::vector<std::int32_t>& get_overused_node_counts() const { return m_overused_node_counts; }

    // ---- read access for reports and other cost models ----
    // Nets using the node, whether or not present congestion is priced.
    std::int32_t get_usage(NODE_ID node) const;
    // `visit(node, usage)` for every node some net uses, in ascending id order (of a main manager: a replica
    // holds only what it counted itself).
    template <class VISIT>
    void for_each_used_node(VISIT visit) const
    {
        if (m_base != nullptr) TARVON_INTERNAL_ERROR("m_base == nullptr");
        for (const NODE_ID node : m_nodes.sorted_written()) {
            const std::int32_t usage = m_nodes.terms.find(node)->occupancy;
            if (usage != 0) visit(node, usage);
        }
    }
    // The nets using the node, in the order they were added (of a main manager: a replica keeps no net lists).
    std::vector<NET_ID> get_node_nets(NODE_ID node) const;
    const OCCUPANCY_MAP& get_overuse_tally() const { return m_overuse_tally; }
    float get_present_cost_factor() const { return m_present_cost_factor; }
    std::int32_t get_congestion_mode() const { return m_congestion_mode; }

private:
    struct NO_NODE_STATE {};
    // `main`'s pricing with no node state.
    CONGESTION_MANAGER(const CONGESTION_MANAGER& main, NO_NODE_STATE);

    // `visit(node)` for the nodes of a tree (the net's in a forest, in tree order, or a list) until it returns
    // false. The nodes' records lie far apart: `prefetch(node)` is asked for a batch of nodes before the batch is
    // visited, so that their cache misses overlap.
    template <class NODES, class PREFETCH, class VISIT>
    static void for_each_tree_node(const NODES& nodes, PREFETCH prefetch, VISIT visit);
    template <class NODES>
    void add_tree(std::int32_t iteration, NET_ID net, const NODES& nodes);
    template <class NODES>
    void remove_tree(NET_ID net, const NODES& nodes);
    template <class NODES>
    bool is_tree_overused(const NODES& nodes) const;
    // Starts loading what the net bookkeeping reads and writes of the node.
    void prefetch_for_write(NODE_ID node) const;

    // What pricing reads of a node: a cost query is one array read.
    struct NODE_TERMS {
        std::int32_t occupancy = 0;  // nets using the node
        float history = 0;           // the accumulated history increment, 0 until the node is overused
    };
    // What only the net bookkeeping reads of a node, apart so that pricing reads a compact record.
    struct NODE_USE {
        std::int32_t previous_occupancy = 0;

        // The node is in NODE_RECORDS::written.
        bool written() const { return (m_written_and_first_net & WRITTEN) != 0; }
        void mark_written() { m_written_and_first_net |= WRITTEN; }
        NET_ID first_net() const { return NET_ID{std::uint64_t{m_written_and_first_net >> 1} - 1}; }
        // A net whose id does not fit the code is an internal error.
        void set_first_net(NET_ID net)
        {
            const std::uint64_t code = net.value + 1;  // INVALID_NET_ID wraps to 0
            if (code > MAX_FIRST_NET_CODE) TARVON_INTERNAL_ERROR("net.value + 1 < 2^31");
            m_written_and_first_net = static_cast<std::uint32_t>(code << 1) | (m_written_and_first_net & WRITTEN);
        }

    private:
        static constexpr std::uint32_t WRITTEN = 1;
        static constexpr std::uint64_t MAX_FIRST_NET_CODE = (std::uint64_t{1} << 31) - 1;
        // The written bit, and above it the first net of the node's list plus one, so that the all-zero record
        // means none.
        std::uint32_t m_written_and_first_net = 0;
    };
    static_assert(sizeof(NODE_USE) == 8);
    // The node's records: the replica's own where it wrote them, else its base's; null when none was written.
    [[gnu::always_inline]] const NODE_TERMS* find_terms(NODE_ID node) const
    {
        const NODE_TERMS* terms = m_nodes.terms.find(node);
        return terms != nullptr || m_base == nullptr ? terms : m_base->m_nodes.terms.find(node);
    }
    const NODE_USE* find_use(NODE_ID node) const
    {
        const NODE_USE* use = m_nodes.uses.find(node);
        return use != nullptr || m_base == nullptr ? use : m_base->m_nodes.uses.find(node);
    }
    // The node's records for writing: a replica first copies its base's.
    std::pair<NODE_TERMS&, NODE_USE&> write_node(NODE_ID node);
    // The node's occupancy (0 while present congestion is disabled) and history increment.
    [[gnu::always_inline]] NODE_TERMS read_terms(NODE_ID node) const { return terms_of(found_terms(node)); }
    // The node's records as find_terms finds them, the read logged.
    [[gnu::always_inline]] const NODE_TERMS* found_terms(NODE_ID node) const
    {
        const NODE_TERMS* terms = find_terms(node);
        log_terms_read(node, terms);
        return terms;
    }
    // The terms a query reads of records found (null: none written).
    [[gnu::always_inline]] NODE_TERMS terms_of(const NODE_TERMS* found) const
    {
        NODE_TERMS read = found != nullptr ? *found : NODE_TERMS{};
        if (m_disable_present_congestion) read.occupancy = 0;
        return read;
    }
    // What reading the node's terms (null: none written) or its bookkeeping record reads.
    static NODE_READ terms_read(NODE_ID node, const NODE_TERMS* terms);
    static NODE_READ previous_read(NODE_ID node, const NODE_USE* use);
    [[gnu::always_inline]] void log_terms_read(NODE_ID node, const NODE_TERMS* terms) const
    {
        if (m_read_log != nullptr) [[unlikely]]
            append_read(terms_read(node, terms));
    }
    // Out of line: only a replica's searches log, and the inlined cost queries stay small without it.
    [[gnu::cold, gnu::noinline]] void append_read(const NODE_READ& read) const;
    // Every write of a node's state passes here.
    void mark_written(NODE_ID node)
    {
        if (m_written_since_mark != nullptr) m_written_since_mark->mark(node);
    }
    // The read reads the same state here.
    bool holds(const NODE_READ& read) const;
    // Starts loading the record the read's check reads.
    void prefetch_read(const NODE_READ& read) const;
    // `visit(at)` for each index of `reads` until it returns false, the reads' records loaded ahead.
    template <class VISIT>
    void visit_reads(const std::vector<NODE_READ>& reads, VISIT visit) const;
    // The present-congestion factor of a node that `occupancy` nets use.
    float present_cost_of(std::int32_t occupancy) const
    {
        const auto nets = static_cast<float>(occupancy);
        return m_congestion_mode == 1 ? present_cost_of_mode_1(nets) : present_cost_of_other_modes(nets);
    }
    float present_cost_of_mode_1(float nets) const { return (nets + m_default_present_cost) * m_present_cost_factor; }
    // Mode 1's present factor times the history factor of a node with `terms`: one definition for the kept factor
    // of a node without terms and for every other node, which must price alike.
    [[gnu::always_inline]] float factor_of_mode_1(const NODE_TERMS& terms) const
    {
        return present_cost_of_mode_1(static_cast<float>(terms.occupancy)) *
               (m_default_historical_cost + terms.history);
    }
    // Sets m_mode_1_factor_without_terms from the factors it depends on: after every change of the present factor.
    void keep_mode_1_factor_without_terms();
    float present_cost_of_other_modes(float nets) const
    {
        return nets * m_present_cost_factor + m_default_present_cost;
    }
    // The node's history after an iteration that ended with `usage` nets on it.
    float aged_history(float history, std::int32_t usage) const;
    void add_node_net(NODE_ID node, NODE_USE& use, NET_ID net);
    // While the writes are marked: the nets of a node another net joins are noted as joined since the marks.
    void note_nets_joined(NODE_ID node, const NODE_USE& use);
    void remove_node_net(NODE_ID node, NODE_USE& use, NET_ID net);

    // The per-node records and the nodes that ever had one written: every other record is all zero, so the
    // used nodes are walked without visiting the whole id range.
    struct NODE_RECORDS {
        NODE_TABLE<NODE_TERMS> terms;
        NODE_TABLE<NODE_USE> uses;
        // Each node once; in ascending order up to `num_sorted`, appended after (sorted on the routing thread
        // when the used nodes are walked).
        mutable std::vector<NODE_ID> written;
        mutable std::size_t num_sorted = 0;

        void reserve(NODE_ID bound);
        // Keeps the records in the tables' maps, for few records.
        void keep_in_maps();

        // The node's records for writing; lists the node.
        std::pair<NODE_TERMS&, NODE_USE&> write(NODE_ID node);
        // The node's records become `from`'s (all zero when `from` has none); returns them for writing.
        std::pair<NODE_TERMS&, NODE_USE&> copy_node(const NODE_RECORDS& from, NODE_ID node);
        const std::vector<NODE_ID>& sorted_written() const;
    };

    NODE_RECORDS m_nodes;
    // The nets after the first of every node more than one net uses (a replica's stays empty, and its first nets
    // are its base's, not kept up): most nodes have one net, and no list. A list that empties stays, empty: nets
    // leave and rejoin shared nodes every iteration, and erased entries would make the table rebuild itself over
    // and over to clear their slots.
    KTL::DENSE_HASH<NODE_ID, std::vector<NET_ID>> m_further_node_nets;
    OCCUPANCY_MAP m_overuse_tally;
    std::set<NET_ID> m_nets_to_reroute;
    float m_present_cost_factor;
    // The present factor times the history of a node without terms, as mode 1 works them out.
    double m_mode_1_factor_without_terms = 0;
    float m_present_cost_factor_growth_rate;
    float m_historical_cost_factor;
    float m_default_present_cost;
    float m_default_historical_cost;
    float m_historical_cost_growth_rate;
    bool m_disable_present_congestion;
    std::int32_t m_congestion_mode;
    float m_cong_weight;
    bool m_unit_cong_weight;  // m_cong_weight is 1
    bool m_has_overuse = true;
    std::vector<std::int32_t> m_overused_node_counts;
    ROUTER_SERVICES* m_message_manager;
    std::vector<NODE_READ>* m_read_log = nullptr;
    // The reads logged since the node states last changed; only while logging.
    std::unique_ptr<RECENT_READ_FILTER> m_logged_reads;
    // The nodes written since mark_writes_from_now (a set bit: maybe); null until it is first called. Held
    // apart: a cache-sized filter, in front of records that are not.
    std::unique_ptr<NODE_BIT_FILTER<20>> m_written_since_mark;
    // How many times the marks were cleared, and per net id, as such a count (0: none), the last time another net
    // joined a node of its tree and the time its tree was last found not overused: a net is noted in O(1) and no
    // clear walks the nets.
    std::uint32_t m_mark_number = 0;
    struct NET_MARKS {
        std::uint32_t joined = 0;
        std::uint32_t not_overused = 0;
    };
    std::vector<NET_MARKS> m_net_marks;
    NET_MARKS& net_marks(NET_ID net);
    // The net's tree is counted or taken off: what was found of it no longer holds.
    void forget_not_overused(NET_ID net);
    // The manager a replica reads the nodes it has not written from; null for a main manager.
    const CONGESTION_MANAGER* m_base = nullptr;
};

}  // namespace TARVON
