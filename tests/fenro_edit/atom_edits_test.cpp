/*
 * Checks edits on whole atoms: creating, duplicating and deleting them and changing their
 * parameters. The first test hands pairs of edit and check to edit_and_undo, so each edit starts
 * from the same prepared netlist. The others work with markers directly, or with none, to show
 * what a commit keeps, which edits leave no record, and that a deletion without a marker takes
 * effect at once. The rest covers what goes along with an edit: the clock edge delay a new
 * register inherits, the atoms and locations noted in taint mode, and the internal errors for
 * calls that break a precondition.
 */
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/cfg.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_node.h"
#include "tests/fenro_edit/edit_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {
class AtomEdits : public EditLayer {
protected:
    // Returns null for a name that is not in the netlist, which is how the tests see that an atom
    // is gone.
    CDB_ATOM_NODE* find(const std::string& name) { return session.get_atom_netlist()->find_atom(name); }

    // Port types of the atom's inputs with a driver (`connected`) or without.
    static std::set<int> ports(const CDB_ATOM_NODE* node, bool connected)
    {
        // A set, so order does not matter and several terminals of one port type count once.
        std::set<int> found;
        for (const CDB_ATOM_ITERM* iterm : node->iterms())
            if (iterm->is_connected() == connected) found.insert(iterm->get_port_type());
        return found;
    }
};

