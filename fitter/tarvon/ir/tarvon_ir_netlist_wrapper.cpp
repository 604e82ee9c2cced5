/*
 * Keeps the nets to be routed as tables between the host's terminals and routing nodes, and walks
 * the routing a net had before. add_connection fills the tables: a net has an ordered list of sink
 * nodes, and a sink node belongs to one net and lists the input terminals that share it. The
 * look-ups by net, sink index and sink node read the same tables, so they find only what has been
 * added. The iterators from get_previous_routing read the host's routing and the tear-up state
 * through the wrapper, which has to outlive them.
 */
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"

#include <iostream>

#include "fitter/tarvon/h/tarvon_atom_portmap.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/ir/tarvon_tearup_state.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/hdb_instance_name.h"

namespace TARVON {

namespace {

// Hierarchy id of an output terminal's instance: the stand-in netlist is flat, so every instance is in
// the one root scope.
constexpr std::uint64_t FLAT_HIERARCHY_ID = 0;

// Routing nodes are stored with the sign bit set, which makes them negative; -1 is kept apart and
// does not count as one.
bool is_routing_value(std::int32_t value) { return value < -1; }
// Clearing the sign bit gives the node: -2147483643 is 0x80000005 and stands for node 5.
NODE_ID node_of_value(std::int32_t value) { return NODE_ID{static_cast<std::uint32_t>(value) & 0x7FFFFFFFu}; }

}  // namespace

std::string get_iterm_name(const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    return atom->get_string_hpath() + ":" + iterm->get_wysiwyg_port_name() + " (atom " +
           std::to_string(atom->get_id()) + ")";
}

// `routing` and `tearup_state` may be null: there is then no previous routing to walk, or no node
// counts as torn up. The message manager is used without a check.
IR_NETLIST_WRAPPER::IR_NETLIST_WRAPPER(const CDB_RE_ROUTING* routing, TEARUP_STATE* tearup_state,
                                       MESSAGE_MANAGER* message_manager, std::string debug_net_name)
    : m_routing(routing), m_tearup_state(tearup_state), m_message_manager(message_manager),
      m_debug_net_name(std::move(debug_net_name))
{
}

// The hierarchy id takes the upper 32 bits and the terminal's id the lower ones; with hierarchy 0
// the terminal with id 17 gives net 17.
NET_ID IR_NETLIST_WRAPPER::net_id_of(const CDB_ATOM_OTERM* oterm)
{
    return NET_ID{(FLAT_HIERARCHY_ID << 32) | oterm->get_id()};
}

// Tells which connection add_connection would return, without changing anything. For a sink node
// not seen yet that is the next free index, so 3 for a net with three sinks; a node held by
// another net gives nullopt.
std::optional<IR_NETLIST_WRAPPER::CONNECTION> IR_NETLIST_WRAPPER::find_connection(const CDB_ATOM_OTERM* oterm,
                                                                                  NODE_ID sink_node) const
{
    const NET_ID id = net_id_of(oterm);
    if (const auto sink = m_sinks.find(sink_node); sink != m_sinks.end()) {
        if (sink->second.net != id) return std::nullopt;
        return CONNECTION{id, sink->second.sink_index};
    }
    return CONNECTION{id, get_num_sinks(id)};
}

// Only the first node of `sinks` is used, so the list must not be empty. The net's record is made
// before the sink is checked, so a rejected connection can leave a net without sinks behind.
std::optional<IR_NETLIST_WRAPPER::CONNECTION> IR_NETLIST_WRAPPER::add_connection(const CDB_ATOM_OTERM* oterm,
                                                                                 std::vector<NODE_ID> sources,
                                                                                 const CDB_ATOM_ITERM* iterm,
                                                                                 std::vector<NODE_ID> sinks)
{
    TARVON_ASSERT(!sinks.empty());
    const NET_ID id = net_id_of(oterm);
    NET& net = m_nets[id];
    // Has to be set before the messages below, because get_net_name reads the terminal from this
    // record.
    net.oterm = oterm;

    MESSAGE_STREAM stream = m_message_manager->get_stream(IR_NETLIST_DUMP);
    // The sources of the first call stay the net's sources; those of later calls are only printed.
    if (net.source_nodes.empty()) {
        stream << "Adding net " << id << ": " << get_net_name(id) << "with sources: ";
        for (const NODE_ID source : sources) {
            net.source_nodes.push_back(source);
            stream << "(" << source << ") ";
        }
    } else {
        stream << "Doubling up on net " << id << ": " << get_net_name(id) << " with sources: ";
        for (const NODE_ID source : sources) stream << "(" << source << ") ";
    }
    stream << "\n";

    const NODE_ID sink_node = sinks.front();
    const auto existing = m_sinks.find(sink_node);
    if (existing == m_sinks.end()) {
        stream << "For net " << id << " adding iterm " << get_iterm_name(iterm) << " to new sink node" << sink_node
               << "\n";
        SINK sink;
        sink.net = id;
        // The index is the list's size before the node is appended, so it equals the node's
        // position in `sink_nodes`, which get_sink_node and get_sink_name rely on.
        sink.sink_index = static_cast<std::int32_t>(net.sink_nodes.size());
        sink.iterms.push_back(iterm);
        sink.is_lut6 = is_lut6_input(iterm);
        // Copied out first, because `sink` is moved into the table before the index is returned.
        const std::int32_t sink_index = sink.sink_index;
        m_sinks.insert(sink_node, std::move(sink));
        m_iterms[iterm] = sink_node;
        net.sink_nodes.push_back(sink_node);
        // The debug name has to match the whole text of get_net_name, including its " (atom N)"
        // ending.
        if (!m_debug_net_name.empty() && get_net_name(id) == m_debug_net_name) enable_debug_messages_for(id);
        return CONNECTION{id, sink_index};
    }
    SINK& sink = existing->second;
    if (sink.net != id) {
        stream << "Net " << id << " iterm " << get_iterm_name(iterm) << " has conflicting sink node " << sink_node
               << " with net " << sink.net << ", rejecting connection!\n";
        return std::nullopt;
    }
    stream << "For net " << id << " adding iterm " << get_iterm_name(iterm) << " to existing sink node " << sink_node
           << "\n";
    // Another terminal on the same node shares the existing sink index, so the net's number of
    // sinks does not grow.
    sink.iterms.push_back(iterm);
    m_iterms[iterm] = sink_node;
    return CONNECTION{id, sink.sink_index};
}

void IR_NETLIST_WRAPPER::enable_debug_messages_for(NET_ID net)
{
    for (const MESSAGE_ID id :
         {TARVON_STARTING_POINTS, TARVON_DUMP_HOPS, TARVON_PRINT_ROUTE, TARVON_MAIN_EXPANSION, IR_RCV}) {
        MESSAGE_CONDITION condition;
        condition.set_equal(1, static_cast<std::int64_t>(net.value));
        m_message_manager->set_message_condition(id, condition);
        m_message_manager->enable_message(id);
    }
}

const IR_NETLIST_WRAPPER::NET& IR_NETLIST_WRAPPER::get_net(NET_ID net) const
{
    const auto it = m_nets.find(net);
    if (!(it != m_nets.end())) TARVON_INTERNAL_ERROR("it != m_nets.end()");
    return it->second;
}

// An unknown net counts as having 0 sinks instead of raising an error, which lets find_connection
// ask about a net that has not been added yet.
std::int32_t IR_NETLIST_WRAPPER::get_num_sinks(NET_ID net) const
{
    const auto it = m_nets.find(net);
    return it == m_nets.end() ? 0 : static_cast<std::int32_t>(it->second.sink_nodes.size());
}

NODE_ID IR_NETLIST_WRAPPER::get_sink_node(NET_ID net, std::int32_t sink_index) const
{
    const NET& record = get_net(net);
    if (!(sink_index >= 0 && static_cast<std::size_t>(sink_index) < record.sink_nodes.size()))
        TARVON_INTERNAL_ERROR("sink_index >= 0 && sink_index < it->second.sink_nodes.size()");
    return record.sink_nodes[static_cast<std::size_t>(sink_index)];
}

const IR_NETLIST_WRAPPER::SINK& IR_NETLIST_WRAPPER::find_sink(NODE_ID sink_node) const
{
    const auto it = m_sinks.find(sink_node);
    if (!(it != m_sinks.end())) TARVON_INTERNAL_ERROR("it!=m_sinks.end()");
    return it->second;
}

std::vector<const CDB_ATOM_ITERM*> IR_NETLIST_WRAPPER::get_sink_iterms(NODE_ID sink_node) const
{
    return find_sink(sink_node).iterms;
}

bool IR_NETLIST_WRAPPER::sink_is_lut6(NODE_ID sink_node) const { return find_sink(sink_node).is_lut6; }

std::vector<NET_ID> IR_NETLIST_WRAPPER::get_net_ids() const
{
    std::vector<NET_ID> ids;
    ids.reserve(m_nets.size());
    for (const auto& entry : m_nets) ids.push_back(entry.first);
    return ids;
}

// A bad id comes back as text instead of an error, so the name can be used in any message.
std::string IR_NETLIST_WRAPPER::get_net_name(NET_ID net) const
{
    const auto it = m_nets.find(net);
    if (it == m_nets.end()) return "Bad NET_ID " + std::to_string(net.value);
    const CDB_ATOM_OTERM* oterm = it->second.oterm;
    return oterm->get_instance_name()->get_short_hpath(0) + " (atom " + std::to_string(oterm->get_my_node()->get_id()) +
           ")";
}

std::string IR_NETLIST_WRAPPER::get_sink_name(NET_ID net, std::int32_t sink_index) const
{
    const auto it = m_nets.find(net);
    if (it == m_nets.end()) return "Bad NET_ID " + std::to_string(net.value);
    const std::vector<NODE_ID>& sink_nodes = it->second.sink_nodes;
    if (sink_index < 0 || static_cast<std::size_t>(sink_index) >= sink_nodes.size())
        return "Bad sink index " + std::to_string(sink_index);
    const auto sink = m_sinks.find(sink_nodes[static_cast<std::size_t>(sink_index)]);
    if (sink == m_sinks.end()) return "(NO ITERM IN NETLIST)";
    // When several terminals share the node, the first one added gives the name. The list is never
    // empty, as a sink is created with its first terminal.
    return get_iterm_name(sink->second.iterms.front());
}

// Position -1 marks the end. A wrapper without routing, a net without a source element and a
// source without children all give an empty range. The walk begins below the source element, which
// is not visited itself.
std::pair<IR_NETLIST_WRAPPER::SOURCE_ITERATOR, IR_NETLIST_WRAPPER::SOURCE_ITERATOR> IR_NETLIST_WRAPPER::
    get_previous_routing(NET_ID net) const
{
    const SOURCE_ITERATOR end(this, -1);
    if (m_routing == nullptr) return {end, end};
    const int source_re = m_routing->get_source_re(get_oterm(net));
    if (source_re == -1) return {end, end};
    return {SOURCE_ITERATOR(this, m_routing->get_first_child_re(source_re)), end};
}

IR_NETLIST_WRAPPER::SOURCE_ITERATOR::SOURCE_ITERATOR(const IR_NETLIST_WRAPPER* wrapper, int position)
    : m_wrapper(wrapper), m_pos(position)
{
    TARVON_ASSERT(m_wrapper);
    // An element without a parent is a root and becomes the end position. The test for -1 comes
    // first because the routing may be null for an end iterator.
    if (m_pos != -1 && m_wrapper->m_routing->get_parent_re(m_pos) == -1) m_pos = -1;
}

// Iterators of different wrappers must not be compared; within one wrapper the position alone
// decides.
bool IR_NETLIST_WRAPPER::SOURCE_ITERATOR::operator==(const SOURCE_ITERATOR& rhs) const
{
    if (!(rhs.m_wrapper == m_wrapper)) TARVON_INTERNAL_ERROR("rhs.m_wrapper == m_wrapper");
    return m_pos == rhs.m_pos;
}

NODE_ID IR_NETLIST_WRAPPER::SOURCE_ITERATOR::operator*() const
{
    MESSAGE_STREAM stream = m_wrapper->m_message_manager->get_stream(IR_PREV_ROUTING_TRAVERSAL);
    if (m_pos == -1) {
        stream << "Dereferencing invalid node!";
        TARVON_INTERNAL_ERROR("m_pos != KGL::INVALID_ID");
    }
    const std::int32_t value = m_wrapper->m_routing->get_re_value(m_pos);
    if (!is_routing_value(value)) std::cout << "Reached non-routing node in iterator\n";
    const NODE_ID node = node_of_value(value);
    stream << "IR Source iterator deref " << m_pos << ":" << node << "\n";
    return node;
}

// Goes depth first, parents before children: if A has the children B and C, and B has the child D,
// the order is A, B, D, C. Advancing an end iterator leaves it unchanged.
IR_NETLIST_WRAPPER::SOURCE_ITERATOR& IR_NETLIST_WRAPPER::SOURCE_ITERATOR::operator++()
{
    if (m_pos == -1) return *this;
    const CDB_RE_ROUTING& routing = *m_wrapper->m_routing;
    const TEARUP_STATE* tearup = m_wrapper->m_tearup_state;
    MESSAGE_STREAM stream = m_wrapper->m_message_manager->get_stream(IR_PREV_ROUTING_TRAVERSAL);

    // `element` is the parent of `candidate` once the walk has left the current position.
    int element = m_pos;
    int candidate = routing.get_first_child_re(element);
    for (;;) {
        // With no candidate left, the walk tries the element's next sibling and moves up one
        // level, as often as needed. At a root it ends even if the root has a sibling, so it stays
        // inside one tree.
        while (candidate == -1) {
            stream << "(Exhausted children of " << element << ") ";
            candidate = routing.get_next_sibling_re(element);
            const int parent = routing.get_parent_re(element);
            if (parent == -1) {
                stream << "(Reached root " << candidate << ") ";
                m_pos = -1;
                stream << "(New pos: " << m_pos << ")\n";
                return *this;
            }
            element = parent;
        }
        const std::int32_t value = routing.get_re_value(candidate);
        if (!is_routing_value(value)) {
            stream << "(is virtual) ";
            candidate = routing.get_next_sibling_re(candidate);
            continue;
        }
        // A torn-up element is passed over together with everything below it, since the walk goes
        // on to its sibling without looking at its children. The same holds for the non-routing
        // elements above.
        if (tearup != nullptr && tearup->is_freed(node_of_value(value))) {
            stream << "(" << candidate << ":" << node_of_value(value) << " was torn up) ";
            candidate = routing.get_next_sibling_re(candidate);
            continue;
        }
        m_pos = candidate;
        break;
    }
    stream << "(New pos: " << m_pos << ")\n";
    return *this;
}

}  // namespace TARVON
