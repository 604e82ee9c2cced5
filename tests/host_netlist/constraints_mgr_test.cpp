/*
 * Tests the store that links constraints to the atoms, terminals and clocks they name. Adding a
 * constraint returns a key of kind and index, and the store can then be asked the other way round,
 * for the constraints of a given target. Removing a target has to update both directions while
 * leaving the keys of other constraints valid. A separate report interface keeps a shared list of
 * deletions, which its test clears before and after use.
 */
#include "host/netlist/h/cdb_constraints_mgr.h"

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/db_port_types.h"
#include "kcore/h/ktl_internal_error.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {
// Collects the keys in the order the store yields them, and checks on the way that each constraint
// found has the kind its key claims.
std::vector<CDB_CONSTRAINT_KEY> keys_of(const CDB_CONSTRAINTS_MGR& store, const CDB_CONSTRAINT_TARGET& target)
{
    std::vector<CDB_CONSTRAINT_KEY> keys;
    for (const CDB_CONSTRAINT_REF ref : store.constraints_of(target)) {
        EXPECT_EQ(ref.constraint->get_kind(), ref.key.first);
        keys.push_back(ref.key);
    }
    return keys;
}

// Members are initialised in the order of declaration, so the netlist must stay first: the atoms,
// the terminals and the store are all obtained from it.
struct ConstraintsMgr : testing::Test {
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* reg = netlist.create_atom(CDB_ATOM_FF, "r");
    CDB_ATOM_NODE* lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "l");
    const CDB_ATOM_ITERM* d = netlist.get_or_create_iterm(reg, DB_IPORT_DATA_IN, 0);
    const CDB_ATOM_OTERM* q = netlist.get_or_create_oterm(reg, DB_OPORT_Q, 0);
    CDB_CONSTRAINTS_MGR& store = CDB_CONSTRAINTS_MGR::get(&netlist);
};

TEST_F(ConstraintsMgr, IndexesEveryTargetByKindAndIndex)
{
    const CDB_CONSTRAINTS_CLK* clk = store.get_or_create_clock("clk");
    EXPECT_EQ(store.get_or_create_clock("clk"), clk);
    // The index counts within a kind. The first constraint of kind 2 gets index 0 although one of
    // kind 5 already exists, and the second of kind 5 gets index 1.
    EXPECT_EQ(store.add_constraint(5, "keep r", {{reg, 0}}), (CDB_CONSTRAINT_KEY{5, 0}));
    EXPECT_EQ(store.add_constraint(2, "path l -> r|D", {{lut, 0}, {d, 1}}), (CDB_CONSTRAINT_KEY{2, 0}));
    EXPECT_EQ(store.add_constraint(5, "keep r and l", {{reg, 0}, {lut, 0}, {clk, 1}}), (CDB_CONSTRAINT_KEY{5, 1}));

    EXPECT_EQ(keys_of(store, reg), (std::vector<CDB_CONSTRAINT_KEY>{{5, 0}, {5, 1}}));
    EXPECT_EQ(keys_of(store, lut), (std::vector<CDB_CONSTRAINT_KEY>{{2, 0}, {5, 1}}));
    EXPECT_EQ(keys_of(store, d), (std::vector<CDB_CONSTRAINT_KEY>{{2, 0}}));
    EXPECT_EQ(keys_of(store, clk), (std::vector<CDB_CONSTRAINT_KEY>{{5, 1}}));
    // A target that no constraint names gives an empty range, not an error.
    EXPECT_TRUE(keys_of(store, q).empty());
    EXPECT_EQ((*store.constraints_of(lut).begin()).constraint->get_text(), "path l -> r|D");

    // The same address under another alternative is another target.
    const auto* as_clock = reinterpret_cast<const CDB_CONSTRAINTS_CLK*>(reg);
    EXPECT_TRUE(keys_of(store, as_clock).empty());
    // The hash has to take in the kind of pointer as well as the address, since both sides here
    // hold the same address. The cast pointer is only compared and hashed, not dereferenced.
    EXPECT_NE(CDB_CONSTRAINT_TARGET_HASH{}(CDB_CONSTRAINT_TARGET(reg)),
              CDB_CONSTRAINT_TARGET_HASH{}(CDB_CONSTRAINT_TARGET(as_clock)));

    // Each netlist keeps its own store.
    CDB_ATOM_NETLIST other;
    EXPECT_NE(&CDB_CONSTRAINTS_MGR::get(&other), &store);
    EXPECT_TRUE(CDB_CONSTRAINTS_MGR::get(&other).constraints().empty());
}

