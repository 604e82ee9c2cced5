// Autonomous rip-up: preserved routing trees that the run's routes took nodes of are torn up, their
// connections handed back to the router with the host's budgets, and their nodes freed.

#include <vector>

#include "fitter/tarvon/common/tarvon_routing_element_ports.h"
#include "fitter/tarvon/common/tarvon_rr_wire_map.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_iterm_info.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ir/tarvon_kelo_manager.h"
#include "fitter/tarvon/ir/tarvon_tearup_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"

namespace TARVON {

namespace {

// The routing gid where the terminal's route leaves the source's element: the topmost routing element
// above the terminal's first element. None when the terminal has no routing left.
unsigned source_tlp_gid(const CDB_RE_ROUTING& routing, const CDB_ATOM_ITERM* iterm, int oterm_element)
{
    int element = routing.get_valid_sink_re(iterm);
    if (element == -1) return INCREMENTAL_ROUTER::NO_SOURCE_GID;
    for (;;) {
        const int parent = routing.get_parent_re(element);
        if (!(parent >= 0)) TARVON_INTERNAL_ERROR("parent_id >= 0");
        if (parent == oterm_element || !routing.is_routing_re(parent)) break;
        element = parent;
    }
    if (!routing.is_routing_re(element)) return INCREMENTAL_ROUTER::NO_SOURCE_GID;
    return static_cast<unsigned>(routing.get_re_value(element));
}

// Every arc but the last ends at a kelo register: a register whose site the tear-up freed leaves the
// chip-level kelo manager, so that the re-added connection may place it anew.
void release_torn_up_kelos(const std::vector<CONNECTION_ARC>& arcs, const CDB_ATOM_OTERM* oterm,
                           const TEARUP_STATE& tearup, const IR_POLICY_STATE& ps)
{
    const NET_ID net = IR_NETLIST_WRAPPER::net_id_of(oterm);
    for (std::size_t a = 0; a + 1 < arcs.size(); ++a) {
        const CDB_ATOM_ITERM* kelo = arcs[a].dest_iterm;
        const NODE_ID node = ps.m_rr_graph->gid_to_node_id(ROUTING_GID{kelo->get_my_node()->get_location_index()});
        if (tearup.is_freed(node)) ps.m_kelo_manager->release_preserved_kelo(kelo, net, oterm);
    }
}

}  // namespace

void INCREMENTAL_ROUTER_DYGR_POLICY::process_autonomous_ripup(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    // Once switched off, the nets torn up last have been routed again in this iteration: forget them, or
    // they would keep the routing from ever counting as legal.
    if (!ps.m_autonomous_ripup) {
        ps.m_ripped_up_nets.clear();
        return;
    }
    ROUTER_SERVICES& mm = *ps.m_message_manager;
    MESSAGE_STREAM stream = mm.get_stream(TARVON_AUTONOMOUS_TEARUP);
    stream << "In process_autonomous_ripup() iteration " << rs.iteration << "\n";
    ps.m_ripped_up_nets.clear();
    TEARUP_STATE& tearup = *ps.m_tearup_state;
    const CDB_RE_ROUTING& routing = *ps.m_previous_routing;

    std::vector<TARVON_ITERM_INFO> infos;
    std::vector<int> oterm_elements;  // per record, its output terminal's element
    for (const CDB_ATOM_OTERM* oterm : tearup.find_new_oterms_to_tearup(rs.routing_forest)) {
        const int element = routing.get_source_re(oterm);
        const NET_ID net = IR_NETLIST_WRAPPER::net_id_of(oterm);
        stream << "In process_autonomous_ripup() oterm atom id " << oterm->get_my_node()->get_id()
               << " oterm_routing_id " << element << " net_test " << net << "\n";
        ps.m_ripped_up_nets.insert(net);
        if (!(element >= 0)) TARVON_INTERNAL_ERROR("oterm_routing_id >= 0");
        std::vector<int> iterm_ids;
        tearup.tearup_entire_route_tree(element, iterm_ids);
        const std::size_t first_record = infos.size();
        for (const int id : iterm_ids) {
            if (!is_input_atom_port(routing, id)) TARVON_INTERNAL_ERROR("port_info[port_id].is_input_atom_port()");
            const CDB_ATOM_ITERM* iterm = routing.get_port_record(id).m_iterm;
            // Two paths of the tree may reach the same terminal.
            bool met = false;
            for (std::size_t i = first_record; i < infos.size() && !met; ++i) met = infos[i].m_iterm == iterm;
            if (met) continue;
            TARVON_ITERM_INFO info;
            info.m_oterm = oterm;
            info.m_iterm = iterm;
            infos.push_back(std::move(info));
            oterm_elements.push_back(element);
        }
    }

    if (!ps.m_ripup_candidates) TARVON_INTERNAL_ERROR("m_ripup_candidates");
    ps.m_ripup_candidates(infos);
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const TARVON_ITERM_INFO& info = infos[i];
        const unsigned tlp = source_tlp_gid(routing, info.m_iterm, oterm_elements[i]);
        const std::vector<CONNECTION_ARC> arcs =
            info.m_arcs.empty() ? std::vector<CONNECTION_ARC>{{info.m_iterm, -1}} : info.m_arcs;
        ps.m_router->add_connection(info.m_oterm, arcs, info.m_delay_budgets, info.m_criticality, tlp);
        if (ps.m_kelo_manager != nullptr) release_torn_up_kelos(arcs, info.m_oterm, tearup, ps);
    }
    const auto count = static_cast<std::int64_t>(infos.size());
    mm.stats().update_stat(AUTO_RIPPED_UP_CONNS, count);
    if (count > ps.m_options.max_auto_ripped_up_conns) ps.m_autonomous_ripup = false;
    if (ps.m_wire_map != nullptr)
        for (const NODE_ID node : tearup.get_freed_nodes()) ps.m_wire_map->rip_up_preserved(node);
}

}  // namespace TARVON
