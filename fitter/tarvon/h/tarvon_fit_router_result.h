#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "fitter/tarvon/h/tarvon_connection_result.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "host/fitcore/h/fit_arch.h"
#include "host/fitcore/h/fit_netlist.h"
#include "host/fitcore/h/fit_routing.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {
class DELAY_BUDGET_MANAGER;
class DEVICE_GRAPH;
class MESSAGE_MANAGER;
class MESSAGE_STREAM;
class ROUTING_FOREST;
}  // namespace TARVON

namespace FIT_ROUTER {

class FR_NETLIST;

// An input terminal whose pin the fit routing chose: the route enters the cell through `tlp_node`.
struct ITERM_PORT_CHANGE {
    TARVON::NODE_ID tlp_node{0};  // the non-virtual routing node through which the route enters the cell
    std::string port_name;        // that node's pin name
    bool use_wirelut = false;     // the register input is fed through the ALM's wire LUT

    auto tie() const { return std::tie(tlp_node, port_name, use_wirelut); }
    auto tie() { return std::tie(tlp_node, port_name, use_wirelut); }

    friend bool operator==(const ITERM_PORT_CHANGE&, const ITERM_PORT_CHANGE&) = default;
};

// The output pins a register or LUT-cell net leaves its cell by after the fit routing.
struct OTERM_PORT_CHANGE {
    std::vector<std::string> port_names;  // pin of every output TLP of the net's tree, in pre-order, duplicates kept
    std::uint64_t net = 0;                // the net's index in the routed netlist

    // Stored net first.
    auto tie() const { return std::tie(net, port_names); }
    auto tie() { return std::tie(net, port_names); }

    friend bool operator==(const OTERM_PORT_CHANGE&, const OTERM_PORT_CHANGE&) = default;

    // "Oterm portmap diff elem for net <net>:" then "  mapping: " with every name followed by a blank.
    void print(TARVON::MESSAGE_STREAM& stream) const;
};

using ITERM_PORT_CHANGES = KTL::DENSE_HASH<FIT::ITERM, ITERM_PORT_CHANGE>;
using OTERM_PORT_CHANGES = KTL::DENSE_HASH<FIT::OTERM, OTERM_PORT_CHANGE>;

// The pin changes a fit routing makes: one entry per input terminal whose pin the routing sets, one per net
// whose source is a register or LUT cell (keyed by its source terminal).
struct FIT_PORTMAP_DIFF {
    ITERM_PORT_CHANGES iterm_changes;
    OTERM_PORT_CHANGES oterm_changes;
};

// What leaves the fit router: the routing (one tree per net: source terminal, routing elements in router node
// ids, sink terminals), the routed delays of every sink terminal and the pin changes. Moved, not copied, between
// the router, the shell and the commit.
struct RESULT {
    bool success = false;
    // Always false here and when read back from the result file.
    bool second_flag = false;
    FIT::ROUTING routing;
    KTL::DENSE_HASH<FIT::ITERM, TARVON::CONNECTION_RESULT> connection_results;
    ITERM_PORT_CHANGES iterm_port_changes;
    OTERM_PORT_CHANGES oterm_port_changes;
};

// Reads the finished routing and records the pins it chose: the output TLPs of every register or LUT-cell net,
// and, per sink terminal entered through an optimizable cell's input LAB routing element or a virtual node, the
// entry pin and wire-LUT use; then the constant-signal terminals. Debug text goes to the TARVON_VIRTUAL_GRAPH
// stream; nothing computed depends on it.
FIT_PORTMAP_DIFF compute_portmap_diff(const TARVON::ROUTING_FOREST& forest, const FR_NETLIST& fr_netlist,
                                      const FIT::NETLIST& fit_netlist,
                                      const KTL::DENSE_HASH<FIT::ITERM, long long>* constant_signal_iterms,
                                      const FIT::ARCH& arch, const TARVON::DEVICE_GRAPH& rr_graph,
                                      TARVON::MESSAGE_MANAGER& message_manager);

// Fills `result` from the routed forest: per net its source terminal's root, one element per non-virtual routing
// node (virtual nodes next to the source fold into the root, those inside a sink cell make none), and every sink
// terminal below the element where its route enters the cell, with the connection's routed delays. The port-map
// difference is moved in.
void build_result(RESULT& result, bool success, const TARVON::ROUTING_FOREST& forest, const FR_NETLIST& fr_netlist,
                  const TARVON::DELAY_BUDGET_MANAGER& delay_budget_manager, FIT_PORTMAP_DIFF portmap_diff,
                  const TARVON::DEVICE_GRAPH& rr_graph);

}  // namespace FIT_ROUTER
