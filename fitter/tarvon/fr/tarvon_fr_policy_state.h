#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "fitter/tarvon/common/tarvon_congestion_rebate_manager.h"
#include "fitter/tarvon/common/tarvon_fast_pruning_table.h"
#include "fitter/tarvon/common/tarvon_pruning_manager.h"
#include "fitter/tarvon/fr/tarvon_fit_router_options.h"
#include "fitter/tarvon/fr/tarvon_fr_netlist.h"
#include "fitter/tarvon/fr/tarvon_fr_route_hash_history.h"
#include "fitter/tarvon/fr/tarvon_fr_routing_strategy.h"
#include "fitter/tarvon/fr/tarvon_fr_wave_front.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_fit_router_inputs.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_lookahead_memo.h"
#include "fitter/tarvon/h/tarvon_node_memo.h"
#include "fitter/tarvon/h/tarvon_rcv_cost.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {
struct HEAP_ELEM;
class DELAY_BUDGET_MANAGER;
class DELAY_MANAGER;
class DEVICE_GRAPH;
class DYGR_GRAPH_WRAPPER;
class FIT_ROUTING_FOREST_VIEW;
class LOOKAHEAD_MANAGER;
class ROUTER_SERVICES;
class PTI_DELAY_MANAGER;
class PTI_LOOKAHEAD;
class REVERSE_EXPLORER;
class RR_NODE_FILTER;
class SIMPLE_LOOKAHEAD_MANAGER;
class TARVON_FLAT_GRAPH;
}  // namespace TARVON

namespace FIT_ROUTER {

// The cheapest element the running search has seen at a node.
struct FR_BEST_ON_NODE {
    TARVON::COST cost = TARVON::COST::UNDEF;
    TARVON::HEAP_ELEM* he = nullptr;
};

// What pricing reads of the current connection, looked up once before its searches.
struct FR_CONNECTION_COSTING {
    TARVON::NET_ID net{0};
    std::int32_t sink_index = -1;
    float criticality = 0.0f;
    // The weights of the delay cost and of the congestion cost, from the criticality, which pricing requires in
    // [0.01, 0.99].
    TARVON::COST_WEIGHT timing_weight{0.0};
    TARVON::COST_WEIGHT congestion_weight{0.0};
    // First budget arc; undefined when the connection has none.
    TARVON::DELAY_PICOS min_db;
    TARVON::DELAY_PICOS max_db;
    // The sink's congestion rebate lowers the price of the connection's steps; set once its rebate map is made.
    bool congestion_rebate = false;
    // The sink's rebate record (null: it has none), which the rebate and the congestion lookahead read; set with
    // `congestion_rebate`, for the sink `rebate_sink`.
    TARVON::NODE_ID rebate_sink = TARVON::INVALID_NODE_ID;
    const TARVON::CONGESTION_REBATE_MANAGER::REBATE_RECORD* rebate_record = nullptr;
    // Set with `congestion_rebate`, from settings that hold for the whole connection: pricing adds the
    // congestion lookahead (from iteration 1 with the option on) and each step's red tax.
    bool congestion_lookahead = false;
    bool redtax = false;
    // Set with them: the hop dump or the RCV message, which pricing writes to, or the attempt trace, whose hops of a
    // found route pricing fills in, is on.
    bool traces_pricing = false;
};

// The pricing data of (net, sink index) in `budgets`.
FR_CONNECTION_COSTING resolve_fr_connection_costing(TARVON::NET_ID net, std::int32_t sink_index,
                                                    const TARVON::DELAY_BUDGET_MANAGER& budgets);

// Each connection's pricing data and total budgets, resolved on its first search and kept by net and sink index:
// the budgets and criticalities are fixed while routing runs, and resolving them looked the connection up in two
// hashed tables of the budget manager and its arcs, cache misses each, before and after every connection of every
// iteration. Only the resolved part of the pricing data is kept, as resolve_fr_connection_costing makes it.
class FR_RESOLVED_COSTINGS {
public:
    const FR_CONNECTION_COSTING& of(TARVON::NET_ID net, std::int32_t sink_index,
                                    const TARVON::DELAY_BUDGET_MANAGER& budgets)
    {
        return resolved(net, sink_index, budgets).costing;
    }
    // The connection's total minimum and maximum budgets.
    std::pair<TARVON::DELAY_PICOS, TARVON::DELAY_PICOS> total_budgets(TARVON::NET_ID net, std::int32_t sink_index,
                                                                      const TARVON::DELAY_BUDGET_MANAGER& budgets)
    {
        const RESOLVED& found = resolved(net, sink_index, budgets);
        return {found.total_min_db, found.total_max_db};
    }

private:
    struct RESOLVED {
        // No sink until resolved.
        FR_CONNECTION_COSTING costing;
        TARVON::DELAY_PICOS total_min_db;
        TARVON::DELAY_PICOS total_max_db;
    };

