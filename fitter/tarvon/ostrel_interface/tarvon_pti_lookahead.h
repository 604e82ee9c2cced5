#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fitter/tarvon/common/tarvon_lookahead_penalty.h"
#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_packed_node.h"
#include "fitter/tarvon/ostrel_interface/tarvon_estimate_class_memo.h"
#include "fitter/tarvon/ostrel_interface/tarvon_estimate_terms.h"
#include "fitter/tarvon/ostrel_interface/tarvon_first_hop_index.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_dem_terms.h"

class DYGR_ROUTE_INFO;
class PTI_DEM;
class PTI_ROUTING_ANNOTATOR;

namespace TARVON {

class DELAY_MANAGER;
class GR_ROUTER;
class ROUTER_SERVICES;
class REVERSE_EXPLORER;
class RR_WIRE_MAP;

// The lookahead that goes with the PTI delay manager: near the target the delay the reverse explorer recorded
// in its fan-in cone; elsewhere the first hop out of the node's wire, the host delay-estimation model's
// estimate to the cone's entry, the I/O columns crossed, the cone's own delay and a fixed penalty. Keeps no
// state between calls, so the search's workers may ask it at once while no exploration runs. What an estimate
// reads of a physical node (position, element, direction, kind) comes from the graph's own record of the node,
// which the search has read already; the first hop out of its wire is tabulated per node when the lookahead is
// built, so pricing a node never walks its fanouts. Final, and its per-node questions inline: a router that holds
// it as what it is asks them for every fanout without a virtual call.
class PTI_LOOKAHEAD final : public LOOKAHEAD_MANAGER {
public:
    // `delay_manager` must be a PTI_DELAY_MANAGER: its annotator prices the first hop. The wire map and the
    // global router may be null; the global router is never consulted, the wire map weights the long-wire
    // estimate while its lookahead switches are on. Needs a current device. Nothing is owned.
    PTI_LOOKAHEAD(DYGR_GRAPH_WRAPPER* graph, RR_WIRE_MAP* wire_map, GR_ROUTER* gr_router, ROUTER_SERVICES* messages,
                  REVERSE_EXPLORER* explorer, DELAY_MANAGER* delay_manager);
    ~PTI_LOOKAHEAD() override = default;

    // Zero for the target itself and for a target whose cone was never explored.
    MINMAX_DELAY get_lookahead(NODE_ID node, NODE_ID target) const override;
    // The target's explored cone record; null when it was never explored.
    LOOKAHEAD_TARGET resolve_target(NODE_ID target) const override;
    MINMAX_DELAY get_resolved_lookahead(NODE_ID node, const LOOKAHEAD_TARGET& target) const override;
    // LAB-local nodes and ALM cell inputs reach the target only from inside its cone.
    bool is_reachable(NODE_ID node, NODE_ID target) const override;
    [[gnu::always_inline]] bool is_resolved_reachable(NODE_ID node, const LOOKAHEAD_TARGET& target) const override
    {
        return node == target.node || !reaches_only_from_cone(node) || is_in_cone(node, target);
    }
    // The same of a physical node whose graph record the caller has read: the record tells whether the node
    // reaches the target only from inside its cone.
    [[gnu::always_inline]] bool is_resolved_reachable(NODE_ID node, const DYGR_PACKED_NODE& record,
                                                      const LOOKAHEAD_TARGET& target) const
    {
        return node == target.node || !record.is_lab_local() || is_in_cone(node, target);
    }
    // Wires (and the element that drives them from a LAB) and ALM cell inputs.
    [[gnu::always_inline]] bool is_lookahead_node(NODE_ID node) const override
    {
        // The graph's record answers without the host's element arrays.
        if (static_cast<std::uint64_t>(node.value) < static_cast<std::uint64_t>(m_rr_graph->get_num_physical_nodes()))
            return is_wire_like(m_rr_graph->get_physical_record(node));
        return is_virtual_lookahead_node(node);
    }
    // is_lookahead_node of a physical node, from the graph's record of it.
    static bool is_lookahead_record(const DYGR_PACKED_NODE& record) { return is_wire_like(record); }
    void prefetch_node(NODE_ID node, const LOOKAHEAD_TARGET& target) const override;
    void prefetch_nodes(std::span<const std::uint32_t> nodes, const LOOKAHEAD_TARGET& target) const override;

    // The model's estimate from the node to the target's cone entry; `non_wire` tells whether the node was
    // priced as a non-wire node.
    MINMAX_DELAY get_dem_estimate(NODE_ID node, NODE_ID target, bool long_wires, bool& non_wire) const;
    // The estimates with and without long wires, weighted by how much of the way the wire map says long
    // wires can still take (all with long wires when it cannot tell).
    MINMAX_DELAY get_blended_dem_estimate(NODE_ID node, NODE_ID target, bool& non_wire) const;
    // The delay of the slowest first hop out of the node's wire (zero for no wire), from its fanouts.
    MINMAX_DELAY get_first_hop_delay(int gid) const;

private:
    // The element kinds of wires.
    static constexpr int WIRE_ELEMENT_KIND_A = 4;
    static constexpr int WIRE_ELEMENT_KIND_B = 5;

