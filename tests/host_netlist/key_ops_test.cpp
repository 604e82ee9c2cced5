/*
 * Pins down the hash and equality functions used to key tables by atoms, inputs and logical ports.
 * The hashes are built from netlist ids rather than addresses, so the iteration order of a table
 * can be repeated from run to run. The first test fixes the exact formulas, and the second builds
 * the same netlist twice and compares the orders.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_netlist_key_ops.h"
#include "host/netlist/h/db_port_types.h"
#include "kcore/h/ktl_dense_hash_set.h"

namespace {

TEST(NetlistKeyOps, HashesFollowNetlistIds)
{
    CDB_ATOM_NETLIST netlist;
    netlist.create_atom(CDB_ATOM_FF, "first");
    CDB_ATOM_NODE* atom = netlist.create_atom(CDB_ATOM_FF, "second");
    EXPECT_EQ(ATOM_ID_OPS::hash(atom), atom->get_id());

    CDB_ATOM_ITERM* data = netlist.get_or_create_iterm(atom, DB_IPORT_DATA_IN, 0);
    const CDB_ATOM_LOGICAL_PORT port(data);
    const auto a = static_cast<std::uint32_t>(port.get_atom_id());
    const auto p = static_cast<std::uint32_t>(port.get_port_id());
    // The arithmetic is unsigned 32-bit and wraps, so the subtraction is well defined even when
    // the sum is smaller. The factors are 257 squared and 257.
    EXPECT_EQ(ITERM_PORT_OPS::hash(data), a * 66049u + p * 257u - 204221711u);
    // Multiplied by 37 the hash is where the open-addressing tables start probing.
    EXPECT_EQ(ITERM_PORT_OPS::hash(data) * 37u, p * 9509u + a * 2443813u + 1033731285u);
    EXPECT_EQ(LOGICAL_PORT_CHAINED_OPS::hash(port), ITERM_PORT_OPS::hash(data));
    // The two table kinds hash the same port differently, so their hashes cannot be interchanged.
    EXPECT_NE(LOGICAL_PORT_DENSE_OPS::hash(port), LOGICAL_PORT_CHAINED_OPS::hash(port));

    const CDB_ATOM_LOGICAL_PORT negative_literal(1, 2, -1);
    // The third field enters as an unsigned 16-bit value, so -1 adds 65535.
    EXPECT_EQ(LOGICAL_PORT_CHAINED_OPS::hash(negative_literal), 66049u + 2u * 257u + 65535u - 204221711u);
    EXPECT_TRUE(LOGICAL_PORT_DENSE_OPS::equal(port, CDB_ATOM_LOGICAL_PORT(data)));
    EXPECT_FALSE(LOGICAL_PORT_DENSE_OPS::equal(port, negative_literal));
}

// The same netlist built twice (its objects at other addresses) iterates an atom set in the same order.
TEST(NetlistKeyOps, AtomSetOrderDoesNotDependOnAddresses)
{
    auto order = [](int padding) {
        // The blocks stay allocated until the lambda returns, which makes the netlist's objects
        // likely to land elsewhere on the heap.
        const std::vector<std::vector<char>> heap_padding(padding, std::vector<char>(256));
        CDB_ATOM_NETLIST netlist;
        KTL::DENSE_HASH_SET<CDB_ATOM_NODE*, ATOM_ID_OPS> set;
        for (int i = 0; i < 40; ++i) set.insert(netlist.create_atom(CDB_ATOM_FF, "r" + std::to_string(i)));
        std::vector<std::uint32_t> ids;
        // Ids are compared because the pointers of the two builds differ.
        for (CDB_ATOM_NODE* atom : set) ids.push_back(atom->get_id());
        return ids;
    };
    EXPECT_EQ(order(0), order(3));
}

}  // namespace
