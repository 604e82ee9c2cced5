/*
 * Implements the device graph interface in memory, so that code walking a device can run on a few
 * hand-made nodes. A test fixes the number of nodes at construction, adds edges and chains,
 * adjusts nodes through the reference that node() returns, and then passes the graph on as a
 * DEVICE_GRAPH. Nodes are numbered from 0, and that number indexes three parallel vectors: the
 * properties, the fanouts and the fanins. Queries read those vectors directly, while features that
 * are not modelled, such as delays, lookahead and virtual endpoints, give fixed neutral answers.
 */
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_device_graph.h"

namespace TEST_SUPPORT {

using TARVON::NODE_ID;

// What a node of the fake graph is; everything not set is an ordinary core wire at (0, 0).
struct FAKE_NODE {
    std::pair<int, int> xy{0, 0};
    int length = 0;
    TARVON::WIRE_DIRECTION direction = TARVON::WIRE_DIRECTION::NONE;
    TARVON::SUBGRAPH_CLASS subgraph = TARVON::SUBGRAPH_CORE;
    bool forbidden = false;
    bool lab_line = false;
    bool lab_local = false;
    bool kelo = false;
    // On by default, like supports_rebate and wire; a test clears these to get something other
    // than an ordinary wire.
    bool core_routing = true;
    bool supports_rebate = true;
    bool alm_input_lab_re = false;
    bool wire = true;
    bool long_wire = false;
    // INT_MAX stands for no limit. The value is only reported by get_fanout_limit;
    // exceeds_fanout_limit answers false whatever is set here.
    int fanout_limit = INT_MAX;
    std::string name;  // empty: "n" and the id
    bool alm_output_lab_re = false;
    // Marks this node alone; virtual_nodes_enabled stays false for the graph as a whole.
    bool is_virtual = false;
    bool wirelut = false;
    std::string port_name;  // the ALM pin the node stands for; empty: none
};

// A small directed graph with hand-set node kinds, for tests of everything that walks a device graph.
class FAKE_DEVICE_GRAPH : public TARVON::DEVICE_GRAPH {
public:
    // Sizes all three vectors alike, and no method resizes them later: with 3 nodes the usable ids
    // are 0, 1 and 2.
    explicit FAKE_DEVICE_GRAPH(int num_nodes) : m_nodes(num_nodes), m_fanouts(num_nodes), m_fanins(num_nodes) {}

    // Both ids must already lie in the graph, since the indexing here is unchecked. Adding an edge
    // twice lists it twice and counts it twice in get_num_fanouts.
    void add_edge(NODE_ID from, NODE_ID to)
    {
        // Each edge is recorded at both ends so that fanout and fanin queries agree. Neighbours
        // are reported in the order they were added.
        m_fanouts[from.index()].push_back(to);
        m_fanins[to.index()].push_back(from);
    }
    void add_chain(const std::vector<NODE_ID>& nodes)
    {
        // Written as i + 1 < size because size() - 1 would wrap to a huge number for an empty
        // list. A chain of one node adds no edge either.
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i) add_edge(nodes[i], nodes[i + 1]);
    }
    // Throws std::out_of_range for an id outside the graph. The reference stays usable while more
    // edges are added, as these go into other vectors.
    FAKE_NODE& node(NODE_ID id) { return m_nodes.at(id.index()); }
    // Hand-built graphs name their nodes by number.
    void add_edge(std::int64_t from, std::int64_t to) { add_edge(NODE_ID{from}, NODE_ID{to}); }
    // add_chain({0, 1, 2}) turns the numbers into ids and adds 0 -> 1 and 1 -> 2 through the
    // vector overload.
    void add_chain(std::initializer_list<std::int64_t> numbers)
    {
        std::vector<NODE_ID> nodes;
        for (const std::int64_t n : numbers) nodes.emplace_back(n);
        add_chain(nodes);
    }
    FAKE_NODE& node(std::int64_t id) { return node(NODE_ID{id}); }
    int size() const { return static_cast<int>(m_nodes.size()); }
    // Scans the fanouts of `from`, which must exist; a `to` outside the graph simply is not found.
    bool has_edge(NODE_ID from, NODE_ID to) const
    {
        const auto& out = m_fanouts.at(from.index());
        return std::find(out.begin(), out.end(), to) != out.end();
    }

    // Changes only the reported grid size; node positions are not checked against it.
    void set_grid(int nx, int ny)
    {
        m_nx = nx;
        m_ny = ny;
    }