TEST_F(AtomEdits, EachEditChangesTheNetlistAndUndoesExactly)
{
    CDB_ATOM_ITERM* clk = in("reg_a", DB_IPORT_CLK);
    // reg_b gets a driven clock enable and an undriven clear for the register creations to choose from.
    FENRO_AMU_CONNECTION enable;
    // Names the load by atom and port type, as reg_b has no enable terminal yet; where one exists,
    // the connection can name the terminal itself.
    enable.oterm = out("sync0", DB_OPORT_Q);
    enable.load_atom = atom("reg_b");
    enable.load_port_type = DB_IPORT_ENA;
    amu->connect_iterm(enable, false);
    // The terminal exists but has no source, which is the case create_ff has to tell apart from a
    // driven one.
    CDB_ATOM_ITERM* undriven_clear = session.get_atom_netlist()->get_or_create_iterm(atom("reg_b"), DB_IPORT_ACLR, 0);
    // A recognisable value: the plain duplicate below must carry 77 over, while create_ff and the
    // kelo copy must replace it.
    atom("reg_b")->set_physical_implementation(77);
    // Gives the enumerated edit below an old value, 4, to go back to.
    atom("reg_b")->set_parameter(9, 4);
    // A record restores a boolean parameter's value, not its absence.
    atom("reg_a")->set_parameter(FENRO_BOOL_PARAM_REGISTER_BYPASS, 0);
    atom("reg_a")->set_parameter(FENRO_BOOL_PARAM_POWER_UP_DONT_CARE, 0);

    edit_and_undo(
        "create a LUT with the template's location constraint",
        [&] { amu->create_lut(atom("lut_c"), "new_lut", CDB_LUTMASK(4, 0x6996), true); },
        [&] {
            CDB_ATOM_NODE* lut = find("new_lut");
            ASSERT_NE(lut, nullptr);
            EXPECT_TRUE(lut->is_lcell_comb());
            EXPECT_EQ(lut->get_lutmask(), 0x6996ull);
            EXPECT_NE(lut->get_output_term_by_type(DB_OPORT_COMB_OUT), nullptr);
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            // The last argument of create_lut asked for the template's constraint, so the new LUT
            // must have a box of its own.
            EXPECT_TRUE(FENRO_DESIGN::Get()->get_location_constraint_box(lut, x0, y0, x1, y1));
        });
    edit_and_undo(
        "create_ff copies only driven control inputs",
        [&] { amu->create_ff(atom("reg_b"), clk, in("reg_b", DB_IPORT_ENA), undriven_clear, nullptr, "new_ff"); },
        [&] {
            CDB_ATOM_NODE* reg = find("new_ff");
            ASSERT_NE(reg, nullptr);
            // The clock and the driven enable are taken over; the undriven clear and the null
            // argument leave nothing behind.
            EXPECT_EQ(ports(reg, true), (std::set<int>{DB_IPORT_CLK, DB_IPORT_ENA}));
            // The data input is created but not connected. The undriven clear does not show up
            // here, so no terminal was made for it.
            EXPECT_EQ(ports(reg, false), std::set<int>{DB_IPORT_DATA_IN});
            EXPECT_EQ(reg->get_input_term_by_type(DB_IPORT_ENA)->get_source(), out("sync0", DB_OPORT_Q));
            // Set by the creation itself, not copied: reg_b, the template, carries 77.
            EXPECT_EQ(reg->get_physical_implementation(), FENRO_PHYS_IMPL_ALM_REGISTER);
        });
    edit_and_undo(
        "create a kelo register", [&] { amu->create_register(atom("reg_a"), clk, "new_kelo", true); },
        [&] {
            CDB_ATOM_NODE* reg = find("new_kelo");
            ASSERT_NE(reg, nullptr);
            EXPECT_EQ(ports(reg, true), std::set<int>{DB_IPORT_CLK});
            EXPECT_EQ(reg->get_physical_implementation(), FENRO_PHYS_IMPL_KELO_REGISTER);
        });
    edit_and_undo(
        "duplicate a register", [&] { amu->duplicate_atom(atom("reg_b"), "reg_b_copy", false); },
        [&] {
            CDB_ATOM_NODE* reg = find("reg_b_copy");
            ASSERT_NE(reg, nullptr);
            EXPECT_EQ(ports(reg, true), (std::set<int>{DB_IPORT_CLK, DB_IPORT_ENA}));
            // Control inputs are copied with their drivers, but the data input is left open, so
            // whoever duplicates a register has to connect it.
            EXPECT_FALSE(reg->get_input_term_by_type(DB_IPORT_DATA_IN)->is_connected());
            EXPECT_EQ(reg->get_physical_implementation(), 77);
        });
    edit_and_undo(
        "duplicate a register as kelo", [&] { amu->duplicate_atom(atom("reg_b"), "reg_b_kelo", true); },
        [&] {
            CDB_ATOM_NODE* reg = find("reg_b_kelo");
            ASSERT_NE(reg, nullptr);
            // reg_b has a driven enable, yet the kelo copy keeps only the clock.
            EXPECT_EQ(ports(reg, true), std::set<int>{DB_IPORT_CLK});
            EXPECT_EQ(reg->get_physical_implementation(), FENRO_PHYS_IMPL_KELO_REGISTER);
        });
    edit_and_undo(
        "delete a register: its clock stays while the deletion waits", [&] { amu->delete_atom(atom("reg_c")); },
        [&] {
            // While a marker is open the atom stays in the netlist and is only marked as deleted,
            // so that an undo can bring it back.
            EXPECT_TRUE(amu->is_deleted_node(atom("reg_c")));
            EXPECT_EQ(ports(atom("reg_c"), true), std::set<int>{DB_IPORT_CLK});
        });
    // Parameter 5 is the one ff_cga_flag5 reads. It was written as 0 beforehand because undo
    // restores a value and would not remove the parameter.
    edit_and_undo(
        "set a boolean parameter", [&] { amu->set_bool_data(atom("reg_a"), 5, true, false); },
        [&] { EXPECT_TRUE(ff_cga_flag5(atom("reg_a"))); });
    edit_and_undo(
        "change an enumerated parameter", [&] { amu->set_enum_data(atom("reg_b"), 9, 6); },
        [&] {
            long long value = 0;
            EXPECT_TRUE(atom("reg_b")->get_parameter(9, value));
            EXPECT_EQ(value, 6);
        });
    edit_and_undo(
        "set the power-up value", [&] { amu->set_power_up(atom("reg_a"), true, false); },
        [&] {
            bool high = false;
            // The return value says whether the power-up is a don't-care; the level comes back
            // through the reference.
            EXPECT_FALSE(amu->get_power_up(atom("reg_a"), high));
            EXPECT_TRUE(high);
        });
    edit_and_undo(
        "make the power-up a don't-care", [&] { amu->set_power_up(atom("reg_a"), true, true); },
        [&] {
            // Starts as false so that a write would show: for a don't-care, get_power_up leaves
            // the reference alone.
            bool high = false;
            EXPECT_TRUE(amu->get_power_up(atom("reg_a"), high));
            EXPECT_FALSE(high);  // untouched
            // The edit asked for high and don't-care together, and the don't-care wins.
            EXPECT_FALSE(atom("reg_a")->powers_up_high());
        });
}

