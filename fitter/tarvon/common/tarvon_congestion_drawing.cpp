// The congestion analyser's graphviz drawing of the routes around one congested node.

#include <climits>
#include <fstream>
#include <optional>
#include <string_view>

#include "fitter/tarvon/common/tarvon_common_options.h"
#include "fitter/tarvon/common/tarvon_congestion_analyser.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/h/tarvon_colour_gradient.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_graphviz_text.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"

namespace TARVON {

namespace {

using EDGE = std::pair<NODE_ID, NODE_ID>;

// Key of the sinks' fan-in cones among the nets' keys.
constexpr NET_ID FANIN_CONE_KEY{0};
// Nodes this many hops below the drawn node are still examined; paths into sinks are drawn this long.
constexpr int DRAWN_HOPS = 4;
// Base cost passed to get_congestion_cost for every drawn node, so that the printed costs can be
// compared between nodes.
constexpr std::int32_t DRAWING_BASE_COST = 100;

// Replaces every `from` with `to`, searching again from the start after each change.
void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    // Starting over lets a replacement form a new match: three blanks shrink to two and then to
    // one when pairs become single blanks. `to` must not contain `from`, and `from` must not be
    // empty, or the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from)) {
        text.replace(at, from.size(), to);
    }
}

// The tree parent of the node in the net's routing; none at a route start or for a node not in the tree.
std::optional<NODE_ID> tree_parent(const ROUTING_FOREST& forest, NET_ID net, NODE_ID node)
{
    const auto it = forest.nodes_index().find({net, node});
    const auto root = forest.net_roots().find(net);
    if (it == forest.nodes_index().end() || root == forest.net_roots().end()) return std::nullopt;
    const ROUTING_FOREST::FOREST_ID parent = forest.tree()[it->second].parent;
    // The net's root entry in the forest stands above its route starts and is no routing node, so
    // a node directly below it has no parent to draw.
    if (parent == root->second.root) return std::nullopt;
    return forest.tree()[parent].payload;
}

// Walks depth first from `start`, each node once: visit(node, depth, push) may push the nodes to go on with.
template <class VISIT>
void walk_depth_first(NODE_ID start, VISIT visit)
{
    std::vector<std::pair<NODE_ID, int>> stack = {{start, 0}};
    std::set<NODE_ID> visited;
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        // A node is marked when taken off the stack, not when pushed, so it may wait there twice;
        // the later copy is dropped here. Its depth is that of the path it was first taken along,
        // which need not be the shortest where paths meet again.
        if (!visited.insert(node).second) continue;
        visit(node, depth, [&stack, depth](NODE_ID next) { stack.push_back({next, depth + 1}); });
    }
}

}  // namespace

// Working tables of one drawing. find_sinks and add_fanin_cones fill the sinks and edges_of_key,
// derive_tables computes the node and path tables from them, assign_colours needs both, and the
// writers come last. A key is a net's id, or FANIN_CONE_KEY for the edges of the cones.
struct CONGESTION_ANALYSER::DRAWING {
    std::set<NODE_ID> sinks;
    std::map<NET_ID, std::set<NODE_ID>> sinks_of_net;
    // A sink reached by several nets keeps the last one in ascending net order, the same net whose
    // colour it ends up with.
    std::map<NODE_ID, NET_ID> net_of_sink;
    std::map<NET_ID, std::set<EDGE>> edges_of_key;
    std::map<NET_ID, std::set<NODE_ID>> nodes_of_key;
    std::map<NODE_ID, std::set<NODE_ID>> predecessors;
    std::map<NODE_ID, std::int32_t> key_count;
    // Sinks whose own path runs over the edge; an edge absent here is drawn once in grey.
    std::map<EDGE, std::set<NODE_ID>> edge_sinks;
    std::map<NODE_ID, std::set<NODE_ID>> upstream_of_sink;
    // Hexadecimal colour per sink, "rrggbb"; absent when the colour mode assigns none.
    std::map<NODE_ID, std::string> colour_of_sink;
    // A node or edge can belong to several keys but is written once.
    std::set<NODE_ID> written_nodes;
    std::set<EDGE> written_edges;

    // Node sets and counts per key, predecessors, the edges of each sink's path, what lies upstream of it.
    void derive_tables();
};

std::string CONGESTION_ANALYSER::dot_id(NODE_ID id)
{
    // The magnitude is computed unsigned, so the smallest negative value has one too: -1 gives
    // Neg1. A minus sign could not stand in the middle of an unquoted port name such as IN
    // followed by the id.
    return id >= NODE_ID{0} ? std::to_string(id.value)
                            : "Neg" + std::to_string(0 - static_cast<std::uint64_t>(id.value));
}

