#pragma once
// Routing queries of the connection manager.
//
// Stand-in choices: a connection that runs through kelo registers (pipeline registers placed in the
// routing) is rerouted hop by hop, so the terminals to reroute with a terminal are the loads of the kelo
// register it feeds, and theirs in turn. A stable terminal is the terminal's logical port (atom id, port
// symbol, literal index): it names the same terminal after edits that replace terminal objects.

#include "host/netlist/h/cdb_atom_logical_port.h"
#include "kcore/h/kgl_forest_detail_sys.h"

#include <vector>

class CDB_ATOM_ITERM;
class CDB_RE_ROUTING;
class DYGR_ROUTE_INFO;

using VCM_STABLE_ITERM = CDB_ATOM_LOGICAL_PORT;

struct VCM_UTIL
{
    // The terminal as the only root; under a terminal that feeds a kelo register, that register's loads.
    static KGL::FOREST<int, CDB_ATOM_ITERM*> get_iterm_forest_for_reroute(CDB_ATOM_ITERM* iterm);
    // The other loads of the terminal's driver whose routing reaches them through the same top-level port
    // (the routing element right above the terminal's sink); empty when the terminal has no routing.
    // The stand-in reads the routing tree alone; the route information is not needed.
    static std::vector<CDB_ATOM_ITERM*> get_shared_tlp_iterms(const CDB_ATOM_ITERM* iterm,
                                                              const CDB_RE_ROUTING& routing,
                                                              const DYGR_ROUTE_INFO* route_info);
    // The other loads of the terminal's driver whose routing passes the LAB line the terminal's routing
    // enters its LAB by; empty when the terminal's routing uses no LAB line (or without route information).
    static std::vector<CDB_ATOM_ITERM*> get_shared_lab_line_iterms(const CDB_ATOM_ITERM* iterm,
                                                                   const CDB_RE_ROUTING& routing,
                                                                   const DYGR_ROUTE_INFO* route_info);
    // The terminal and those rerouted with it (its reroute forest in pre-order), as stable terminals.
    static std::vector<VCM_STABLE_ITERM> get_all_stable_iterms(CDB_ATOM_ITERM* iterm);
    // The terminals of the current netlist the stable terminals name, in order; those whose atom or port no
    // longer exists are left out.
    static std::vector<CDB_ATOM_ITERM*> get_iterms_from_stable_iterms(const std::vector<VCM_STABLE_ITERM>& stable);
};
