#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

// A netlist given as one node list per net: entry 0 is the net's only source, the entries after it its sinks in
// sink-index order. Nets are numbered 0 to n - 1 in list order. The global router's netlist.
class VECTOR_NETLIST_WRAPPER {
public:
    using NODE_LISTS = std::vector<std::vector<NODE_ID>>;

    // A net's ends as the engine reads them: views into the wrapper's copy of the node lists.
    struct NET_ENDS {
        std::span<const NODE_ID> source_nodes;
        std::span<const NODE_ID> sink_nodes;
    };

    explicit VECTOR_NETLIST_WRAPPER(NODE_LISTS netlist);

    std::vector<NET_ID> get_net_ids() const { return m_net_ids; }
    // Internal error "net < (signed)m_netlist.size()" for a net not in the list; a net without any node has
    // no source either.
    NET_ENDS get_net(NET_ID net) const;
    std::span<const NODE_ID> get_sources(NET_ID net) const { return get_net(net).source_nodes; }
    // Internal errors "net < (signed)m_netlist.size()" and "(sink_index + 1) < m_netlist[net].size()".
    NODE_ID get_sink_node(NET_ID net, std::int32_t sink_index) const;
    std::int32_t get_num_sinks(NET_ID net) const { return static_cast<std::int32_t>(get_net(net).sink_nodes.size()); }
    // The net's index in decimal; "undefined_net_name" for an index beyond the list.
    std::string get_net_name(NET_ID net) const;

private:
    const std::vector<NODE_ID>& node_list(NET_ID net) const;

    std::vector<NET_ID> m_net_ids;
    NODE_LISTS m_netlist;
};

}  // namespace TARVON
