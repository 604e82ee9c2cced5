/*
 * Measures the delay spent inside the ALMs at the two ends of a route. Each end is treated on its
 * own: a virtual end is measured along the route through path_delay, a routing-node end is looked
 * up in the ALM graph.
 */
#include "fitter/tarvon/ir/tarvon_route_cell_delays.h"

#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace TARVON {

ROUTE_CELL_DELAYS split_route_cell_delays(const std::vector<HEAP_ELEM*>& route, const DYGR_GRAPH_WRAPPER& graph,
                                          const IR_NETLIST_WRAPPER& netlist, NET_ID net, NODE_ID sink_node,
                                          bool remove_source_cell_delay,
                                          const std::function<MINMAX_DELAY(const HEAP_ELEM*)>& path_delay,
                                          std::vector<MINMAX_DELAY>& ic_arcs)
{
    ROUTE_CELL_DELAYS cell;
    if (route.empty()) return cell;
    const NODE_ID first = route.front()->node_id;
    if (!graph.is_virtual(first)) {
        if (graph.is_alm_output_lab_re(first))
            cell.source = graph.get_virtual_source(first, netlist.get_oterm(net)).extra_delay;
    } else {
        std::size_t i = 0;
        while (i < route.size() && graph.is_virtual(route[i]->node_id)) ++i;
        // For a route V V R the scan stops at i = 2; at() throws if the route holds no routing
        // node.
        cell.source = path_delay(route.at(i));
        if (remove_source_cell_delay) ic_arcs.front() -= cell.source;
    }
    const NODE_ID last = route.back()->node_id;
    if (!graph.is_virtual(last)) {
        if (graph.is_alm_input_lab_re(last)) {
            const std::vector<const CDB_ATOM_ITERM*> iterms = netlist.get_sink_iterms(sink_node);
            if (!iterms.empty()) cell.sink = graph.get_virtual_sink(last, iterms.front()).extra_delay;
        }
    } else {
        std::size_t i = route.size();
        while (i > 0 && graph.is_virtual(route[i - 1]->node_id)) --i;
        // The scan leaves i one past the last routing node. For R R V, i is 2, so the sink's share
        // is the delay up to element 2 less the delay up to element 1.
        cell.sink = path_delay(route.back()) - path_delay(route.at(i - 1));
        ic_arcs.back() -= cell.sink;
    }
    return cell;
}

}  // namespace TARVON
