/*
 * Turns netlist terminals into the routing graph nodes where a route may start or end. Both
 * lookups read the routing entries of the port map database and convert each top-level gid through
 * the device graph. Input pins of combinational cells with several port map alternatives then
 * either gain one more node or have their first node overwritten with INVALID_NODE_ID, depending
 * on an option read once at construction. Callers must therefore test the first sink node as well
 * as emptiness, as has_routable_tlps does.
 */
#include "fitter/tarvon/h/tarvon_atom_portmap.h"

#include <string_view>

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/ir/tarvon_ir_options.h"
#include "host/core/h/ksym.h"
#include "host/device/h/dev_device.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/hdb_instance_name.h"
#include "host/place/h/u2b2_port_map.h"

namespace TARVON {

U2B2_ATOM_PORTMAP::U2B2_ATOM_PORTMAP(DEVICE_GRAPH* graph) : m_graph(graph)
{
    if (DMGR_UTILITY::get_current_device() == nullptr) TARVON_INTERNAL_ERROR("device");
    m_portmap_db = U2B2_PORT_MAP_DB::get_instance();
    if (m_portmap_db == nullptr) TARVON_INTERNAL_ERROR("m_portmap_db");
    m_u2b2_timing_util = U2B2_TIMING_UTIL::create_util();
    if (!m_u2b2_timing_util) TARVON_INTERNAL_ERROR("m_u2b2_timing_util");
    m_allow_multiple_iterm_tlps = read_allow_multiple_iterm_tlps();
}

U2B2_ATOM_PORTMAP::~U2B2_ATOM_PORTMAP() = default;

bool has_routable_tlps(const ATOM_PORTMAP& portmap, const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm,
                       bool diagnose)
{
    const auto diagnostic = [diagnose](const char* format, const auto&... args) {
        if (diagnose) tarvon_debug_print(format, args...);
    };
    const std::vector<NODE_ID> sinks = portmap.get_iterm_tlps(iterm);
    if (sinks.empty()) {
        diagnostic("Cannot reroute (no dest TLP)");
        diagnostic("    From %s to %s\n", oterm->get_instance_name()->get_short_hpath(0).c_str(),
                   iterm->get_my_node()->get_instance_name()->get_short_hpath(0).c_str());
        return false;
    }
    // Only the first entry is tested, because get_iterm_tlps puts its marker for an unusable pin
    // there.
    if (sinks.front() == INVALID_NODE_ID) {
        diagnostic("Cannot reroute (invalid dest TLP)");
        return false;
    }
    if (portmap.get_oterm_tlps(oterm).empty()) {
        diagnostic("Cannot reroute (no source TLPs)");
        return false;
    }
    return true;
}

// Keeps the port map's order and yields an empty list for a terminal without routing ports; a port
// whose gid is -1 is an internal error, not a skipped entry.
template <class TERM>
std::vector<NODE_ID> U2B2_ATOM_PORTMAP::mapped_tlps(const TERM* term) const
{
    std::vector<NODE_ID> tlps;
    for (const U2B2_BLOCK_PORT& port : m_portmap_db->get(term, U2B2_PORT_MAP_TYPE_ROUTING)) {
        const int gid = port.m_top_level_gid;
        if (gid == -1) TARVON_INTERNAL_ERROR("gid != KGL::INVALID_ID");
        tlps.push_back(m_graph->gid_to_node_id(ROUTING_GID{gid}));
    }
    return tlps;
}

std::vector<NODE_ID> U2B2_ATOM_PORTMAP::get_oterm_tlps(const CDB_ATOM_OTERM* oterm) const { return mapped_tlps(oterm); }

std::vector<NODE_ID> U2B2_ATOM_PORTMAP::get_iterm_tlps(const CDB_ATOM_ITERM* iterm) const
{
    std::vector<NODE_ID> tlps = mapped_tlps(iterm);
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    if (!atom->is_lcell_comb()) return tlps;
    if (m_u2b2_timing_util->get_port_map_alternatives(*m_portmap_db, iterm).size() <= 1) return tlps;
    // With the option on, nodes {A} become {A, extra}, and a cell in another mode than LUT6 is an
    // internal error. With it off, {A} becomes {INVALID_NODE_ID}, which makes callers refuse the
    // pin.
    if (m_allow_multiple_iterm_tlps) {
        if (std::string_view(m_u2b2_timing_util->get_lut_mode(atom).cname()) != "LUT6")
            TARVON_INTERNAL_ERROR("lut_mode == BCM_SYMBOL(\"LUT6\")");
        tlps.push_back(m_graph->gid_to_node_id(ROUTING_GID{m_u2b2_timing_util->get_shared_lut6_extra_gid(iterm)}));
    } else if (!tlps.empty()) {
        tlps.front() = INVALID_NODE_ID;
    }
    return tlps;
}

// Builds a timing utility on each call, but only after the cheap cell type test has passed.
bool is_lut6_input(const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    if (!atom->is_lcell_comb()) return false;
    const std::unique_ptr<U2B2_TIMING_UTIL> util = U2B2_TIMING_UTIL::create_util();
    if (!util) TARVON_INTERNAL_ERROR("u2b2_timing_util");
    return std::string_view(util->get_lut_mode(atom).cname()) == "LUT6";
}

}  // namespace TARVON
