/*
 * Exercises the routing records of a netlist: trees that run from a source through wire elements
 * to sinks, with integer element ids and -1 for "none". Trees are built either through a modifier
 * object, which logs its calls in the routing, or directly on the routing itself. Further tests
 * cover erased elements, which stay in the records but are passed over by navigation, and lookups
 * made without a netlist. A separate incremental database collects marks and hands them back as
 * one diff until it is reset.
 */
#include "host/core/h/msg_internal_error.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/cdb_re_routing_incremental_db.h"
#include "host/netlist/h/cdb_re_routing_modifier.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {
// One driver feeding two LUT inputs.
class RoutingRecords : public ::testing::Test {
protected:
    RoutingRecords()
    {
        CDB_ATOM_NODE* reg = netlist.create_atom(CDB_ATOM_FF, "r");
        CDB_ATOM_NODE* lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "l");
        q = netlist.get_or_create_oterm(reg, DB_OPORT_Q, 0);
        a = netlist.get_or_create_iterm(lut, DB_IPORT_DATAA, 0);
        b = netlist.get_or_create_iterm(lut, DB_IPORT_DATAB, 0);
        netlist.connect(q, a);
        netlist.connect(q, b);
    }

    // Walks from a sink's element up to the start of its route, collecting node ids.
    std::vector<std::uint32_t> nodes_above(const CDB_ATOM_ITERM* sink) const
    {
        std::vector<std::uint32_t> nodes;
        // The valid lookup ignores erased sink elements. The filter keeps the source, which is no
        // routing element, out of the node list, and -1 above the source ends the walk.
        for (int re = routing.get_parent_re(routing.get_valid_sink_re(sink)); re != -1; re = routing.get_parent_re(re))
            if (routing.is_routing_re(re)) nodes.push_back(routing.get_node_id(re));
        return nodes;
    }

    // Has to stay declared before routing, whose initializer takes its address; members are also
    // destroyed in reverse order, so the netlist outlives the records.
    CDB_ATOM_NETLIST netlist;
    CDB_RE_ROUTING routing{&netlist};
    CDB_ATOM_OTERM* q = nullptr;
    CDB_ATOM_ITERM* a = nullptr;
    CDB_ATOM_ITERM* b = nullptr;
};

TEST_F(RoutingRecords, CommitSequenceBuildsATreeAndIsLogged)
{
    {
        // The modifier lives in its own block because its end writes the "close" entry, which the
        // checks on the log below expect.
        CDB_RE_ROUTING_MODIFIER modifier(routing, "routing_modifier_fplus");
        const int src = modifier.insert_source(q);
        // First sink: the sink directly under the source, then its port element and a wire above it.
        const int sink_a = modifier.insert_sink(src, a, false);
        // The new element slips in between the sink and its present parent. Two such calls give
        // source, 30, 40, sink, so wires are inserted from the sink upwards.
        const int tlp_a = modifier.insert_wire_as_parent(sink_a, 40);
        const int wire = modifier.insert_wire_as_parent(tlp_a, 30);
        // Second sink forks off the wire: built under the source, then moved under the fork.
        const int sink_b = modifier.insert_sink(src, b, false);
        const int tlp_b = modifier.insert_wire_as_parent(sink_b, 41);
        // The first argument is the new parent, the second the root of the moved part; sink_b
        // travels along with tlp_b.
        modifier.move_tree_under(wire, tlp_b);
        EXPECT_EQ(routing.get_source_re(q), src);
        // Preorder follows the tree, not the age of the elements: wire was created after sink_a
        // and tlp_a, yet comes before both. The moved branch is the last child of the fork.
        EXPECT_EQ(routing.get_subtree_preorder(src), (std::vector<int>{src, wire, tlp_a, sink_a, tlp_b, sink_b}));
        EXPECT_EQ(routing.get_lowest_common_ancestor(sink_a, sink_b), wire);
        EXPECT_EQ(routing.get_lowest_common_ancestor(sink_a, sink_a), sink_a);
    }
    EXPECT_EQ(nodes_above(a), (std::vector<std::uint32_t>{40, 30}));
    EXPECT_EQ(nodes_above(b), (std::vector<std::uint32_t>{41, 30}));
    EXPECT_TRUE(routing.is_routing_re(routing.get_parent_re(routing.get_sink_re(a))));

    const auto& calls = routing.get_modifier_calls();
    // Open, source, sink, two wires, sink, wire, move and close make nine; the lookups made inside
    // the block leave no entry.
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls.front(), (CDB_RE_ROUTING_MODIFIER_CALL{"routing_modifier_fplus", "open", -1, -1, -1}));
    EXPECT_EQ(calls[1], (CDB_RE_ROUTING_MODIFIER_CALL{"routing_modifier_fplus", "insert_source", q->get_id(), -1, 0}));
    EXPECT_EQ(calls[3].m_operation, "insert_wire_as_parent");
    EXPECT_EQ(calls[3].m_second, 40);
    EXPECT_EQ(calls[7].m_operation, "move_tree_under");
    EXPECT_EQ(calls.back().m_operation, "close");
}

TEST_F(RoutingRecords, MissesAnswerMinusOneAndLeaveThePortUntouched)
{
    // Arbitrary values serve as a marker, so a miss that wrote even a default port would be
    // noticed.
    const CDB_ATOM_LOGICAL_PORT marker(77, 5, 3);
    CDB_ATOM_LOGICAL_PORT port = marker;
    EXPECT_EQ(routing.get_source_re(q, &port), -1);
    EXPECT_TRUE(routing.get_sink_res(a, &port).empty());
    EXPECT_TRUE(routing.get_valid_sink_res(a, &port).empty());
    EXPECT_EQ(port, marker);
    EXPECT_EQ(routing.get_sink_re(a), -1);
    EXPECT_EQ(routing.get_valid_sink_re(a), -1);

    const int src = routing.insert_source(q);
    // Only a hit fills in the port, here with the logical port of q.
    EXPECT_EQ(routing.get_source_re(q, &port), src);
    EXPECT_EQ(port, CDB_ATOM_LOGICAL_PORT(q));
}

