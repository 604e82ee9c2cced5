/*
 * Finds which kept routing stands in the way of new routes and collects what is released when it
 * is torn up. One step compares a forest with the node filter and names the output terminals whose
 * nodes are wanted; another takes a terminal's element in the previous routing and walks its tree
 * for freed nodes and cut-off input ports. The previous routing is only read here, and the results
 * gather in the members and in the caller's list.
 */
#include "fitter/tarvon/ir/tarvon_tearup_state.h"

#include <utility>

#include "fitter/tarvon/common/tarvon_routing_element_ports.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"

namespace TARVON {

TEARUP_STATE::TEARUP_STATE(const CDB_RE_ROUTING* previous_routing, MESSAGE_MANAGER* message_manager,
                           DYGR_GRAPH_WRAPPER* graph, RR_NODE_FILTER* node_filter)
    : m_previous_routing(previous_routing), m_message_manager(message_manager), m_graph(graph),
      m_node_filter(node_filter)
{
}

// Lists each terminal at most once, however many of its nodes are in conflict. Reported terminals
// are added to m_torn_up_oterm_set, and those already in it are passed over, so a later call
// returns only new ones.
TEARUP_STATE::OTERM_LIST TEARUP_STATE::find_new_oterms_to_tearup(const ROUTING_FOREST& forest)
{
    MESSAGE_STREAM stream = m_message_manager->get_stream(TEARUP_RR_IDS);
    OTERM_LIST found;
    KTL::DENSE_HASH_SET<const CDB_ATOM_OTERM*> met;
    for (const auto& net_root : forest.net_roots()) {
        const NET_ID net = net_root.first;
        for (const NODE_ID node : forest.net_nodes(net)) {
            if (m_graph->is_virtual(node)) continue;
            const CDB_ATOM_OTERM* oterm = m_node_filter->get_root_oterm(node);
            // The insertion into met comes last on purpose: a hard-preserved node must not mark
            // its terminal as seen, since another node of that terminal may still call for a
            // tear-up.
            if (oterm == nullptr || m_node_filter->is_hard_preserved(node) || !met.insert(oterm).second) continue;
            if (m_torn_up_oterm_set.contains(oterm)) continue;
            const std::uint32_t atom_id = oterm->get_my_node()->get_id();
            if (stream.is_enabled()) {
                stream << "In find_new_oterms_to_tearup() inode " << node << " " << m_graph->get_node_name(node)
                       << " congested by net " << net << " and preserved routing with oterm atom id " << atom_id << "\n"
                       << "In find_new_oterms_to_tearup() adding oterm atom id " << atom_id << "\n";
            }
            found.push_back(oterm);
            m_torn_up_oterm_set.insert(oterm);
        }
    }
    stream << "In find_new_oterms_to_tearup() oterms.size " << found.size() << "\n";
    return found;
}

// The element must be that of an output port, the top of a tree; anything else is an internal
// error. The ids found are appended to iterm_ids, whose earlier contents stay.
void TEARUP_STATE::tearup_entire_route_tree(int element, std::vector<int>& iterm_ids)
{
    MESSAGE_STREAM stream = m_message_manager->get_stream(TEARUP_RR_IDS);
    stream << "In tearup_entire_route_tree()\n";
    if (!is_output_atom_port(*m_previous_routing, element))
        TARVON_INTERNAL_ERROR("port_info[port_id].is_output_atom_port()");
    const CDB_ATOM_OTERM* oterm = m_previous_routing->get_port_record(element).m_oterm;
    if (stream.is_enabled()) {
        stream << "In tearup_entire_route_tree() oterm_test " << oterm->get_my_node()->get_string_hpath()
               << "oterm_re_id " << element << " " << oterm->get_my_node()->get_id() << "\n";
    }
    recursive_tearup(element, iterm_ids);
    m_torn_up_oterms->push_back(oterm);
}

void TEARUP_STATE::recursive_tearup(int element, std::vector<int>& iterm_ids)
{
    // Post-order without recursion: a routing tree may be thousands of elements deep.
    const CDB_RE_ROUTING& routing = *m_previous_routing;
    MESSAGE_STREAM stream = m_message_manager->get_stream(TEARUP_RR_IDS);
    // The flag tells whether the children of an element are already queued. For element 1 with
    // children 2 and 3, the first visit leaves 1 (true), 3, 2 on the stack, so the elements are
    // handled in the order 2, 3, 1.
    std::vector<std::pair<int, bool>> pending{{element, false}};
    while (!pending.empty()) {
        const auto [current, children_done] = pending.back();
        pending.pop_back();
        if (!children_done) {
            pending.emplace_back(current, true);
            std::vector<int> children;
            for (int child = routing.get_first_child_re(current); child != -1;
                 child = routing.get_next_sibling_re(child))
                children.push_back(child);
            // Pushed in reverse because the last entry is popped first, which keeps the siblings
            // in the order of the records.
            for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(*it, false);
            continue;
        }
        // The terminal's own element stays: only what hangs below it is torn up.
        if (routing.get_parent_re(current) == -1) continue;
        if (routing.is_routing_re(current)) {
            const NODE_ID node{routing.get_node_id(current)};
            m_freed_nodes.insert(node);
            if (stream.is_enabled()) {
                stream << "In recursive_tearup() marked inode as free curr_id " << current << " curr_dygr_id " << node
                       << " current_node_id " << node << " " << m_graph->get_node_name(node) << "\n";
            }
        } else if (is_input_atom_port(routing, current)) {
            // These are ids of routing elements, not of netlist terminals.
            iterm_ids.push_back(current);
            stream << "In recursive_tearup() curr_id " << current << " added to iterm_ids\n";
        }
    }
}

}  // namespace TARVON
