#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "host/core/h/ksym.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

namespace TARVON {

struct HEAP_ELEM;
class DELAY_MANAGER;
class LOOKAHEAD_MANAGER;
class REVERSE_EXPLORER;
class XTALK_DELAY_MANAGER;

// Name every graph gives the invalid node.
inline constexpr const char* INVALID_NODE_NAME = "[KGL::INVALID_ID]";

// Direction of a wire as the routers and the delay data files use it. The device-model graph also
// yields 6 and 7 for its ALM-side LAB elements, which carry no name here.
enum class WIRE_DIRECTION : int {
    NONE = 1,
    LEFT = 2,   // signal runs towards lower x
    RIGHT = 3,  // towards higher x
    DOWN = 4,   // towards lower y
    UP = 5,     // towards higher y
};

// Routing class of a node, used to keep searches inside the routing a connection may take.
enum SUBGRAPH_CLASS : int {
    SUBGRAPH_CORE = 0,
    SUBGRAPH_LAB_LOCAL = 1,  // every virtual node is LAB-local
    SUBGRAPH_CLOCK = 2,
    SUBGRAPH_OTHER = 3,
};

// Where a node sits: its index among the elements of its tile, its driver tile and its element enum.
struct NODE_LOCATION {
    std::int32_t index = 0;
    std::int32_t y = 0;
    std::int32_t x = 0;
    std::uint32_t element = 0;

    friend bool operator==(const NODE_LOCATION&, const NODE_LOCATION&) = default;
};

// The node a route ends on (or starts from) in place of a terminal's physical node, and the delay
// between that node and the cell pin; the physical node itself and zero delay when no virtual node applies.
struct VIRTUAL_ENDPOINT {
    NODE_ID node = INVALID_NODE_ID;
    MINMAX_DELAY extra_delay = MINMAX_DELAY::zero();
};

// The view of the device's routing resources that every router searches. Implementations answer
// from memory; all queries may run on many search threads at once and only write into the caller's
// vectors. Operations documented as physical only must not be asked about virtual (ALM pin) nodes.
class DEVICE_GRAPH {
public:
    virtual ~DEVICE_GRAPH() = default;

    // Grid size; delay and lookahead data files are checked against it.
    virtual int get_nx() const = 0;
    virtual int get_ny() const = 0;

    // Calls `visit` once per node the implementation enumerates, from the threading library's
    // workers; returns when every call is done.
    virtual void visit_nodes_parallel(std::function<void(NODE_ID)> visit) const = 0;
    // The nodes numbered densely from 0 have ids 0 to this bound - 1, so that per-node arrays index them by id;
    // nodes outside (virtual nodes numbered apart, every node of a sparsely numbered graph) are kept otherwise.
    virtual NODE_ID get_dense_node_bound() const = 0;

    // Routing gid of a physical node and back; none maps to none.
    virtual ROUTING_GID node_id_to_gid(NODE_ID node) const = 0;
    virtual NODE_ID gid_to_node_id(ROUTING_GID gid) const = 0;

    // Clear `result`, then list the nodes one edge away (fanouts in the graph's edge order).
    virtual void get_fanouts(NODE_ID node, std::vector<NODE_ID>& result) const = 0;
    virtual void get_fanins(NODE_ID node, std::vector<NODE_ID>& result) const = 0;

    // The device forbids routing through the node.
    virtual bool is_forbidden(NODE_ID node) const = 0;
    // `node` is among the fanouts of `parent`.
    virtual bool is_children_of(NODE_ID node, NODE_ID parent) const = 0;
    virtual int get_num_fanouts(NODE_ID node) const = 0;

    // Largest number of fanouts of the node one net may use; INT_MAX for none.
    virtual int get_fanout_limit(NODE_ID node) const = 0;
    // Using the edge node -> next would take the net's fanout count of `node` past its limit.
    virtual bool exceeds_fanout_limit(NODE_ID node, NODE_ID next, bool two_tlp_sink, int current_fanout) const = 0;

    // Display name for messages; INVALID_NODE_NAME for -1.
    virtual std::string get_node_name(NODE_ID node) const = 0;
    virtual NODE_LOCATION get_location(NODE_ID node) const = 0;
    // Driver tile (x, y); a virtual node's ALM tile.
    virtual std::pair<int, int> get_xy(NODE_ID node) const = 0;
    // Wire length in tiles; 0 for virtual nodes.
    virtual int get_length(NODE_ID node) const = 0;
    // Physical only.
    virtual WIRE_DIRECTION get_direction(NODE_ID node) const = 0;
    virtual SUBGRAPH_CLASS get_subgraph(NODE_ID node) const = 0;

    // Element tests; false for virtual nodes.
    virtual bool is_lab_line(NODE_ID node) const = 0;
    virtual bool is_long_wire(NODE_ID node) const = 0;
    virtual bool is_kelo(NODE_ID node) const = 0;
    virtual bool is_lab_re(NODE_ID node) const = 0;
    virtual bool is_lab_local(NODE_ID node) const = 0;
    virtual bool is_wire(NODE_ID node) const = 0;
    virtual bool is_core_routing(NODE_ID node) const = 0;
    virtual bool is_alm_input_lab_re(NODE_ID node) const = 0;
    virtual bool is_alm_output_lab_re(NODE_ID node) const = 0;

    // The sink node may receive a congestion rebate map.
    virtual bool supports_congestion_rebate(NODE_ID node) const = 0;
    // ALM-input LAB_RE feeding LEIM C0, D0, C1 or D1: a 6-input LUT sink reachable through two TLPs.
    virtual bool is_cd_leim_lab_re(NODE_ID node) const = 0;
    // For a routed path (source first) ending in a C/D LAB_RE of a 6-input LUT, the nodes from the
    // path's LAB line to the twin sink in signal order; empty when not applicable.
    virtual std::vector<NODE_ID> get_path_to_second_sink(const std::vector<HEAP_ELEM*>& path) const = 0;

    // Installed cost estimators, or null.
    virtual DELAY_MANAGER* get_delay_manager() const = 0;
    virtual LOOKAHEAD_MANAGER* get_lookahead_manager() const = 0;
    virtual REVERSE_EXPLORER* get_reverse_explorer() const = 0;
    virtual XTALK_DELAY_MANAGER* get_xtalk_delay_manager() const = 0;

    virtual bool virtual_nodes_enabled() const = 0;
    // The ALM-pin node to route to instead of an ALM-input LAB_RE sink, with the delay to the pin.
    virtual VIRTUAL_ENDPOINT get_virtual_sink(NODE_ID sink, const CDB_ATOM_ITERM* iterm) const = 0;
    // Delay of the edge node -> child when one of them is virtual.
    virtual MINMAX_DELAY get_virtual_edge_delay(NODE_ID node, NODE_ID child) const = 0;
    // The ALM-pin node to start from instead of an ALM-output LAB_RE source, with the delay from the pin.
    virtual VIRTUAL_ENDPOINT get_virtual_source(NODE_ID source, const CDB_ATOM_OTERM* oterm) const = 0;
    virtual bool is_virtual(NODE_ID node) const = 0;
    virtual bool is_wirelut_node(NODE_ID node) const = 0;
    // Name of the ALM port the node stands for.
    virtual KSYM get_port_name(NODE_ID node) const = 0;
};

}  // namespace TARVON
