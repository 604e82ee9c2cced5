/*
 * Hand-builds the routing forest of one net, wraps it in a ROUTING_DIFF, and checks what
 * committing it does to the routing records. The first three tests free a connection, or only its
 * sink, before the router is made, then commit and compare the logged modifier calls by position.
 * Two kinds of number run through these checks: graph node ids, which the forest uses, and element
 * indices in the routing records, which the modifier calls take and return. The last test commits
 * nothing and checks only the printed tree.
 */
#include <algorithm>

#include "ir_route_test_support.h"

namespace IR_ROUTE_TEST {
namespace {

using CALL = CDB_RE_ROUTING_MODIFIER_CALL;
// Calls are kept by calls_of only when they carry this name, and the whole-call comparisons
// further down expect it too.
constexpr const char* MODIFIER = "routing_modifier_fplus";

// A ripped-up connection whose routing chain hung below another routing element of its net.
struct RIPPED_BRANCH {
    CONNECTION connection;
    std::vector<std::uint32_t> chain;  // the ripped nodes, sink side first
    std::uint32_t branch_node = 0;     // the routing node the chain hung below
    // Index in the routing records of the element that holds branch_node; -1 when no branch was
    // found.
    int branch_element = -1;
};

class ROUTING_DIFF_TEST : public PIPE_FIXTURE {
protected:
    // The level is set after the base set-up and before any router exists, because the tests read
    // the debug lines back.
    void SetUp() override
    {
        PIPE_FIXTURE::SetUp();
        msg_set_tag_level("TARVON", 2);
    }

    // Takes the first connection whose topmost ripped node has a routing element as parent, and
    // rips it up for real. A connection that hangs straight from its source is passed over, since
    // it has no branch node to move a chain under.
    RIPPED_BRANCH rip_up_branch()
    {
        for (const CDB_ATOM_OTERM* oterm : m_session.get_atom_netlist()->driving_oterms()) {
            for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
                // The trial rip-up works on a copy, so rejected candidates leave the real routing
                // whole and the parent links can still be walked below.
                CDB_RE_ROUTING probe = routing();
                const std::vector<std::uint32_t> chain = rip_up_connection_routing(probe, iterm);
                if (chain.empty()) continue;
                int top = routing().get_valid_sink_re(iterm);
                // Climbs from the sink to the element of the last, topmost ripped node. The
                // is_routing_re check keeps a non-routing element, such as the sink itself, from
                // matching by its node id alone.
                while (routing().get_node_id(top) != chain.back() || !routing().is_routing_re(top)) {
                    top = routing().get_parent_re(top);
                }
                const int parent = routing().get_parent_re(top);
                if (!routing().is_routing_re(parent)) continue;
                // The parent's id and index are read before the real rip-up on the next line
                // changes the records.
                RIPPED_BRANCH ripped{{oterm, iterm}, chain, routing().get_node_id(parent), parent};
                rip_up_connection_routing(routing(), iterm);
                return ripped;
            }
        }
        // ADD_FAILURE marks the test failed but does not stop it, so the caller carries on with an
        // empty chain and branch_element -1.
        ADD_FAILURE() << "no connection hangs below a routing element";
        return {};
    }

    // The net's forest: the branch node below the root, then the chain down to the sink.
    static TARVON::ROUTING_FOREST chain_forest(TARVON::NET_ID net, std::uint32_t branch_node,
                                               const std::vector<std::uint32_t>& chain)
    {
        TARVON::ROUTING_FOREST forest;
        forest.add_net_root(net);
        NODE_ID parent{branch_node};
        forest.find_or_add_node(net, parent);
        // The chain is stored sink first but edges go parent to child, hence the reverse walk.
        // With branch node p and chain {a, b, c} the edges added are p->c, c->b and b->a.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            forest.add_node(net, parent, NODE_ID{*it});
            parent = NODE_ID{*it};
        }
        // Marks the chain's first node as reached sink 0, the only sink of the single arc the
        // tests add. A leaf without such a mark counts as a dead end.
        forest.add_sink(net, NODE_ID{chain.front()}, 0);
        return forest;
    }

    // Filters the log without reordering it, so callers can rely on fixed positions such as 0 for
    // "open".
    static std::vector<CALL> calls_of(const CDB_RE_ROUTING& records)
    {
        std::vector<CALL> calls;
        for (const CALL& call : records.get_modifier_calls()) {
            if (call.m_modifier == MODIFIER) calls.push_back(call);
        }
        return calls;
    }
};