TEST_F(ConstraintsMgr, RemovingTargetsKeepsConstraintsInPlace)
{
    store.add_constraint(5, "keep r", {{reg, 0}});
    store.add_constraint(5, "keep r and l", {{reg, 0}, {lut, 0}});

    store.remove_target({5, 0}, reg);
    EXPECT_EQ(keys_of(store, reg), (std::vector<CDB_CONSTRAINT_KEY>{{5, 1}}));
    // A constraint that has lost its last target stays in the store with an empty list. Erasing it
    // could shift the index of the next one and make key {5, 1} wrong.
    EXPECT_TRUE(store.constraints().at(5).at(0).targets().empty());
    store.remove_target({5, 1}, reg);
    EXPECT_TRUE(keys_of(store, reg).empty());
    // Once the last key of a target is gone its map entry goes too, instead of remaining with an
    // empty list.
    EXPECT_FALSE(store.target_to_constraints().contains(reg));
    EXPECT_EQ(store.constraints().at(5).size(), 2u);
    EXPECT_EQ(keys_of(store, lut), (std::vector<CDB_CONSTRAINT_KEY>{{5, 1}}));
}

TEST_F(ConstraintsMgr, BadRemovalsFail)
{
    store.add_constraint(5, "keep r", {{reg, 0}});
    // An unknown kind and an unknown index within a known kind both end in out_of_range.
    EXPECT_THROW(store.remove_target({4, 0}, reg), std::out_of_range);
    EXPECT_THROW(store.remove_target({5, 1}, reg), std::out_of_range);
    // Here the constraint exists but does not name the target, which is an internal error. The
    // explicit try block allows the text of the failed condition to be compared.
    try {
        store.remove_target({5, 0}, lut);
        FAIL() << "a target the constraint does not name";
    } catch (const HOST_INTERNAL_ERROR& error) {
        EXPECT_EQ(error.text(), "itr!=targets.end() && itr->first==target");
    }
    // The three failed removals must leave the existing link as it was.
    EXPECT_EQ(keys_of(store, reg), (std::vector<CDB_CONSTRAINT_KEY>{{5, 0}}));
}

TEST(ConstraintsReport, RecordsEachDeletion)
{
    // The list is reached through static calls and outlives a single test, so leftovers would
    // upset the count of 1 expected below.
    CONSTRAINTS_REPORT_INTERFACE::clear_deletions();
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* reg = netlist.create_atom(CDB_ATOM_FF, "r");
    CDB_CONSTRAINTS_MGR& store = CDB_CONSTRAINTS_MGR::get(&netlist);
    const CDB_CONSTRAINT_KEY key = store.add_constraint(3, "keep r", {{reg, 0}});
    CONSTRAINTS_REPORT_INTERFACE::report_constraint_deleted(store.constraints().at(3).at(0), reg, 7);
    ASSERT_EQ(CONSTRAINTS_REPORT_INTERFACE::deletions().size(), 1u);
    const auto& deletion = CONSTRAINTS_REPORT_INTERFACE::deletions()[0];
    EXPECT_EQ(deletion.kind, key.first);
    EXPECT_EQ(deletion.text, "keep r");
    EXPECT_EQ(deletion.target, CDB_CONSTRAINT_TARGET(reg));
    EXPECT_EQ(deletion.report_argument, 7);
    CONSTRAINTS_REPORT_INTERFACE::clear_deletions();
}
}  // namespace