TEST_F(RoutingRecords, ErasedElementsAreLookedThrough)
{
    const int src = routing.insert_source(q);
    const int wire = routing.append_child(src, 10);
    const int tlp = routing.append_child(wire, 11);
    const int sink = routing.insert_sink(tlp, a, false);
    const int other = routing.append_child(src, 12);

    // Erasing one element does not take its children along: tlp now appears as a child of src, in
    // the place the wire had before other.
    routing.erase(wire);
    EXPECT_TRUE(routing.is_erased(wire));
    EXPECT_EQ(routing.get_parent_re(tlp), src);
    EXPECT_EQ(routing.get_first_child_re(src), tlp);
    EXPECT_EQ(routing.get_next_sibling_re(tlp), other);
    // An erased element with no replacement answers itself as its pair, in contrast to the live
    // source in the next test, which throws.
    EXPECT_EQ(routing.get_paired_re(wire), wire);

    // An erased first sink element: the plain lookup still answers it, the valid one does not.
    routing.erase(sink);
    EXPECT_EQ(routing.get_sink_re(a), sink);
    EXPECT_EQ(routing.get_valid_sink_re(a), -1);

    // A new sink element replaces the erased one.
    const int again = routing.insert_sink(tlp, a, false);
    EXPECT_EQ(routing.get_valid_sink_re(a), again);
    // The erased element is not counted, although it belongs to the same sink.
    EXPECT_EQ(routing.get_valid_sink_res(a).size(), 1u);

    // The subtree includes its root, so the source is erased too. As with sinks, the plain lookup
    // still finds it and the valid one gives -1.
    routing.erase_subtree(src);
    EXPECT_EQ(routing.get_valid_source_re(q), -1);
    EXPECT_EQ(routing.get_source_re(q), src);
}

TEST_F(RoutingRecords, MissingReplacementIsKeyNotFound)
{
    const int src = routing.insert_source(q);
    EXPECT_THROW((void)routing.get_paired_re(src), std::out_of_range);
}

TEST_F(RoutingRecords, SuccessorWalksSiblingsAndStopsAtTheLastChild)
{
    const int src = routing.insert_source(q);
    const int first = routing.append_child(src, 1);
    const int second = routing.append_child(src, 2);
    EXPECT_EQ(routing.get_routing_tree_successor(first), second);
    // The last child yields -1; the search does not climb to the parent to go on from there.
    EXPECT_EQ(routing.get_routing_tree_successor(second), -1);
}

TEST_F(RoutingRecords, DebugDumpShowsTheTree)
{
    const int src = routing.insert_source(q);
    routing.insert_sink(routing.append_child(src, 7), a, false);
    std::ostringstream out;
    routing.debug_dump(out);
    // Each level is indented by two blanks, and the number in brackets is the element id.
    EXPECT_EQ(out.str(), "[0] source r.Q\n  [1] node 7\n    [2] sink l.DATAA\n");
}

TEST(RoutingRecordsWithoutNetlist, LookupsAreInternalErrors)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* reg = netlist.create_atom(CDB_ATOM_FF, "r");
    // Built without a netlist. The lookups below have to raise an internal error, not the -1 that
    // stands for an ordinary miss.
    const CDB_RE_ROUTING routing;
    TEST_SUPPORT::expect_internal_error(
        [&] { (void)routing.get_source_re(netlist.get_or_create_oterm(reg, DB_OPORT_Q, 0)); }, "m_atom_netlist",
        "FENRO");
    EXPECT_THROW((void)routing.get_valid_sink_re(netlist.get_or_create_iterm(reg, DB_IPORT_DATA_IN, 0)),
                 HOST_INTERNAL_ERROR);
}

TEST(RoutingIncrementalDb, MarksComeBackInIdOrderUntilReset)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* first = netlist.create_atom(CDB_ATOM_FF, "a");
    CDB_ATOM_NODE* second = netlist.create_atom(CDB_ATOM_FF, "b");
    CDB_ATOM_OTERM* qa = netlist.get_or_create_oterm(first, DB_OPORT_Q, 0);
    CDB_ATOM_OTERM* qb = netlist.get_or_create_oterm(second, DB_OPORT_Q, 0);
    CDB_RE_ROUTING_INCREMENTAL_DB db;
    // Marked out of order and with qb twice, to show that the diff sorts by id and holds each
    // output once.
    db.mark_oterm_with_changing_routing(qb);
    db.mark_oterm_with_changing_routing(qa);
    db.mark_oterm_with_changing_routing(qb);
    db.mark_subtree_with_changing_descendant_routing(9);
    db.mark_subtree_with_changing_descendant_routing(3);
    db.mark_kelo_register_to_be_unplaced(second);
    const CDB_RE_ROUTING_DIFF diff = db.perform_diff();
    EXPECT_EQ(diff.m_changed_oterms, (std::vector<const CDB_ATOM_OTERM*>{qa, qb}));
    EXPECT_EQ(diff.m_changed_subtrees, (std::vector<int>{3, 9}));
    EXPECT_EQ(diff.m_kelo_registers_to_unplace, (std::vector<const CDB_ATOM_NODE*>{second}));
    // Taking the diff does not clear the marks; reset does.
    db.reset();
    EXPECT_TRUE(db.perform_diff().m_changed_oterms.empty());
}
}  // namespace
