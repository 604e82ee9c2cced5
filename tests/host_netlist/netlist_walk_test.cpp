/*
 * Pins which loads and atoms the netlist walks yield, and in which order, for each traversal mode.
 * The fixture builds a top netlist with blackboxes, links two of their ports to outputs inside a
 * child netlist, and marks one atom and its terminal to be skipped. Two helpers turn a walk into a
 * list of names, so most tests are plain list comparisons. Others use the fanout iterator
 * directly, as a range with distances, copies and an end sentinel, and check its start and end
 * positions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ranges>

#include <string>
#include <vector>

#include "host/netlist/h/cdb_atom_iterators.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/db_port_types.h"
#include "kcore/h/ktl_tiny_vector.h"

namespace {

// Top netlist: driver d feeds, in this order, l1, hierarchy port p of blackbox b (three loads inside),
// a load of the marked atom ml (its terminal marked too), l2, and hierarchy port q of b whose inner output
// drives nothing. Blackbox e has an empty child netlist, blackbox f none; tp is a top-level port atom.
class NETLIST_WALK_TEST : public ::testing::Test {
protected:
    // Both the order of atom creation and the order of connection show up in the expected lists,
    // so reordering lines here changes the results.
    NETLIST_WALK_TEST()
    {
        d = top.create_atom(CDB_ATOM_LCELL_COMB, "d");
        CDB_ATOM_NODE* l1 = top.create_atom(CDB_ATOM_LCELL_COMB, "l1");
        CDB_ATOM_NODE* l2 = top.create_atom(CDB_ATOM_LCELL_COMB, "l2");
        CDB_ATOM_NODE* ml = top.create_atom(CDB_ATOM_LCELL_COMB, "ml");
        CDB_ATOM_NODE* b = top.create_atom(CDB_ATOM_BLACKBOX, "b");
        CDB_ATOM_NODE* e = top.create_atom(CDB_ATOM_BLACKBOX, "e");
        top.create_atom(CDB_ATOM_BLACKBOX, "f");
        top.create_atom(CDB_ATOM_PORT, "tp");
        // An empty child netlist must behave like none at all: flattened walks still list e
        // itself, as they do f.
        top.create_child_netlist(e);
        ml->set_skip_mark(true);

        CDB_ATOM_NETLIST* inside = top.create_child_netlist(b);
        CDB_ATOM_NODE* pi = inside->create_atom(CDB_ATOM_PORT, "b|p");
        CDB_ATOM_NODE* qi = inside->create_atom(CDB_ATOM_PORT, "b|q");
        CDB_ATOM_OTERM* p_inner = inside->get_or_create_oterm(pi, DB_OPORT_COMB_OUT, 0);
        for (const char* name : {"b|c1", "b|c2", "b|c3"})
            inside->connect(p_inner, load_of(*inside, inside->create_atom(CDB_ATOM_LCELL_COMB, name)));

        out = top.get_or_create_oterm(d, DB_OPORT_COMB_OUT, 0);
        CDB_ATOM_ITERM* p = top.get_or_create_iterm(b, DB_IPORT_DATAA, 0);
        CDB_ATOM_ITERM* q = top.get_or_create_iterm(b, DB_IPORT_DATAB, 0);
        // This link is what lets a walk step from the port's terminal outside to the output
        // inside; without it the port would have no inner loads to offer.
        p->set_hier_equivalent_oterm(p_inner);
        q->set_hier_equivalent_oterm(inside->get_or_create_oterm(qi, DB_OPORT_COMB_OUT, 0));
        CDB_ATOM_ITERM* marked = load_of(top, ml);
        // The atom was marked above; marking the terminal as well hides this load from walks that
        // respect marks on either of the two.
        marked->set_skip_mark(true);
        // Connection order becomes fanout order, so p's inner loads have to appear between l1 and
        // l2 in flattened walks.
        for (CDB_ATOM_ITERM* load : {load_of(top, l1), p, marked, load_of(top, l2), q}) top.connect(out, load);
    }

    static CDB_ATOM_ITERM* load_of(CDB_ATOM_NETLIST& netlist, CDB_ATOM_NODE* atom)
    {
        return netlist.get_or_create_iterm(atom, DB_IPORT_DATAA, 0);
    }

    // Loads as "<atom>.<port>".
    std::vector<std::string> loads(CDB_TRAVERSE mode, bool include_marked = false) const
    {
        std::vector<std::string> names;
        for (const CDB_ATOM_ITERM* iterm : cdb_fanout_walk(out, mode, include_marked))
            names.push_back(iterm->get_my_node()->get_string_hpath() + "." + iterm->get_wysiwyg_port_name());
        return names;
    }

    std::vector<std::string> atoms(CDB_TRAVERSE mode, bool blackboxes_only = false, bool include_marked = false) const
    {
        std::vector<std::string> names;
        for (const CDB_ATOM_NODE* atom : cdb_atom_walk(&top, mode, blackboxes_only, include_marked))
            names.push_back(atom->get_string_hpath());
        return names;
    }

    CDB_ATOM_NETLIST top;
    CDB_ATOM_NODE* d = nullptr;
    CDB_ATOM_OTERM* out = nullptr;
};

using NAMES = std::vector<std::string>;

TEST_F(NETLIST_WALK_TEST, FanoutWalkInEveryMode)
{
    EXPECT_EQ(loads(CDB_TRAVERSE::LOCAL), (NAMES{"l1.DATAA", "b.DATAA", "l2.DATAA", "b.DATAB"}));
    EXPECT_EQ(loads(CDB_TRAVERSE::LOCAL, true), (NAMES{"l1.DATAA", "b.DATAA", "ml.DATAA", "l2.DATAA", "b.DATAB"}));
    // Port p is replaced in place by its three inner loads, and q vanishes because its inner
    // output drives nothing.
    EXPECT_EQ(loads(CDB_TRAVERSE::FLATTEN), (NAMES{"l1.DATAA", "b|c1.DATAA", "b|c2.DATAA", "b|c3.DATAA", "l2.DATAA"}));
    // Here a port follows its inner loads instead of being replaced, so q appears although it
    // leads to no leaf.
    EXPECT_EQ(loads(CDB_TRAVERSE::LEAVES_AND_CROSSINGS),
              (NAMES{"l1.DATAA", "b|c1.DATAA", "b|c2.DATAA", "b|c3.DATAA", "b.DATAA", "l2.DATAA", "b.DATAB"}));
    // RAW yields the marked load even though include_marked is false.
    EXPECT_EQ(loads(CDB_TRAVERSE::RAW), (NAMES{"l1.DATAA", "b.DATAA", "ml.DATAA", "l2.DATAA", "b.DATAB"}));
}

// A walk's positions measure and copy the loads between them, and fill a tiny vector of exactly the size.
TEST_F(NETLIST_WALK_TEST, FanoutRangesCountCopyAndAppend)
{
    const CDB_ATOM_FANOUT_ITERATOR first(out, CDB_TRAVERSE::FLATTEN);
    // Five loads: l1, the three inside b, and l2.
    EXPECT_EQ(std::ranges::distance(first, std::default_sentinel), 5);
    CDB_ATOM_FANOUT_ITERATOR second = first;
    ++second;
    // From b|c1 two steps lead to b|c3, both inside the child netlist, so the distance below is
    // counted across hierarchy.
    CDB_ATOM_FANOUT_ITERATOR fourth = std::ranges::next(second, 2);
    EXPECT_EQ(std::ranges::distance(second, fourth), 2);
    CDB_ATOM_FANOUT_ITERATOR third = second;
    // Post-increment has to hand back the old position, while third itself has moved on.
    EXPECT_TRUE(third++ == second);
    EXPECT_TRUE(third != second);

    std::vector<CDB_ATOM_ITERM*> copied(5, nullptr);
    // The end position is excluded: the copy takes l1, b|c1 and b|c2 and stops before b|c3, hence
    // three.
    const auto copy_end = std::ranges::copy(first, fourth, copied.begin()).out;
    EXPECT_EQ(copy_end - copied.begin(), 3);
    EXPECT_EQ(copied[1]->get_my_node()->get_string_hpath(), "b|c1");

    KTL_TINY_VECTOR<CDB_ATOM_ITERM*, 2> loads;
    loads.push_back(copied[0]);
    loads.append(first, std::default_sentinel);  // 1 + 5 past the two inline slots: a heap of exactly six
    EXPECT_EQ(loads.size(), 6u);
    EXPECT_EQ(loads.capacity(), 6u);
    KTL_TINY_VECTOR<CDB_ATOM_ITERM*, 2> pair;
    pair.push_back(copied[0]);
    pair.append(first, second);  // one more stays inline
    EXPECT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair.capacity(), 2u);
}

TEST_F(NETLIST_WALK_TEST, FanoutWalkStartsInsideAPortInTheFirstPlace)
{
    // The only load is a hierarchy port, so the iterator has to descend during construction;
    // otherwise its first value would be the port rather than the leaf y|z.
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* driver = netlist.create_atom(CDB_ATOM_LCELL_COMB, "x");
    CDB_ATOM_NODE* box = netlist.create_atom(CDB_ATOM_BLACKBOX, "y");
    CDB_ATOM_NETLIST* inside = netlist.create_child_netlist(box);
    CDB_ATOM_OTERM* inner =
        inside->get_or_create_oterm(inside->create_atom(CDB_ATOM_PORT, "y|p"), DB_OPORT_COMB_OUT, 0);
    inside->connect(inner, load_of(*inside, inside->create_atom(CDB_ATOM_LCELL_COMB, "y|z")));
    CDB_ATOM_ITERM* port = load_of(netlist, box);
    port->set_hier_equivalent_oterm(inner);
    CDB_ATOM_OTERM* driven = netlist.get_or_create_oterm(driver, DB_OPORT_COMB_OUT, 0);
    netlist.connect(driven, port);

    CDB_ATOM_FANOUT_ITERATOR it(driven, CDB_TRAVERSE::FLATTEN);
    ASSERT_FALSE(it.at_end());
    EXPECT_EQ((*it)->get_my_node()->get_string_hpath(), "y|z");
    // Leaving the inner list returns to the outer one, which has nothing after the port, so a
    // single step reaches the end.
    EXPECT_TRUE((++it).at_end());
    // An output without loads is at its end at once.
    EXPECT_TRUE(
        CDB_ATOM_FANOUT_ITERATOR(netlist.get_or_create_oterm(box, DB_OPORT_Q, 0), CDB_TRAVERSE::FLATTEN).at_end());
}

TEST_F(NETLIST_WALK_TEST, AtomWalkInEveryMode)
{
    EXPECT_EQ(atoms(CDB_TRAVERSE::LOCAL), (NAMES{"d", "l1", "l2", "b", "e", "f", "tp"}));
    // The blackbox b gives way to its inner leaves, without its port atoms b|p and b|q; the port
    // atom tp of the top level stays.
    EXPECT_EQ(atoms(CDB_TRAVERSE::FLATTEN), (NAMES{"d", "l1", "l2", "b|c1", "b|c2", "b|c3", "e", "f", "tp"}));
    // The inner atoms come first, port atoms included, and the blackbox that holds them follows.
    EXPECT_EQ(atoms(CDB_TRAVERSE::LEAVES_AND_CROSSINGS),
              (NAMES{"d", "l1", "l2", "b|p", "b|q", "b|c1", "b|c2", "b|c3", "b", "e", "f", "tp"}));
    EXPECT_EQ(atoms(CDB_TRAVERSE::RAW), (NAMES{"d", "l1", "l2", "ml", "b", "e", "f", "tp"}));
    EXPECT_EQ(atoms(CDB_TRAVERSE::LOCAL, false, true), (NAMES{"d", "l1", "l2", "ml", "b", "e", "f", "tp"}));
}

TEST_F(NETLIST_WALK_TEST, AtomWalkThroughBlackboxesOfANetlistThatIsNotModifiable)
{
    // While the netlist is modifiable the blackboxes_only request has no effect, and the full list
    // comes back.
    EXPECT_EQ(atoms(CDB_TRAVERSE::LOCAL, true), (NAMES{"d", "l1", "l2", "b", "e", "f", "tp"}));
    top.set_modifiable(false);
    EXPECT_EQ(atoms(CDB_TRAVERSE::LOCAL, true), (NAMES{"b", "e", "f"}));
    // The restriction picks atoms of the top level only: the LUTs inside b still appear, as the
    // contents of a chosen blackbox.
    EXPECT_EQ(atoms(CDB_TRAVERSE::FLATTEN, true), (NAMES{"b|c1", "b|c2", "b|c3", "e", "f"}));
}

TEST(Hierarchy, BlackboxesAndPortsAreHierarchical)
{
    CDB_ATOM_NETLIST netlist;
    EXPECT_TRUE(cdb_is_hierarchical(netlist.create_atom(CDB_ATOM_BLACKBOX, "b")));
    EXPECT_TRUE(cdb_is_hierarchical(netlist.create_atom(CDB_ATOM_PORT, "p")));
    CDB_ATOM_NODE* lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "l");
    EXPECT_FALSE(cdb_is_hierarchical(lut));
    // Only a hierarchical atom can own a child netlist; a LUT gets null, not an error.
    EXPECT_EQ(netlist.create_child_netlist(lut), nullptr);
    EXPECT_EQ(cdb_hier_get_equivalent_oterm(netlist.get_or_create_iterm(lut, DB_IPORT_DATAA, 0)), nullptr);
}

}  // namespace
