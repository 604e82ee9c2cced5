#pragma once

#include <cstdint>
#include <memory>

#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"
#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/h/tarvon_atom_portmap.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_policy_state.h"
#include "fitter/tarvon/ir/tarvon_ir_strategy_config.h"
#include "fitter/tarvon/ir/tarvon_kelo_manager.h"
#include "fitter/tarvon/ir/tarvon_tearup_state.h"
#include "host/place/h/cut_dev_driver_location_util.h"

class CDB_RE_ROUTING;
class FDI_TIMING_MODEL;

namespace KELO {
class UTIL;
}

namespace TARVON {

class DELAY_MANAGER;
class DYGR_GRAPH_WRAPPER;
class GR_GRAPH;
class GR_ROUTER;
class LOOKAHEAD_MANAGER;
class REVERSE_EXPLORER;
class TREE_DELAY_MANAGER;
class RR_NODE_FILTER;
class RR_WIRE_MAP;
class XTALK_DELAY_MANAGER;

// What an incremental router keeps for its whole life. The delay, lookahead and fan-in models are
// shared with the graph, which the searches reach them through.
struct IR_SESSION_STATE {
    IR_SESSION_STATE();
    ~IR_SESSION_STATE();

    const CDB_RE_ROUTING* m_previous_routing = nullptr;  // read only: commits write through the host's own pointer
    std::unique_ptr<RR_NODE_FILTER> m_rr_node_filter;
    std::unique_ptr<RR_WIRE_MAP> m_wire_map;
    std::unique_ptr<GR_GRAPH> m_gr_graph;
    // Routes on its own copy of the grid; bounds the searches whose strategy asks for it.
    std::unique_ptr<GR_ROUTER> m_gr_router;
    std::shared_ptr<DELAY_MANAGER> m_delay_manager;
    std::shared_ptr<XTALK_DELAY_MANAGER> m_xtalk_delay_manager;
    std::shared_ptr<LOOKAHEAD_MANAGER> m_lookahead_manager;
    std::shared_ptr<REVERSE_EXPLORER> m_reverse_explorer;
    // Built only with `tarvon_use_accurate_delays`.
    std::unique_ptr<TREE_DELAY_MANAGER> m_tree_delay_manager;
    std::unique_ptr<U2B2_ATOM_PORTMAP> m_portmap;
    std::unique_ptr<DYGR_GRAPH_WRAPPER> m_rr_graph;
    // What the search expands over instead of m_rr_graph (same node ids), with "tarvon_ir_use_flat_graph".
    std::unique_ptr<TARVON_FLAT_GRAPH> m_flat_graph;
    std::shared_ptr<const FDI_TIMING_MODEL> m_timing_model;
    // (sink node, source node) pairs a source restriction excludes; emptied after every routing run.
    SOURCE_SINK_PAIR_SET m_restricted_source_pairs;
    // Driver tiles of routing gids, for the connections' routing-region bounds.
    CUT_DEV_DRIVER_LOCATION_UTIL m_driver_location_util;
    bool m_fake_delay_budgets = false;
    bool m_diagnose_unroutable = false;
    std::int32_t m_fake_min_delay_budget = 0;
    std::int32_t m_fake_max_delay_budget = 0;
    bool m_auto_ripup_add_conn = false;
    bool m_enable_autonomous_ripup = false;
    std::shared_ptr<KELO::UTIL> m_kelo_util;
    // Strategy parameters and the adopted strategy remembered per connection across runs.
    std::unique_ptr<IR_STRATEGY_CONFIG> m_strategy_config;
};

// The connections added since the last routing run.
struct IR_CONNECTION_BATCH {
    IR_CONNECTION_BATCH(const CDB_RE_ROUTING* previous_routing, ROUTER_SERVICES* message_manager,
                        const IR_OPTIONS& options, DYGR_GRAPH_WRAPPER* graph, RR_NODE_FILTER* node_filter,
                        REVERSE_EXPLORER* reverse_explorer);

    std::unique_ptr<TEARUP_STATE> m_tearup_state;
    std::unique_ptr<IR_NETLIST_WRAPPER> m_netlist;
    std::unique_ptr<DELAY_BUDGET_MANAGER> m_delay_budget_manager;
    std::unique_ptr<KELO_MANAGER> m_kelo_manager;
    RR_NODE_FILTER* m_rr_node_filter;
    // Fold of every add_connection input, kept only while the host prints outgoing cookies.
    std::uint32_t m_input_cookie = 0;
    bool m_print_input_cookie = false;
};

}  // namespace TARVON
