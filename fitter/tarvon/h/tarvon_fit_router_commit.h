#pragma once

#include <memory>

#include "fitter/tarvon/h/tarvon_fit_router_result.h"

class CDB_ATOM_ITERM;
class CDB_RE_ROUTING_MODIFIER;
class DEV_DEVICE;
class KSYM;
class U2B2_PORT_MAP_DB;

namespace FIT_ROUTER {

// Debug switches of the commit: the routing insertion lines and the atom-to-cell directive lines.
struct COMMIT_DEBUG {
    bool commit = false;
    bool a2c = false;
};

// Replaces the host's routing records by the result's merged routing (device gids), one host tree per root,
// element for element in pre-order, then hands the atom-to-cell interface the terminals' new pins, the
// registers' wire-LUT use, the LUT mode of every modifiable LUT cell and, for LAB and MLAB registers, the port
// maps of their clock and control inputs and their LAB clock line. Answers the still open "commit_fit_routing"
// modification, which the caller closes when its run ends.
std::unique_ptr<CDB_RE_ROUTING_MODIFIER> commit_fit_result(const RESULT& result, const FIT::ARCH& arch,
                                                           COMMIT_DEBUG debug);

// The cell port named by the input's single port map (the device names it); null without one.
KSYM lookup_input_port_map_name(const DEV_DEVICE& device, const U2B2_PORT_MAP_DB& port_map_db,
                                const CDB_ATOM_ITERM* iterm);

}  // namespace FIT_ROUTER
