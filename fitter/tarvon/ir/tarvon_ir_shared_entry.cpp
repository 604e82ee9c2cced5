#include "fitter/tarvon/ir/tarvon_ir_shared_entry.h"

#include <vector>

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

std::optional<SHARED_ENTRY> find_shared_entry(const DEVICE_GRAPH& graph, const IR_NETLIST_WRAPPER& netlist)
{
    KTL::DENSE_HASH<NODE_ID, NET_ID> entered_by;
    std::vector<NODE_ID> fanins;
    for (const auto& [net, record] : netlist) {
        for (std::int32_t sink = 0; sink < netlist.get_num_sinks(net); ++sink) {
            // Only the cell's own edges are followed: the same table gives a cell node its fan-ins and the
            // search its fan-outs, with the run's cell masks applied to both.
            for (NODE_ID node = netlist.get_sink_node(net, sink); graph.is_virtual(node);) {
                graph.get_fanins(node, fanins);
                if (fanins.size() != 1) break;
                node = fanins.front();
                const auto [entry, inserted] = entered_by.insert(node, net);
                if (!inserted) {
                    if (entry->second != net) return SHARED_ENTRY{node, entry->second, net};
                    break;  // walked already from another sink of the net
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace TARVON