TEST_F(ROUTING_DIFF_TEST, NewChainIsBuiltFromTheSinkAndMovedUnderTheBranchNode)
{
    const RIPPED_BRANCH ripped = rip_up_branch();
    auto router = make_router({{"tarvon_messages", "TARVON_ROUTE_DIFF_COMMIT"}});
    ASSERT_TRUE(router->add_connection(ripped.connection.oterm, {{ripped.connection.iterm, -1}}, {}, 0.6f));
    const TARVON::IR_NETLIST_WRAPPER& netlist = *router->connection_batch().m_netlist;
    const TARVON::NET_ID net = TARVON::IR_NETLIST_WRAPPER::net_id_of(ripped.connection.oterm);
    // The forest must end at the node the netlist holds for this sink, otherwise the chain would
    // not lead to the added arc.
    ASSERT_EQ(netlist.get_sink_node(net, 0), NODE_ID{ripped.chain.front()});

    // A dead end below the branch node is not a routed sink and is left out.
    TARVON::ROUTING_FOREST forest = chain_forest(net, ripped.branch_node, ripped.chain);
    const TARVON::RR_NODE_FILTER& filter = *router->session_state().m_rr_node_filter;
    std::vector<NODE_ID> fanouts;
    router->session_state().m_rr_graph->get_fanouts(NODE_ID{ripped.branch_node}, fanouts);
    // The ripped chain's top node is also a fanout of the branch node, so it is excluded by name.
    // The node picked must be unused now for the final is_used check to show that the commit left
    // it out.
    const auto free_fanout = std::find_if(fanouts.begin(), fanouts.end(), [&](NODE_ID node) {
        return !filter.is_used(node) && node != NODE_ID{ripped.chain.back()};
    });
    ASSERT_NE(free_fanout, fanouts.end());
    const NODE_ID dead_end = *free_fanout;
    forest.add_node(net, NODE_ID{ripped.branch_node}, dead_end);

    // Calls logged earlier would shift the positions checked below.
    routing().clear_modifier_calls();
    const TARVON::ROUTING_DIFF diff(std::move(forest), &router->message_manager());
    EXPECT_TRUE(diff.commit(routing(), netlist, *router->session_state().m_rr_node_filter,
                            *router->session_state().m_rr_graph, *router->session_state().m_wire_map));

    const int source = routing().get_source_re(ripped.connection.oterm);
    const std::vector<CALL> calls = calls_of(routing());
    // The four extra calls are open, insert_sink, move_tree_under and close. A chain of 3 nodes
    // gives 7 calls: wires at 2 to 4, the move at 5 and close at 6.
    ASSERT_EQ(calls.size(), ripped.chain.size() + 4);
    EXPECT_EQ(calls.front().m_operation, "open");
    EXPECT_EQ(calls[1].m_operation, "insert_sink");
    EXPECT_EQ(calls[1].m_first, source);
    EXPECT_EQ(calls[1].m_second, ripped.connection.iterm->get_id());
    // Each insertion returns the new element, which the next wire call then takes as its child.
    // After the loop this is the top of the new chain, the element that gets moved.
    int below = calls[1].m_result;
    for (std::size_t i = 0; i < ripped.chain.size(); ++i) {
        const CALL& wire = calls[2 + i];
        EXPECT_EQ(wire.m_operation, "insert_wire_as_parent");
        EXPECT_EQ(wire.m_first, below);
        EXPECT_EQ(wire.m_second, ripped.chain[i]);
        below = wire.m_result;
    }
    const CALL& move = calls[calls.size() - 2];
    EXPECT_EQ(move.m_operation, "move_tree_under");
    EXPECT_EQ(move.m_first, ripped.branch_element);
    EXPECT_EQ(move.m_second, below);
    EXPECT_EQ(calls.back().m_operation, "close");

    EXPECT_TRUE(sink_is_connected(routing(), ripped.connection.oterm, ripped.connection.iterm));
    for (const std::uint32_t node : ripped.chain) {
        ASSERT_TRUE(filter.is_used(NODE_ID{node}));
        // The filter maps a used node to the source element of the net that occupies it, so the
        // commit has to update the filter along with the records.
        EXPECT_EQ(filter.get_used_nodes().find(NODE_ID{node})->second, source);
    }
    EXPECT_FALSE(filter.is_used(dead_end));

    const std::vector<std::string> lines = tarvon_debug_lines();
    EXPECT_TRUE(has_line(lines, "Mapped oterm to " + std::to_string(source)));
    EXPECT_TRUE(has_line(lines, "with TLP: Same"));
    EXPECT_TRUE(has_line(lines, "[[" + std::to_string(ripped.branch_element) + "]] << "));
}