    RESOLVED& resolved(TARVON::NET_ID net, std::int32_t sink_index, const TARVON::DELAY_BUDGET_MANAGER& budgets);

    std::vector<std::vector<RESOLVED>> m_by_net;
};

// What a net routed ahead writes to objects the states share, kept until the net's turn takes or drops it.
class FR_DEFERRED_WRITES {
public:
    struct ROUTE_DELAYS {
        TARVON::NET_ID net;
        std::int32_t sink_index;
        TARVON::MINMAX_DELAY delay;
        TARVON::MINMAX_DELAY source_part;
        TARVON::MINMAX_DELAY sink_part;
    };
    struct ROUTE_HASH {
        TARVON::NET_ID net;
        TARVON::CONNECTION_ID connection;
        std::uint32_t hash;
    };
    void add(const ROUTE_DELAYS& write)
    {
        start_net_writes(write.net);
        m_route_delays.push_back(write);
    }
    void add(const ROUTE_HASH& write)
    {
        start_net_writes(write.net);
        m_route_hashes.push_back(write);
    }
    // `visit(delays, hashes)` for each run of the net's writes, in the order written.
    template <class VISIT>
    void visit_net_writes(TARVON::NET_ID net, VISIT visit) const
    {
        for (std::size_t at = 0; at < m_nets.size(); ++at) {
            if (m_nets[at].net != net) continue;
            const bool last = at + 1 == m_nets.size();
            const std::size_t end_delays = last ? m_route_delays.size() : m_nets[at + 1].first_delays;
            const std::size_t end_hash = last ? m_route_hashes.size() : m_nets[at + 1].first_hash;
            visit(std::span(m_route_delays).subspan(m_nets[at].first_delays, end_delays - m_nets[at].first_delays),
                  std::span(m_route_hashes).subspan(m_nets[at].first_hash, end_hash - m_nets[at].first_hash));
        }
    }

private:
    // Where the writes of each net start in the lists, in the order the nets wrote them: a replica routes one net
    // at a time, so a turn reads its net's writes, not every write of the round.
    struct NET_WRITES {
        TARVON::NET_ID net;
        std::size_t first_delays;
        std::size_t first_hash;
    };
    void start_net_writes(TARVON::NET_ID net)
    {
        if (m_nets.empty() || m_nets.back().net != net)
            m_nets.push_back({net, m_route_delays.size(), m_route_hashes.size()});
    }

    std::vector<ROUTE_DELAYS> m_route_delays;
    std::vector<ROUTE_HASH> m_route_hashes;
    std::vector<NET_WRITES> m_nets;
};

// The parts a replica of the policy state owns instead of sharing them with the main state.
struct FR_REPLICA_PARTS {
    std::unique_ptr<TARVON::CONGESTION_MANAGER> congestion_manager;
    std::unique_ptr<FR_ROUTING_STRATEGY> strategy;
    // The main state's route hashes: the replica's own history holds the routes it found in the iteration, the
    // main state's earlier iterations those of the iterations before.
    const FR_ROUTE_HASH_HISTORY* main_route_hashes = nullptr;
    // Nodes whose congestion state the replica's searches read since the last `clear_read_nodes`.
    std::vector<TARVON::CONGESTION_MANAGER::NODE_READ> read_nodes;
    FR_DEFERRED_WRITES deferred;
    // Nets whose routing met a sink with no explored cone: the replica cannot explore one, so their turn
    // routes them again.
    std::vector<TARVON::NET_ID> nets_given_up;

    bool gave_up(TARVON::NET_ID net) const { return !nets_given_up.empty() && nets_given_up.back() == net; }
};

// The mutable state and the options of the fit routing policy for one route. The policy is stateless: every
// hook the engine calls reads and writes this state. Pointers are borrowed from the route and must outlive
// the state; the per-net and per-search tables start empty. Moved, never copied: a moved-from state keeps
// its pointers and options, with empty, usable tables.
class FR_POLICY_STATE {
public:
    // Reads the options listed with the members, in their order, through the message manager's configuration.
    FR_POLICY_STATE(TARVON::DEVICE_GRAPH* rr_graph, const TARVON::FIT_ROUTING_FOREST_VIEW* routing,
                    TARVON::RR_NODE_FILTER* node_filter, const FR_NETLIST* netlist,
                    TARVON::DELAY_BUDGET_MANAGER* budget_manager, TARVON::CONGESTION_MANAGER* congestion_manager,
                    TARVON::ROUTER_SERVICES* message_manager, const CONSTANT_SIGNAL_ITERMS* constant_signal_iterms,
                    FR_ROUTING_STRATEGY* strategy);
    FR_POLICY_STATE(FR_POLICY_STATE&&) noexcept = default;
    FR_POLICY_STATE& operator=(FR_POLICY_STATE&&) noexcept = default;
    FR_POLICY_STATE(const FR_POLICY_STATE&) = delete;
    FR_POLICY_STATE& operator=(const FR_POLICY_STATE&) = delete;