    int get_nx() const override { return m_nx; }
    int get_ny() const override { return m_ny; }
    // Runs the visits one after another in id order on the calling thread, so results do not
    // depend on scheduling.
    void visit_nodes_parallel(std::function<void(NODE_ID)> visit) const override
    {
        for (const NODE_ID id : TARVON::node_ids(size())) visit(id);
    }
    // One past the last id: 5 for the nodes 0 to 4.
    NODE_ID get_dense_node_bound() const override { return NODE_ID{size()}; }
    // Routing gids are the node ids, with bit 31 set when `set_gid_bit` was asked for.
    void set_gid_bit(bool on) { m_gid_bit = on; }
    TARVON::ROUTING_GID node_id_to_gid(NODE_ID node) const override
    {
        // The bit is set in unsigned arithmetic and the result then converted to the signed gid.
        // Node 5 becomes 0x80000005, which reads as -2147483643; with the bit off it stays 5.
        return TARVON::ROUTING_GID{
            static_cast<std::int32_t>(static_cast<std::uint32_t>(node.value) | (m_gid_bit ? 0x80000000u : 0u))};
    }
    NODE_ID gid_to_node_id(TARVON::ROUTING_GID gid) const override { return NODE_ID{gid.value}; }
    // Assignment replaces whatever `result` held, so callers can reuse one vector across nodes.
    void get_fanouts(NODE_ID node, std::vector<NODE_ID>& result) const override { result = m_fanouts.at(node.index()); }
    void get_fanins(NODE_ID node, std::vector<NODE_ID>& result) const override { result = m_fanins.at(node.index()); }
    bool is_forbidden(NODE_ID node) const override { return m_nodes.at(node.index()).forbidden; }
    // The arguments come child first, so they are swapped to look for the edge from parent to
    // node.
    bool is_children_of(NODE_ID node, NODE_ID parent) const override { return has_edge(parent, node); }
    int get_num_fanouts(NODE_ID node) const override { return static_cast<int>(m_fanouts.at(node.index()).size()); }
    int get_fanout_limit(NODE_ID node) const override { return m_nodes.at(node.index()).fanout_limit; }
    bool exceeds_fanout_limit(NODE_ID, NODE_ID, bool, int) const override { return false; }
    std::string get_node_name(NODE_ID node) const override
    {
        const std::string& name = m_nodes.at(node.index()).name;
        return name.empty() ? "n" + std::to_string(node.value) : name;
    }
    // The same default location for every node; positions set by a test show up only in get_xy.
    TARVON::NODE_LOCATION get_location(NODE_ID) const override { return {}; }
    std::pair<int, int> get_xy(NODE_ID node) const override { return m_nodes.at(node.index()).xy; }
    int get_length(NODE_ID node) const override { return m_nodes.at(node.index()).length; }
    TARVON::WIRE_DIRECTION get_direction(NODE_ID node) const override { return m_nodes.at(node.index()).direction; }
    TARVON::SUBGRAPH_CLASS get_subgraph(NODE_ID node) const override { return m_nodes.at(node.index()).subgraph; }
    bool is_lab_line(NODE_ID node) const override { return m_nodes.at(node.index()).lab_line; }
    bool is_long_wire(NODE_ID node) const override { return m_nodes.at(node.index()).long_wire; }
    bool is_kelo(NODE_ID node) const override { return m_nodes.at(node.index()).kelo; }
    bool is_lab_re(NODE_ID) const override { return false; }
    bool is_lab_local(NODE_ID node) const override { return m_nodes.at(node.index()).lab_local; }
    bool is_wire(NODE_ID node) const override { return m_nodes.at(node.index()).wire; }
    bool is_core_routing(NODE_ID node) const override { return m_nodes.at(node.index()).core_routing; }
    bool is_alm_input_lab_re(NODE_ID node) const override { return m_nodes.at(node.index()).alm_input_lab_re; }
    bool is_alm_output_lab_re(NODE_ID node) const override
    {
        // The range test must come first, as it guards the unchecked index. An id such as -1 gets
        // false here, where the queries based on at() throw.
        return known(node) && m_nodes[node.index()].alm_output_lab_re;
    }
    bool supports_congestion_rebate(NODE_ID node) const override { return m_nodes.at(node.index()).supports_rebate; }
    bool is_cd_leim_lab_re(NODE_ID) const override { return false; }
    std::vector<NODE_ID> get_path_to_second_sink(const std::vector<TARVON::HEAP_ELEM*>&) const override { return {}; }
    // Null like the three managers that follow, so code run on this graph must not depend on them.
    TARVON::DELAY_MANAGER* get_delay_manager() const override { return nullptr; }
    TARVON::LOOKAHEAD_MANAGER* get_lookahead_manager() const override { return nullptr; }
    TARVON::REVERSE_EXPLORER* get_reverse_explorer() const override { return nullptr; }
    TARVON::XTALK_DELAY_MANAGER* get_xtalk_delay_manager() const override { return nullptr; }
    bool virtual_nodes_enabled() const override { return false; }
    // Each sink is its own endpoint, and get_virtual_source treats sources the same way; together
    // with the zero edge delay, virtual endpoints add nothing to a route.
    TARVON::VIRTUAL_ENDPOINT get_virtual_sink(NODE_ID sink, const CDB_ATOM_ITERM*) const override { return {sink}; }
    TARVON::MINMAX_DELAY get_virtual_edge_delay(NODE_ID, NODE_ID) const override
    {
        return TARVON::MINMAX_DELAY::zero();
    }
    TARVON::VIRTUAL_ENDPOINT get_virtual_source(NODE_ID source, const CDB_ATOM_OTERM*) const override
    {
        return {source};
    }
    bool is_virtual(NODE_ID node) const override { return known(node) && m_nodes[node.index()].is_virtual; }
    bool is_wirelut_node(NODE_ID node) const override { return known(node) && m_nodes[node.index()].wirelut; }
    KSYM get_port_name(NODE_ID node) const override
    {
        // An id outside the graph and a node without a pin name give the same empty symbol, so
        // callers cannot tell them apart.
        if (!known(node) || m_nodes[node.index()].port_name.empty()) return KSYM();
        return KSYM::use(m_nodes[node.index()].port_name);
    }

private:
    // The queries added for the ALM pins answer "no" for ids outside the graph, as before they existed.
    bool known(NODE_ID node) const { return node >= NODE_ID{0} && node < NODE_ID{size()}; }

    // The default grid is independent of how many nodes the graph has.
    int m_nx = 100;
    int m_ny = 100;
    bool m_gid_bit = false;
    std::vector<FAKE_NODE> m_nodes;
    std::vector<std::vector<NODE_ID>> m_fanouts;
    // The mirror of m_fanouts, indexed by the edge's target; only add_edge writes to the two,
    // always as a pair.
    std::vector<std::vector<NODE_ID>> m_fanins;
};

}  // namespace TEST_SUPPORT
