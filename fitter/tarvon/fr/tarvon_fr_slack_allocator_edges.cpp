// The slack allocator's per-edge bookkeeping: leader edges of terminals that share a top-level routing port,
// the interconnect edge in front of buried cells, the extra-edge records and the routed-already test.

#include <map>
#include <vector>

#include "fitter/tarvon/fr/tarvon_fr_slack_allocator.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_route.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/place/h/u2b2_port_map.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdc_accessories.h"

namespace {

// Bounds the fan-in walk of get_IC_edge_from_buried_CELL, which would not end on a loop of
// single-fan-in cells. The walk tests the count before it looks at the edge kind, so the 10000th
// step raises the internal error even if it lands on an interconnect edge.
constexpr int BURIED_CELL_WALK_LIMIT = 10000;

bool is_added_by_tdb(const TDB_EDGE& edge) { return (edge.get_flags() & TDB_EDGE_ADDED_BY_TDB) != 0; }

// A cell whose fan-in is walked through: a node without its own terminal, neither keeper nor clock source.
bool is_buried_cell_node(const TDB_NODE& node)
{
    return node.get_iterm() == nullptr && node.get_oterm() == nullptr && !node.is_keeper();
}

}  // namespace

// Walks the routing tree from the sink's element towards the source, starting at the parent, so
// the sink's own value is not looked at. The first ancestor whose value is -1 or at least 0
// decides; values below -1 are stepped over. Ancestor values -2, -2, 57 give true, while -2, -1
// give false. A null argument, an unknown sink or a walk that runs out of parents gives false.
bool is_routed_already(const CDB_ATOM_ITERM* iterm, const CDB_RE_ROUTING* routing)
{
    if (iterm == nullptr || routing == nullptr) return false;
    const int sink = routing->get_sink_re(iterm);
    if (sink == -1) return false;
    for (int re = routing->get_parent_re(sink); re != -1; re = routing->get_parent_re(re)) {
        const std::int32_t value = routing->get_re_value(re);
        if (value == -1) return false;
        if (value >= 0) return true;
    }
    return false;
}

