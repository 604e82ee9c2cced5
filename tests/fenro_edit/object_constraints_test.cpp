/*
 * Removes objects from the constraints that name them, one object at a time with
 * delete_object_constraints or an atom with its terminals through remove_atom_constraints. The
 * tests then read both the constraint store of a two-atom netlist and the list of reported
 * deletions. That list outlives a single test, so the fixture empties it before and after.
 */
#include "fitter/fenro/h/fenro_object_constraints.h"

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
struct ObjectConstraints : testing::Test {
    ObjectConstraints() { CONSTRAINTS_REPORT_INTERFACE::clear_deletions(); }
    ~ObjectConstraints() override { CONSTRAINTS_REPORT_INTERFACE::clear_deletions(); }

    // The reported deletions as "text/argument".
    static std::vector<std::string> reported()
    {
        std::vector<std::string> out;
        for (const CONSTRAINTS_REPORT_INTERFACE::DELETION& deletion : CONSTRAINTS_REPORT_INTERFACE::deletions())
            out.push_back(deletion.text + "/" + std::to_string(deletion.report_argument));
        return out;
    }
    std::size_t targets_of(CDB_CONSTRAINT_KEY key) const
    {
        // A key is the constraint's kind and its index within that kind, so {5, 0} is the first
        // one added under 5.
        return store.constraints().at(key.first).at(static_cast<std::size_t>(key.second)).targets().size();
    }

    // Must stay the first member: the initialisers below run in declaration order and use it.
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* reg = netlist.create_atom(CDB_ATOM_FF, "r");
    CDB_ATOM_NODE* lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "l");
    const CDB_ATOM_ITERM* d = netlist.get_or_create_iterm(reg, DB_IPORT_DATA_IN, 0);
    const CDB_ATOM_OTERM* q = netlist.get_or_create_oterm(reg, DB_OPORT_Q, 0);
    CDB_CONSTRAINTS_MGR& store = CDB_CONSTRAINTS_MGR::get(&netlist);
};

TEST_F(ObjectConstraints, AnObjectLeavesEveryConstraintNamingItInStoreOrder)
{
    // Kind 5 is added before kind 2 but reported after it, so store order follows the kind, not
    // the time of adding.
    store.add_constraint(5, "keep r and l", {{reg, 0}, {lut, 0}});
    store.add_constraint(2, "path l -> r", {{lut, 0}, {reg, 1}});
    EXPECT_TRUE(delete_object_constraints(store, reg, 7));
    EXPECT_EQ(reported(), (std::vector<std::string>{"path l -> r/7", "keep r and l/7"}));
    EXPECT_TRUE(store.constraints_of(reg).empty());
    // The constraints stay, naming what else they named.
    EXPECT_EQ(targets_of({5, 0}), 1u);
    EXPECT_EQ(targets_of({2, 0}), 1u);
    // The register is no longer a target anywhere, so a repeat returns false and reports nothing.
    EXPECT_FALSE(delete_object_constraints(store, reg, 7));
    EXPECT_EQ(reported().size(), 2u);
}

TEST_F(ObjectConstraints, AnAtomTakesItsTerminalsConstraintsAlong)
{
    // The atom's own constraint has the highest kind and is added last, yet must be reported
    // first, so the order comes from the walk over the atom, not from the store.
    store.add_constraint(1, "output q", {{q, 0}});
    store.add_constraint(1, "input d", {{d, 0}, {lut, 1}});
    store.add_constraint(3, "atom r", {{reg, 0}});
    remove_atom_constraints(reg);
    // The atom first, then its inputs, then its outputs.
    EXPECT_EQ(reported(), (std::vector<std::string>{"atom r/0", "input d/0", "output q/0"}));
    EXPECT_EQ(store.target_to_constraints().size(), 1u);  // only l is left
    TEST_SUPPORT::expect_internal_error([] { remove_atom_constraints(nullptr); }, "node", "FENRO");
}
}  // namespace
