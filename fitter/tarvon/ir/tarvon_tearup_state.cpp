#include "fitter/tarvon/ir/tarvon_tearup_state.h"

namespace TARVON {

TEARUP_STATE::TEARUP_STATE(const CDB_RE_ROUTING* previous_routing, MESSAGE_MANAGER* message_manager,
                           DYGR_GRAPH_WRAPPER* graph, RR_NODE_FILTER* node_filter)
    : m_previous_routing(previous_routing), m_message_manager(message_manager), m_graph(graph),
      m_node_filter(node_filter)
{
}

}  // namespace TARVON
