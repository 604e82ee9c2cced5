#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "host/core/h/ksym.h"
#include "kcore/h/ktl_dense_hash.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

namespace TARVON {

// Where a node sits relative to the ALMs: physical ALM-input and ALM-output LAB_REs are the ALM's
// boundary, the virtual nodes behind them its inside.
enum class ALM_NODE_KIND : int {
    ALM_INPUT = 0,
    ALM_INPUT_SIDE = 1,
    ALM_OUTPUT = 2,
    ALM_OUTPUT_SIDE = 3,
    OUTSIDE_ALM = 4,
    UNDEFINED = 5,
};

// The input terminals a router run routes (value: the connection's sink node); any other input of a
// sink ALM keeps its routing.
using ROUTED_INPUTS = KTL::DENSE_HASH<const CDB_ATOM_ITERM*, TARVON::NODE_ID>;
// True when the LEIM with this virtual id has a physical routing node that no existing route uses.
using LEIM_UNROUTED_TEST = std::function<bool(ALM_VIRTUAL_ID)>;

// A cell pin a route may end on or start from, and the delay between it and its ALM's LAB_RE.
struct ALM_TERMINAL {
    ALM_VIRTUAL_ID node;
    MINMAX_DELAY delay = MINMAX_DELAY::zero();
};

// The only conversions between virtual ids and routing nodes. The device-graph wrapper gives a virtual node its
// packed id read as a negative 32-bit number, apart from every physical index; the flat graph, until it has made
// its virtual nodes, the packed id read as unsigned, beyond every physical node. alm_virtual_id_of reads either.
constexpr NODE_ID device_node_of(ALM_VIRTUAL_ID id) { return NODE_ID{static_cast<std::int32_t>(id.value)}; }
constexpr NODE_ID provisional_flat_node_of(ALM_VIRTUAL_ID id) { return NODE_ID{id.value}; }
constexpr ALM_VIRTUAL_ID alm_virtual_id_of(NODE_ID node)
{
    return ALM_VIRTUAL_ID{static_cast<std::uint32_t>(node.value)};
}

// What a device graph asks of the graph of pins inside every ALM. Nodes are the packed 32-bit
// virtual ids (bit 31 set; x, y, ALM index and node type in the lower bits). The ALM graph's nodes
// of kind ALM_INPUT and ALM_OUTPUT stand for the physical LAB_REs at the ALM's boundary.
class ALM_VIRTUAL_NODES {
public:
    virtual ~ALM_VIRTUAL_NODES() = default;

    virtual bool is_virtual(ALM_VIRTUAL_ID id) const = 0;
    virtual ALM_NODE_KIND get_node_kind(ALM_VIRTUAL_ID id) const = 0;
    // Clear `result`, then list the enabled neighbours of the node inside its ALM.
    virtual void get_fanouts(ALM_VIRTUAL_ID id, std::vector<ALM_VIRTUAL_ID>& result) const = 0;
    virtual void get_fanins(ALM_VIRTUAL_ID id, std::vector<ALM_VIRTUAL_ID>& result) const = 0;

    virtual std::string get_node_name(ALM_VIRTUAL_ID id) const = 0;
    // Tile of the node's LAB.
    virtual std::pair<int, int> get_xy(ALM_VIRTUAL_ID id) const = 0;
    // LAB index of the LAB_RE the node stands for, or of the LAB_RE nearest to it.
    virtual int get_location_index(ALM_VIRTUAL_ID id) const = 0;
    virtual bool is_wirelut_node(ALM_VIRTUAL_ID id) const = 0;
    // The node stands for a LAB_RE: a LEIM or a LAB output.
    virtual bool is_lab_re_node(ALM_VIRTUAL_ID id) const = 0;

    // The virtual node of the LAB_RE at `lab_index` of ALM `alm_id` in the LAB at (x, y).
    virtual ALM_VIRTUAL_ID get_lab_re_node_id(int x, int y, int alm_id, int lab_index) const = 0;
    // Name of the ALM port that the LAB index stands for.
    virtual KSYM get_port_name(int lab_index) const = 0;

    // Delay of the edge from -> to inside the ALM (not through a wire-LUT).
    virtual MINMAX_DELAY get_edge_delay(ALM_VIRTUAL_ID from, ALM_VIRTUAL_ID to) const = 0;
    // The LUT6 input sink of the other LEIM of a C/D pair.
    virtual ALM_VIRTUAL_ID get_twin_lut6_virtual_sink(ALM_VIRTUAL_ID sink) const = 0;

    // The cell input of `iterm` behind the ALM-input LAB_RE at `lab_index` of the LAB at (x, y), or
    // the cell output of `oterm` behind an ALM-output LAB_RE; none when the terminal is routed at the
    // LAB_RE itself. `tlp_name` names the LAB_RE in debug text.
    virtual std::optional<ALM_TERMINAL> get_virtual_sink(const CDB_ATOM_ITERM* iterm, int x, int y, int lab_index,
                                                         const std::string& tlp_name) const = 0;
    virtual std::optional<ALM_TERMINAL> get_virtual_source(const CDB_ATOM_OTERM* oterm, int x, int y, int lab_index,
                                                           const std::string& tlp_name) const = 0;

    // Narrows the edges inside the sink's ALM to those the connection from `source` to `sink` may use;
    // an end that is not a cell pin comes as UNDEFINED_NODE. Runs between searches, never during one.
    virtual void prepare_connection(ALM_VIRTUAL_ID source, ALM_VIRTUAL_ID sink, const ROUTED_INPUTS* routed_inputs,
                                    const LEIM_UNROUTED_TEST& leim_unrouted) = 0;
    // The node of type UNDEFINED at (0, 0), ALM 0: the placeholder for an end outside every ALM.
    static constexpr ALM_VIRTUAL_ID UNDEFINED_NODE{0x80000000U | 70U};
};

}  // namespace TARVON
