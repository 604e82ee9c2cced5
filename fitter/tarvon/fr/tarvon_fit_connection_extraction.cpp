/*
 * Turns a sink iterm into the connection the router has to make, or into nothing when the iterm
 * needs no route of its own. Registers that is_routing_kelo_atom accepts count as part of the
 * route, not as endpoints: their own iterms yield no connection, and a sink behind a chain of them
 * is joined directly to the driver in front of the chain. Iterms whose existing routing already
 * leads back to a source are skipped too.
 */
#include "fitter/tarvon/fr/tarvon_fit_connection_extraction.h"

#include <algorithm>
#include <string>

#include "fitter/tarvon/fr/tarvon_fit_router_shell_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcore/h/fit_ki.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/u2b2_port_map.h"

namespace FIT_ROUTER {

// Null when there is no environment, so callers must be ready for a missing netlist.
const CDB_ATOM_NETLIST* environment_atom_netlist()
{
    const FITCC_ENV* env = FITCC_ENV::get_env();
    return env != nullptr ? env->get_atom_netlist() : nullptr;
}

// A netlist passed in wins; otherwise the environment is asked once, here, and a netlist it gets
// later is not picked up.
FIT_CONNECTION_EXTRACTION::FIT_CONNECTION_EXTRACTION(const FIT::ARCH& arch, const CDB_ATOM_NETLIST* atom_netlist,
                                                     bool debug_commit)
    : m_arch(arch), m_atom_netlist(atom_netlist != nullptr ? atom_netlist : environment_atom_netlist()),
      m_debug_commit(debug_commit)
{
}

std::optional<EXTRACTED_CONNECTION> FIT_CONNECTION_EXTRACTION::get_conn_from_iterm(const FIT::ITERM& iterm,
                                                                                   const FIT::NETLIST& netlist,
                                                                                   const CDB_RE_ROUTING* routing) const
{
    if (is_routing_kelo_iterm(iterm, netlist) || routed_already(iterm, netlist, routing)) return std::nullopt;
    const ITERM_LIST kelos = collect_kelos(iterm, netlist);
    // For source -> k1 -> k2 -> iterm, kelos holds the inputs of k1 and k2 in that order, so the
    // driver of kelos[0] is the real source. Without kelos the iterm's own driver is.
    const FIT::OTERM* source = netlist.driver_of(kelos.empty() ? iterm : kelos[0]);
    if (source == nullptr) FIT_SHELL_INTERNAL_ERROR("maybe_oterm");
    EXTRACTED_CONNECTION extracted;
    extracted.connection.sink = iterm;
    extracted.connection.source = *source;
    extracted.connection.is_global = is_global_iterm(iterm, netlist);
    extracted.extra_iterms = collect_extra_iterms(iterm, netlist);
    return extracted;
}

ITERM_LIST FIT_CONNECTION_EXTRACTION::collect_kelos(const FIT::ITERM& iterm, const FIT::NETLIST& netlist) const
{
    ITERM_LIST kelos;
    const FIT::OTERM* driver = netlist.driver_of(iterm);
    if (driver == nullptr) return kelos;
    const CDB_ATOM_OTERM* oterm = FIT::KI::to_cdb(m_atom_netlist, m_arch, *driver);
    // Walks upstream one register at a time and ends at the first driver that is not a routing
    // kelo, or at an input without a source.
    while (oterm != nullptr && is_routing_kelo_atom(oterm->get_my_node())) {
        const CDB_ATOM_ITERM* data_in = oterm->get_my_node()->get_input_term_by_type(DB_IPORT_DATA_IN, 0);
        if (data_in == nullptr) break;
        kelos.push_back(FIT::KI::to_iterm(m_arch, data_in));
        oterm = data_in->get_source();
    }
    // The walk found the kelo nearest the sink first; get_conn_from_iterm relies on the one
    // nearest the source being at the front.
    std::reverse(kelos.begin(), kelos.end());
    return kelos;
}

std::vector<FIT::ITERM> FIT_CONNECTION_EXTRACTION::collect_extra_iterms(const FIT::ITERM& /*iterm*/,
                                                                        const FIT::NETLIST& /*netlist*/) const
{
    return {};
}

bool FIT_CONNECTION_EXTRACTION::is_global_iterm(const FIT::ITERM& iterm, const FIT::NETLIST& netlist) const
{
    const auto it = netlist.iterm_classes.find(iterm);
    // Class 0 marks a global iterm; one without an entry counts as not global.
    return it != netlist.iterm_classes.end() && it->second == 0;
}

bool FIT_CONNECTION_EXTRACTION::is_routing_kelo_atom(const CDB_ATOM_NODE* atom)
{
    // A marked register with a location index of 0 or more is an ordinary endpoint: it ends the
    // walk in collect_kelos and gets connections of its own.
    return CUT_ATOM_UTIL::is_kelo_marked_reg(atom) && static_cast<std::int32_t>(atom->get_location_index()) < 0;
}

bool FIT_CONNECTION_EXTRACTION::is_routing_kelo_iterm(const FIT::ITERM& iterm, const FIT::NETLIST& /*netlist*/) const
{
    const CDB_ATOM_ITERM* cdb_iterm = FIT::KI::to_cdb(m_atom_netlist, m_arch, iterm);
    if (cdb_iterm == nullptr) FIT_SHELL_INTERNAL_ERROR("cdb_iterm");
    return is_routing_kelo_atom(cdb_iterm->get_my_node());
}

bool FIT_CONNECTION_EXTRACTION::routed_already(const FIT::ITERM& iterm, const FIT::NETLIST& /*netlist*/,
                                               const CDB_RE_ROUTING* routing) const
{
    const CDB_ATOM_ITERM* cdb_iterm = FIT::KI::to_cdb(m_atom_netlist, m_arch, iterm);
    if (cdb_iterm == nullptr || routing == nullptr) return false;
    const CDB_RE_ROUTING::ELEMENT_LIST& sinks = routing->get_valid_sink_res(cdb_iterm);
    // Only the first sink element is looked at; an empty list or a leading -1 means there is no
    // route to follow.
    if (sinks.empty() || sinks[0] == -1) return false;
    const auto report = [&](const char* what) {
        if (!m_debug_commit || !TARVON::tarvon_debug_enabled(TARVON::DEBUG_PRINT_LEVEL)) return;
        const std::string text = TARVON::safe_format("Iterm {}:{} {}", cdb_iterm->get_my_node()->get_string_hpath(),
                                                     cdb_iterm->get_wysiwyg_port_name(), what);
        // The text goes through "%s" so that a percent sign in a path is not read as a format.
        TARVON::tarvon_msg_debug(TARVON::DEBUG_PRINT_LEVEL, "%s", text.c_str());
    };
    // Climb from the sink through routing elements to whatever the route starts at.
    for (int element = routing->get_parent_re(sinks[0]); element != -1; element = routing->get_parent_re(element)) {
        const std::int32_t identity = routing->get_re_value(element);
        if (identity == -1) {
            report("partially routed");
            return false;
        }
        // Values below -1 match neither test, so the climb goes on to the parent. Running out of
        // parents without meeting a value of 0 or more counts as not routed.
        if (identity >= 0) {
            report("already routed");
            return true;
        }
    }
    return false;
}

// Uses the netlist as given, without falling back to the environment's as the constructor does. A
// missing iterm, an atom that is not a combinational cell or a null timing_util gives false.
bool is_sixlut(const FIT::ARCH& arch, const FIT::ITERM& iterm, const CDB_ATOM_NETLIST* atom_netlist,
               const U2B2_TIMING_UTIL* timing_util)
{
    const CDB_ATOM_ITERM* cdb_iterm = FIT::KI::to_cdb(atom_netlist, arch, iterm);
    if (cdb_iterm == nullptr || !cdb_iterm->get_my_node()->is_lcell_comb() || timing_util == nullptr) return false;
    return timing_util->get_lut_mode(cdb_iterm->get_my_node()) == KSYM::use("LUT6");
}

}  // namespace FIT_ROUTER
