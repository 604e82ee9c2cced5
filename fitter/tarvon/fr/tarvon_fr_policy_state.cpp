/*
 * Sets up the routing state once, before any search runs. The constructor stores the borrowed
 * pointers, then reads the options, takes the delay and lookahead managers from the graph and
 * sizes the per-node tables. Casts made here settle which concrete graph and managers are in use,
 * so later code tests a pointer or flag instead. Last, the old routing's terminal roots are
 * indexed by id.
 */
#include "fitter/tarvon/fr/tarvon_fr_policy_state.h"

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_simple_delay_manager.h"
#include "fitter/tarvon/h/tarvon_simple_lookahead_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_lookahead.h"

namespace FIT_ROUTER {

// `message_manager` and `rr_graph` are dereferenced during construction and must not be null;
// `routing` may be null, which leaves the index of previous trees empty.
FR_POLICY_STATE::FR_POLICY_STATE(TARVON::DEVICE_GRAPH* rr_graph, const TARVON::FIT_ROUTING_FOREST_VIEW* routing,
                                 TARVON::RR_NODE_FILTER* node_filter, const FR_NETLIST* netlist,
                                 TARVON::DELAY_BUDGET_MANAGER* budget_manager,
                                 TARVON::CONGESTION_MANAGER* congestion_manager,
                                 TARVON::ROUTER_SERVICES* message_manager,
                                 const CONSTANT_SIGNAL_ITERMS* constant_signal_iterms, FR_ROUTING_STRATEGY* strategy)
    : m_routing(routing), m_netlist(netlist), m_constant_signal_iterms(constant_signal_iterms),
      m_message_manager(message_manager), m_graph(rr_graph), m_node_filter(node_filter),
      m_budget_manager(budget_manager), m_congestion_manager(congestion_manager),
      m_rebate_manager(message_manager, congestion_manager, rr_graph, node_filter),
      m_rcv_params(TARVON::RCV_COST_PARAMS::read(message_manager->config_manager(), {})),
      m_pruning_manager(message_manager), m_strategy(strategy)
{
    read_options_and_managers();
    index_previous_trees();
}

void FR_POLICY_STATE::read_options_and_managers()
{
    m_options = FIT_ROUTER_OPTIONS::read(m_message_manager->config_manager());
    // The pruning manager is built in the initializer list, before the options are read, so it
    // gets this setting here.
    m_pruning_manager.set_forward_pruning(m_options.forward_pruning);
    m_delay_manager = m_graph->get_delay_manager();
    m_lookahead_manager = m_graph->get_lookahead_manager();
    // Each cast gives null when the object is of another class, so a null member means "not this
    // kind".
    m_host_graph = dynamic_cast<const TARVON::DYGR_GRAPH_WRAPPER*>(m_graph);
    m_flat_graph = dynamic_cast<const TARVON::TARVON_FLAT_GRAPH*>(m_graph);
    m_pti_lookahead = dynamic_cast<const TARVON::PTI_LOOKAHEAD*>(m_lookahead_manager);
    // The local pointer is non-const because loading the node records changes the manager; the
    // member kept afterwards is pointer-to-const.
    if (auto* simple = dynamic_cast<TARVON::SIMPLE_LOOKAHEAD_MANAGER*>(m_lookahead_manager)) {
        if (m_flat_graph != nullptr) simple->read_node_records(m_flat_graph->node_records());
        m_simple_lookahead = simple;
    }
    m_reverse_explorer = m_graph->get_reverse_explorer();
    const TARVON::NODE_ID node_bound = m_graph->get_dense_node_bound();
    // The slots also hold the cheapest element per node, so this one sizing serves both.
    m_lookahead_memo.size_slots(node_bound.value);
    if (auto* pti = dynamic_cast<TARVON::PTI_DELAY_MANAGER*>(m_delay_manager)) {
        // Tabulated before the member is set, as that gives only const access.
        pti->tabulate_driven_node_parts();
        m_pti_delay_manager = pti;
    }
    m_fixed_step_delay = dynamic_cast<const TARVON::SIMPLE_DELAY_MANAGER*>(m_delay_manager) != nullptr;
}

// Nets look their old tree up by output terminal; one pass here spares a walk over the roots per net.
void FR_POLICY_STATE::index_previous_trees()
{
    if (m_routing == nullptr) return;
    // Walks the root elements along their sibling chain; -1 ends it, also when there are no roots.
    for (int root = m_routing->get_first_root(); root != -1; root = m_routing->get_next_sibling(root)) {
        if (m_routing->get_kind(root) != TARVON::FIT_ROUTING_FOREST_VIEW::KIND_TERMINAL_ROOT) continue;
        // The key is the root's id, the value its element index: element 7 with id 42 is stored as
        // 42 -> 7. Lookups must widen the id the same way.
        m_previous_trees.insert(static_cast<std::uint64_t>(m_routing->get_id(root)), root);
    }
}

}  // namespace FIT_ROUTER