    // The public estimates for a target whose record the caller has already looked up.
    MINMAX_DELAY dem_estimate(NODE_ID node, const SINK_INFO& sink_info, bool long_wires, bool& non_wire) const;
    MINMAX_DELAY dem_estimate(const DYGR_PACKED_NODE& record, const PTI_DEM_TERMS::TARGET& target,
                              bool& non_wire) const;
    // The model terms' target of the cone's entry point.
    PTI_DEM_TERMS::TARGET terms_target(const SINK_INFO& sink_info, bool long_wires) const;
    // terms_target with the lookahead's long-wire choice, for the estimates of classes.
    const PTI_DEM_TERMS::TARGET& class_target(const SINK_INFO& sink_info) const;
    // The estimate of a physical node outside the target's cone.
    MINMAX_DELAY model_estimate(NODE_ID node, const DYGR_PACKED_NODE& record, const SINK_INFO& sink_info) const;
    // The terms of its model estimate, with `first_hop` as the first hop's and `target` the model terms' target of
    // the cone's entry point.
    ESTIMATE_TERMS estimate_terms(NODE_ID node, const DYGR_PACKED_NODE& record, const SINK_INFO& sink_info,
                                  const PTI_DEM_TERMS::TARGET& target, const MINMAX_DELAY& first_hop) const;
    // The estimate's terms and the distance to the cone's entry; out of the estimate's own code, which it would
    // crowd.
    void print_breakdown(NODE_ID node, const DYGR_PACKED_NODE& record, const SINK_INFO& sink_info) const;
    MINMAX_DELAY blended_dem_estimate(NODE_ID node, const SINK_INFO& sink_info, bool& non_wire) const;
    // The target's record; an internal error when its cone was never explored.
    const SINK_INFO& explored_sink(NODE_ID target) const;
    MINMAX_DELAY first_hop_term(NODE_ID node, const DYGR_PACKED_NODE& record) const;
    // The first-hop term of a device whose first hops are not tabulated.
    MINMAX_DELAY untabulated_first_hop(NODE_ID node) const;
    // The slowest of `fanout_step(fanout_index, fanout_route_index)` over the fanouts of the element of `gid`
    // (zero for none).
    template <class FANOUT_STEP>
    MINMAX_DELAY slowest_first_hop(int gid, const FANOUT_STEP& fanout_step) const;
    // get_first_hop_delay of every physical node as an index into the few distinct values, on up to
    // `num_threads` threads; nothing when the device has more wire classes than the tabulation numbers.
    void tabulate_first_hops(int num_threads);
    // Wires, and the element that drives them from a LAB.
    static bool is_wire_like(const DYGR_PACKED_NODE& record)
    {
        return record.element_kind == WIRE_ELEMENT_KIND_A || record.element_kind == WIRE_ELEMENT_KIND_B ||
               record.element == DEV_ELEMENT_LAB_OUT_RE;
    }
    // is_lookahead_node of any id but a physical node's: an ALM cell's pin; an internal error for any other.
    bool is_virtual_lookahead_node(NODE_ID node) const;
    // The node lies in the target's explored cone.
    [[gnu::always_inline]] static bool is_in_cone(NODE_ID node, const LOOKAHEAD_TARGET& target)
    {
        return target.cone != nullptr && target.cone->find_cone_node(node) != nullptr;
    }
    // LAB-local nodes and ALM cell inputs: they reach a target only from inside its cone.
    [[gnu::always_inline]] bool reaches_only_from_cone(NODE_ID node) const
    {
        if (m_rr_graph->is_virtual(node))
            return !m_rr_graph->is_alm_cell_output(node) && m_rr_graph->is_alm_cell_input(node);
        return m_rr_graph->get_physical_record(node).is_lab_local();
    }
    // Model estimates are kept per estimate class, for nodes whose estimate the class tells.
    bool estimates_by_class() const;
    // The node's first hop as an index into m_first_hop_values (0 while the first hop is off).
    std::uint16_t first_hop_class(NODE_ID node, const DYGR_PACKED_NODE& record) const;
    ESTIMATE_CLASS_MEMO::KEY estimate_class(const DYGR_PACKED_NODE& record, std::uint16_t first_hop) const;
    // Every field of the target a class's estimate reads.
    ESTIMATE_CLASS_MEMO::CONTEXT estimate_context(const SINK_INFO& sink_info) const;

    const PTI_DEM* m_model;
    const DYGR_ROUTE_INFO* m_route_info;
    std::int32_t m_family;
    std::int32_t m_base_family;
    RR_WIRE_MAP* m_wire_map;
    GR_ROUTER* m_gr_router;  // kept for the router that built the estimator, never read
    ROUTER_SERVICES* m_messages;
    DYGR_GRAPH_WRAPPER* m_rr_graph;
    const PTI_ROUTING_ANNOTATOR* m_annotator;
    REVERSE_EXPLORER* m_reverse_explorer;
    bool m_add_delay_for_io_columns = true;
    bool m_use_long_wire_lookahead = true;
    bool m_subtract_first_hop = true;
    bool m_dem_includes_avg_ll_and_leim = false;
    LOOKAHEAD_PENALTY m_penalty;
    // The penalty of every node, when the options make it the same for all.
    std::optional<MINMAX_DELAY> m_fixed_penalty;
    // The options let a node's class tell its model estimate: the penalty is the same for all nodes (or not
    // added) and the first hop, when subtracted, is tabulated.
    bool m_class_tells_estimate = false;
    // The model's terms, converted once per run.
    std::optional<PTI_DEM_TERMS> m_terms;
    int m_generic_element = 0;  // DEV_ELEMENT_ENUM the model prices a non-wire node as
    // The first-hop delay of each physical node as an index into m_first_hop_values, whose index 0 is zero.
    // Tabulated only when the first-hop term is on and comes from the fanouts (base families other than 29), and
    // the device has few enough wire classes; else the delay is worked out when asked.
    FIRST_HOP_INDEX m_first_hop_index;
    std::vector<MINMAX_DELAY> m_first_hop_values;
    // This lookahead's number among those the process made, which its threads' estimate class memos go by.
    std::uint64_t m_instance;
};

}  // namespace TARVON