// Groups the input terminals by the top-level id of their first routing port, then maps each
// interconnect edge of a group to the first such edge found in it. It must run before
// init_extra_edge_optimization_data, which reads m_leader_edge_ids.
void TARVON_FR_SLACK_ALLOCATOR::setup_leader_edge()
{
    TARVON::tarvon_debug_print("%s", "TARVON_FR_SLACK_ALLOCATOR::setup_leader_edge");
    if (FITCC_ENV::get_env() == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("env");
    if (DMGR_UTILITY::get_current_device() == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("device");
    const U2B2_PORT_MAP_DB* port_map = U2B2_PORT_MAP_DB::get_instance();
    if (port_map == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("portmap_db");
    if (m_route_info == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("dev_dygr_dbcm_util");
    const CDB_ATOM_NETLIST* atoms = atom_netlist();

    std::map<int, std::vector<const CDB_ATOM_ITERM*>> iterms_of_port;
    for (const CDB_ATOM_NODE* atom : atoms->nodes(1)) {
        for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
            const CDB_ATOM_OTERM* source = iterm->get_source();
            if (source == nullptr) continue;
            const std::vector<U2B2_BLOCK_PORT> in_ports = port_map->get(iterm, U2B2_PORT_MAP_TYPE_ROUTING);
            // A terminal without a routing port, or whose source has none, joins no group; its
            // edge later becomes its own leader.
            if (in_ports.empty()) continue;
            const int gid_in = in_ports.front().m_top_level_gid;
            if (gid_in == -1) SLACK_ALLOCATOR_INTERNAL_ERROR("first_iterm_tlp_gid != KGL::INVALID_ID");
            const std::vector<U2B2_BLOCK_PORT> out_ports = port_map->get(source, U2B2_PORT_MAP_TYPE_ROUTING);
            if (out_ports.empty()) continue;
            const int gid_out = out_ports.front().m_top_level_gid;
            if (gid_out == -1) SLACK_ALLOCATOR_INTERNAL_ERROR("first_oterm_tlp_gid != KGL::INVALID_ID");
            // This block only reports: it looks for the routing edge from the source port to this
            // port and prints a line if that edge is of the FCD graph but not routed yet. The
            // terminal joins its group below whatever is found.
            if (const DYGR_ROUTE_ELEMENT* element = m_route_info->get_route_element(gid_out)) {
                for (int i = 0; i < element->get_fanout_size(); ++i) {
                    if (element->get_fanout(i) != gid_in) continue;
                    if (m_route_info->get_top_level_graph_from_edge(gid_out, gid_in, 0) == DYGR_GRAPH_TYPE_FCD &&
                        !is_routed_already(iterm, m_routing))
                        TARVON::tarvon_debug_print("is_fcd_edge but !routed_already, name=%s",
                                                   slack_allocator_iterm_name(iterm).c_str());
                    break;
                }
            }
            iterms_of_port[gid_in].push_back(iterm);
        }
    }
    const TDB_NETLIST* netlist = tdb_netlist();
    for (const auto& [gid, iterms] : iterms_of_port) {
        // -1 means that no leader has been found yet. Terminals without an interconnect edge are
        // passed over, so for a group with edges none, 12 and 30 both 12 and 30 map to 12.
        int leader = -1;
        for (const CDB_ATOM_ITERM* iterm : iterms) {
            const TDB_EDGE* edge = netlist->get_ic_edge_to_iterm(iterm);
            if (edge == nullptr) continue;
            if (leader == -1) leader = edge->get_id();
            m_leader_edge_ids[edge->get_id()] = leader;
        }
    }
}

// Gives the interconnect edges their starting limits and their leader. populate_tdc_delay_data
// later overwrites the limits of the edges it does not skip, so this has to run first.
void TARVON_FR_SLACK_ALLOCATOR::init_extra_edge_optimization_data()
{
    TARVON::tarvon_debug_print("%s", "TARVON_FR_SLACK_ALLOCATOR::init_extra_edge_optimization_data");
    m_tdc_accessories->create_extra_edge_optimization_data(&m_extra_edge_optimization_data);
    const TDB_NETLIST* netlist = tdb_netlist();
    for (int id = 0; id < netlist->get_edge_bound(); ++id) {
        const TDB_EDGE* edge = netlist->get_edge(id);
        if (edge == nullptr || !edge->is_ic()) continue;
        TDC_EXTRA_EDGE_OPTIMIZATION_DATA& record = m_extra_edge_optimization_data[id];
        // The limits are in seconds, so -1 to 1 is a range far wider than a real interconnect
        // delay and holds nothing back.
        record.lower_delay_limit = -1.0f;
        record.upper_delay_limit = 1.0f;
        if (edge->get_iterm() == nullptr || edge->get_iterm()->get_source() == nullptr) continue;
        // Each edge leads itself unless the group table says otherwise. Edges that the timing
        // netlist added stop here and stay alone.
        record.leader_edge_id_of_associated_group = id;
        if (is_added_by_tdb(*edge)) continue;
        if (const auto leader = m_leader_edge_ids.find(id); leader != m_leader_edge_ids.end())
            record.leader_edge_id_of_associated_group = leader->second;
    }
}

// Follows the sole fan-in edge of each buried cell backwards until it meets an interconnect edge.
// With interconnect edge 7 feeding cell edge 8 and that feeding cell edge 9, which ends at a
// terminal, asking for 9 returns 7. A source node that is no buried cell ends the walk with null.
const TDB_EDGE* TARVON_FR_SLACK_ALLOCATOR::get_IC_edge_from_buried_CELL(const TDB_EDGE* edge) const
{
    const TDB_EDGE* result = nullptr;
    if (edge != nullptr && !edge->is_ic() && edge->get_iterm() != nullptr) {
        const TDB_EDGE* cur = edge;
        int count = 0;
        while (true) {
            const TDB_NODE* source = cur->get_src_node();
            if (source == nullptr || !is_buried_cell_node(*source)) return nullptr;
            const std::vector<TDB_EDGE*> fanins = source->get_fanin_edges();
            const TDB_EDGE* first = fanins.empty() ? nullptr : fanins.front();
            if (m_options.enable_debug_msg)
                TARVON::tarvon_debug_print("in get_IC_edge_from_buried_CELL, edge_id %d",
                                           first != nullptr ? first->get_id() : -1);
            ++count;
            // With several fan-ins no single interconnect edge stands in front of the cell, and
            // with none there is nothing to follow, so both give null.
            if (fanins.size() > 1 || first == nullptr || is_added_by_tdb(*first)) return nullptr;
            if (count >= BURIED_CELL_WALK_LIMIT) SLACK_ALLOCATOR_INTERNAL_ERROR("count < 10000");
            cur = first;
            if (!cur->is_ic()) continue;
            break;
        }
        if (!cur->is_ic()) SLACK_ALLOCATOR_INTERNAL_ERROR("cur_edge->get_delay_element() == TDB_IC");
        // An interconnect edge with a terminal of its own is mapped to itself by
        // build_edge_mapping_lookup; finding one here would give it two owners.
        if (cur->get_iterm() != nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("cur_edge->get_iterm() == nullptr");
        result = cur;
    }
    if (m_options.enable_debug_msg) {
        // The early returns of the walk do not get here, so a null result at this point means that
        // the walk was not entered at all.
        if (edge == nullptr || result == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("edge && ic_edge");
        TARVON::tarvon_debug_print("end get_IC_edge_from_buried_CELL cell_edge:%d, ic_dege:%d", edge->get_id(),
                                   result->get_id());
    }
    return result;
}

// Maps an interconnect edge to the edge whose terminal describes it: itself if it ends at a driven
// terminal, else the cell edge behind the buried cells it feeds. populate_tdc_delay_data picks the
// scaling class from that terminal.
std::unordered_map<const TDB_EDGE*, const TDB_EDGE*> TARVON_FR_SLACK_ALLOCATOR::build_edge_mapping_lookup() const
{
    std::unordered_map<const TDB_EDGE*, const TDB_EDGE*> lookup;
    const TDB_NETLIST* netlist = tdb_netlist();
    for (int id = 0; id < netlist->get_edge_bound(); ++id) {
        const TDB_EDGE* edge = netlist->get_edge(id);
        if (edge == nullptr || edge->get_iterm() == nullptr || edge->get_iterm()->get_source() == nullptr) continue;
        const TDB_EDGE* key = edge->is_ic() ? edge : get_IC_edge_from_buried_CELL(edge);
        // If several cell edges lead back to the same interconnect edge, the one with the highest
        // id stays.
        if (key != nullptr) lookup[key] = edge;
    }
    return lookup;
}
