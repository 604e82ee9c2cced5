#pragma once
// Which input terminals of a design become fit-router connections, and from which source: inputs of
// routing kelo registers (unplaced kelo-marked registers, which live inside the routing) are no sinks,
// inputs whose host routing already reaches their driver are left alone, and an input behind a chain of
// routing kelos is driven by the output in front of the whole chain. Reads the host databases only.

#include <optional>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_fit_router_inputs.h"
#include "host/fitcore/h/fit_arch.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_RE_ROUTING;
class U2B2_TIMING_UTIL;

namespace FIT_ROUTER {

// The host's atom netlist of the loaded design; null without one (a route run away from the host).
const CDB_ATOM_NETLIST* environment_atom_netlist();

struct EXTRACTED_CONNECTION {
    CONN_INFO connection;
    // Further terminals handed to the router with the connection.
    std::vector<FIT::ITERM> extra_iterms;
};

class FIT_CONNECTION_EXTRACTION {
public:
    // `atom_netlist` null: the fitter environment's. `debug_commit` lets the routed-already test print
    // its debug lines (at debug level 2 of "TARVON").
    FIT_CONNECTION_EXTRACTION(const FIT::ARCH& arch, const CDB_ATOM_NETLIST* atom_netlist, bool debug_commit);

    // The connection of a candidate sink; nothing when the terminal is not to be routed.
    std::optional<EXTRACTED_CONNECTION> get_conn_from_iterm(const FIT::ITERM& iterm, const FIT::NETLIST& netlist,
                                                            const CDB_RE_ROUTING* routing) const;
    // Data inputs of the routing kelos in front of the terminal, the one nearest the true source first.
    ITERM_LIST collect_kelos(const FIT::ITERM& iterm, const FIT::NETLIST& netlist) const;
    std::vector<FIT::ITERM> collect_extra_iterms(const FIT::ITERM& iterm, const FIT::NETLIST& netlist) const;
    bool is_global_iterm(const FIT::ITERM& iterm, const FIT::NETLIST& netlist) const;
    static bool is_routing_kelo_atom(const CDB_ATOM_NODE* atom);
    bool is_routing_kelo_iterm(const FIT::ITERM& iterm, const FIT::NETLIST& netlist) const;
    bool routed_already(const FIT::ITERM& iterm, const FIT::NETLIST& netlist, const CDB_RE_ROUTING* routing) const;

private:
    const FIT::ARCH& m_arch;
    const CDB_ATOM_NETLIST* m_atom_netlist;
    bool m_debug_commit;
};

// Whether the terminal's atom is a LUT cell whose LUT mode is "LUT6".
bool is_sixlut(const FIT::ARCH& arch, const FIT::ITERM& iterm, const CDB_ATOM_NETLIST* atom_netlist,
               const U2B2_TIMING_UTIL* timing_util);

}  // namespace FIT_ROUTER
