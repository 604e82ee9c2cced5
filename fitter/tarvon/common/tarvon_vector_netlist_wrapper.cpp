/*
 * Serves net and sink lookups from a list of node lists that the wrapper owns. Every lookup by net
 * goes through the index check in node_list except get_net_name, which answers for unknown nets
 * too. The spans from get_net point into that list and last only as long as it does.
 */
#include "fitter/tarvon/common/tarvon_vector_netlist_wrapper.h"

#include <utility>

#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

// The ids are sized before the list is moved from, because m_net_ids is declared first.
VECTOR_NETLIST_WRAPPER::VECTOR_NETLIST_WRAPPER(NODE_LISTS netlist)
    : m_net_ids(netlist.size()), m_netlist(std::move(netlist))
{
    for (std::size_t i = 0; i < m_net_ids.size(); ++i) m_net_ids[i] = NET_ID{i};
}

const std::vector<NODE_ID>& VECTOR_NETLIST_WRAPPER::node_list(NET_ID net) const
{
    if (!(net.index() < m_netlist.size())) TARVON_INTERNAL_ERROR("net < (signed)m_netlist.size()");
    return m_netlist[net.index()];
}

VECTOR_NETLIST_WRAPPER::NET_ENDS VECTOR_NETLIST_WRAPPER::get_net(NET_ID net) const
{
    const std::span<const NODE_ID> nodes(node_list(net));
    // Taking the first node of an empty span would be undefined.
    if (nodes.empty()) return {};
    return {nodes.first(1), nodes.subspan(1)};
}

NODE_ID VECTOR_NETLIST_WRAPPER::get_sink_node(NET_ID net, std::int32_t sink_index) const
{
    const std::vector<NODE_ID>& nodes = node_list(net);
    // With three nodes, sink indexes 0 and 1 pass.
    if (!(sink_index >= 0 && static_cast<std::size_t>(sink_index) + 1 < nodes.size())) {
        TARVON_INTERNAL_ERROR("(sink_index + 1) < m_netlist[net].size()");
    }
    return nodes[static_cast<std::size_t>(sink_index) + 1];
}

std::string VECTOR_NETLIST_WRAPPER::get_net_name(NET_ID net) const
{
    return net.index() < m_netlist.size() ? std::to_string(net.value) : std::string("undefined_net_name");
}

}  // namespace TARVON