std::string CONGESTION_ANALYSER::dot_port(NODE_ID node, NODE_ID sink, const char* port)
{
    // Node 12 with sink 40 and port OUT gives 12:OUT40, which must match the port attributes
    // write_dot_node puts in its table cells.
    std::string text = dot_id(node) + ":" + port;
    if (sink != INVALID_NODE_ID) text += dot_id(sink);
    return text;
}

std::string CONGESTION_ANALYSER::dot_display_name(NODE_ID node) const
{
    std::string name = m_graph->get_node_name(node);
    // The order matters: the opening bracket goes first so that digits behind it can be stripped,
    // and the closing one stays until then to stop the strip. A name [12]3 X becomes 12]3 X, then
    // ]3 X, then 3 X. Pairs of blanks are merged last because the removals before can create them.
    replace_all(name, "[", "");
    const std::size_t kept = name.find_first_not_of("0123456789 \t\n\r\f\v");
    name.erase(0, kept == std::string::npos ? name.size() : kept);
    replace_all(name, "]", "");
    replace_all(name, "LOCAL_INTERCONNECT_", "LL ");
    replace_all(name, "BLOCK_INPUT_MUX_PASSTHROUGH_", "LEIM ");
    replace_all(name, "Virtual ", "");
    replace_all(name, " ALM_INPUT_SIDE", "");
    replace_all(name, " ALM_OUTPUT_SIDE", "");
    replace_all(name, "  ", " ");
    return std::to_string(node.value) + " " + name;
}

std::string CONGESTION_ANALYSER::used_text(NODE_ID node) const
{
    return m_node_filter != nullptr && m_node_filter->is_used(node) ? ", Used" : "";
}

std::string CONGESTION_ANALYSER::fanout_text(const DRAWING& drawing, NODE_ID sink, NODE_ID node) const
{
    const NET_ID net = drawing.net_of_sink.at(sink);
    const std::int64_t children = m_routing_forest->get_num_children(net, node);
    const int limit = m_graph->get_fanout_limit(node);
    // Limits above 1000 are shown as Inf, while the test below still uses the real limit. With 3
    // children and a limit of 3 the text is Fanout: 3 / 3 (Limit!!).
    std::string text = "Fanout: " + std::to_string(children) + " / " + (limit <= 1000 ? std::to_string(limit) : "Inf");
    if (children >= limit) text += " (Limit!!)";
    return text;
}

void CONGESTION_ANALYSER::find_sinks(DRAWING& drawing, MESSAGE_STREAM& stream, NODE_ID node, const NET_SET& nets) const
{
    const ROUTING_FOREST& forest = *m_routing_forest;
    for (const NET_ID net : nets) {
        if (!forest.has_node(net, node)) continue;
        std::set<EDGE>& edges = drawing.edges_of_key[net];
        std::set<NODE_ID>& net_sinks = drawing.sinks_of_net[net];
        walk_depth_first(node, [&](NODE_ID current, int depth, const auto& push) {
            bool has_children = false;
            for (const NODE_ID child : forest.children(net, current)) {
                has_children = true;
                // A node 4 hops down is still tested for children but adds no edge and pushes
                // nothing, so a leaf there counts as a sink while a branch that goes on is cut off
                // without one.
                if (depth < DRAWN_HOPS) {
                    edges.insert({current, child});
                    push(child);
                }
            }
            if (!has_children) {
                stream << "Found sink " << m_graph->get_node_name(current) << "\n";
                drawing.sinks.insert(current);
                net_sinks.insert(current);
                drawing.net_of_sink[current] = net;
            }
        });
        // The last hops into each sink.
        for (const NODE_ID sink : net_sinks) {
            NODE_ID current = sink;
            // The climb may pass above the drawn node: a sink one hop below it is drawn with up to
            // three more hops upstream. It ends early at a route start.
            for (int hop = 0; hop < DRAWN_HOPS; ++hop) {
                const std::optional<NODE_ID> parent = tree_parent(forest, net, current);
                if (!parent) break;
                edges.insert({*parent, current});
                current = *parent;
            }
        }
    }
}

void CONGESTION_ANALYSER::add_fanin_cones(DRAWING& drawing) const
{
    std::set<EDGE>& cone = drawing.edges_of_key[FANIN_CONE_KEY];
    std::vector<NODE_ID> fanins;
    for (const NODE_ID sink : drawing.sinks) {
        walk_depth_first(sink, [&](NODE_ID current, int depth, const auto& push) {
            if (depth >= DRAWN_HOPS) return;
            // These are fan-ins in the routing graph, whether a net uses them or not, up to 4
            // levels deep. The shared vector can be refilled on the next visit because push only
            // stacks the nodes.
            m_graph->get_fanins(current, fanins);
            for (const NODE_ID fanin : fanins) {
                cone.insert({fanin, current});
                push(fanin);
            }
        });
    }
}

