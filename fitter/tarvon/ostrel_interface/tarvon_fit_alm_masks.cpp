/*
 * Carries the router's connection data over to the host's atom netlist terms that the mask
 * computation works in. Sinks become host input terminals, virtual ends become distinct ALM keys,
 * and a host terminal is turned back into a router terminal to find its node.
 */
#include "fitter/tarvon/ostrel_interface/tarvon_fit_alm_masks.h"

#include <utility>

#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcore/h/fit_ki.h"

namespace TARVON {

namespace {

const CDB_ATOM_NETLIST* fit_atom_netlist()
{
    const FITCC_ENV* env = FITCC_ENV::get_env();
    return env != nullptr ? env->get_atom_netlist() : nullptr;
}

}  // namespace

ROUTED_INPUTS fit_routed_inputs(const std::vector<FIT_ROUTER::CONN_INFO>& connections)
{
    const FIT::ARCH arch = FIT::KI::gather_arch(DEV_FAMILY_INVALID);
    const CDB_ATOM_NETLIST* atom_netlist = fit_atom_netlist();
    ROUTED_INPUTS routed;
    for (const FIT_ROUTER::CONN_INFO& connection : connections) {
        // A sink with no host terminal is skipped. Each input is entered with node 0, so the
        // entry's node tells nothing about where the input was routed.
        if (const CDB_ATOM_ITERM* iterm = FIT::KI::to_cdb(atom_netlist, arch, connection.sink))
            routed.insert(iterm, TARVON::NODE_ID{0});
    }
    return routed;
}

void FIT_ALM_KEYS::add(ALM_VIRTUAL_ID alm_virtual_id)
{
    const ALM_VIRTUAL_ID key = ALM_ID::get_alm_key(alm_virtual_id);
    if (m_seen.insert(key).second) m_keys.push_back(key);
}

ALM_VIRTUAL_GRAPH::PORTMAP_LAB_INDEX fit_portmap_lab_index(const FIT_ROUTER::CONSTANT_SIGNAL_ITERMS& terminal_nodes,
                                                           std::function<int(NODE_ID)> lab_index_of_node)
{
    const FIT::ARCH arch = FIT::KI::gather_arch(DEV_FAMILY_INVALID);
    // The returned function refers to terminal_nodes without copying it, so the map must outlive
    // the function.
    return [&terminal_nodes, lab_index_of_node = std::move(lab_index_of_node), arch](const CDB_ATOM_ITERM* iterm) {
        const auto it = terminal_nodes.find(FIT::KI::to_iterm(arch, iterm));
        return it == terminal_nodes.end() ? -1 : lab_index_of_node(TARVON::NODE_ID{it->second});
    };
}

}  // namespace TARVON
