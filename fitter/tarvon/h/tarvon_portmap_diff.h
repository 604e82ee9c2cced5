#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"

#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "host/core/h/ksym.h"
#include "host/netlist/h/cdb_netlist_key_ops.h"
#include "kcore/h/ktl_dense_hash.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

namespace TARVON {

// An input terminal routed into another pin of its ALM than the one it is mapped to.
struct SINK_PORTMAP_CHANGE {
    NODE_ID tlp = INVALID_NODE_ID;  // the ALM-input LAB_RE where the route enters the sink's ALM
    KSYM port;                      // the port name at that LAB_RE: the LUT input to map the terminal to
    bool use_wirelut = false;
};

// A register source whose net leaves the ALM through other output LAB_REs.
struct FF_DIFF_ELEM {
    NET_ID net{0};
    std::vector<std::int32_t> duplicate_ffs;
    std::vector<std::int32_t> delete_ffs;
    std::array<std::vector<NODE_ID>, 6> subloc_tlps;  // per register position, its output LAB_REs
};

// A LUT source whose output mapping follows new output LAB_REs.
struct LUT_OTERM_PORTMAP_DIFF_ELEM {
    std::vector<KSYM> mapping;
    NET_ID net{0};
};

// What the host must change besides the routing after a run that routed through pins inside ALMs.
struct PORTMAP_DIFF {
    // Applied in table order, and two inputs of one register may disagree on its wire-LUT use: hashed by
    // logical port, that order is the same in every run.
    KTL::DENSE_HASH<const CDB_ATOM_ITERM*, SINK_PORTMAP_CHANGE, ITERM_PORT_OPS> m_sink_portmap_changes;
    KTL::DENSE_HASH<const CDB_ATOM_ITERM*, std::int8_t> m_sink_source_sublocs;
    KTL::DENSE_HASH<const CDB_ATOM_OTERM*, FF_DIFF_ELEM> m_ff_diffs;
    KTL::DENSE_HASH<const CDB_ATOM_NODE*, std::int32_t> m_ff_moves;
    KTL::DENSE_HASH<const CDB_ATOM_OTERM*, LUT_OTERM_PORTMAP_DIFF_ELEM> m_lut_oterm_diffs;
};

// Register position of an output LAB_RE's port name ("b0leout[0]" 1 ... "b1leout[1]" 5), -1 for others.
int get_output_port_subloc(KSYM port);
// Rank of an ALM input port among the LUT inputs ("leima" 0 ... "leimf" 5), -1 for others.
int get_leim_index(KSYM port);
bool is_ff_subloc(int z);

}  // namespace TARVON
