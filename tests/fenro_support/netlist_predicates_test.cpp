/*
 * Builds small atom netlists and checks queries on them: single data input, wire LUT, inverter,
 * chain membership, global input and the display name of an input terminal. The fixture's helper
 * makes a LUT whose inputs are driven by registers, because the single-input and global-input
 * queries ignore terminals without a connection. Where a test needs such a bare terminal, it
 * creates one on the netlist directly.
 */
#include <gtest/gtest.h>

#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"

namespace {

class NETLIST_PREDICATES_TEST : public ::testing::Test {
protected:
    // A LUT whose listed inputs are each driven by a register of its own.
    CDB_ATOM_NODE* lut_with_inputs(std::initializer_list<int> port_types, uint64_t mask = 0)
    {
        CDB_ATOM_NODE* lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "lut" + std::to_string(++m_count));
        lut->set_lutmask(mask);
        for (const int type : port_types) {
            CDB_ATOM_NODE* reg = netlist.create_atom(CDB_ATOM_FF, "reg" + std::to_string(++m_count));
            netlist.connect(netlist.get_or_create_oterm(reg, DB_OPORT_Q, 0), netlist.get_or_create_iterm(lut, type, 0));
        }
        return lut;
    }

    CDB_ATOM_NETLIST netlist;

private:
    // Counts LUTs and registers together so that names stay distinct across calls: the first
    // one-input LUT gives lut1 and reg2, the next lut3 and reg4.
    int m_count = 0;
};

TEST_F(NETLIST_PREDICATES_TEST, SingleDataInput)
{
    int port = -1;
    EXPECT_TRUE(get_single_lut_data_input(lut_with_inputs({DB_IPORT_DATAC}), &port));
    EXPECT_EQ(port, DB_IPORT_DATAC);
    // The port argument may be null when the caller wants the answer alone.
    EXPECT_TRUE(get_single_lut_data_input(lut_with_inputs({DB_IPORT_DATAF}), nullptr));
    EXPECT_FALSE(get_single_lut_data_input(lut_with_inputs({DB_IPORT_CARRY_IN}), &port));
    EXPECT_FALSE(get_single_lut_data_input(lut_with_inputs({DB_IPORT_DATAA, DB_IPORT_DATAB}), &port));
    // DATAG does not count as a data input here, and neither does the carry input above.
    EXPECT_FALSE(get_single_lut_data_input(lut_with_inputs({DB_IPORT_DATAG}), &port));
    EXPECT_FALSE(get_single_lut_data_input(lut_with_inputs({}), &port));
    // An unconnected terminal does not count.
    CDB_ATOM_NODE* lut = lut_with_inputs({DB_IPORT_DATAB});
    netlist.get_or_create_iterm(lut, DB_IPORT_DATAA, 0);
    EXPECT_TRUE(get_single_lut_data_input(lut, &port));
    EXPECT_FALSE(get_single_lut_data_input(netlist.create_atom(CDB_ATOM_FF, "ff"), &port));
}

