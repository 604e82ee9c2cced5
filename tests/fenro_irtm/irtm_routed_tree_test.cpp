/*
 * Checks the trees the manager builds over a source's routing: the source at the root, a slot for
 * each kelo location that paths share, and a leaf for each input fed. The first three tests build
 * them with get_tree or find_leaf on the fixture's hand-entered routes, then walk the children and
 * compare shape, order, marks and debug prints. The last builds a small forest by hand and
 * provokes its internal errors. The references taken from get_tree point into the manager's
 * current trees, so lookups after clear_routed_trees start afresh.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fenro_irtm/irtm_routed_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

using IrtmRoutedTree = IrtmRoutedDesign;

// Takes direct children only, in child order: leaves below a nested slot are left out, and the
// vector comparisons in the tests depend on that order.
std::vector<const CDB_ATOM_ITERM*> leaf_terms(const RE_NODE& node)
{
    std::vector<const CDB_ATOM_ITERM*> terms;
    for (RE_NODE* child : node.get_children())
        if (child->is_leaf()) terms.push_back(child->cast_to_leaf()->get_iterm());
    return terms;
}

// src.Q: the three sinks routed through S0 share its slot (k1's own site S2 gets none); lut's route passes
// no kelo location, so its leaf hangs under the source, as do the unrouted sinks.
TEST_F(IrtmRoutedTree, SinksSharingAKeloLocationShareItsSlot)
{
    RE_NON_TERMINAL& src = manager->get_tree(out("src", DB_OPORT_Q));
    EXPECT_TRUE(src.is_src());
    EXPECT_EQ(src.get_src_oterm(), out("src", DB_OPORT_Q));
    EXPECT_EQ(src.get_route_index(), -1);
    // src.Q has nine sinks: r1, r2 and k1 sit under the slot, the other six directly under the
    // source, so it has 1 + 6 = 7 children.
    ASSERT_EQ(src.get_num_children(), 7);
    EXPECT_EQ(src.get_num_leaf_children(), 6);
    RE_NODE& s0 = *src.get_children().front();
    ASSERT_TRUE(s0.is_slot());
    EXPECT_EQ(s0.cast_to_non_terminal()->get_re_gid(), site(0));
    EXPECT_EQ(s0.get_parent(), &src);
    EXPECT_EQ(leaf_terms(s0), (std::vector<const CDB_ATOM_ITERM*>{in("r1", DB_IPORT_DATA_IN), in("r2", DB_IPORT_DATA_IN),
                                                                   in("k1", DB_IPORT_DATA_IN)}));
    EXPECT_EQ(s0.get_num_leaf_children(), 3);
    EXPECT_EQ(leaf_terms(src).front(), in("lut", DB_IPORT_DATAA));
    EXPECT_EQ(manager->routed_trees().num_slots(), 1u);
    EXPECT_EQ(manager->routed_trees().num_leaves(), 9u);

    // Built once per move: asking again answers the same tree; after clearing it is built anew.
    EXPECT_EQ(&manager->get_tree(out("src", DB_OPORT_Q)), &src);
    EXPECT_EQ(manager->routed_trees().roots().size(), 1u);
    manager->clear_routed_trees();
    EXPECT_TRUE(manager->routed_trees().empty());
    // find_leaf builds the missing tree on demand, which is why one root exists again right after
    // the forest was empty.
    EXPECT_EQ(manager->find_leaf(in("r2", DB_IPORT_DATA_IN))->get_parent()->get_re_gid(), site(0));
    EXPECT_EQ(manager->routed_trees().roots().size(), 1u);
}

// ctl.Q reaches both SCLR inputs through S4 and then the LAB kelo of their LAB: the first path creates the
// LAB kelo's slot and continues above it, the second stops there.
TEST_F(IrtmRoutedTree, ControlInputsHangUnderTheirLabKelo)
{
    manager->get_or_create_ff(atom("c1"));
    manager->get_or_create_ff(atom("c2"));
    const int lab_kelo = irtm_util()->get_lab_kelo_gid(in("c1", DB_IPORT_SCLR));
    // Without this guard the comparison with c2 below could pass on -1 == -1.
    ASSERT_NE(lab_kelo, -1);
    EXPECT_TRUE(irtm_util()->is_lab_kelo_gid(lab_kelo));
    EXPECT_EQ(irtm_util()->get_lab_kelo_gid(in("c2", DB_IPORT_SCLR)), lab_kelo);
    EXPECT_EQ(irtm_util()->get_lab_kelo_gid(in("c1", DB_IPORT_DATA_IN)), -1);

    RE_NON_TERMINAL& ctl = manager->get_tree(out("ctl", DB_OPORT_Q));
    // Two sinks but one child: both paths merge already at S4.
    ASSERT_EQ(ctl.get_num_children(), 1);
    RE_NON_TERMINAL* s4 = ctl.get_children().front()->cast_to_non_terminal();
    EXPECT_EQ(s4->get_re_gid(), site(4));
    ASSERT_EQ(s4->get_num_children(), 1);
    RE_NON_TERMINAL* kelo = s4->get_children().front()->cast_to_non_terminal();
    EXPECT_EQ(kelo->get_re_gid(), lab_kelo);
    EXPECT_EQ(leaf_terms(*kelo),
              (std::vector<const CDB_ATOM_ITERM*>{in("c1", DB_IPORT_SCLR), in("c2", DB_IPORT_SCLR)}));
}

TEST_F(IrtmRoutedTree, LeafMarksAndPrints)
{
    std::vector<RE_LEAF*> marked;
    // Marking does not build a tree, unlike find_leaf: it returns false until get_tree has made
    // the leaf.
    EXPECT_FALSE(manager->mark_feeds_retiming(in("r1", DB_IPORT_DATA_IN), marked));
    RE_NON_TERMINAL& src = manager->get_tree(out("src", DB_OPORT_Q));
    EXPECT_TRUE(manager->mark_feeds_retiming(in("r1", DB_IPORT_DATA_IN), marked));
    EXPECT_TRUE(manager->mark_feeds_retiming(in("r1", DB_IPORT_DATA_IN), marked));
    // The second marking succeeded as well but did not append the leaf again.
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_TRUE(marked.front()->feeds_retiming_ff());
    EXPECT_FALSE(marked.front()->is_retimed());
    EXPECT_EQ(manager->find_leaf(nullptr), nullptr);

    msg_clear_captured();
    src.get_children().front()->print_tree();
    const std::vector<std::string> lines = debug_lines();
    // One line for the slot and one for each of its three leaves.
    ASSERT_EQ(lines.size(), 4u);
    const std::string slot_name = irtm_util()->get_gid_name(site(0));
    // The id is printed unsigned, so one with its top bit set doesn't appear negative.
    EXPECT_EQ(lines[0], "Kelo:  nc=3    " + std::to_string(static_cast<unsigned>(site(0))) + " (" + slot_name + ")");
    const CDB_ATOM_NODE& r1 = *atom("r1");
    EXPECT_EQ(lines[1], "---+ Iterm:  " + std::to_string(r1.get_location_index()) + " (" +
                            irtm_util()->get_gid_name(r1.get_location_index()) + ") -- (" +
                            std::to_string(r1.get_id()) + ") r1|D");
    EXPECT_EQ(irtm_util()->get_gid_name(-1), "?");
    EXPECT_EQ(IRTM_KELO_UTIL::get_iterm_name(nullptr, true), "");
    EXPECT_EQ(IRTM_KELO_UTIL::get_oterm_name(out("src", DB_OPORT_Q), false), "Q");

    msg_clear_captured();
    src.print(false);
    // rfind from position 0 tests for a prefix; the 7 is the source's child count.
    EXPECT_EQ(debug_lines().at(0).rfind("Oterm: nc=  7  ", 0), 0u) << debug_lines().at(0);
}

// Each expected text is the failed condition as spelled in the checked code, so rewording a
// condition there breaks this test. The forest is local and leaves the manager's trees alone.
TEST_F(IrtmRoutedTree, BrokenInvariantsAreInternalErrors)
{
    RE_FOREST forest;
    RE_NON_TERMINAL& slot = forest.create_slot(site(0), 3);
    RE_LEAF& leaf = forest.create_leaf(in("r1", DB_IPORT_DATA_IN));
    RE_NODE::add_child(slot, leaf);
    const auto error = [](auto&& action) { return TEST_SUPPORT::internal_error_text(action, "FENRO"); };
    EXPECT_EQ(error([&] { RE_NODE::add_child(slot, leaf); }), "!child->m_parent");
    // The second argument differs from the first call (4, not 3), yet creation fails: a slot is
    // unique by its gid alone.
    EXPECT_EQ(error([&] { forest.create_slot(site(0), 4); }), "!m_re_map.exists(re_gid)");
    EXPECT_EQ(error([&] { forest.create_leaf(in("r1", DB_IPORT_DATA_IN)); }), "!m_iterm_map.exists(iterm)");
    EXPECT_EQ(error([&] { slot.get_src_oterm(); }), "is_src()");
    // The text 0 is a condition that can't hold: asking a leaf for children is an error in every
    // case, not an empty list.
    EXPECT_EQ(error([&] { leaf.get_children(); }), "0");
    EXPECT_EQ(error([&] { slot.cast_to_leaf(); }), "is_leaf()");
}

}  // namespace
