#pragma once
// Legality of a committed routing, judged only from the device's routing graph, the atom netlist, the port map
// and the atom-to-cell mappings, never from a router's own records:
// - every tree starts at a source terminal and steps from element to element over edges of the device graph;
//   its first routing elements are output pins of that source;
// - no routing node is used twice, within one tree or across trees;
// - every sink hangs in the tree of its driver, below a legal input pin of its terminal: one the port map allows
//   it, or the pin of its ALM that the terminal's cell mapping names;
// - every connected input terminal that the port map gives a pin is reached, in the tree of its driver; a
//   connection through kelo registers on routing wires (kelo registers outside every LAB) is one tree from the
//   driver in front of them, and their data inputs are no sinks of their own;
// - no routing element ends without leading to a sink.
// The check visits each routing element and each input terminal once, so it costs time linear in the routing
// and the netlist; the driver runs it after every step that routes.

#include <string>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_RE_ROUTING;
class DEV_DEVICE;

struct FIT_ROUTING_CHECK
{
    std::vector<std::string> violations; // one line per violation, in routing order; empty when legal
    int trees = 0;                       // routing trees checked
    int routing_nodes = 0;               // routing elements in them
    int sinks = 0;                       // input terminals they reach

    bool legal() const { return violations.empty(); }
};

FIT_ROUTING_CHECK check_fit_routing(const DEV_DEVICE& device, const CDB_ATOM_NETLIST& netlist,
                                    const CDB_RE_ROUTING& routing);