// The host's wire-LUT query reads masks as the host's LUT cells do: the equation "C" (a pass-through of DATAC)
// is a wire LUT; its complement "!C", which has bit 2^2 set and bit 0 clear, is an inverter and is not.
TEST_F(NETLIST_PREDICATES_TEST, WireLutsFollowTheHostMaskReading)
{
    const auto mask_of = [](const char* equation) {
        CDB_LUTMASK mask;
        mask.set_equation(equation, true);
        return mask.get_value();
    };
    const uint64_t buffer_c = mask_of("C");
    // Mask bits are not indexed by the input levels directly: for levels 4 (DATAC high) bit 4 of
    // this mask is clear, yet lut_output gives 1. A mask written by hand with the plain bit order
    // would be read as a different function, so the tests make theirs from equations.
    EXPECT_EQ(buffer_c, 0x0F0F0F0F0F0F0F0Full);
    // Bit 2 of the level pattern is DATAC, so patterns 0 to 3 must give 0 and 4 to 7 must give 1,
    // repeating through all 64.
    for (unsigned levels = 0; levels < 64; ++levels)
        EXPECT_EQ(CDB_LUTMASK::lut_output(buffer_c, 6, levels), ((levels >> 2) & 1U) != 0) << levels;

    CDB_ATOM_NODE* wire = lut_with_inputs({DB_IPORT_DATAC}, buffer_c);
    EXPECT_TRUE(CUT_LCELL_UTIL::atom_is_wire_lut(wire));
    EXPECT_EQ(CUT_LCELL_UTIL::get_wire_lut_iterm(wire), wire->get_input_term_by_type(DB_IPORT_DATAC));
    CDB_ATOM_NODE* inverter = lut_with_inputs({DB_IPORT_DATAC}, mask_of("!C"));
    EXPECT_FALSE(CUT_LCELL_UTIL::atom_is_wire_lut(inverter));
    EXPECT_TRUE(fenro_rtm_is_inverter_lut(inverter));
    EXPECT_EQ(CUT_LCELL_UTIL::get_wire_lut_iterm(inverter), nullptr);

    // Not a pass-through of the one used input: another input's buffer, two used inputs, a non-data input.
    EXPECT_FALSE(CUT_LCELL_UTIL::atom_is_wire_lut(lut_with_inputs({DB_IPORT_DATAC}, mask_of("A"))));
    EXPECT_FALSE(CUT_LCELL_UTIL::atom_is_wire_lut(lut_with_inputs({DB_IPORT_DATAC, DB_IPORT_DATAA}, buffer_c)));
    EXPECT_FALSE(CUT_LCELL_UTIL::atom_is_wire_lut(lut_with_inputs({DB_IPORT_DATAG}, buffer_c)));
    CDB_ATOM_NODE* arith = lut_with_inputs({DB_IPORT_DATAC}, buffer_c);
    // Input and mask equal those of the wire LUT above, so parameter 43 alone makes the
    // difference.
    arith->set_parameter(43, 1);
    EXPECT_FALSE(CUT_LCELL_UTIL::atom_is_wire_lut(arith));
    EXPECT_FALSE(CUT_LCELL_UTIL::atom_is_wire_lut(netlist.create_atom(CDB_ATOM_FF, "ff")));
}

TEST_F(NETLIST_PREDICATES_TEST, ChainMembership)
{
    EXPECT_TRUE(is_lcell_part_of_a_chain(lut_with_inputs({DB_IPORT_DATAA, DB_IPORT_CARRY_IN})));
    EXPECT_TRUE(is_lcell_part_of_a_chain(lut_with_inputs({DB_IPORT_SHARE_IN})));
    EXPECT_FALSE(is_lcell_part_of_a_chain(lut_with_inputs({DB_IPORT_DATAA})));

    CDB_ATOM_NODE* driver = lut_with_inputs({DB_IPORT_DATAA});
    CDB_ATOM_OTERM* carry = netlist.get_or_create_oterm(driver, DB_OPORT_CARRY_OUT, 0);
    EXPECT_FALSE(is_lcell_part_of_a_chain(driver));  // a chain output without fanout
    // The driver has no chain input; the fanout on its carry output is what now makes it part of a
    // chain.
    netlist.connect(carry, netlist.get_or_create_iterm(lut_with_inputs({}), DB_IPORT_CARRY_IN, 0));
    EXPECT_TRUE(is_lcell_part_of_a_chain(driver));
}

TEST_F(NETLIST_PREDICATES_TEST, GlobalInputs)
{
    struct CASE {
        int kind;
        bool include_type_10;
        bool global;
    };
    // Kinds 2 and 9 count as global even with the flag off, kinds 0, 3 and 5 do not even with it
    // on, and kind 10 follows the flag.
    const CASE cases[] = {{0, true, false},   {3, true, false}, {5, true, false}, {2, false, true},
                          {10, false, false}, {10, true, true}, {9, false, true}};
    for (const CASE& c : cases) {
        CDB_ATOM_NODE* lut = lut_with_inputs({DB_IPORT_DATAA});
        lut->iterms()[0]->set_global(c.kind);
        EXPECT_EQ(has_global_input(lut, c.include_type_10), c.global) << c.kind;
    }
    // An unconnected terminal's kind does not count.
    CDB_ATOM_NODE* lut = lut_with_inputs({});
    // Kind 2 counts as global in the table above, so the missing driver is what makes the answer
    // false.
    netlist.get_or_create_iterm(lut, DB_IPORT_CLK, 0)->set_global(2);
    EXPECT_FALSE(has_global_input(lut, true));
}

TEST_F(NETLIST_PREDICATES_TEST, InputTerminalDisplayName)
{
    CDB_ATOM_NODE* reg = netlist.create_atom(CDB_ATOM_FF, "top|u1|r0");
    EXPECT_EQ(get_iterm_display_name(netlist.get_or_create_iterm(reg, DB_IPORT_DATA_IN, 0)),
              "top|u1|r0:" + db_input_port_type_name(DB_IPORT_DATA_IN) + " atom " + std::to_string(reg->get_id()));
}

}  // namespace
