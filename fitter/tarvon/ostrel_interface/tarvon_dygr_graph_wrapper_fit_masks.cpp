/*
 * Collects the ALMs that the ends of a set of connections touch and asks the ALM graph for the
 * masks of their sinks. Each connection's sink and source are looked up in the portmap, virtual
 * nodes become ALM keys, and the keys go to the graph with the routed inputs, the unrouted-LEIM
 * test and a LAB index built from the portmap.
 */
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_fit_alm_masks.h"

namespace TARVON {

ALM_MASK_DB DYGR_GRAPH_WRAPPER::compute_all_masks(const std::vector<FIT_ROUTER::CONN_INFO>& connections,
                                                  const FIT_ROUTER::SIMPLE_PORTMAP& portmap,
                                                  const FIT_ROUTER::CONSTANT_SIGNAL_ITERMS& iterm_nodes,
                                                  const RR_NODE_FILTER* node_filter) const
{
    const auto* alm_graph = dynamic_cast<const ALM_VIRTUAL_GRAPH*>(m_alm_virtual_graph.get());
    if (alm_graph == nullptr) TARVON_INTERNAL_ERROR("m_alm_virtual_graph");
    FIT_ALM_KEYS alm_keys;
    for (const FIT_ROUTER::CONN_INFO& connection : connections) {
        const NODE_ID sink = portmap.sink_node(connection.sink);
        // A sink that is missing from the portmap or is physical just adds no key, whereas a
        // missing or empty source below is an internal error.
        if (sink != INVALID_NODE_ID && is_virtual(sink)) alm_keys.add(to_alm_virtual_id(sink));
        const auto sources = portmap.sources.find(connection.source);
        if (!(sources != portmap.sources.end() && sources->second.size() > 0))
            TARVON_INTERNAL_ERROR("src_nodes.size() > 0");
        const NODE_ID first_source = *sources->second.begin();
        // A virtual source must be the only one of its signal; several physical sources are
        // accepted and add no key.
        if (is_virtual(first_source)) {
            if (!(sources->second.size() == 1)) TARVON_INTERNAL_ERROR("src_nodes.size() == 1");
            alm_keys.add(to_alm_virtual_id(first_source));
        }
    }
    return alm_graph->compute_sink_alm_masks(
        alm_keys.keys(), fit_routed_inputs(connections), leim_unrouted_test(node_filter),
        fit_portmap_lab_index(iterm_nodes, [this](NODE_ID node) { return get_location_index(node); }));
}

}  // namespace TARVON
