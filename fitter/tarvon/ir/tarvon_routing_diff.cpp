/*
 * Writes a finished routing forest into the host's routing records. Torn-up trees are erased
 * first; then a helper is set up for each net, learns which nodes already have elements, and adds
 * the net's branches one by one from the sink upwards. The modifier, the node filter and the wire
 * map are shared by all nets, so the filter has to tell at each step whether a node's demand is
 * already counted. Within a net, a branch can join elements that earlier branches created.
 */
#include "fitter/tarvon/ir/tarvon_routing_diff.h"

#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/common/tarvon_rr_wire_map.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/cdb_re_routing_modifier.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

namespace {

// Also compared with what the records return for a missing source, child or sibling, so it has to
// stay equal to their own mark.
constexpr int NO_ELEMENT = -1;

// Writes the branches of one net into the routing records.
class NET_COMMIT {
public:
    NET_COMMIT(const ROUTING_FOREST& forest, NET_ID net, CDB_RE_ROUTING_MODIFIER& modifier,
               const IR_NETLIST_WRAPPER& netlist, RR_NODE_FILTER& node_filter, RR_WIRE_MAP& wire_map,
               const DYGR_GRAPH_WRAPPER& graph, MESSAGE_MANAGER& mm)
        : m_forest(forest), m_net(net), m_modifier(modifier), m_netlist(netlist), m_node_filter(node_filter),
          m_wire_map(wire_map), m_graph(graph), m_mm(mm), m_stream(mm.get_stream(TARVON_ROUTE_DIFF_COMMIT))
    {
    }

    // Maps the net's existing routing and finds or creates its source element.
    void prepare(const CDB_RE_ROUTING& routing)
    {
        // Has to run before the first commit_branch: the upward walk stops at nodes found in
        // m_committed, and both booking and sink insertion use m_source.
        const auto [first, last] = m_netlist.get_previous_routing(m_net);
        for (auto it = first; !(it == last); ++it) {
            const NODE_ID node{*it};
            m_committed[node] = it.position();
            if (m_stream.is_enabled()) {
                m_stream << "Mapping net source " << name(node) << " to " << it.position() << "\n";
            }
        }
        const CDB_ATOM_OTERM* oterm = m_netlist.get_oterm(m_net);
        m_source = routing.get_source_re(oterm);
        if (m_source == NO_ELEMENT) {
            m_source = m_modifier.insert_source(oterm);
            m_stream << "Created oterm as " << m_source << "\n";
        } else {
            m_stream << "Mapped oterm to " << m_source << "\n";
        }
    }

    // Commits one path, ordered towards its leaf and not empty. The terminals are attached to the
    // element of the TLP, which is created if the net has none there, and commit_backward then
    // links that element to the rest of the net.
    void commit_branch(const std::vector<NODE_ID>& branch)
    {
        if (m_stream.is_enabled()) {
            m_stream << "Commiting connection: \n";
            for (const NODE_ID node : branch) {
                m_stream << "    " << node << " " << name(node) << (m_committed.contains(node) ? " SP" : "") << "\n";
            }
        }
        const NODE_ID leaf = branch.back();
        if (!ends_at_sink(leaf)) return;
        const NODE_ID tlp = find_tlp(leaf);

        m_stream << "Committing routing to sink " << name(leaf) << "\n";
        const MESSAGE_INDENT_GUARD branch_indent(&m_mm);
        m_stream << "with TLP: " << (tlp == leaf ? std::string("Same") : name(tlp)) << "\n";
        // The upward walk skips the TLP, so this is the place where it gets booked.
        book(tlp);

        int tlp_routing_id = NO_ELEMENT;
        if (const auto found = m_committed.find(tlp); found != m_committed.end()) {
            tlp_routing_id = found->second;
            m_stream << "Mapped sink tlp node " << tlp << " to " << tlp_routing_id << "\n";
        }
        // With terminals A and B and a TLP that has no element yet, A goes under the source and
        // the wire is inserted above A; B then takes the other path and goes straight under that
        // wire. If the TLP already has an element, both go under it.
        for (const CDB_ATOM_ITERM* iterm : iterms_to_attach(leaf, tlp)) {
            if (tlp_routing_id == NO_ELEMENT) {
                // The wire is inserted as the parent of an existing element, so the sink has to be
                // there first. It hangs on the source only until the wire comes between them.
                const int sink = m_modifier.insert_sink(m_source, iterm, false);
                tlp_routing_id = m_modifier.insert_wire_as_parent(sink, static_cast<std::uint32_t>(tlp.value));
                m_stream << "Created sink tlp node " << tlp << " as " << tlp_routing_id << "\n";
                // A later branch entering through the same node finds this element and does not
                // create a second one.
                m_committed[tlp] = tlp_routing_id;
            } else {
                if (m_stream.is_enabled())
                    m_stream << "Inserted sink " << iterm->get_my_node()->get_string_hpath() << "\n";
                m_modifier.insert_sink(tlp_routing_id, iterm, false);
            }
        }
        // Reached without an element when the TLP was new and there was no terminal to attach,
        // since the wire is created only along with a first sink.
        if (tlp_routing_id == NO_ELEMENT) TARVON_INTERNAL_ERROR("tlp_routing_id != KGL::INVALID_ID");

        m_stream << "Commit (backward from sink):\n";
        const MESSAGE_INDENT_GUARD walk_indent(&m_mm);
        commit_backward(branch, tlp, tlp_routing_id);
    }

private:
    std::string name(NODE_ID node) const { return m_graph.get_node_name(node); }

