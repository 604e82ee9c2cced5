/*
 * Exercises the atom netlist through its public calls: creating atoms, adding terminals on demand,
 * wiring outputs to inputs and reading the result back from both ends. Terminals are obtained from
 * the netlist for an atom, a port type and an index, and connections are then made or cut through
 * the netlist as well. Further tests cover the state kept on an input, the conversion between port
 * numbers and names, and the logical port value that identifies a terminal.
 */
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/db_port_types.h"

#include <gtest/gtest.h>

namespace {
TEST(AtomNetlist, AtomsGetDenseIdsAndUniqueNames)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* a = netlist.create_atom(CDB_ATOM_LCELL_COMB, "top|u1|a");
    CDB_ATOM_NODE* b = netlist.create_atom(CDB_ATOM_FF, "top|b");
    // A duplicate name is refused with null rather than answered with the existing atom, and the
    // size checked at the end is still 2.
    EXPECT_EQ(netlist.create_atom(CDB_ATOM_FF, "top|b"), nullptr);
    EXPECT_EQ(a->get_id(), 1u);
    EXPECT_EQ(b->get_id(), 2u);
    EXPECT_EQ(netlist.get_atom_by_id(2), b);
    // Ids start at 1, so 0 and the first id past the end both give null instead of failing.
    EXPECT_EQ(netlist.get_atom_by_id(0), nullptr);
    EXPECT_EQ(netlist.get_atom_by_id(3), nullptr);
    EXPECT_EQ(netlist.find_atom("top|u1|a"), a);
    EXPECT_EQ(a->get_instance_name()->get_short_hpath(0), "a");
    EXPECT_EQ(a->get_string_hpath(), "top|u1|a");
    EXPECT_TRUE(a->is_lcell_comb());
    EXPECT_FALSE(a->is_ff());
    EXPECT_TRUE(b->is_ff());
    EXPECT_EQ(netlist.size(), 2u);
}

TEST(AtomNetlist, ReconnectingAnInputMovesItBetweenFanoutLists)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* d1 = netlist.create_atom(CDB_ATOM_FF, "d1");
    CDB_ATOM_NODE* d2 = netlist.create_atom(CDB_ATOM_FF, "d2");
    CDB_ATOM_NODE* lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "lut");
    CDB_ATOM_OTERM* q1 = netlist.get_or_create_oterm(d1, DB_OPORT_Q, 0);
    CDB_ATOM_OTERM* q2 = netlist.get_or_create_oterm(d2, DB_OPORT_Q, 0);
    CDB_ATOM_ITERM* a = netlist.get_or_create_iterm(lut, DB_IPORT_DATAA, 0);
    CDB_ATOM_ITERM* b = netlist.get_or_create_iterm(lut, DB_IPORT_DATAB, 0);
    // Asking again for the same type and index returns the existing terminal, which keeps earlier
    // pointers to it usable.
    EXPECT_EQ(netlist.get_or_create_iterm(lut, DB_IPORT_DATAA, 0), a);

    netlist.connect(q1, a);
    netlist.connect(q1, b);
    // Fanout counts inputs while fanout nodes counts distinct atoms: two inputs of one LUT give 2
    // and 1.
    EXPECT_EQ(q1->get_number_of_fanout(), 2);
    EXPECT_EQ(q1->get_number_of_fanout_nodes(), 1);
    EXPECT_EQ(a->get_next_fanout(), b);
    EXPECT_EQ(b->get_next_fanout(), nullptr);

    // No disconnect is needed first. The connect takes the input out of the old output's list,
    // leaving the other input there, and puts it on the new one.
    netlist.connect(q2, a);
    EXPECT_EQ(a->get_source(CDB_TRAVERSE::FLATTEN), q2);
    EXPECT_EQ(q1->fanout(), std::vector<CDB_ATOM_ITERM*>{b});
    EXPECT_EQ(q2->get_first_fanout(), a);

    netlist.disconnect(b);
    EXPECT_FALSE(b->is_connected());
    EXPECT_FALSE(q1->has_fanout());
    // An output whose last load is gone drops out of this list, although the terminal itself still
    // exists.
    EXPECT_EQ(netlist.driving_oterms(), std::vector<CDB_ATOM_OTERM*>{q2});
    // Disconnecting does not delete the input, so it is still found by type. Index 1 was not
    // created and gives null.
    EXPECT_EQ(lut->get_input_term_by_type(DB_IPORT_DATAB), b);
    EXPECT_EQ(lut->get_input_term_by_type(DB_IPORT_DATAB, 1), nullptr);
    EXPECT_EQ(lut->get_number_of_non_constant_fanin(), 1);
    EXPECT_EQ(d1->get_single_oterm(), q1);
}

