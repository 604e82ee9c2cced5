#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace TARVON {

// A netlist given as one node list per net: entry 0 is the net's only source, the entries after it its sinks in
// sink-index order. Nets are numbered 0 to n - 1 in list order. The global router's netlist.
class VECTOR_NETLIST_WRAPPER {
public:
    using NODE_LISTS = std::vector<std::vector<std::int64_t>>;

    // A net's ends as the engine reads them: views into the wrapper's copy of the node lists.
    struct NET_ENDS {
        std::span<const std::int64_t> source_nodes;
        std::span<const std::int64_t> sink_nodes;
    };

    explicit VECTOR_NETLIST_WRAPPER(NODE_LISTS netlist);

    std::vector<std::uint64_t> get_net_ids() const { return m_net_ids; }
    // Internal error "net < (signed)m_netlist.size()" for a net not in the list; a net without any node has
    // no source either.
    NET_ENDS get_net(std::uint64_t net) const;
    std::span<const std::int64_t> get_sources(std::uint64_t net) const { return get_net(net).source_nodes; }
    // Internal errors "net < (signed)m_netlist.size()" and "(sink_index + 1) < m_netlist[net].size()".
    std::int64_t get_sink_node(std::uint64_t net, std::int32_t sink_index) const;
    std::int32_t get_num_sinks(std::uint64_t net) const
    {
        return static_cast<std::int32_t>(get_net(net).sink_nodes.size());
    }
    // The net's index in decimal; "undefined_net_name" for an index beyond the list.
    std::string get_net_name(std::uint64_t net) const;

private:
    const std::vector<std::int64_t>& node_list(std::uint64_t net) const;

    std::vector<std::uint64_t> m_net_ids;
    NODE_LISTS m_netlist;
};

}  // namespace TARVON
