#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"
#include "fitter/tarvon/h/tarvon_fit_router_inputs.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_tiny_vector.h"

namespace TARVON {
class ROUTER_SERVICES;
}

namespace FIT_ROUTER {

// The fit router's netlist: the connection list grouped into nets (one per driving output terminal) and sinks
// (one per sink routing node of a net), indexed densely from 0 in order of first appearance, with the delay
// budgets and criticality of every (net, sink) connection. Built once per route and read-only while routing runs,
// apart from the routed delays the policy stores in the budget manager from the main thread.
class FR_NETLIST {
public:
    struct SINK {
        KTL_TINY_VECTOR<FIT::ITERM, 1> iterms;           // every input terminal of the net ending here, in list order
        TARVON::NODE_ID node = TARVON::INVALID_NODE_ID;  // the route target; -1 when the port map has none
        bool has_second_sink = false;                    // the first terminal's route must also reach its twin pin
        bool is_global = false;                          // the first connection is routed over the global network
    };

    struct NET {
        FIT::OTERM source;
        std::vector<TARVON::NODE_ID> source_nodes;  // candidate source nodes from the port map; may be empty
        std::vector<SINK> sinks;                    // by sink index
        std::vector<TARVON::NODE_ID> sink_nodes;    // sinks[k].node by sink index, as the engine reads them
    };

    struct SINK_REF {
        long long net = 0;
        int sink = 0;
    };

    // An empty netlist whose budget manager reads its options through `message_manager` (may be null).
    explicit FR_NETLIST(TARVON::ROUTER_SERVICES* message_manager);

    // Adds the connection from `source` (with its candidate source nodes, used when the net is new) to the input
    // terminal `iterm` ending at `sink_node`; returns the connection's (net, sink). A sink node of another net is the
    // internal error "same_net_id == net_id".
    SINK_REF add_connection(const FIT::OTERM& source, std::span<const TARVON::NODE_ID> source_nodes,
                            const FIT::ITERM& iterm, TARVON::NODE_ID sink_node, bool has_second_sink, bool is_global);

    std::size_t size() const { return m_nets.size(); }
    // Internal error "net < m_nets.size()" for an index out of range.
    const NET& get_net(TARVON::NET_ID net) const;
    const SINK& get_sink(TARVON::NET_ID net, int sink) const;
    // 0 .. size()-1, the engine's enumeration order.
    std::vector<TARVON::NET_ID> get_net_ids() const;

    // The (net, sink) ending at `node`, or null when the node ends no sink.
    const SINK_REF* find_sink(TARVON::NODE_ID node) const;
    // The sink record ending at `node`, or null when the node ends no sink. A connection (net, sink) that ends at
    // `node` names the record without a lookup: every sink node belongs to one sink only.
    const SINK* find_connection_sink(TARVON::NET_ID net, std::int32_t sink, TARVON::NODE_ID node) const;
    // Internal error "it!=m_sinks.end()" when the node ends no sink.
    std::vector<FIT::ITERM> get_sink_iterms(TARVON::NODE_ID node) const;
    std::vector<TARVON::NODE_ID> get_net_sources(TARVON::NET_ID net) const { return get_net(net).source_nodes; }

    // Names for debug messages: the decimal index, or a marker naming the bad index.
    std::string get_net_name(TARVON::NET_ID net) const;
    std::string get_sink_name(TARVON::NET_ID net, int sink) const;

    const TARVON::DELAY_BUDGET_MANAGER& get_delay_budgets() const { return m_delay_budgets; }
    TARVON::DELAY_BUDGET_MANAGER& get_delay_budgets() { return m_delay_budgets; }

private:
    KTL::DENSE_HASH<FIT::OTERM, long long> m_net_of_source;
    std::vector<NET> m_nets;
    KTL::DENSE_HASH<TARVON::NODE_ID, SINK_REF> m_sinks;
    TARVON::DELAY_BUDGET_MANAGER m_delay_budgets;
};

// Groups the connection list into the fit router's nets and sinks, with one budget arc and a criticality per
// (net, sink): in min-delay mode (`tarvon_min_delay_mode`) an undefined arc and at least 0.99; otherwise the
// connection's budgets and its criticality (negative: the manager's default; else at least the stored one).
// A criticality outside [0.01, 0.99] that is not negative is the internal error
// "criticality >= 0.01f && criticality <= 0.99f".
FR_NETLIST make_fr_netlist(const std::vector<CONN_INFO>& connections, const SIMPLE_PORTMAP& portmap,
                           TARVON::ROUTER_SERVICES* message_manager);

}  // namespace FIT_ROUTER
