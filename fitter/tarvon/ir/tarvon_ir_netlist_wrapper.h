#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_alm_virtual_nodes.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/ktl_dense_hash.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;

namespace TARVON {

class MESSAGE_MANAGER;
class TEARUP_STATE;

// Name of an input terminal: "<atom path>:<port> (atom <id>)".
std::string get_iterm_name(const CDB_ATOM_ITERM* iterm);

// The nets and sinks of one batch of connections, built connection by connection. A net is driven by
// one output terminal and starts from the candidate source nodes of its first connection; each sink node
// belongs to one net and serves one or more input terminals. A connection is (net id, sink index), the
// sink index being the sink node's position in its net.
class IR_NETLIST_WRAPPER {
public:
    using CONNECTION = CONNECTION_ID;

    struct NET {
        const CDB_ATOM_OTERM* oterm = nullptr;
        std::vector<NODE_ID> source_nodes;  // set by the net's first connection, never changed
        std::vector<NODE_ID> sink_nodes;    // in order of creation
    };

    struct SINK {
        NET_ID net{0};
        std::int32_t sink_index = -1;
        std::vector<const CDB_ATOM_ITERM*> iterms;  // in order of addition
        bool is_lut6 = false;
    };

    // Walks a net's existing routing tree in pre-order, yielding routing-graph nodes and skipping
    // virtual elements and torn-up nodes with their subtrees.
    class SOURCE_ITERATOR {
    public:
        // On -1, or on an element without a parent: the end.
        SOURCE_ITERATOR(const IR_NETLIST_WRAPPER* wrapper, int position);
        bool operator==(const SOURCE_ITERATOR& rhs) const;
        NODE_ID operator*() const;
        SOURCE_ITERATOR& operator++();
        int position() const { return m_pos; }

    private:
        const IR_NETLIST_WRAPPER* m_wrapper;
        int m_pos;
    };

    // `debug_net_name`: the router's tarvon_ir_debug_net_name.
    IR_NETLIST_WRAPPER(const CDB_RE_ROUTING* routing, TEARUP_STATE* tearup_state, MESSAGE_MANAGER* message_manager,
                       std::string debug_net_name);
    IR_NETLIST_WRAPPER(const IR_NETLIST_WRAPPER&) = delete;
    IR_NETLIST_WRAPPER& operator=(const IR_NETLIST_WRAPPER&) = delete;

    static NET_ID net_id_of(const CDB_ATOM_OTERM* oterm);

    // Adds the connection from `oterm` (candidate sources) to the first node of `sinks`; empty when the
    // sink node belongs to another net. The net is recorded even then.
    std::optional<CONNECTION> add_connection(const CDB_ATOM_OTERM* oterm, std::vector<NODE_ID> sources,
                                             const CDB_ATOM_ITERM* iterm, std::vector<NODE_ID> sinks);
    // The connection add_connection would give for this output terminal and sink node, changing nothing;
    // empty when the sink node belongs to another net.
    std::optional<CONNECTION> find_connection(const CDB_ATOM_OTERM* oterm, NODE_ID sink_node) const;

    const NET& get_net(NET_ID net) const;
    const CDB_ATOM_OTERM* get_oterm(NET_ID net) const { return get_net(net).oterm; }
    std::int32_t get_num_sinks(NET_ID net) const;
    NODE_ID get_sink_node(NET_ID net, std::int32_t sink_index) const;
    std::vector<const CDB_ATOM_ITERM*> get_sink_iterms(NODE_ID sink_node) const;
    bool sink_is_lut6(NODE_ID sink_node) const;
    bool is_sink(NODE_ID node) const { return m_sinks.contains(node); }
    // The input terminal of every added connection, with its sink node.
    const ROUTED_INPUTS& get_routed_inputs() const { return m_iterms; }
    const std::vector<NODE_ID>& get_net_sources(NET_ID net) const { return get_net(net).source_nodes; }
    std::vector<NET_ID> get_net_ids() const;
    std::size_t num_nets() const { return m_nets.size(); }

    std::string get_net_name(NET_ID net) const;
    std::string get_sink_name(NET_ID net, std::int32_t sink_index) const;

    // The net's existing routing in the routing records; begin == end when it has none.
    std::pair<SOURCE_ITERATOR, SOURCE_ITERATOR> get_previous_routing(NET_ID net) const;

    auto begin() const { return m_nets.begin(); }
    auto end() const { return m_nets.end(); }

private:
    const SINK& find_sink(NODE_ID sink_node) const;
    void enable_debug_messages_for(NET_ID net);

    const CDB_RE_ROUTING* m_routing;
    TEARUP_STATE* m_tearup_state;
    MESSAGE_MANAGER* m_message_manager;
    std::string m_debug_net_name;
    KTL::DENSE_HASH<NET_ID, NET> m_nets;
    KTL::DENSE_HASH<NODE_ID, SINK> m_sinks;
    ROUTED_INPUTS m_iterms;
};

}  // namespace TARVON
