/*
 * Summarises how nets still share routing nodes. analyse walks the congestion manager's used nodes
 * twice: first to count those used more than once, then to take each shared node's net list, join
 * those nets in NET_GROUPS and fill the counts behind four histograms. Groups are final only after
 * the second walk, so they are reported after it. With details on, report_group prints the nodes
 * of one group, the routing trees below them through print_subtree and, from iteration 6 on if
 * drawing is enabled, a graph through write_dot_file. The net lists come from get_node_nets, so
 * the congestion manager must not be a replica.
 */
#include "fitter/tarvon/common/tarvon_congestion_analyser.h"

#include <algorithm>

#include "fitter/tarvon/common/tarvon_common_options.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"

namespace TARVON {

namespace {

using HISTOGRAM = std::map<std::int32_t, std::int32_t>;

void write_histogram(MESSAGE_STREAM& stream, const char* title, const HISTOGRAM& histogram)
{
    stream << title << "\n";
    for (const auto& [size, count] : histogram) stream << size << ", " << count << "\n";
}

}  // namespace

// ---- net groups ----

NET_ID CONGESTION_ANALYSER::NET_GROUPS::find(NET_ID net) const
{
    // One lookup is enough because unite and merge_group keep every member pointing straight at
    // its root. A net not joined yet is its own root.
    const auto it = parent.find(net);
    return it == parent.end() ? net : it->second;
}

void CONGESTION_ANALYSER::NET_GROUPS::unite(const std::vector<NET_ID>& nets)
{
    // Each net is joined with the one before it in the list, which links the whole list. For users
    // 5, 3, 9 the first step makes 3 the root of {3, 5} and the second adds 9. A list of one net
    // leaves no entry.
    for (std::size_t i = 1; i < nets.size(); ++i) {
        const NET_ID p = nets[i - 1];
        const NET_ID c = nets[i];
        const NET_ID a = find(p);
        const NET_ID b = find(c);
        const NET_ID r = std::min(a, b);
        parent[p] = r;
        parent[c] = r;
        NET_SET& group = groups[r];
        group.insert({p, c, r});
        if (a != b) {
            const auto other = groups.find(std::max(a, b));
            if (other != groups.end()) {
                // The losing group's members are moved out before its entry is erased, then each
                // is pointed at the new root. Skipping that would leave them with a root that has
                // no group. If 9 headed {9, 12} and joins 3, then 12 ends with parent 3.
                const NET_SET members = std::move(other->second);
                groups.erase(other);
                merge_group(r, members);
            }
        }
    }
}

void CONGESTION_ANALYSER::NET_GROUPS::merge_group(NET_ID new_root, const NET_SET& members)
{
    NET_SET& group = groups[new_root];
    for (const NET_ID member : members) {
        parent[member] = new_root;
        group.insert(member);
    }
}

// ---- analyser ----

CONGESTION_ANALYSER::CONGESTION_ANALYSER(std::int32_t iteration, const ROUTING_FOREST* forest,
                                         ROUTER_SERVICES* messages, CONGESTION_MANAGER* congestion, DEVICE_GRAPH* graph,
                                         RR_NODE_FILTER* node_filter)
    : m_iteration(iteration), m_routing_forest(forest), m_message_manager(messages), m_congestion_manager(congestion),
      m_graph(graph), m_node_filter(node_filter),
      m_dot_enabled(read_congestion_analyser_dot(messages->config_manager()))
{
}

std::string CONGESTION_ANALYSER::node_label(NODE_ID node) const
{
    std::string label = std::to_string(node.value) + " " + m_graph->get_node_name(node);
    // get_occupancy answers 0 while present congestion is disabled, so no node gets the mark then.
    if (m_congestion_manager->get_occupancy(node) > 1) label += "[Congested]";
    return label;
}

void CONGESTION_ANALYSER::analyse()
{
    if (m_congestion_manager == nullptr) TARVON_INTERNAL_ERROR("m_congestion_manager");
    MESSAGE_STREAM stream = m_message_manager->get_stream(TARVON_CONGESTION);
    if (!stream.is_enabled()) return;

    std::int64_t num_congested_nodes = 0;
    m_congestion_manager->for_each_used_node([&](NODE_ID, std::int32_t usage) { num_congested_nodes += usage > 1; });
    stream << "Number of congested nodes: " << num_congested_nodes << "\n";

    NET_GROUPS net_groups;
    std::map<NET_ID, std::set<NODE_ID>> congested_nodes_of_net;
    std::map<std::vector<NET_ID>, std::int32_t> adjacency_counts;
    HISTOGRAM net_set_sizes;
    HISTOGRAM node_set_sizes;
    HISTOGRAM connected_set_sizes;
    HISTOGRAM adjacency_group_sizes;
    m_congestion_manager->for_each_used_node([&](NODE_ID node, std::int32_t) {
        const std::vector<NET_ID> users = m_congestion_manager->get_node_nets(node);
        if (users.size() < 2) return;
        net_groups.unite(users);
        for (const NET_ID net : users) congested_nodes_of_net[net].insert(node);
        ++net_set_sizes[static_cast<std::int32_t>(users.size())];
        // The key is the node's whole net list. If one list occurs on 3 nodes and another list
        // also on 3, adjacency_group_sizes later holds 3 with count 2.
        ++adjacency_counts[users];
    });
    stream << "Number of congested nets:" << net_groups.parent.size() << "\n";
    stream << "Number of net groups: " << net_groups.groups.size() << "\n";
    for (const auto& [net, nodes] : congested_nodes_of_net) ++node_set_sizes[static_cast<std::int32_t>(nodes.size())];
    for (const auto& [users, count] : adjacency_counts) ++adjacency_group_sizes[count];

    const bool details = read_congestion_details(m_message_manager->config_manager());
    for (const auto& [root, members] : net_groups.groups) {
        ++connected_set_sizes[static_cast<std::int32_t>(members.size())];
        if (details) report_group(stream, members, congested_nodes_of_net);
    }

    write_histogram(stream, "net set sizes:", net_set_sizes);
    write_histogram(stream, "node set sizes:", node_set_sizes);
    write_histogram(stream, "connected set sizes:", connected_set_sizes);
    write_histogram(stream, "adjacency group sizes:", adjacency_group_sizes);
}

void CONGESTION_ANALYSER::report_group(MESSAGE_STREAM& stream, const NET_SET& members,
                                       const std::map<NET_ID, std::set<NODE_ID>>& congested_nodes_of_net)
{
    stream << "\n\nCongestion info for nets ";
    for (const NET_ID net : members) stream << net << " ";
    stream << "\n";
    const MESSAGE_INDENT_GUARD group_indent(m_message_manager);

    std::set<NODE_ID> group_nodes;
    for (const NET_ID net : members) {
        const auto it = congested_nodes_of_net.find(net);
        if (it != congested_nodes_of_net.end()) group_nodes.insert(it->second.begin(), it->second.end());
    }
    stream << "set of congested nodes: ";
    for (const NODE_ID node : group_nodes) stream << node << " ";
    stream << "\n";

    const LABEL_FUNCTION label = [this](NODE_ID node) { return node_label(node); };
    for (const NODE_ID node : group_nodes) {
        stream << "Node " << node_label(node) << "\n";
        const MESSAGE_INDENT_GUARD node_indent(m_message_manager);
        if (m_graph->is_lab_line(node) || m_graph->is_alm_input_lab_re(node)) {
            for (const NET_ID net : members) {
                stream << "Subtree for net " << net << "\n";
                const MESSAGE_INDENT_GUARD subtree_indent(m_message_manager);
                stream << node_label(node) << "\n";
                print_subtree(m_routing_forest, stream, net, node, label, {true});
            }
        } else {
            stream << "No subtree display\n";
        }
        if (m_dot_enabled && m_iteration > 5) {
            stream << "Create dot file\n";
            // The whole group is passed although some members may not use this node; find_sinks
            // passes over those.
            write_dot_file(node, members);
        }
    }
}

void CONGESTION_ANALYSER::print_subtree(const ROUTING_FOREST* forest, MESSAGE_STREAM& out, NET_ID net, NODE_ID node,
                                        const LABEL_FUNCTION& label, std::vector<bool> last_flags)
{
    // The count tells which child is the last: its descendants get blanks in this column, those of
    // earlier children a bar that leads on to the next sibling. With flags {true, false} a line
    // starts with three blanks, then a bar and two blanks, then the branch. The flag is popped
    // after each child so that siblings start from the same prefix.
    std::int64_t remaining = forest->get_num_children(net, node);
    for (const NODE_ID child : forest->children(net, node)) {
        for (const bool last : last_flags) out << (last ? "   " : "|  ");
        out << "|__" << label(child) << "\n";
        last_flags.push_back(remaining == 1);
        --remaining;
        print_subtree(forest, out, net, child, label, last_flags);
        last_flags.pop_back();
    }
}

}  // namespace TARVON