void CONGESTION_ANALYSER::DRAWING::derive_tables()
{
    for (const auto& [key, edges] : edges_of_key) {
        for (const auto& [up, down] : edges) {
            nodes_of_key[key].insert({up, down});
            predecessors[down].insert(up);
        }
    }
    for (const auto& [key, nodes] : nodes_of_key) {
        for (const NODE_ID n : nodes) ++key_count[n];
    }
    // The edges of each sink's own path, climbing its net's edges from the sink.
    for (const NODE_ID sink : sinks) {
        const std::set<EDGE>& edges = edges_of_key[net_of_sink[sink]];
        NODE_ID current = sink;
        for (bool found = true; found;) {
            found = false;
            // The edges find_sinks adds come from the net's tree, so at most one of them leads
            // into a node and the first match is enough. The climb ends at the topmost drawn node,
            // where no edge leads in.
            for (const EDGE& edge : edges) {
                if (edge.second != current) continue;
                edge_sinks[edge].insert(sink);
                current = edge.first;
                found = true;
                break;
            }
        }
    }
    // Everything upstream of each sink, over the edges of every key.
    for (const NODE_ID sink : sinks) {
        std::set<NODE_ID>& upstream = upstream_of_sink[sink];
        upstream.insert(sink);
        std::vector<NODE_ID> stack = {sink};
        while (!stack.empty()) {
            const NODE_ID current = stack.back();
            stack.pop_back();
            const auto it = predecessors.find(current);
            if (it == predecessors.end()) continue;
            for (const NODE_ID up : it->second) {
                if (upstream.insert(up).second) stack.push_back(up);
            }
        }
    }
}

void CONGESTION_ANALYSER::assign_colours(DRAWING& drawing) const
{
    // Mode 0: a step of the gradient per sink; mode 1: per net, each further sink of the net a lighter shade.
    const int colour_mode = read_congestion_analyser_colour_mode(m_message_manager->config_manager());
    if (colour_mode == 0) {
        // With two sinks on one net, one on the next and three keys, total is 3 + 6 + 1 = 10; the
        // first net takes steps 2 and 3, the second takes 6. The two steps skipped after each net
        // set its colours apart from the next net's.
        const int total = static_cast<int>(drawing.net_of_sink.size() + 2 * drawing.nodes_of_key.size() + 1);
        int index = 2;
        for (const auto& [net, sinks] : drawing.sinks_of_net) {
            for (const NODE_ID sink : sinks) drawing.colour_of_sink[sink] = gradient_colour_hex(index++, total);
            index += 2;
        }
    } else if (colour_mode == 1) {
        const float coefficient = read_congestion_analyser_colour_coefficient(m_message_manager->config_manager());
        const int total = static_cast<int>(drawing.nodes_of_key.size() + 2);
        int net_index = 1;
        for (const auto& [net, sinks] : drawing.sinks_of_net) {
            // Each sink takes the current shade before it is faded, so the net's smallest sink id
            // has the full colour.
            COLOUR colour = gradient_colour(net_index++, total);
            for (const NODE_ID sink : sinks) {
                drawing.colour_of_sink[sink] = colour_hex(colour);
                fade_colour(colour, coefficient);
            }
        }
    }
}

void CONGESTION_ANALYSER::write_dot_file(NODE_ID node, NET_SET nets)
{
    MESSAGE_STREAM stream = m_message_manager->get_stream(TARVON_CONGESTION);
    DRAWING drawing;
    // The order is fixed: the cones start from the sinks found, the tables are derived from both
    // sets of edges, and the gradient totals count the keys in those tables.
    find_sinks(drawing, stream, node, nets);
    stream << "Num sinks: " << drawing.sinks.size() << "\n";
    add_fanin_cones(drawing);
    drawing.derive_tables();
    assign_colours(drawing);

    std::ofstream out("tarvon_congestion_analyser_" + std::to_string(m_iteration) + "_" + std::to_string(node.value) +
                          ".dot",
                      std::ios::trunc);
    if (!out) return;
    out << "digraph g {\n"
        << "nodesep=0.03;\n"
        << "node [shape=none]\n"
        << "rankdir=LR;\n"
        << "splines=polyline;\n";
    for (const auto& [key, nodes] : drawing.nodes_of_key) {
        for (const NODE_ID n : nodes) write_dot_node(drawing, out, n);
    }
    for (const auto& [key, edges] : drawing.edges_of_key) {
        for (const EDGE& edge : edges) write_dot_edge(drawing, out, edge);
    }
    out << "}\n";
    out.flush();
}