    // The virtual test comes first, so the kind is asked only of virtual nodes.
    bool is_input_side(NODE_ID node) const
    {
        return m_graph.is_virtual(node) && m_graph.get_node_kind(node) == ALM_NODE_KIND::ALM_INPUT_SIDE;
    }

    // Branches that end at a routed sink (or inside the sink's ALM) are written; a branch that stops at
    // a real node outside the sink index or at a cell output holds nothing to commit.
    bool ends_at_sink(NODE_ID leaf) const
    {
        if (m_forest.sink_indices().find({m_net, leaf}) != m_forest.sink_indices().end()) return true;
        if (is_input_side(leaf)) return true;
        if (m_graph.is_virtual(leaf) && m_graph.get_node_kind(leaf) != ALM_NODE_KIND::ALM_OUTPUT_SIDE) {
            TARVON_INTERNAL_ERROR("Virtual node should be either output-side, or input-side");
        }
        return false;
    }

    // The real node where the route enters the sink's ALM.
    NODE_ID find_tlp(NODE_ID leaf) const
    {
        // A leaf that is a routing node is its own TLP. For a path R, V1, V2 ending at the virtual
        // V2, the climb goes through V1 and returns R. It relies on a routing node lying above
        // each virtual leaf.
        NODE_ID node = leaf;
        while (m_graph.is_virtual(node)) node = m_forest.get_parent_node(m_net, node);
        return node;
    }

    // The node becomes used by the net's source element.
    // A node new to the existing routing adds its demand to the wire map.
    void book(NODE_ID node)
    {
        // The filter has to be asked before set_used changes its answer, or new demand would not
        // be counted. When two branches share a node, the first adds the demand and the second
        // finds the node used.
        if (!m_node_filter.is_used(node)) m_wire_map.update_demand(node, true);
        m_node_filter.set_used(node, m_source);
    }

