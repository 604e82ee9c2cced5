#pragma once

#include <cstdint>

#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "kcore/h/ktl_dense_hash.h"

class CDB_ATOM_NETLIST;
class DYGR_PLACE_INFO;

namespace TARVON {

// The atoms placed in each ALM, by ALM key (a virtual id with its type bits clear) and fragment,
// read once from the placement of the netlist's atoms. The router's placement does not change while
// its graph lives.
struct ALM_VIRTUAL_GRAPH::ALM_INDEX {
    ALM_INDEX(const CDB_ATOM_NETLIST& netlist, const DYGR_PLACE_INFO& place_info, int alms_per_lab);

    // Empty slots for an ALM without atoms.
    ALM_ATOMS atoms_of(std::uint32_t alm_key) const;

    KTL::DENSE_HASH<std::uint32_t, ALM_ATOMS> atoms;
};

}  // namespace TARVON