namespace {

// ` bgcolor="#rrggbb" ` for a coloured sink; a single blank when it has no colour.
std::string background(const std::map<NODE_ID, std::string>& colours, NODE_ID sink)
{
    const auto it = colours.find(sink);
    return it == colours.end() ? " " : " bgcolor=\"#" + it->second + "\" ";
}

}  // namespace

void CONGESTION_ANALYSER::write_dot_node(DRAWING& drawing, std::ostream& out, NODE_ID node) const
{
    if (!drawing.written_nodes.insert(node).second) return;
    const std::int32_t keys = drawing.key_count[node];
    const std::string node_background = drawing.sinks.contains(node) ? background(drawing.colour_of_sink, node) : "";
    out << dot_id(node) << "["
        << "label=<"
        << "\n";
    out << "  <table border=\"" << (keys >= 2 ? 4 : 1) << "\" cellborder=\"1\" cellspacing=\"0\" cellpadding=\"1\" "
        << node_background << " > "
        << "\n";
    out << "    <tr>"
        << "\n"
        << "      <td port=\"IN\"></td>"
        << "\n"
        << "      <td port=\"OUT\""
        << " align=\"left\" balign=\"left\" "
        << ">"
        << "\n";
    // The label is HTML-like, so a raw angle bracket or ampersand in the name would be read as
    // markup; the line break is added after the escape to stay markup.
    out << graphviz_html_escape(dot_display_name(node)) << "<BR align=\"left\" />"
        << "\n";
    out << "Cong cost: " << m_congestion_manager->get_congestion_cost(node, COST(DRAWING_BASE_COST)).value()
        << used_text(node) << "\n";
    out << "      </td>"
        << "\n"
        << "    </tr>"
        << "\n";
    for (const auto& [net, sinks] : drawing.sinks_of_net) {
        if (net == FANIN_CONE_KEY) continue;
        const auto key_nodes = drawing.nodes_of_key.find(net);
        if (key_nodes == drawing.nodes_of_key.end() || !key_nodes->second.contains(node)) continue;
        bool first_row = true;
        for (const NODE_ID sink : sinks) {
            // One row per sink that the node can lead to. Both ends of an edge on a sink's path
            // lie in its net's nodes and upstream of the sink, so the ports write_dot_edge names
            // for it exist here.
            if (!drawing.upstream_of_sink[sink].contains(node)) continue;
            if (first_row)
                out << "    <tr><td></td></tr>"
                    << "\n";
            first_row = false;
            const std::string sink_background = background(drawing.colour_of_sink, sink);
            out << "    <tr>"
                << "\n"
                << "      <td port=\"IN" << dot_id(sink) << "\" " << sink_background << "></td>"
                << "\n"
                << "      <td port=\"OUT" << dot_id(sink) << "\" " << sink_background
                << " align=\"left\" balign=\"left\" "
                << ">"
                << "\n"
                << fanout_text(drawing, sink, node) << "\n"
                << "      </td>"
                << "\n"
                << "    </tr>"
                << "\n";
        }
    }
    out << "  </table> "
        << "\n"
        << "  >];"
        << "\n"
        << "\n";
}

void CONGESTION_ANALYSER::write_dot_edge(DRAWING& drawing, std::ostream& out, const EDGE& edge) const
{
    if (!drawing.written_edges.insert(edge).second) return;
    const auto sinks = drawing.edge_sinks.find(edge);
    if (sinks == drawing.edge_sinks.end() || sinks->second.empty()) {
        out << dot_port(edge.first, INVALID_NODE_ID, "OUT") << " -> " << dot_port(edge.second, INVALID_NODE_ID, "IN")
            << " "
            << "[ color=grey ]"
            << "\n";
        return;
    }
    // An edge shared by the paths to several sinks becomes one line per sink, each between that
    // sink's own ports.
    for (const NODE_ID sink : sinks->second) {
        const auto colour = drawing.colour_of_sink.find(sink);
        out << dot_port(edge.first, sink, "OUT") << " -> " << dot_port(edge.second, sink, "IN") << " "
            << "[ ";
        if (colour != drawing.colour_of_sink.end()) out << "color=\"#" << colour->second << "\" ";
        out << "penwidth=\"3\" ]"
            << "\n";
    }
}

}  // namespace TARVON
