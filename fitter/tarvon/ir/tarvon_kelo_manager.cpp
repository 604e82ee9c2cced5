#include "fitter/tarvon/ir/tarvon_kelo_manager.h"

#include <string_view>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "host/core/h/ksym.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

namespace TARVON {

KELO_MANAGER::KELO_MANAGER(DYGR_GRAPH_WRAPPER* graph, MESSAGE_MANAGER* message_manager,
                           REVERSE_EXPLORER* reverse_explorer, const CDB_RE_ROUTING* routing)
    : m_graph(graph), m_message_manager(message_manager), m_reverse_explorer(reverse_explorer),
      m_cdb_re_routing(routing)
{
}

std::vector<KELO_MANAGER::KELO_CONSTRAINT> KELO_MANAGER::make_constraints(const std::vector<CONNECTION_ARC>& arcs)
{
    std::vector<KELO_CONSTRAINT> constraints;
    if (arcs.size() < 2) return constraints;
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    for (std::size_t i = 0; i + 1 < arcs.size(); ++i) {
        KELO_CONSTRAINT constraint;
        constraint.kelo_atom = arcs[i].dest_iterm->get_my_node();
        const KSYM value =
            a2c != nullptr ? a2c->get_atom_metadata(constraint.kelo_atom, KSYM::use("P2C_KELO")) : KSYM::NULL_VALUE;
        const std::string_view direction = value.is_null() ? "" : value.cname();
        constraint.c2p = direction == "C2P" || direction == "UIB_ESRAM_C2P";
        constraint.p2c = direction == "P2C";
        constraint.former_gid = arcs[i].former_kelo_gid;
        constraints.push_back(constraint);
    }
    return constraints;
}

void KELO_MANAGER::set_constraints(NET_ID net, std::int32_t sink_index, const std::vector<CONNECTION_ARC>& arcs)
{
    if (arcs.size() < 2) return;
    m_constraints_map[{net, sink_index}] = make_constraints(arcs);
}

const std::vector<KELO_MANAGER::KELO_CONSTRAINT>* KELO_MANAGER::find_constraints(NET_ID net,
                                                                                 std::int32_t sink_index) const
{
    const auto it = m_constraints_map.find({net, sink_index});
    return it == m_constraints_map.end() ? nullptr : &it->second;
}

int KELO_MANAGER::get_num_kelos(NET_ID net, std::int32_t sink_index) const
{
    const auto* constraints = find_constraints(net, sink_index);
    return constraints ? static_cast<int>(constraints->size()) : 0;
}

const KELO_MANAGER::KELO_CONSTRAINT& KELO_MANAGER::get_constraint(NET_ID net, std::int32_t sink_index,
                                                                  int kelo_index) const
{
    const auto* constraints = find_constraints(net, sink_index);
    if (!(constraints && kelo_index >= 0 && static_cast<std::size_t>(kelo_index) < constraints->size()))
        TARVON_INTERNAL_ERROR("kelo_index < get_num_kelos(net, sink_index)");
    return (*constraints)[static_cast<std::size_t>(kelo_index)];
}

bool KELO_MANAGER::is_first_kelo_p2c(NET_ID net, std::int32_t sink_index) const
{
    const auto* constraints = find_constraints(net, sink_index);
    return constraints && !constraints->empty() && constraints->front().p2c;
}

bool KELO_MANAGER::is_last_kelo_c2p(NET_ID net, std::int32_t sink_index) const
{
    const auto* constraints = find_constraints(net, sink_index);
    return constraints && !constraints->empty() && constraints->back().c2p;
}

void KELO_MANAGER::update_after_routing()
{
    // No kelo is placed during a search yet, so there is nothing to settle with the chip-level manager.
}

}  // namespace TARVON
