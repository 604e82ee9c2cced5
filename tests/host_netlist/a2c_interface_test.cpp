/*
 * Checks the two kinds of constraint kept beside the netlist: port mappings, stored per terminal
 * and direction, and metadata, stored per atom and key. Either kind makes atom_has_a2c_constraints
 * true for its atom, and deleting the last entry must make it false or empty again.
 */
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/db_port_types.h"

#include <gtest/gtest.h>

namespace {
TEST(A2cInterface, MappingsAreKeptPerTerminalAndDirection)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "l");
    const CDB_ATOM_ITERM* data = netlist.get_or_create_iterm(lut, DB_IPORT_DATAA, 0);
    A2C_INTERFACE a2c;
    EXPECT_TRUE(a2c.get_atom_mapping(data).empty());
    EXPECT_FALSE(a2c.atom_has_a2c_constraints(lut));

    A2C_MAPPING ports;
    ports.push_back(KSYM::use(KSYM_NAMESPACE::CELL_PORT, "leima"));
    a2c.set_atom_mapping(CDB_ATOM_LOGICAL_PORT(data), true, ports);
    // The lookup by terminal alone finds what was stored with true; the same port asked with false
    // stays empty, so the two directions do not share an entry.
    ASSERT_EQ(a2c.get_atom_mapping(data).size(), 1u);
    EXPECT_STREQ(a2c.get_atom_mapping(data)[0].cname(), "leima");
    EXPECT_TRUE(a2c.get_atom_mapping(CDB_ATOM_LOGICAL_PORT(data), false).empty());
    EXPECT_TRUE(a2c.atom_has_a2c_constraints(lut));

    a2c.delete_atom_mapping(CDB_ATOM_LOGICAL_PORT(data), true);
    EXPECT_TRUE(a2c.get_atom_mapping(data).empty());
    // Removing the only mapping must also clear the atom's constraint state, not just leave an
    // empty list that still counts.
    EXPECT_FALSE(a2c.atom_has_a2c_constraints(lut));
}

TEST(A2cInterface, MetadataKeysCompareByText)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* reg = netlist.create_atom(CDB_ATOM_FF, "r");
    CDB_ATOM_NODE* other = netlist.create_atom(CDB_ATOM_FF, "s");
    A2C_INTERFACE a2c;
    a2c.set_atom_metadata(reg, KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "DEDICATED_DATA_IN"),
                          KSYM::use("DEDICATED_DISABLE"));
    // Keys made in another namespace, or in none, find the same entry.
    for (const KSYM key : {KSYM::use("DEDICATED_DATA_IN"), KSYM::use(KSYM_NAMESPACE::A2C_VALUE, "DEDICATED_DATA_IN")})
        EXPECT_STREQ(a2c.get_atom_metadata(reg, key).cname(), "DEDICATED_DISABLE");
    // A missing entry gives a null symbol, and metadata set on one register does not show on
    // another.
    EXPECT_TRUE(a2c.get_atom_metadata(other, KSYM::use("DEDICATED_DATA_IN")).is_null());
    EXPECT_TRUE(a2c.atom_has_a2c_constraints(reg));
    EXPECT_FALSE(a2c.atom_has_a2c_constraints(other));

    a2c.delete_atom_metadata(reg, KSYM::use("DEDICATED_DATA_IN"));
    EXPECT_TRUE(a2c.get_atom_metadata(reg, KSYM::use("DEDICATED_DATA_IN")).is_null());
    // The list of all metadata is checked as well, so a deleted key cannot linger there with a
    // null value.
    EXPECT_TRUE(a2c.get_all_atom_metadata(reg).empty());
}
}  // namespace