TEST(AtomNetlist, GlobalKindIsAFiveBitSignedField)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_ITERM* clk = netlist.get_or_create_iterm(netlist.create_atom(CDB_ATOM_FF, "r"), DB_IPORT_CLK, 0);
    // Five signed bits hold -16 to 15, and other values keep their low five bits. 16 is 10000 in
    // binary and reads as -16, 31 is 11111 and reads as -1, and 34 loses its top bit and reads as
    // 2.
    const std::vector<std::pair<int, int>> cases{{0, 0}, {2, 2}, {15, 15}, {16, -16}, {31, -1}, {-3, -3}, {34, 2}};
    for (const auto& [written, read] : cases) {
        clk->set_global(written);
        EXPECT_EQ(clk->get_global(), read) << written;
    }
    clk->set_global(CDB_ATOM_ITERM_GLOBAL_TYPE_DONT_CARE);
    EXPECT_FALSE(clk->is_global());
    clk->set_global(CDB_ATOM_ITERM_GLOBAL_TYPE_GLOBAL);
    EXPECT_TRUE(clk->is_global());
}

TEST(AtomNetlist, InversionAndConstantsOfAnInput)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_ITERM* ena = netlist.get_or_create_iterm(netlist.create_atom(CDB_ATOM_FF, "r"), DB_IPORT_ENA, 0);
    // The call toggles the mark and returns the new state, hence true and then false.
    EXPECT_TRUE(ena->invert());
    EXPECT_FALSE(ena->invert());
    ena->tie_to_vcc();
    EXPECT_TRUE(ena->is_logical_vcc());
    ena->invert();
    // The tie itself is unchanged by the inversion; only the logical value takes it into account,
    // so an inverted VCC tie counts as logical ground.
    EXPECT_TRUE(ena->is_vcc());
    EXPECT_TRUE(ena->is_logical_gnd());
    EXPECT_FALSE(ena->is_logical_vcc());
    ena->set_flags(CDB_ATOM_ITERM::PLACEHOLDER_FLAG);
    EXPECT_TRUE(ena->is_placeholder());
}

TEST(AtomNetlist, PortNamesRoundTrip)
{
    // A number without a name of its own is spelled as a prefix plus the number, such as IN4711,
    // and that spelling must parse back to the same number.
    const std::vector<std::pair<int, std::string>> inputs{{DB_IPORT_DATAA, "DATAA"},      {DB_IPORT_DATAH, "DATAH"},
                                                          {DB_IPORT_DATA_IN, "D"},        {DB_IPORT_CLK, "CLK"},
                                                          {DB_IPORT_SHARE_IN, "SHAREIN"}, {4711, "IN4711"}};
    for (const auto& [type, name] : inputs) {
        EXPECT_EQ(db_input_port_type_name(type), name);
        EXPECT_EQ(db_input_port_type_from_name(name), type);
    }
    const std::vector<std::pair<int, std::string>> outputs{
        {DB_OPORT_COMB_OUT, "COMBOUT"}, {DB_OPORT_Q, "Q"}, {DB_SUM_OUT, "SUMOUT"}, {368, "OUT368"}};
    for (const auto& [type, name] : outputs) {
        EXPECT_EQ(db_output_port_type_name(type), name);
        EXPECT_EQ(db_output_port_type_from_name(name), type);
    }
    // Rejected are an empty name, a prefix without digits, a negative number, trailing letters,
    // lower case and an output-style name.
    for (const char* bad : {"", "IN", "IN-1", "IN12x", "dataa", "OUTQ"})
        EXPECT_FALSE(db_input_port_type_from_name(bad).has_value()) << bad;
}

TEST(AtomNetlist, LogicalPortsTellInputsFromOutputsOfTheSameNumber)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* reg = netlist.create_atom(CDB_ATOM_FF, "r");
    // Input type 8 (ENA) and output type 8 (SUMOUT) share a number but not a symbol.
    const CDB_ATOM_LOGICAL_PORT in(netlist.get_or_create_iterm(reg, DB_IPORT_ENA, 0));
    const CDB_ATOM_LOGICAL_PORT out(netlist.get_or_create_oterm(reg, DB_SUM_OUT, 0));
    EXPECT_EQ(in.get_atom_id(), 1);
    EXPECT_NE(in.get_port_id(), out.get_port_id());
    EXPECT_NE(in.get_port_id(), 0);
    // Equality goes by the terminal described, not by the object: a second port built from the
    // same input compares equal.
    EXPECT_EQ(in, CDB_ATOM_LOGICAL_PORT(reg->get_input_term_by_type(DB_IPORT_ENA)));
    EXPECT_TRUE(CDB_ATOM_LOGICAL_PORT().is_null());
}
}  // namespace
