#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

class CONGESTION_MANAGER;
class DEVICE_GRAPH;
class ROUTER_SERVICES;
class MESSAGE_STREAM;
class ROUTING_FOREST;
class RR_NODE_FILTER;

// Report on the congestion left at the end of a routing iteration, on the TARVON_CONGESTION message: how many
// nodes several nets share, how the sharing nets fall into groups linked by shared nodes, histograms of the
// set sizes and, with `tarvon_congestion_details`, per group the routing below each shared LAB-level node and
// a graphviz drawing of the routes around each shared node. Borrows everything for one `analyse` call and
// changes nothing but the message manager's indentation.
class CONGESTION_ANALYSER {
public:
    using NET_SET = std::set<NET_ID>;
    using LABEL_FUNCTION = std::function<std::string(NODE_ID)>;

    // Nets joined into groups by shared nodes; the root of a group is its smallest net.
    struct NET_GROUPS {
        std::unordered_map<NET_ID, NET_ID> parent;
        std::map<NET_ID, NET_SET> groups;

        NET_ID find(NET_ID net) const;
        // Joins the nets of one node's user list.
        void unite(const std::vector<NET_ID>& nets);
        void merge_group(NET_ID new_root, const NET_SET& members);
    };

    CONGESTION_ANALYSER(std::int32_t iteration, const ROUTING_FOREST* forest, ROUTER_SERVICES* messages,
                        CONGESTION_MANAGER* congestion, DEVICE_GRAPH* graph, RR_NODE_FILTER* node_filter);

    void analyse();

    // The node id, its graph name, and "[Congested]" when more than one net uses it.
    std::string node_label(NODE_ID node) const;
    // The routing of `net` below `node` as an indented tree, one child per line.
    static void print_subtree(const ROUTING_FOREST* forest, MESSAGE_STREAM& out, NET_ID net, NODE_ID node,
                              const LABEL_FUNCTION& label, std::vector<bool> last_flags);

    // Writes "tarvon_congestion_analyser_<iteration>_<node>.dot": the routes of `nets` around `node`, the
    // paths into the sinks they reach and the sinks' fan-in cones, every sink in a colour of its own.
    void write_dot_file(NODE_ID node, NET_SET nets);

    // Graphviz identifier of a node: the decimal id, or "Neg" and the magnitude for a negative one.
    static std::string dot_id(NODE_ID id);
    // "<node>:<port><sink>" (no sink part for sink -1).
    static std::string dot_port(NODE_ID node, NODE_ID sink, const char* port);
    // The graph's name of the node, shortened for a drawing; not yet escaped for a label.
    std::string dot_display_name(NODE_ID node) const;
    std::string used_text(NODE_ID node) const;

private:
    struct DRAWING;

    void report_group(MESSAGE_STREAM& stream, const NET_SET& members,
                      const std::map<NET_ID, std::set<NODE_ID>>& congested_nodes_of_net);
    // Steps of a drawing: the sinks below the node and the paths into them, the sinks' fan-in cones, colours.
    void find_sinks(DRAWING& drawing, MESSAGE_STREAM& stream, NODE_ID node, const NET_SET& nets) const;
    void add_fanin_cones(DRAWING& drawing) const;
    void assign_colours(DRAWING& drawing) const;
    std::string fanout_text(const DRAWING& drawing, NODE_ID sink, NODE_ID node) const;
    void write_dot_node(DRAWING& drawing, std::ostream& out, NODE_ID node) const;
    void write_dot_edge(DRAWING& drawing, std::ostream& out, const std::pair<NODE_ID, NODE_ID>& edge) const;

    std::int32_t m_iteration;
    const ROUTING_FOREST* m_routing_forest;
    ROUTER_SERVICES* m_message_manager;
    CONGESTION_MANAGER* m_congestion_manager;
    DEVICE_GRAPH* m_graph;
    RR_NODE_FILTER* m_node_filter;
    bool m_dot_enabled;
};

}  // namespace TARVON
