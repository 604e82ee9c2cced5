#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "fitter/tarvon/common/tarvon_congestion_rebate_manager.h"
#include "fitter/tarvon/common/tarvon_fast_pruning_table.h"
#include "fitter/tarvon/common/tarvon_routing_regions.h"
#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/h/tarvon_lookahead_memo.h"
#include "fitter/tarvon/h/tarvon_rcv_cost.h"
#include "fitter/tarvon/ir/tarvon_ir_connection_costing.h"
#include "fitter/tarvon/ir/tarvon_ir_node_revisit.h"
#include "fitter/tarvon/ir/tarvon_ir_options.h"
#include "kcore/h/ktl_dense_hash_set.h"

class CDB_RE_ROUTING;
class CUT_DEV_DRIVER_LOCATION_UTIL;

namespace TARVON {

class CONGESTION_MANAGER;
class DELAY_BUDGET_MANAGER;
class DELAY_MANAGER;
class DYGR_GRAPH_WRAPPER;
class GR_ROUTER;
class HALO_MANAGER;
class IR_NETLIST_WRAPPER;
class IR_PRUNING_MANAGER;
class IR_STRATEGY_CONFIG;
class KELO_MANAGER;
class LOOKAHEAD_MANAGER;
class ROUTER_SERVICES;
class REVERSE_EXPLORER;
class RR_NODE_FILTER;
class RR_WIRE_MAP;
class TEARUP_STATE;
class TREE_DELAY_MANAGER;
class U2B2_ATOM_PORTMAP;

using SOURCE_SINK_PAIR_SET = KTL::DENSE_HASH_SET<std::pair<NODE_ID, NODE_ID>>;

// Deepest detour the path fix-up tries (tarvon_fixup_depth): it walks every detour up to that many nodes, a
// number that grows with the wires' fanout to the power of the depth.
inline constexpr std::int32_t MAX_FIXUP_DEPTH = 8;

// The objects a routing run's policy state refers to (none owned), in the order the run hands them over, and
// the run's options.
struct IR_POLICY_REFERENCES {
    const IR_OPTIONS* options = nullptr;
    DYGR_GRAPH_WRAPPER* rr_graph = nullptr;
    IR_NETLIST_WRAPPER* netlist = nullptr;
    const CDB_RE_ROUTING* previous_routing = nullptr;
    TEARUP_STATE* tearup_state = nullptr;
    RR_NODE_FILTER* rr_node_filter = nullptr;
    RR_WIRE_MAP* wire_map = nullptr;
    GR_ROUTER* gr_router = nullptr;
    DELAY_MANAGER* delay_manager = nullptr;
    TREE_DELAY_MANAGER* tree_delay_manager = nullptr;
    LOOKAHEAD_MANAGER* lookahead_manager = nullptr;
    REVERSE_EXPLORER* reverse_explorer = nullptr;
    CUT_DEV_DRIVER_LOCATION_UTIL* driver_location_util = nullptr;
    CONGESTION_MANAGER* congestion_manager = nullptr;
    DELAY_BUDGET_MANAGER* delay_budget_manager = nullptr;
    KELO_MANAGER* kelo_manager = nullptr;
    ROUTER_SERVICES* message_manager = nullptr;
    IR_PRUNING_MANAGER* pruning_manager = nullptr;
    HALO_MANAGER* halo_manager = nullptr;
    U2B2_ATOM_PORTMAP* portmap = nullptr;
    INCREMENTAL_ROUTER* router = nullptr;
    SOURCE_SINK_PAIR_SET* restricted_source_pairs = nullptr;
    IR_STRATEGY_CONFIG* strategy_config = nullptr;
};

// The mutable state and options of the incremental policy for one routing run. The policy is stateless;
// every hook the engine calls reads and writes this state. The options are the run's (read when the run
// starts), so that an override applied between runs takes effect at the next run.
class IR_POLICY_STATE {
public:
    using RIPUP_CANDIDATES_CALLBACK = IR_PARAMS::RIPUP_CANDIDATES_CALLBACK;

    IR_POLICY_STATE(const IR_POLICY_REFERENCES& references, bool prefer_routability, bool autonomous_ripup,
                    RIPUP_CANDIDATES_CALLBACK ripup_candidates);
    // The moved-from state keeps its references and scalars, with empty containers and callback.
    IR_POLICY_STATE(IR_POLICY_STATE&&) noexcept = default;
    IR_POLICY_STATE& operator=(IR_POLICY_STATE&&) noexcept = default;
    IR_POLICY_STATE(const IR_POLICY_STATE&) = delete;
    IR_POLICY_STATE& operator=(const IR_POLICY_STATE&) = delete;