TEST_F(AtomEdits, CommittedCreationsAndDeletionsStay)
{
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    CDB_ATOM_NODE* reg = amu->create_register(atom("reg_a"), in("reg_a", DB_IPORT_CLK), "kept", false);
    amu->delete_atom(atom("reg_c"));
    tree().free_marker(marker);  // commit: the deletion is finalised
    // The pointer from the creation is still the atom in the netlist, so a commit does not replace
    // it.
    EXPECT_EQ(find("kept"), reg);
    EXPECT_EQ(find("reg_c"), nullptr);
    EXPECT_TRUE(tree().is_empty());

    // Without a marker the atom goes at once, with every input.
    const int clock_loads = out("clk", DB_OPORT_COMB_OUT)->get_number_of_fanout();
    amu->delete_atom(reg);
    EXPECT_EQ(find("kept"), nullptr);
    // Unlike a deletion that waits under a marker, this one releases the clock as well.
    EXPECT_EQ(out("clk", DB_OPORT_COMB_OUT)->get_number_of_fanout(), clock_loads - 1);
}

TEST_F(AtomEdits, EditsWithoutEffectRecordNothing)
{
    // Written first so that setting it to 4 again under the marker changes nothing.
    atom("reg_b")->set_parameter(9, 4);
    // Taken after the preparation, so any difference later comes from the three edits under the
    // marker.
    const std::string start = snapshot();
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    amu->set_bool_data(atom("reg_a"), 5, false, false);  // absent parameter, value equals the default
    amu->set_enum_data(atom("reg_b"), 9, 4);             // unchanged
    amu->set_power_up(atom("reg_a"), false, false);      // low already; the don't-care stays clear
    EXPECT_EQ(snapshot(), start);
    // A parameter the atom lacks is written, without a record.
    amu->set_enum_data(atom("reg_a"), 11, 3);
    long long value = 0;
    EXPECT_TRUE(atom("reg_a")->get_parameter(11, value));
    EXPECT_EQ(value, 3);
    tree().free_marker(marker);
    EXPECT_TRUE(tree().is_empty());
}

TEST_F(AtomEdits, BypassPredicates)
{
    CDB_ATOM_NODE* lut = atom("lut_a");
    CDB_ATOM_NODE* reg = atom("reg_a");
    lut->set_parameter(FENRO_BOOL_PARAM_REGISTER_BYPASS, 1);
    // The parameter is set but the atom is a LUT, so the predicate also depends on the atom being
    // a register.
    EXPECT_FALSE(ff_cga_flag5(lut));
    // For a register, a missing parameter counts as not set.
    EXPECT_FALSE(ff_cga_flag5(reg));
    reg->set_parameter(FENRO_BOOL_PARAM_REGISTER_BYPASS, 1);
    EXPECT_TRUE(ff_cga_flag5(reg));
    EXPECT_TRUE(ff_cga_flag5_input8_undriven(reg));  // no enable input at all
    session.get_atom_netlist()->get_or_create_iterm(reg, DB_IPORT_ENA, 0);
    EXPECT_TRUE(ff_cga_flag5_input8_undriven(reg));  // an enable without a driver
    FENRO_AMU_CONNECTION enable;
    enable.oterm = out("sync0", DB_OPORT_Q);
    // The enable terminal was created above, so the connection names it directly.
    enable.iterm = in("reg_a", DB_IPORT_ENA);
    amu->connect_iterm(enable, false);
    // The parameter is still set; the driver on the enable alone turns the result.
    EXPECT_FALSE(ff_cga_flag5_input8_undriven(reg));
}

