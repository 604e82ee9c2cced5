/*
 * Turns a list of connections into the in-ALM edge masks that add_alm_virtual_nodes later builds
 * nodes from. It collects the ALM keys of virtual sinks and sources, then hands them to the ALM
 * virtual graph with the routed inputs, a test for unrouted LEIMs and a LAB index lookup. It works
 * on ends that still hold provisional ids, so it belongs before the virtual nodes are added.
 */
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/ostrel_interface/tarvon_fit_alm_masks.h"

namespace TARVON {

ALM_MASK_DB TARVON_FLAT_GRAPH::compute_all_masks(const std::vector<FIT_ROUTER::CONN_INFO>& connections,
                                                 const FIT_ROUTER::SIMPLE_PORTMAP& portmap,
                                                 const FIT_ROUTER::CONSTANT_SIGNAL_ITERMS& iterm_nodes,
                                                 const RR_NODE_FILTER* node_filter) const
{
    const ALM_VIRTUAL_GRAPH& alm_graph = alm_virtual_graph();
    // A virtual end is still the ALM virtual graph's id: beyond the physical node ids.
    const auto virtual_id = [&](NODE_ID node) {
        const ALM_VIRTUAL_ID id = alm_virtual_id_of(node);
        if (!alm_graph.is_virtual(id)) TARVON_INTERNAL_ERROR("m_alm_virtual_graph->is_virtual(internal_sink_id)");
        return id;
    };
    FIT_ALM_KEYS alm_keys;
    for (const FIT_ROUTER::CONN_INFO& connection : connections) {
        const NODE_ID sink = portmap.sink_node(connection.sink);
        // A physical sink asks for no ALM key.
        if (sink > m_last_physical_node_id) alm_keys.add(virtual_id(sink));
        // The source's ALM gets its virtual nodes too, so that a virtual source has a flat node.
        const auto sources = portmap.sources.find(connection.source);
        if (sources == portmap.sources.end() || sources->second.empty()) continue;
        // Only the first node in the source's set decides whether its ALM is added.
        if (const NODE_ID first_source = *sources->second.begin(); first_source > m_last_physical_node_id)
            alm_keys.add(virtual_id(first_source));
    }
    // With no filter every LEIM counts as unrouted; with one, a LEIM is unrouted while its
    // physical LAB_RE is unused.
    const LEIM_UNROUTED_TEST leim_unrouted = [this, node_filter](ALM_VIRTUAL_ID leim) {
        return node_filter == nullptr || !node_filter->is_used(alm_virtual_id_to_node_id(leim));
    };
    return alm_graph.compute_sink_alm_masks(
        alm_keys.keys(), fit_routed_inputs(connections), leim_unrouted,
        fit_portmap_lab_index(iterm_nodes, [this](NODE_ID node) { return static_cast<int>(node_record(node).index); }));
}

}  // namespace TARVON
