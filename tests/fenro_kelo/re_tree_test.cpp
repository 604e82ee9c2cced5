/*
 * Checks the tree that FENRO_RE_TREE builds for one output out of the fixture's routing records:
 * which hops become nodes, how parents and children link up, and how a missing route or a broken
 * invariant shows. A test calls build() on an output and then asks about hops by the ids the
 * routing records gave out, so it ties the tree back to concrete pins and sites.
 */
#include "fitter/fenro/h/fenro_re_tree.h"
#include "tests/fenro_kelo/kelo_move_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <algorithm>

namespace {

using ReTree = KeloMoveDesign;

// Keeps the second member of each edge, the child's hop id, and sorts the ids, so no test depends
// on the order in which build() met the loads.
std::vector<int> children_of(const FENRO_RE_TREE& tree, int re)
{
    std::vector<int> out;
    for (const auto& edge : tree.children(re)) out.push_back(edge.second);
    std::sort(out.begin(), out.end());
    return out;
}

// Takes its list by value, so a brace list or a test's own vector can be passed and the caller's
// order stays as it was.
std::vector<int> sorted(std::vector<int> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

TEST_F(ReTree, SharedKeloSiteHoldsTheBranchesBelowItAndSinkSitesAreSkipped)
{
    FENRO_RE_TREE tree;
    ASSERT_TRUE(tree.build(out("src", DB_OPORT_Q)));
    const int root = FENRO_RE_TREE::get_root_re_id(out("src", DB_OPORT_Q));
    const int r1 = sink_hop("r1", DB_IPORT_DATA_IN);
    const int r2 = sink_hop("r2", DB_IPORT_DATA_IN);
    const int k1 = sink_hop("k1", DB_IPORT_DATA_IN);
    const int lut = sink_hop("lut", DB_IPORT_DATAA);
    const int lut2 = sink_hop("lut2", DB_IPORT_DATAA);

    // Only the free site S0 is an inner node: the plain wires are looked through and S2, k1's own site, is
    // not a register stage of its own.
    EXPECT_EQ(children_of(tree, root), sorted({site_s0, lut, lut2}));
    // The route S0 -> S2 -> k1.D shrinks to one edge from S0 to k1's sink, just as S0 -> w1 ->
    // r1.D does.
    EXPECT_EQ(children_of(tree, site_s0), sorted({r1, r2, k1}));
    EXPECT_EQ(tree.get_parent(k1), site_s0);
    EXPECT_EQ(tree.get_parent(site_s0), root);
    // The root and the invalid id both answer -1, so a walk up the parents can end on that value.
    EXPECT_EQ(tree.get_parent(root), -1);
    EXPECT_EQ(tree.get_parent(-1), -1);
    // Asking a skipped hop for its children is allowed and gives none; is_leaf() on the same hop
    // is an internal error.
    EXPECT_TRUE(children_of(tree, site_s2).empty());
    EXPECT_TRUE(tree.is_root(root));
    EXPECT_FALSE(tree.is_root(site_s0));
    EXPECT_TRUE(tree.is_leaf(r2));
    EXPECT_FALSE(tree.is_leaf(site_s0));
    EXPECT_EQ(tree.get_re_gid(site_s0), s0());

    std::vector<int> leaves;
    tree.collect_leaves(root, leaves);
    EXPECT_EQ(sorted(leaves), sorted({r1, r2, k1, lut, lut2}));
    leaves.clear();
    // A start hop that is itself a leaf yields that leaf, not an empty list.
    tree.collect_leaves(r1, leaves);
    EXPECT_EQ(leaves, std::vector<int>{r1});
    EXPECT_EQ(FENRO_RE_TREE::get_port_input_term(r1), in("r1", DB_IPORT_DATA_IN));
    EXPECT_EQ(FENRO_RE_TREE::get_port_output_term(root), out("src", DB_OPORT_Q));
}

// The route k1.Q -> S2 -> w2 -> r3.D does pass a kelo site, but it is the one k1 occupies, so it
// adds no stage between the root and r3.
TEST_F(ReTree, ADriverOnAKeloSiteSeesItsLoadsDirectlyBelowTheRoot)
{
    FENRO_RE_TREE tree;
    ASSERT_TRUE(tree.build(out("k1", DB_OPORT_Q)));
    const int root = FENRO_RE_TREE::get_root_re_id(out("k1", DB_OPORT_Q));
    EXPECT_EQ(children_of(tree, root), std::vector<int>{sink_hop("r3", DB_IPORT_DATA_IN)});
}

// The connection manager routes a kelo register it placed in the routing as one connection from the output in
// front of it: the register has no hop of its own, and its tree starts at its site on that route.
TEST_F(ReTree, AKeloRegisterRoutedThroughItsSiteDrivesFromThatSite)
{
    CDB_RE_ROUTING& routing = *session.get_routing();
    // Starts over with empty records for the same netlist, which drops the source hop that
    // route_nets() gave k5.Q. Ids taken earlier, such as site_s0, mean nothing from here on.
    routing = CDB_RE_ROUTING(routing.get_atom_netlist());
    const int k5_site = routing.append_child(routing.insert_source(out("src4", DB_OPORT_Q)), node(site(10)));
    routing.insert_sink(k5_site, in("k5", DB_IPORT_DATA_IN));
    const int lx = routing.insert_sink(k5_site, in("lx", DB_IPORT_DATAA));

    FENRO_RE_TREE tree;
    ASSERT_TRUE(tree.build(out("k5", DB_OPORT_Q)));
    EXPECT_EQ(FENRO_RE_TREE::get_root_re_id(out("k5", DB_OPORT_Q)), k5_site);
    // k5.D hangs below the same site but is the register's own input, so it is not counted among
    // the loads.
    EXPECT_EQ(children_of(tree, k5_site), std::vector<int>{lx});
    EXPECT_EQ(tree.get_parent(k5_site), -1);
}

// r4.D is routed and r5.D is not, so build() returns false for src2.Q. The same tree object is
// reused to show that a failed build does not leave the former net's edges behind.
TEST_F(ReTree, OneUnroutedLoadFailsTheBuildAndARebuildStartsEmpty)
{
    FENRO_RE_TREE tree;
    ASSERT_TRUE(tree.build(out("src", DB_OPORT_Q)));
    EXPECT_FALSE(tree.build(out("src2", DB_OPORT_Q)));
    // Nothing of the first net's tree is left.
    EXPECT_TRUE(children_of(tree, site_s0).empty());
}

TEST_F(ReTree, BrokenRoutingInvariantsAreInternalErrors)
{
    FENRO_RE_TREE tree;
    ASSERT_TRUE(tree.build(out("src", DB_OPORT_Q)));
    TEST_SUPPORT::expect_internal_error([&] { tree.add_edge(-1, site_s0); }, "re_hop_id != KGL::INVALID_ID", "FENRO");
    TEST_SUPPORT::expect_internal_error([&] { tree.add_edge(site_s0, -1); }, "child_re_hop_id != KGL::INVALID_ID",
                                        "FENRO");
    // A second parent for a hop.
    TEST_SUPPORT::expect_internal_error([&] { tree.add_edge(site_s2, sink_hop("r1", DB_IPORT_DATA_IN)); }, "0",
                                        "FENRO");
    TEST_SUPPORT::expect_internal_error([&] { tree.get_re_gid(sink_hop("r1", DB_IPORT_DATA_IN)); },
                                        "node.is_routing_element()", "FENRO");
    TEST_SUPPORT::expect_internal_error([&] { tree.is_leaf(site_s2); }, "get_iterm(re_id)", "FENRO");
    // r7.Q has a load in the netlist but no source hop in the records. That is an internal error,
    // unlike a routed output with an unrouted load, which only makes build() return false.
    TEST_SUPPORT::expect_internal_error([&] { FENRO_RE_TREE().build(out("r7", DB_OPORT_Q)); },
                                        "oterm_re_hop_id != KGL::INVALID_ID", "FENRO");
}

}  // namespace
