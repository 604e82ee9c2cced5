/*
 * Maps occupied routing nodes to the root element of the tree that uses them, with -1 for a tree
 * whose root is not an output port. Whole routings are entered by walking each tree from its root;
 * a single new element below another routing node takes over that node's value, so parents have to
 * be recorded before children. With autonomous rip-up on, two sets of root elements mark trees to
 * keep: one filled at construction, one built for each batch of sources. A node is hard-preserved
 * when the root stored for it is in either set.
 */
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"

#include <vector>

#include "fitter/tarvon/common/tarvon_common_options.h"
#include "fitter/tarvon/common/tarvon_routing_element_ports.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/netlist/h/hdb_instance_name.h"

namespace TARVON {

namespace {

// Calls `visit` for the roots of `routing` in element order: live elements without a parent.
template <class VISIT>
void for_each_root(const CDB_RE_ROUTING& routing, VISIT&& visit)
{
    for (int re = 0; re < routing.size(); ++re)
        if (!routing.is_erased(re) && routing.get_parent_re(re) == -1) visit(re);
}

// Pre-order walk of the tree below `root`, `root` included. Siblings of `root` are not visited.
template <class FIRST_CHILD, class NEXT_SIBLING, class VISIT>
void walk_tree(int root, FIRST_CHILD&& first_child, NEXT_SIBLING&& next_sibling, VISIT&& visit)
{
    visit(root);
    std::vector<int> pending;
    // The root's own sibling is never pushed, which keeps the walk inside one tree even where the
    // next sibling of a root is the next root.
    if (const int child = first_child(root); child != -1) pending.push_back(child);
    while (!pending.empty()) {
        const int element = pending.back();
        pending.pop_back();
        visit(element);
        // The sibling goes on the stack before the child, so the child is popped first and the
        // order stays pre-order. With root 0, children 1 and 2, and 3 below 1, the visits are 0,
        // 1, 3, 2.
        if (const int sibling = next_sibling(element); sibling != -1) pending.push_back(sibling);
        if (const int child = first_child(element); child != -1) pending.push_back(child);
    }
}

void walk_routing_tree(const CDB_RE_ROUTING& routing, int root, const std::function<void(int)>& visit)
{
    walk_tree(
        root, [&](int re) { return routing.get_first_child_re(re); },
        [&](int re) { return routing.get_next_sibling_re(re); }, visit);
}

// The driver of a register's data input.
const CDB_ATOM_OTERM* data_input_source(const CDB_ATOM_NODE* atom)
{
    // A register without a data input, or with an undriven one, is an internal error, so callers
    // use the result without a null check.
    const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(DB_IPORT_DATA_IN);
    if (!iterm) TARVON_INTERNAL_ERROR("iterm");
    const CDB_ATOM_OTERM* oterm = iterm->get_source();
    if (!oterm) TARVON_INTERNAL_ERROR("oterm");
    return oterm;
}

// Gives an empty string for a terminal without an instance name, so the trace lines can print it
// unconditionally.
std::string short_path(const CDB_ATOM_OTERM* oterm)
{
    const HDB_INSTANCE_NAME* name = oterm->get_instance_name();
    return name ? name->get_short_hpath() : std::string();
}

}  // namespace

RR_NODE_FILTER::RR_NODE_FILTER() = default;

RR_NODE_FILTER::RR_NODE_FILTER(ROUTER_SERVICES* message_manager, DYGR_GRAPH_WRAPPER* graph,
                               const CDB_RE_ROUTING* routing, bool enable_autonomous_ripup,
                               const HARD_PRESERVED_PREDICATE& is_hard_preserved_iterm)
    : m_message_manager(message_manager), m_graph(graph), m_routing(routing),
      m_enable_autonomous_ripup(enable_autonomous_ripup)
{
    // The predicate is used here and not kept. The routing record is dereferenced only with the
    // switch on, but the pointer is stored and read by later queries.
    if (m_enable_autonomous_ripup) construct_initial_hard_preserved_oterms(*m_routing, is_hard_preserved_iterm);
}

void RR_NODE_FILTER::mark_existing_routing(const CDB_RE_ROUTING& routing)
{
    for_each_root(routing, [&](int root) {
        // One value serves the whole tree: a tree rooted at output port element 7 stores 7 for
        // each of its routing nodes, a tree rooted at anything else stores -1. Ports are walked
        // through but get no entry of their own.
        const int root_index = is_output_atom_port(routing, root) ? root : -1;
        walk_routing_tree(routing, root, [&](int re) {
            if (routing.is_routing_re(re)) m_used_nodes[NODE_ID{routing.get_node_id(re)}] = root_index;
        });
    });
}

void RR_NODE_FILTER::mark_routing_elements(const FIT_ROUTING_FOREST_VIEW& routing)
{
    // The next sibling of a root is the next root, so this loop steps from tree to tree while the
    // walk inside it covers one tree.
    for (int root = routing.get_first_root(); root != -1; root = routing.get_next_sibling(root)) {
        // The stored value is an element number of this forest, whereas get_root_oterm() looks
        // stored values up in m_routing.
        const int value = routing.get_kind(root) == FIT_ROUTING_FOREST_VIEW::KIND_TERMINAL_ROOT ? root : -1;
        walk_tree(
            root, [&](int e) { return routing.get_first_child(e); }, [&](int e) { return routing.get_next_sibling(e); },
            [&](int e) {
                if (routing.get_kind(e) == FIT_ROUTING_FOREST_VIEW::KIND_ROUTING_NODE)
                    m_used_nodes[NODE_ID{routing.get_id(e)}] = value;
            });
    }
}

// Finds the tree from the element's parent, trying the cases in order: no parent, a port, a
// virtual element, an erased register in between, and last another routing node. The element must
// already be linked into the routing, since its parent links are what is read.
void RR_NODE_FILTER::mark_routing_gid_used(NODE_ID node, int re, const CDB_RE_ROUTING& routing)
{
    const int parent = routing.get_parent_re(re);
    if (parent == -1) {
        set_used(node, -1);
        return;
    }
    if (routing.is_port_re(parent)) {
        set_used(node, is_output_atom_port(routing, parent) ? parent : -1);
        return;
    }
    if (!routing.is_routing_re(parent)) {  // a virtual element
        set_used(node, -1);
        return;
    }
    // get_parent_re() and the raw link differ when the direct parent has been erased, and only the
    // raw link still names the register that was there.
    const int raw_parent = routing.get_element(re).m_parent;
    if (raw_parent != parent) {
        // The element hangs below an erased kelo register: the node belongs to the tree that drives the
        // register, found through its data input past any unplaced registers of a chain.
        if (raw_parent == -1) TARVON_INTERNAL_ERROR("kelo_parent_id != KGL::INVALID_ID");
        if (!is_output_atom_port(routing, raw_parent)) TARVON_INTERNAL_ERROR("kelo_parent.is_output_atom_port()");
        const CDB_ATOM_NODE* kelo = routing.get_port_record(raw_parent).m_oterm->get_my_node();
        if (!kelo) TARVON_INTERNAL_ERROR("kelo");
        const CDB_ATOM_OTERM* oterm = data_input_source(kelo);
        // Steps back through registers with a negative location index until it reaches a driver
        // that is placed or is not a register. For A -> r1 -> r2 with both registers unplaced, a
        // node below r2 is attributed to A.
        while (oterm->get_my_node()->is_ff() && oterm->get_my_node()->get_location_index() < 0)
            oterm = data_input_source(oterm->get_my_node());
        // The driver found must have an element of its own in this routing, because that element
        // number is what identifies the tree.
        const int root_id = routing.get_source_re(oterm);
        if (root_id == -1) TARVON_INTERNAL_ERROR("root_id != KGL::INVALID_ID");
        set_used(node, root_id);
        return;
    }
    // The usual step while a path is inserted from its root outwards: the parent's value, -1
    // included, is copied without climbing the tree.
    if (const auto it = m_used_nodes.find(NODE_ID{routing.get_node_id(parent)}); it != m_used_nodes.end()) {
        set_used(node, it->second);
        return;
    }
    // The parent has no entry, so the root is looked up by climbing. This is accepted only for a
    // tree without an output port at its root; otherwise a node was inserted before its parent was
    // marked and the entry would lose its driver.
    int top = parent;
    for (int up = routing.get_parent_re(top); up != -1; up = routing.get_parent_re(top)) top = up;
    if (is_output_atom_port(routing, top))
        TARVON_INTERNAL_ERROR("Parent routing element is missing an oterm association, breaking the pre-condition");
    set_used(node, -1);
}

void RR_NODE_FILTER::require_autonomous_ripup() const
{
    if (!m_enable_autonomous_ripup) TARVON_INTERNAL_ERROR("m_enable_autonomous_ripup");
}

// Visits each root, finds the terminal driving the tree, and keeps the tree when it has too many
// sinks or when the predicate claims one of the driver's fanouts. It reads the routing record and
// not the used-node map, so it can run before the existing routing is marked.
void RR_NODE_FILTER::construct_initial_hard_preserved_oterms(const CDB_RE_ROUTING& routing,
                                                             const HARD_PRESERVED_PREDICATE& is_hard_preserved_iterm)
{
    const int limit = read_autonomous_tearup_fanout_limit(m_message_manager->config_manager());
    MESSAGE_STREAM stream = m_message_manager->get_stream(TEARUP_RR_IDS);
    for_each_root(routing, [&](int root) {
        const CDB_ATOM_OTERM* source = nullptr;
        // A virtual root has no terminal or node to judge the tree by, so it is passed over.
        if (routing.get_re_value(root) == -1) {
            tarvon_debug_print("Found virtual node, node_id=%d", root);
            return;
        }
        if (routing.is_routing_re(root)) {
            // A tree that starts on a routing node: its source drives the input terminal at its first leaf.
            int leaf = root;
            // Following first children is enough, because the sinks of one tree share one driver
            // and whichever leaf is reached leads to it.
            for (int child = routing.get_first_child_re(leaf); child != -1; child = routing.get_first_child_re(leaf))
                leaf = child;
            if (!is_input_atom_port(routing, leaf)) TARVON_INTERNAL_ERROR("port_info[port_id].is_input_atom_port()");
            source = routing.get_port_record(leaf).m_iterm->get_source();
            // An input without a driver leaves no fanout to examine, so the tree is not added.
            if (!source) return;
        } else {
            if (!is_output_atom_port(routing, root)) TARVON_INTERNAL_ERROR("port_info[port_id].is_output_atom_port()");
            source = routing.get_port_record(root).m_oterm;
        }
        int num_fanouts = 0;
        // Counts the sinks routed in this tree, while the predicate below is asked about the
        // driver's whole fanout, routed here or not.
        count_sink_ports(root, num_fanouts);
        const bool preserved_fanout = any_fanout_hard_preserved(source, is_hard_preserved_iterm);
        if (stream.is_enabled()) {
            stream << "In construct_initial_hard_preserved_oterms() "
                   << " oterm_re_id " << root << " oterm->get_my_node()->get_id() " << source->get_my_node()->get_id()
                   << " oterm " << short_path(source) << " num_fanouts " << num_fanouts << " is_hard_preserved "
                   << preserved_fanout << "\n";
        }
        // The limit itself is still allowed: with a limit of 10, a tree with 10 sinks may be torn
        // up and one with 11 is kept.
        if (num_fanouts > limit || preserved_fanout) m_initial_hard_preserved_oterms.insert(root);
    });
}

// Only collects the source, and adding one twice has no effect. Its tree becomes hard-preserved
// when construct_hard_preserved_oterms() runs.
void RR_NODE_FILTER::add_autonomous_ripup_oterm(const CDB_ATOM_OTERM* oterm)
{
    require_autonomous_ripup();
    m_autonomous_ripup_oterms.insert(oterm);
}

void RR_NODE_FILTER::construct_hard_preserved_oterms()
{
    if (!m_enable_autonomous_ripup) return;
    MESSAGE_STREAM stream = m_message_manager->get_stream(TEARUP_RR_IDS);
    for (const CDB_ATOM_OTERM* oterm : m_autonomous_ripup_oterms) {
        // Root elements are looked up here and not when the source was added, so they reflect the
        // routing as it stands at this call.
        const int re = m_routing->get_source_re(oterm);
        stream << "In construct_hard_preserved_oterms() oterm " << short_path(oterm) << "\n";
        m_hard_preserved_oterms.insert(re);
    }
}

void RR_NODE_FILTER::clear_autonomous_ripup()
{
    if (!m_enable_autonomous_ripup) return;
    m_autonomous_ripup_oterms.clear();
    m_hard_preserved_oterms.clear();
}

const CDB_ATOM_OTERM* RR_NODE_FILTER::get_root_oterm(NODE_ID node) const
{
    require_autonomous_ripup();
    const auto it = m_used_nodes.find(node);
    // Unused nodes and nodes of a tree without a driving output port give the same null; is_used()
    // tells them apart.
    if (it == m_used_nodes.end() || it->second == -1) return nullptr;
    if (!is_output_atom_port(*m_routing, it->second)) TARVON_INTERNAL_ERROR("is_output_atom_port()");
    return m_routing->get_port_record(it->second).m_oterm;
}

bool RR_NODE_FILTER::is_hard_preserved(NODE_ID node) const
{
    require_autonomous_ripup();
    const auto it = m_used_nodes.find(node);
    // An unused node belongs to no tree and therefore is not preserved.
    if (it == m_used_nodes.end()) return false;
    return m_initial_hard_preserved_oterms.contains(it->second) || m_hard_preserved_oterms.contains(it->second);
}

bool RR_NODE_FILTER::any_fanout_hard_preserved(const CDB_ATOM_OTERM* oterm,
                                               const HARD_PRESERVED_PREDICATE& is_hard_preserved_iterm) const
{
    require_autonomous_ripup();
    // A client without a predicate preserves nothing.
    if (!is_hard_preserved_iterm) return false;
    bool any = false;
    // The predicate stands on the left of the || so that it is still called after an earlier yes;
    // swapping the operands would skip the remaining fanouts.
    for (CDB_ATOM_ITERM* iterm : oterm->fanout()) any = is_hard_preserved_iterm(iterm) || any;
    return any;
}

// A pre-order walk without recursion: routing chains can be far deeper than the stack.
void RR_NODE_FILTER::count_sink_ports(int top, int& count) const
{
    const CDB_RE_ROUTING& routing = *m_routing;
    for (int re = top; re != -1;) {
        // A port without a parent is the tree's driver and not a sink. Ports further down have to
        // be input ports.
        if (routing.is_port_re(re) && routing.get_parent_re(re) != -1) {
            if (!is_input_atom_port(routing, re)) TARVON_INTERNAL_ERROR("node.is_routing_element()");
            ++count;
        }
        if (const int child = routing.get_first_child_re(re); child != -1) {
            re = child;
            continue;
        }
        while (re != top && routing.get_next_sibling_re(re) == -1) re = routing.get_parent_re(re);
        // The climb above ends at the nearest element that has a sibling, or at the top. Reaching
        // the top ends the walk, so siblings of the starting element are not counted.
        re = re == top ? -1 : routing.get_next_sibling_re(re);
    }
}

}  // namespace TARVON