    // ---- the route's inputs and managers (not owned) ----
    // The previous routing: each net's old tree is taken from it in iteration 0.
    const TARVON::FIT_ROUTING_FOREST_VIEW* m_routing;
    const FR_NETLIST* m_netlist;
    // Input terminals tied to a constant signal.
    const CONSTANT_SIGNAL_ITERMS* m_constant_signal_iterms;
    TARVON::ROUTER_SERVICES* m_message_manager;
    TARVON::DEVICE_GRAPH* m_graph;
    // The graph when it is the host's: what every fanout decision reads of a node comes inline from its record.
    const TARVON::DYGR_GRAPH_WRAPPER* m_host_graph = nullptr;
    // The graph when it is the flat graph, read inline the same way.
    const TARVON::TARVON_FLAT_GRAPH* m_flat_graph = nullptr;
    // Nodes used by the previous routing.
    TARVON::RR_NODE_FILTER* m_node_filter;
    TARVON::DELAY_BUDGET_MANAGER* m_budget_manager;
    // Taken from the graph.
    TARVON::DELAY_MANAGER* m_delay_manager = nullptr;
    TARVON::LOOKAHEAD_MANAGER* m_lookahead_manager = nullptr;
    // The lookahead manager when it is the PTI lookahead, else null: every fanout decision asks it without a
    // virtual call.
    const TARVON::PTI_LOOKAHEAD* m_pti_lookahead = nullptr;
    // The lookahead manager when it is the fixed-step models', asked the same way.
    const TARVON::SIMPLE_LOOKAHEAD_MANAGER* m_simple_lookahead = nullptr;
    TARVON::REVERSE_EXPLORER* m_reverse_explorer = nullptr;
    // The delay manager when it models red tax, else null.
    const TARVON::PTI_DELAY_MANAGER* m_pti_delay_manager = nullptr;
    // The delay manager prices every step alike (the fixed-step models): no step asks it.
    bool m_fixed_step_delay = false;
    TARVON::CONGESTION_MANAGER* m_congestion_manager;
    // Rebates and congestion lookahead per sink.
    class TARVON::CONGESTION_REBATE_MANAGER m_rebate_manager;
    // Root element of each output terminal's tree in the previous routing.
    KTL::DENSE_HASH<std::uint64_t, int> m_previous_trees;

    // ---- working data ----
    // Each connection's latest route, by iteration.
    FR_ROUTE_HASH_HISTORY m_route_hashes;
    // The current net is routed in this iteration.
    bool m_reroute_net = false;
    // `tarvon_rcv_*`.
    TARVON::RCV_COST_PARAMS m_rcv_params;
    // The current connection's pricing data.
    FR_CONNECTION_COSTING m_connection_costing;
    FR_RESOLVED_COSTINGS m_resolved_costings;
    // The running search's lookahead delays, asked of the lookahead manager once per node, with the cheapest
    // element per node in the same per-node slots: a priced child reads both.
    TARVON::BASIC_LOOKAHEAD_MEMO<FR_BEST_ON_NODE> m_lookahead_memo;
    // Cheapest element per node in the running search; emptied after every search.
    auto best_on_node() { return m_lookahead_memo.companion<0>(); }
    auto best_on_node() const { return m_lookahead_memo.companion<0>(); }
    // Fast pruning, forward pruning and the heap pruning table.
    TARVON::PRUNING_MANAGER m_pruning_manager;
    // Per net (reset after each): the net's routed tree by grid cell and the fast-pruning regions
    // (`m_path_nodes` for starting points, `m_endpoint_nodes` for initial heap elements).
    TARVON::FAST_PRUNING_TABLE m_net_pruning_table;
    TARVON::FAST_PRUNE_REGION m_fast_prune_regions;
    // Lookahead delays admitted in the running search.
    FR_WAVE_FRONT m_wave_front;
    // The cheapest element the wave front dropped in the running search (infinite when none).
    TARVON::COST m_cheapest_front_drop = TARVON::COST::INF;
    // The wave front dropped some element in the running or last search (whatever its cost, infinite too).
    bool m_front_dropped = false;
    // The running or last search reached its sink dearer than an element its wave front dropped: the front, which
    // ranks by lookahead alone, may have cut off the route the congestion prices ask for.
    bool m_front_dropped_cheaper_route = false;
    // The running search's sink record (null when its node ends no sink), resolved once before the search.
    const FR_NETLIST::SINK* m_sink = nullptr;
    // The route's strategy record.
    FR_ROUTING_STRATEGY* m_strategy;

    // ---- options ----
    FIT_ROUTER_OPTIONS m_options;

    // ---- routing nets ahead ----
    // Set in a replica (one thread's copy for routing nets ahead): its congestion, strategy, read set and the
    // writes it defers; null in the main state.
    std::unique_ptr<FR_REPLICA_PARTS> m_replica;

private:
    void read_options_and_managers();
    void index_previous_trees();
};

}  // namespace FIT_ROUTER