    // Collects the terminals that belong below the TLP: those of the leaf, and those of the TLP
    // itself when it is a sink of its own.
    std::vector<const CDB_ATOM_ITERM*> iterms_to_attach(NODE_ID leaf, NODE_ID tlp) const
    {
        std::vector<const CDB_ATOM_ITERM*> iterms;
        if (m_netlist.is_sink(leaf)) {
            iterms = m_netlist.get_sink_iterms(leaf);
        } else {
            // The second route of a 6-input LUT input: the terminals are those of the twin pin's sink.
            const NODE_ID sink_node_id = leaf;
            NODE_ID twin_sink_id = INVALID_NODE_ID;
            if (m_graph.is_virtual(sink_node_id)) {
                twin_sink_id = m_graph.get_twin_lut6_virtual_sink(sink_node_id);
            } else {
                if (!m_graph.is_alm_input_lab_re(sink_node_id))
                    TARVON_INTERNAL_ERROR("rr_graph.is_alm_input_lab_re(sink_node_id)");
                twin_sink_id = m_graph.get_twin_lut6_lab_re(sink_node_id);
            }
            // The leaf has no terminals of its own here, so the twin must be a known sink of a
            // 6-input LUT to supply them.
            if (!m_netlist.is_sink(twin_sink_id)) TARVON_INTERNAL_ERROR("netlist.is_sink(twin_sink_id)");
            if (!m_netlist.sink_is_lut6(twin_sink_id)) TARVON_INTERNAL_ERROR("netlist.sink_is_lut6(twin_sink_id)");
            iterms = m_netlist.get_sink_iterms(twin_sink_id);
        }
        // When the TLP is the leaf, its terminals are already in the list and would be attached
        // twice without the first test.
        if (tlp != leaf && m_netlist.is_sink(tlp)) {
            const std::vector<const CDB_ATOM_ITERM*> tlp_iterms = m_netlist.get_sink_iterms(tlp);
            iterms.insert(iterms.end(), tlp_iterms.begin(), tlp_iterms.end());
        }
        return iterms;
    }

    // Builds the missing chain above the TLP's element until the branch meets an element of the net.
    void commit_backward(const std::vector<NODE_ID>& branch, NODE_ID tlp, int tlp_routing_id)
    {
        // The highest element of the chain built so far; each new wire is put above it and takes
        // its place.
        int top = tlp_routing_id;
        // The leaf can be passed over: it is either the TLP, handled by commit_branch, or a
        // virtual node, which gets no element.
        for (auto it = branch.rbegin() + 1; it != branch.rend(); ++it) {
            const NODE_ID node = *it;
            if (m_stream.is_enabled()) m_stream << node << " " << name(node) << " ";
            if (m_graph.is_virtual(node)) {
                m_stream << "Virtual. Skip...\n";
                continue;
            }
            if (node == tlp) {
                m_stream << "TLP. Already commited. Skip...\n";
                continue;
            }
            book(node);
            // For a branch A B C D with TLP D and B already at element 7, C gets a new element
            // above D's, and that chain is then moved under 7. The walk ends there, so A is not
            // visited.
            if (const auto found = m_committed.find(node); found != m_committed.end()) {
                m_modifier.move_tree_under(found->second, top);
                m_stream << "[[" << found->second << "]] << \n";
                return;
            }
            // If no node further up has an element, the loop runs out and a newly built chain
            // stays under the source, where commit_branch put its sink.
            top = m_modifier.insert_wire_as_parent(top, static_cast<std::uint32_t>(node.value));
            m_committed[node] = top;
            m_stream << "(" << top << ") << \n";
        }
    }

    const ROUTING_FOREST& m_forest;
    const NET_ID m_net;
    CDB_RE_ROUTING_MODIFIER& m_modifier;
    const IR_NETLIST_WRAPPER& m_netlist;
    RR_NODE_FILTER& m_node_filter;
    RR_WIRE_MAP& m_wire_map;
    const DYGR_GRAPH_WRAPPER& m_graph;
    MESSAGE_MANAGER& m_mm;
    // Fetched once per net and used by all steps of the commit.
    MESSAGE_STREAM m_stream;
    // Node -> routing element of the net, for the nodes that have one.
    KTL::DENSE_HASH<NODE_ID, int> m_committed;
    // Element of the net's output terminal, set by prepare. It is also the user that book records
    // for each node.
    int m_source = NO_ELEMENT;
};

// A torn-up tree's connections are routed anew by the run: the old tree leaves the records whole, or its
// sinks would stay attached twice and its nodes count as used by two nets. The terminal's own element stays
// for the new routing to hang under.
void erase_torn_up_routing(CDB_RE_ROUTING& routing, CDB_RE_ROUTING_MODIFIER& modifier, const CDB_ATOM_OTERM* oterm,
                           RR_NODE_FILTER& node_filter, RR_WIRE_MAP& wire_map)
{
    const int source = routing.get_valid_source_re(oterm);
    if (source == NO_ELEMENT) return;
    // The children are gathered before anything is erased, because erasing an element could break
    // the sibling links the loop follows.
    std::vector<int> children;
    for (int child = routing.get_first_child_re(source); child != NO_ELEMENT;
         child = routing.get_next_sibling_re(child))
        children.push_back(child);
    for (const int child : children) {
        // Children before parents, so that no erased element hands children up.
        const std::vector<int> subtree = routing.get_subtree_preorder(child);
        // A subtree listed as 1 2 4 3 is erased in the order 3 4 2 1.
        for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
            if (routing.is_routing_re(*it)) {
                const NODE_ID node{routing.get_node_id(*it)};
                // The reverse of book: the demand is taken back while the filter still knows the
                // node, and only then is the node forgotten. Elements that are not routing
                // elements have no node to release and are just erased.
                if (node_filter.is_used(node)) wire_map.update_demand(node, false);
                node_filter.erase(node);
            }
            modifier.erase(*it);
        }
    }
}

}  // namespace

