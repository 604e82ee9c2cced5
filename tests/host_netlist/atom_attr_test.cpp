/*
 * Checks the values that sparse attributes attach to atoms and the signals raised when a netlist
 * creates or removes an atom. An attribute is built with a name, holds at most one value per atom
 * and prints one line made of the name and the value. Removing an atom through its netlist also
 * drops that atom's values, while destroying an attribute takes it off the manager's list. The
 * last test listens on the notifier reached through CDB_ATOM_NODE and compares the order of the
 * recorded events.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/db_port_types.h"

namespace {

template <class T>
std::string printed(const AMM_ATOM_ATTR<T>& attribute, const CDB_ATOM_NODE* atom)
{
    std::ostringstream out;
    attribute.print(out, atom);
    return out.str();
}

// Compares addresses and reads nothing through the argument, which lets the deregistration test
// ask about an attribute it has already destroyed.
bool registered(const GEN_ATTR<CDB_ATOM_NODE>* attribute)
{
    const auto all = AMM_ATOM_MOD_MANAGER::get(false)->attributes();
    return std::find(all.begin(), all.end(), attribute) != all.end();
}

enum class REASON { NONE = 0, CLOCK = 3 };

TEST(AtomAttributes, SetGetEraseAndPrint)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* a = netlist.create_atom(CDB_ATOM_FF, "a");
    CDB_ATOM_NODE* b = netlist.create_atom(CDB_ATOM_FF, "b");
    AMM_ATOM_ATTR_SPARSE<int> seen("seen", nullptr);
    int value = -1;
    EXPECT_FALSE(seen.get(a, value));
    EXPECT_EQ(printed(seen, a), "seen : NA\n");

    seen.set(a, 4);
    // A second set on the same atom overwrites: the size stays 1 and 5 is read back, not 4.
    seen.set(a, 5);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen.get(a, value));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(printed(seen, a), "seen : 5\n");
    EXPECT_EQ(seen.query(), 0);

    seen.erase(b);  // no value: nothing changes
    EXPECT_EQ(seen.size(), 1u);
    seen.erase(a);
    EXPECT_FALSE(seen.get(a, value));
    // The size is 1 again, not 2, because the erased entry of the other atom no longer counts.
    seen.set(b, 1);
    EXPECT_EQ(seen.size(), 1u);

    // A bool prints as 1 or 0 rather than as a word.
    AMM_ATOM_ATTR_SPARSE<bool> status("Retimed LUT Status", nullptr);
    status.set(a, true);
    status.set(b, false);
    EXPECT_EQ(printed(status, a), "Retimed LUT Status : 1\n");
    EXPECT_EQ(printed(status, b), "Retimed LUT Status : 0\n");

    // An enum class prints as its underlying number, so CLOCK gives 3.
    AMM_ATOM_ATTR_SPARSE<REASON> reason("Timing Dont-touch", nullptr);
    reason.set(a, REASON::CLOCK);
    EXPECT_EQ(printed(reason, a), "Timing Dont-touch : 3\n");
}

TEST(AtomAttributes, ValuesGoWhenTheHostRemovesTheAtom)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* a = netlist.create_atom(CDB_ATOM_LCELL_COMB, "a");
    CDB_ATOM_NODE* keep = netlist.create_atom(CDB_ATOM_LCELL_COMB, "keep");
    AMM_ATOM_ATTR_SPARSE<int> marked("marked", nullptr);
    AMM_ATOM_ATTR_SPARSE<bool> flag("flag", nullptr);
    marked.set(a, 1);
    marked.set(keep, 2);
    flag.set(a, true);

    // The id is copied first because the atom must not be touched once it has been removed.
    const std::uint32_t id = a->get_id();
    netlist.remove_atom(a);
    int value = 0;
    bool on = false;
    EXPECT_FALSE(marked.get(a, value));
    EXPECT_FALSE(flag.get(a, on));
    EXPECT_TRUE(marked.get(keep, value));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(netlist.get_atom_by_id(id), nullptr);
    EXPECT_EQ(netlist.find_atom("a"), nullptr);
    EXPECT_EQ(netlist.nodes().size(), 1u);

    // A new atom, possibly at the same address, starts without a value and with a fresh id.
    CDB_ATOM_NODE* fresh = netlist.create_atom(CDB_ATOM_LCELL_COMB, "a");
    EXPECT_FALSE(marked.get(fresh, value));
    EXPECT_NE(fresh->get_id(), id);
}

TEST(AtomAttributes, DestroyedAttributeIsDeregisteredAndDisconnected)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* a = netlist.create_atom(CDB_ATOM_FF, "a");
    auto attribute = std::make_unique<AMM_ATOM_ATTR_SPARSE<int>>("fenro_hf_cnt", nullptr);
    const GEN_ATTR<CDB_ATOM_NODE>* raw = attribute.get();
    EXPECT_TRUE(registered(raw));
    attribute->set(a, 3);
    // The attribute has to go before the atom, or the removal below would still find it alive and
    // prove nothing.
    attribute.reset();
    EXPECT_FALSE(registered(raw));
    netlist.remove_atom(a);  // no callback reaches the destroyed attribute
}

TEST(AtomNotifier, RemovalRaisesOutputAndAtomSignalsAfterDisconnecting)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* driver = netlist.create_atom(CDB_ATOM_LCELL_COMB, "d");
    CDB_ATOM_NODE* load = netlist.create_atom(CDB_ATOM_FF, "r");
    CDB_ATOM_ITERM* data = netlist.get_or_create_iterm(load, DB_IPORT_DATA_IN, 0);
    netlist.connect(netlist.get_or_create_oterm(driver, DB_OPORT_COMB_OUT, 0), data);

    std::vector<std::string> events;
    CDB_ATOM_NOTIFIER& notifier = CDB_ATOM_NODE::get_notifier();
    // The notifier is not a member of this netlist and the lambdas hold references to a local
    // vector, so the connections must be scoped. They are declared after both the vector and the
    // netlist and are therefore cut before either is destroyed.
    boost::signals2::scoped_connection outputs =
        amm_subscribe(notifier.oterm_removed, [&](CDB_ATOM_NODE* atom, CDB_ATOM_OTERM* oterm) {
            // The fanout is read inside the callback. It was 1 after the connect above, so a
            // recorded 0 shows that the load was detached before the signal.
            events.push_back("oterm " + atom->get_string_hpath() + " " + std::to_string(oterm->get_number_of_fanout()));
        });
    boost::signals2::scoped_connection atoms = amm_subscribe(
        notifier.atom_removed, [&](CDB_ATOM_NODE* atom) { events.push_back("atom " + atom->get_string_hpath()); });
    boost::signals2::scoped_connection created = amm_subscribe(
        notifier.atom_created, [&](CDB_ATOM_NODE* atom) { events.push_back("new " + atom->get_string_hpath()); });

    netlist.remove_atom(driver);
    netlist.create_atom(CDB_ATOM_FF, "n");
    // Atoms d and r were created before the subscription, hence only n is reported as new.
    EXPECT_EQ(events, (std::vector<std::string>{"oterm d 0", "atom d", "new n"}));
    EXPECT_FALSE(data->is_connected());
}

}  // namespace