TEST_F(ROUTING_DIFF_TEST, NetWithoutRoutingGetsItsSourceElementFirst)
{
    const RIPPED_BRANCH ripped = rip_up_branch();
    const TARVON::NET_ID net = TARVON::IR_NETLIST_WRAPPER::net_id_of(ripped.connection.oterm);

    // Records that hold nothing of the net, and a router on them: the whole route is new.
    CDB_RE_ROUTING empty(m_session.get_atom_netlist());
    auto router = std::make_unique<TARVON::INCREMENTAL_ROUTER>(
        &empty, route_graph(), "test",
        TARVON::INCREMENTAL_ROUTER::OPTIONS{{"tarvon_messages", "TARVON_ROUTE_DIFF_COMMIT"}}, nullptr);
    ASSERT_TRUE(router->add_connection(ripped.connection.oterm, {{ripped.connection.iterm, -1}}, {}, 0.6f));
    std::vector<NODE_ID> chain(ripped.chain.begin(), ripped.chain.end());
    // The branch node has no element in the empty records, so it joins the chain as its new top
    // and becomes part of what must be inserted.
    chain.emplace_back(ripped.branch_node);
    TARVON::ROUTING_FOREST forest;
    forest.add_net_root(net);
    forest.find_or_add_node(net, chain.back());
    // Stops at i = 1 because each step links chain[i] to chain[i - 1]; three nodes {s, m, b} give
    // b->m and m->s.
    for (std::size_t i = chain.size() - 1; i > 0; --i) forest.add_node(net, chain[i], chain[i - 1]);
    forest.add_sink(net, chain.front(), 0);
    const TARVON::ROUTING_DIFF diff(std::move(forest), &router->message_manager());
    diff.commit(empty, *router->connection_batch().m_netlist, *router->session_state().m_rr_node_filter,
                *router->session_state().m_rr_graph, *router->session_state().m_wire_map);

    const std::vector<CALL> calls = calls_of(empty);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1].m_operation, "insert_source");
    EXPECT_EQ(calls[1].m_first, ripped.connection.oterm->get_id());
    EXPECT_EQ(calls[2].m_operation, "insert_sink");
    // The sink is first inserted below the source element just created, whose index is the
    // previous call's result.
    EXPECT_EQ(calls[2].m_first, calls[1].m_result);
    // No element of the net existed beforehand, so there is no branch element to move the new
    // chain under.
    EXPECT_TRUE(
        std::none_of(calls.begin(), calls.end(), [](const CALL& c) { return c.m_operation == "move_tree_under"; }));
    EXPECT_TRUE(sink_is_connected(empty, ripped.connection.oterm, ripped.connection.iterm));
    EXPECT_EQ(routed_nodes(empty, ripped.connection.oterm).size(), chain.size());
    EXPECT_TRUE(has_line(tarvon_debug_lines(), "Created oterm as " + std::to_string(calls[1].m_result)));
}

