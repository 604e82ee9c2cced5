/*
 * Collects the routing nodes that crosstalk data names as aggressors of near hold-critical arcs
 * and keeps a strength for each. build_halo() fills the table from the previous routing before a
 * run, is_in_halo() answers lookups against it, and decay_used_nodes() lowers the strengths using
 * the occupancy the congestion manager holds at that moment. Objects passed to the constructor are
 * borrowed, so they must outlive this one.
 */
#include "fitter/tarvon/ir/tarvon_halo_manager.h"

#include "fitter/tarvon/ir/tarvon_ir_options.h"

#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"

namespace TARVON {

HALO_MANAGER::HALO_MANAGER(const DYGR_GRAPH_WRAPPER* graph, const CONGESTION_MANAGER* congestion_manager,
                           const CDB_RE_ROUTING* routing, MESSAGE_MANAGER* message_manager, const IR_OPTIONS& options)
    : m_congestion_manager(congestion_manager), m_routing(routing), m_graph(graph), m_crosstalk_info(nullptr),
      m_message_manager(message_manager), m_default_strength(options.default_halo_strength),
      m_strong_strength(options.strong_halo_strength)
{
    // With no current device the crosstalk pointer stays null, and build_halo() then leaves the
    // table empty.
    if (const DEV_DEVICE* device = DMGR_UTILITY::get_current_device())
        m_crosstalk_info = device->get_dygr_die_info()->get_crosstalk_info();
}

void HALO_MANAGER::build_halo(const std::vector<NEAR_HOLD_CRITICAL_ARC>& arcs)
{
    if (m_crosstalk_info == nullptr || !m_crosstalk_info->is_loaded() || m_routing == nullptr) return;
    std::int64_t routing_nodes = 0;
    std::int64_t halo_nodes = 0;
    for (const NEAR_HOLD_CRITICAL_ARC& arc : arcs) {
        // The walk climbs parent links from the sink. With no source terminal this is -1, so the
        // walk ends only when the parents run out.
        const int source = arc.iterm->get_source() != nullptr ? m_routing->get_source_re(arc.iterm->get_source()) : -1;
        const std::int32_t strength = arc.strong != 0 ? m_strong_strength : m_default_strength;
        for (int re = m_routing->get_sink_re(arc.iterm); re != -1; re = m_routing->get_parent_re(re)) {
            if (m_routing->is_routing_re(re)) {
                const int gid = m_routing->get_re_value(re);
                ++routing_nodes;
                for (const auto& [aggressor, capacitance] : m_crosstalk_info->get_victim_cap_info(gid)) {
                    const NODE_ID node = m_graph->gid_to_node_id(ROUTING_GID{aggressor});
                    // Aggressors without a node in the graph are skipped. One shared by several
                    // victims is counted only on its first insertion, so halo_nodes counts
                    // distinct nodes.
                    if (node != INVALID_NODE_ID && m_halo.insert(node, strength).second) ++halo_nodes;
                }
            }
            // Tested after the element is handled, so the source's own routing element contributes
            // aggressors too.
            if (re == source) break;
        }
    }
    MESSAGE_STREAM stream = m_message_manager->get_stream(IR_HALO);
    stream << "Number of near hold critical arcs: " << arcs.size() << "\n"
           << "Number of routing nodes in near hold critical arcs" << routing_nodes << "\n"
           << "Number of nodes in halo: " << halo_nodes << "\n";
}

bool HALO_MANAGER::is_in_halo(NODE_ID node) const
{
    const auto it = m_halo.find(node);
    return it != m_halo.end() && it->second > 0;
}

void HALO_MANAGER::decay_used_nodes()
{
    for (auto& [node, strength] : m_halo)
        if (strength > 0 && m_congestion_manager->get_occupancy(node) != 0) --strength;
}

}  // namespace TARVON
