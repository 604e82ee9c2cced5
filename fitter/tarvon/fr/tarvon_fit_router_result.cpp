#include "fitter/tarvon/h/tarvon_fit_router_result.h"

#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"
#include "fitter/tarvon/fr/tarvon_fr_netlist.h"
#include "fitter/tarvon/h/tarvon_cell_entry.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_stream.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"

namespace FIT_ROUTER {

void OTERM_PORT_CHANGE::print(TARVON::MESSAGE_STREAM& stream) const
{
    if (!stream.is_enabled()) return;
    stream << "Oterm portmap diff elem for net " << net << ":\n"
           << "  mapping: ";
    for (const std::string& name : port_names) stream << name << " ";
    stream << "\n";
}

namespace {

using TARVON::NODE_ID;

// The elements of `routing` made for the forest nodes of one net.
using NODE_ELEMENT_MAP = KTL::DENSE_HASH<NODE_ID, std::int32_t>;

constexpr std::uint32_t NODE_MAP_RESERVE = 64;

// Maps the routing elements already below `root` (an earlier net with the same source terminal made them).
void map_existing_elements(const FIT::ROUTING& routing, std::int32_t root, NODE_ELEMENT_MAP& node_map)
{
    const FIT::ROUTING_FOREST& forest = routing.forest();
    const std::int32_t end = forest.preorder_next_after_subtree(root);
    for (std::int32_t id = forest.preorder_next(root); id != end; id = forest.preorder_next(id)) {
        if (const auto* re = std::get_if<FIT::RE>(&forest[id].payload)) {
            node_map[static_cast<NODE_ID>(re->value)] = id;
        }
    }
}

void add_net(RESULT& result, TARVON::NET_ID net, const TARVON::ROUTING_FOREST& forest, const FR_NETLIST& fr_netlist,
             const TARVON::DELAY_BUDGET_MANAGER& delay_budget_manager, const TARVON::DEVICE_GRAPH& graph)
{
    const FR_NETLIST::NET& fr_net = fr_netlist.get_net(net);
    const std::int32_t root = result.routing.insert_oterm_or_nop(fr_net.source);
    NODE_ELEMENT_MAP node_map(NODE_MAP_RESERVE);
    map_existing_elements(result.routing, root, node_map);
    if (!forest.has_net_root(net)) return;

    // The element of a node's tree parent. The forest's root carries the value 0, which is also a graph node's
    // id, so the root is told apart by its place in the forest (it has no parent), not by the id.
    const TARVON::ROUTING_FOREST::TREE& tree = forest.tree();
    const auto parent_element = [&](TARVON::ROUTING_FOREST::FOREST_ID id) {
        const TARVON::ROUTING_FOREST::FOREST_ID parent = tree[id].parent;
        return tree[parent].parent == KGL::INVALID_ID ? root : node_map.at(tree[parent].payload);
    };
    const TARVON::ROUTING_FOREST::SINK_INDEX_MAP& sink_indices = forest.sink_indices();
    for (auto it = forest.net_nodes_begin(net); it != forest.net_nodes_end(net); ++it) {
        const NODE_ID node = *it;
        const auto sink = sink_indices.find({net, node});
        const bool ends_sink = sink != sink_indices.end();
        const bool is_virtual = graph.is_virtual(node);
        if (is_virtual && !ends_sink) {
            // A virtual node makes no element: next to the source it folds into the source terminal, inside a
            // sink cell into the cell's input pin, where the nodes below it (a switch before a wire-LUT) hang.
            node_map[node] = parent_element(it.forest_id());
            continue;
        }
        if (node_map.contains(node)) continue;
        if (!is_virtual) {
            node_map[node] = result.routing.insert_re(parent_element(it.forest_id()),
                                                      FIT::RE(static_cast<std::uint64_t>(node.value)));
        }
        if (!ends_sink) continue;
        const NODE_ID tlp = is_virtual ? TARVON::find_cell_entry(forest, net, node, graph).tlp : node;
        if (graph.is_virtual(tlp)) TARVON_INTERNAL_ERROR("!rr_graph->is_virtual(tlp_node_id)");
        const std::int32_t tlp_element = node_map.at(tlp);
        const std::int32_t sink_index = sink->second;
        const TARVON::CONNECTION_RESULT delays = delay_budget_manager.get_connection_result(net, sink_index);
        for (const FIT::ITERM& iterm : fr_net.sinks.at(static_cast<std::size_t>(sink_index)).iterms) {
            result.routing.insert_iterm(tlp_element, iterm);
            result.connection_results[iterm] = delays;
        }
    }
}

}  // namespace

void build_result(RESULT& result, bool success, const TARVON::ROUTING_FOREST& forest, const FR_NETLIST& fr_netlist,
                  const TARVON::DELAY_BUDGET_MANAGER& delay_budget_manager, FIT_PORTMAP_DIFF portmap_diff,
                  const TARVON::DEVICE_GRAPH& rr_graph)
{
    result.success = success;
    result.second_flag = false;
    result.routing = FIT::ROUTING();
    result.connection_results = {};
    for (std::size_t net = 0; net < fr_netlist.size(); ++net) {
        add_net(result, TARVON::NET_ID{net}, forest, fr_netlist, delay_budget_manager, rr_graph);
    }
    result.iterm_port_changes = std::move(portmap_diff.iterm_changes);
    result.oterm_port_changes = std::move(portmap_diff.oterm_changes);
}

}  // namespace FIT_ROUTER