    // ---- references (not owned) ----
    INCREMENTAL_ROUTER* m_router;
    DYGR_GRAPH_WRAPPER* m_rr_graph;
    IR_NETLIST_WRAPPER* m_netlist;
    TEARUP_STATE* m_tearup_state;
    RR_NODE_FILTER* m_rr_node_filter;
    RR_WIRE_MAP* m_wire_map;
    GR_ROUTER* m_gr_router;
    DELAY_MANAGER* m_delay_manager;
    KELO_MANAGER* m_kelo_manager;
    LOOKAHEAD_MANAGER* m_lookahead_manager;
    ROUTER_SERVICES* m_message_manager;
    TREE_DELAY_MANAGER* m_tree_delay_manager;
    CUT_DEV_DRIVER_LOCATION_UTIL* m_driver_location_util;
    const CDB_RE_ROUTING* m_previous_routing;
    U2B2_ATOM_PORTMAP* m_portmap;
    DELAY_BUDGET_MANAGER* m_delay_budget_manager;
    CONGESTION_MANAGER* m_congestion_manager;
    IR_PRUNING_MANAGER* m_pruning_manager;
    HALO_MANAGER* m_halo_manager;
    REVERSE_EXPLORER* m_reverse_explorer;
    IR_STRATEGY_CONFIG* m_strategy_config;
    // Per-sink congestion refunds on the net's old route, and the congestion lookahead; the tear-up state's
    // freed nodes stay walkable.
    class CONGESTION_REBATE_MANAGER m_congestion_rebate_manager;

    // The run's options; the members below that carry the same names start from them.
    IR_OPTIONS m_options;

    // ---- strategy-dependent values ----
    RCV_COST_PARAMS m_rcv_cost_params;
    float m_congestion_cost_factor = 1.0f;
    COST m_node_revisit_margin{0};
    bool m_give_up_on_overspread = false;
    std::int32_t m_budget_reduction_factor = -1;

    // ---- options and working data ----
    bool m_allow_node_revisit_for_better_hold = true;
    bool m_use_upstream_hold_slack = true;
    bool m_consider_has_kelo_in_node_revisit_key = false;
    bool m_ignore_setup_in_delay_sat_compare = true;
    bool m_net_needs_reroute = false;
    std::vector<REGION_BOX> m_routing_regions;
    std::int64_t m_sink_revisit_budget = 0;
    bool m_use_gr_bounds = false;
    // The global router's boxes (device columns and rows) for the current search; empty unless its strategy
    // asks for them.
    std::vector<REGION_BOX> m_gr_bounding_boxes;
    // The current connection's pricing data, resolved before each of its searches.
    IR_CONNECTION_COSTING m_connection_costing;
    // Cheapest arrival per revisit key in the current search; emptied after every search.
    NODE_REVISIT_TABLE m_node_revisit_table;
    // The lookahead estimates of the current search, restarted before every search.
    LOOKAHEAD_MEMO m_lookahead_memo;
    // Fast pruning: the net's routed tree by grid cell, filled once per net, and the part of it near the
    // current sink (`m_path_nodes` the nodes on paths to the end points, `m_endpoint_nodes` the end points),
    // rebuilt before every search; both emptied after the net.
    FAST_PRUNING_TABLE m_recorded_heap_elems;
    FAST_PRUNE_REGION m_fast_prune_region;
    bool m_net_kelo_flag = false;
    SOURCE_SINK_PAIR_SET* m_restricted_source_pairs_ref;
    KTL::DENSE_HASH_SET<NET_ID> m_ripped_up_nets;
    std::int32_t m_default_max_heap_ops = 100000;
    std::int32_t m_max_num_iterations = 100;
    std::int32_t m_force_expansion_near_source = 2;
    float m_halo_cost_scaling_factor = 1.0f;
    bool m_use_ratio_in_cong_cost = true;
    bool m_use_accurate_delays = false;
    bool m_node_duplication = true;
    bool m_kelo_balancing = false;
    bool m_allow_kelo_node_revisit = true;
    bool m_enable_congestion_rebate_manager = false;
    bool m_enable_congestion_lookahead = true;
    std::int32_t m_lab_re_penalty = 0;
    bool m_autonomous_ripup;
    std::int32_t m_auto_ripup_cost_threshold = 100;
    std::int32_t m_auto_ripup_maxdb_violation_threshold = 10;
    bool m_route_through_used_nodes = false;
    RIPUP_CANDIDATES_CALLBACK m_ripup_candidates;
    std::int32_t m_hold_guardband = 0;
    std::int32_t m_setup_guardband = 100;
    std::int32_t m_forward_hold_guardband = 200;
    float m_forward_setup_coefficient = 2.0f;
    std::int32_t m_forward_setup_guardband = 0;
    bool m_zero_mindb_meets_hold = false;
    // Fix-ups of a reached sink's route: detours for connections without kelos, kelo moves for the others,
    // and the most new nodes a detour may take.
    bool m_ir_path_fixup = false;
    bool m_ir_kelo_fixup = false;
    std::int32_t m_fixup_depth = 5;

private:
    void apply_options();
};

}  // namespace TARVON