ROUTING_DIFF::ROUTING_DIFF(ROUTING_FOREST&& forest, MESSAGE_MANAGER* message_manager)
    : m_forest(std::move(forest)), m_message_manager(message_manager)
{
}

bool ROUTING_DIFF::commit(CDB_RE_ROUTING& routing, const IR_NETLIST_WRAPPER& netlist, RR_NODE_FILTER& node_filter,
                          const DYGR_GRAPH_WRAPPER& graph, RR_WIRE_MAP& wire_map,
                          const std::vector<const CDB_ATOM_OTERM*>& torn_up_oterms) const
{
    CDB_RE_ROUTING_MODIFIER modifier(routing, "routing_modifier_fplus");
    // Must come before the nets are written. A torn-up terminal keeps its source element, so
    // erasing later would also remove new routing hung under it and release nodes just booked.
    for (const CDB_ATOM_OTERM* oterm : torn_up_oterms)
        erase_torn_up_routing(routing, modifier, oterm, node_filter, wire_map);
    for (const auto& net_root : m_forest.net_roots()) {
        const NET_ID net = net_root.first;
        const std::vector<std::vector<NODE_ID>> branches = get_routing_forest_paths(m_forest, net);
        MESSAGE_STREAM stream = m_message_manager->get_stream(TARVON_ROUTE_DIFF_COMMIT);
        if (stream.is_enabled()) print_net_tree(stream, graph, net);

        // A fresh helper per net keeps m_committed to the elements of that net, so a branch cannot
        // be hung under another net's routing.
        NET_COMMIT net_commit(m_forest, net, modifier, netlist, node_filter, wire_map, graph, *m_message_manager);
        net_commit.prepare(routing);
        for (const std::vector<NODE_ID>& branch : branches) net_commit.commit_branch(branch);
    }
    return true;
}

void ROUTING_DIFF::print_net_tree(MESSAGE_STREAM& stream, const DYGR_GRAPH_WRAPPER& graph, NET_ID net) const
{
    stream << "Net " << net << "\n";
    if (!m_forest.has_net_root(net)) return;
    const ROUTING_FOREST::TREE& tree = m_forest.tree();
    // One column per ancestor between the root's children and the node's parent.
    std::string columns;
    // The lambda is passed to itself because it cannot name itself while its type is being
    // deduced.
    const auto print_children = [&](const auto& self, ROUTING_FOREST::FOREST_ID parent) -> void {
        for (ROUTING_FOREST::FOREST_ID child = tree[parent].first_child; child != KGL::INVALID_ID;
             child = tree[child].next_sibling) {
            stream << "   " << columns << "|__" << graph.get_node_name(tree[child].payload) << "\n";
            // A bar is kept while more siblings follow, blanks after the last one. For root
            // children A and C, with B below A, the line of B starts with the bar that leads down
            // to C.
            columns += tree[child].next_sibling == KGL::INVALID_ID ? "   " : "|  ";
            self(self, child);
            // Both column strings are three characters long, so this drops exactly the one added
            // for this child.
            columns.resize(columns.size() - 3);
        }
    };
    print_children(print_children, m_forest.net_roots().find(net)->second.root);
}

}  // namespace TARVON