TEST_F(AtomEdits, NewRegisterTakesTheTemplateClockEdgeDelay)
{
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    // Four delays in the order set_4_delays takes them, and the single delay they should be read
    // as.
    struct CASE {
        int max_rise, min_rise, max_fall, min_fall;
        int expected;
    };
    TDB_EDGE* edge = tdb.get_register_clock_edge(atom("reg_a"));
    ASSERT_NE(edge, nullptr);
    // The cases without a negative delay give the largest one, 30 and 25, and those without a
    // positive one give the most negative, -40 and -20. Where the signs are mixed, as with 30 and
    // -40, the result is 0.
    for (const CASE& c : {CASE{30, 10, 25, 12, 30}, CASE{-40, -5, -10, -20, -40}, CASE{30, -40, 0, 0, 0},
                          CASE{0, -20, 0, 0, -20}, CASE{25, 0, 0, 0, 25}}) {
        edge->set_4_delays(c.max_rise, c.min_rise, c.max_fall, c.min_fall);
        EXPECT_EQ(tdb.get_clock_edge_delay(atom("reg_a")), c.expected) << c.max_rise << ' ' << c.min_rise;
    }
    // The loop left 25 on the edge, so reading 17 shows that the setter reached it.
    tdb.set_clock_edge_delay(atom("reg_a"), 17, false);
    EXPECT_EQ(tdb.get_clock_edge_delay(atom("reg_a")), 17);
    CDB_ATOM_NODE* copy = amu->duplicate_atom(atom("reg_a"), "reg_a_copy", false);
    EXPECT_EQ(tdb.get_clock_edge_delay(copy), 17);
}

TEST_F(AtomEdits, TaintModeNotesCreatedAndRemovedAtoms)
{
    // Comes before any lookup, so the atoms and the timing interface used below belong to the
    // restarted layer.
    restart_in_taint_mode();
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    ASSERT_TRUE(tdb.use_tdc_taint());
    CDB_ATOM_NODE* lut = amu->create_lut(atom("lut_a"), "tainted", CDB_LUTMASK(2, 0x6), false);
    EXPECT_EQ(tdb.new_atoms().size(), 1u);
    EXPECT_TRUE(tdb.new_atoms().contains(lut));
    // The id is read first: with no marker open the atom is removed at once, and the set holds
    // ids, not pointers.
    const std::uint32_t reg_c = atom("reg_c")->get_id();
    amu->delete_atom(atom("reg_c"));
    EXPECT_TRUE(tdb.removed_atom_ids().contains(reg_c));
    amu->set_bool_data(atom("reg_a"), 5, true, false);
    // reg_a is not new. A parameter change puts an existing atom into the same set and notes its
    // location too.
    EXPECT_TRUE(tdb.new_atoms().contains(atom("reg_a")));
    EXPECT_TRUE(tdb.changed_locations().contains(static_cast<std::uint32_t>(atom("reg_a")->get_location_index())));
}

TEST_F(AtomEdits, RefusedEditsAreInternalErrors)
{
    using TEST_SUPPORT::expect_internal_error;
    // The output of reg_a still has loads; an atom can only be deleted once its outputs drive
    // nothing.
    expect_internal_error([&] { amu->delete_atom(atom("reg_a")); }, "!oterm->has_fanout(CDB_TRAVERSE::LOCAL)", "FENRO");
    expect_internal_error([&] { amu->create_register(atom("reg_a"), nullptr, "no_clock", false); }, "clk != nullptr",
                          "FENRO");
    // The name belongs to an existing register, so no new one is made and the check on the result
    // fires.
    expect_internal_error([&] { amu->create_register(atom("reg_a"), in("reg_a", DB_IPORT_CLK), "reg_b", false); },
                          "ff != nullptr", "FENRO");
    // Power-up calls accept registers only; the setter and the getter each check this themselves.
    expect_internal_error([&] { amu->set_power_up(atom("lut_a"), true, false); }, "flop->is_ff()", "FENRO");
    bool high = false;
    expect_internal_error([&] { amu->get_power_up(atom("lut_a"), high); }, "atom->is_ff()", "FENRO");
}
}  // namespace
