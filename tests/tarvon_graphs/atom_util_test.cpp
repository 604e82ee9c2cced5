/*
 * Checks when can_rotate_atom_pins allows the pins of an atom to be rotated. The kind of atom is
 * decisive in any case; the timing flag and the pins-fixed bit in the modification state count
 * only when the last argument is true. Both of these live outside the netlist, so the fixture
 * clears them after each test.
 */
#include "fitter/tarvon/ostrel_interface/tarvon_atom_util.h"
#include "host/netlist/h/amm_atom_mod_manager.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/place/h/incremental_updatability.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr int BASE_FAMILY = 29;

class AtomPinRotation : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the states are cleared while the netlist
    // and its atoms still exist.
    ~AtomPinRotation() override
    {
        AMM_ATOM_MOD_MANAGER::get(false)->clear_atom_states();
        sta_clear_incremental_updatability();
    }

    // Has to be declared before the two atoms, whose initializers call it.
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* reg = netlist.create_atom(CDB_ATOM_FF, "reg");
    CDB_ATOM_NODE* lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "lut");
};

TEST_F(AtomPinRotation, CellKindsAndTimingDecide)
{
    EXPECT_TRUE(TARVON::can_rotate_atom_pins(reg, BASE_FAMILY, true));
    EXPECT_TRUE(TARVON::can_rotate_atom_pins(lut, BASE_FAMILY, true));
    // Even with timing unchecked, these kinds are refused.
    EXPECT_FALSE(TARVON::can_rotate_atom_pins(netlist.create_atom(CDB_ATOM_LUTRAM, "ram"), BASE_FAMILY, false));
    EXPECT_FALSE(TARVON::can_rotate_atom_pins(netlist.create_atom(CDB_ATOM_IO_PAD, "pad"), BASE_FAMILY, false));
    sta_set_cannot_be_updated_incrementally(reg, true);
    EXPECT_FALSE(TARVON::can_rotate_atom_pins(reg, BASE_FAMILY, true));
    EXPECT_TRUE(TARVON::can_rotate_atom_pins(reg, BASE_FAMILY, false));
}

TEST_F(AtomPinRotation, PinsFixedInTheModificationStateStay)
{
    AMM_ATOM_MOD_MANAGER& manager = *AMM_ATOM_MOD_MANAGER::get(false);
    const std::uint64_t fixed = std::uint64_t{1} << AMM_STATE_BIT_PINS_FIXED;
    // The extra low bit shows that the bit is tested by itself, not the whole word compared.
    manager.write_atom_state(reg, AMM_STATE_WORD_PINS, fixed | 1u);
    manager.write_atom_state(lut, AMM_STATE_WORD_PINS, fixed >> 1);
    EXPECT_FALSE(TARVON::can_rotate_atom_pins(reg, BASE_FAMILY, true));
    EXPECT_TRUE(TARVON::can_rotate_atom_pins(reg, BASE_FAMILY, false));  // timing not checked: state not read
    EXPECT_TRUE(TARVON::can_rotate_atom_pins(lut, BASE_FAMILY, true));   // another bit
    // Only word 41 counts; an atom without it is decided by timing alone.
    CDB_ATOM_NODE* other = netlist.create_atom(CDB_ATOM_FF, "other");
    manager.write_atom_state(other, AMM_STATE_WORD_PINS + 1, fixed);
    EXPECT_TRUE(TARVON::can_rotate_atom_pins(other, BASE_FAMILY, true));
    std::uint64_t value = 7;
    // Writing a later word gives the atom a state in which the pins word reads as 0. Starting from
    // 7 proves that the call stored that 0.
    EXPECT_TRUE(manager.read_atom_state(other, AMM_STATE_WORD_PINS, value));
    EXPECT_EQ(value, 0u);
}

}  // namespace