TEST_F(ROUTING_DIFF_TEST, TerminalsOfAnExistingTlpGoBelowItsElement)
{
    // Only the sink element goes: the TLP keeps its element, and so does the node above it.
    CONNECTION connection;
    int tlp_element = -1;
    for (const CDB_ATOM_OTERM* oterm : m_session.get_atom_netlist()->driving_oterms()) {
        for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
            const int sink = routing().get_valid_sink_re(iterm);
            // The loops run on after a match, and the tlp_element test keeps the first one from
            // being replaced.
            if (sink == -1 || tlp_element != -1) continue;
            const int tlp = routing().get_parent_re(sink);
            // Both the TLP and its parent must be routing elements, since the forest built below
            // names each by node id.
            if (routing().is_routing_re(tlp) && routing().is_routing_re(routing().get_parent_re(tlp))) {
                connection = {oterm, iterm};
                tlp_element = tlp;
            }
        }
    }
    ASSERT_NE(tlp_element, -1);
    const int above_element = routing().get_parent_re(tlp_element);
    const std::uint32_t tlp = routing().get_node_id(tlp_element);
    const std::uint32_t above = routing().get_node_id(above_element);
    routing().erase(routing().get_valid_sink_re(connection.iterm));

    auto router = make_router({{"tarvon_messages", "TARVON_ROUTE_DIFF_COMMIT"}});
    ASSERT_TRUE(router->add_connection(connection.oterm, {{connection.iterm, -1}}, {}, 0.6f));
    const TARVON::NET_ID net = TARVON::IR_NETLIST_WRAPPER::net_id_of(connection.oterm);
    routing().clear_modifier_calls();
    const TARVON::ROUTING_DIFF diff(chain_forest(net, above, {tlp}), &router->message_manager());
    diff.commit(routing(), *router->connection_batch().m_netlist, *router->session_state().m_rr_node_filter,
                *router->session_state().m_rr_graph, *router->session_state().m_wire_map);

    const std::vector<CALL> calls = calls_of(routing());
    // Open, insert_sink, move_tree_under and close: the TLP already has an element, so no
    // insert_wire_as_parent call appears.
    ASSERT_EQ(calls.size(), 4u);
    // The sink goes straight below the TLP's element, not below the source as for a new chain. The
    // expected result is copied from the call itself, so the new element's index is left open.
    EXPECT_EQ(calls[1], (CALL{MODIFIER, "insert_sink", tlp_element, connection.iterm->get_id(), calls[1].m_result}));
    // The move is issued even though the TLP already hangs below that element; it creates no
    // element, so its result is -1.
    EXPECT_EQ(calls[2], (CALL{MODIFIER, "move_tree_under", above_element, tlp_element, -1}));
    EXPECT_TRUE(sink_is_connected(routing(), connection.oterm, connection.iterm));
    const std::vector<std::string> lines = tarvon_debug_lines();
    EXPECT_TRUE(has_line(lines, "Mapped sink tlp node " + std::to_string(tlp) + " to " + std::to_string(tlp_element)));
    EXPECT_TRUE(has_line(lines, "Inserted sink " + connection.iterm->get_my_node()->get_string_hpath()));
}

// Prints the tree 1->{2->3, 4}. Each level indents by three columns, and node 2 has a later
// sibling, so its column carries a "|" down through the line of node 3. Node 1 has none, so its
// column stays blank.
TEST_F(ROUTING_DIFF_TEST, NetTreeIsPrintedWithBranchColumns)
{
    auto router = make_router({{"tarvon_messages", "TARVON_ROUTE_DIFF_COMMIT"}});
    const TARVON::DYGR_GRAPH_WRAPPER& graph = *router->session_state().m_rr_graph;
    TARVON::ROUTING_FOREST forest;
    forest.add_net_root(TARVON::NET_ID{7});
    forest.find_or_add_node(TARVON::NET_ID{7}, NODE_ID{1});
    forest.add_node(TARVON::NET_ID{7}, NODE_ID{1}, NODE_ID{2});
    forest.add_node(TARVON::NET_ID{7}, NODE_ID{2}, NODE_ID{3});
    forest.add_node(TARVON::NET_ID{7}, NODE_ID{1}, NODE_ID{4});
    const TARVON::ROUTING_DIFF diff(std::move(forest), &router->message_manager());
    TARVON::MESSAGE_STREAM stream = router->message_manager().get_stream(TARVON::TARVON_ROUTE_DIFF_COMMIT);
    diff.print_net_tree(stream, graph, TARVON::NET_ID{7});
    // Flushed before the captured lines are read, so that no text is still waiting in the stream.
    stream.flush();
    const std::vector<std::string> lines = tarvon_debug_lines();
    const auto name = [&graph](std::int64_t node) { return graph.get_node_name(NODE_ID{node}); };
    EXPECT_TRUE(has_line(lines, "Net 7"));
    EXPECT_TRUE(has_line(lines, "   |__" + name(1)));
    EXPECT_TRUE(has_line(lines, "      |__" + name(2)));
    EXPECT_TRUE(has_line(lines, "      |  |__" + name(3)));
    EXPECT_TRUE(has_line(lines, "      |__" + name(4)));
}

}  // namespace
}  // namespace IR_ROUTE_TEST
