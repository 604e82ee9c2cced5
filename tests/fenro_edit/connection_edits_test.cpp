/*
 * Runs edits on terminal connections through the edit layer `amu` and checks both the edited
 * netlist and what an undo leaves behind. In the first test an edit is a pair of lambdas, one that
 * edits and one that checks the result, handed to edit_and_undo under a label. The later tests
 * cover edits that must do nothing, LUT inputs that own only half of the mask, the global kind a
 * terminal takes from its driver, and the list of changed drivers in taint mode.
 */
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/cfg.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/fenro_edit/edit_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
using ConnectionEdits = EditLayer;

TEST_F(ConnectionEdits, EachEditChangesTheNetlistAndUndoesExactly)
{
    // An undone connection leaves its terminal in place, and undoing a move of all loads moves every load
    // of the target back: the fixture gives both edits a terminal and a target of their own.
    session.get_atom_netlist()->get_or_create_iterm(atom("lut_c"), DB_IPORT_DATAD, 0);
    CDB_ATOM_OTERM* spare = amu->get_amm()
                                ->create_atom(CDB_ATOM_LCELL_COMB, DB_OPORT_COMB_OUT, nullptr, "spare")
                                ->get_output_term_by_type(DB_OPORT_COMB_OUT);
    CDB_ATOM_OTERM* lut_a_out = out("lut_a", DB_OPORT_COMB_OUT);
    CDB_ATOM_OTERM* reg_b_q = out("reg_b", DB_OPORT_Q);
    edit_and_undo(
        "connect a new input",
        [&] {
            FENRO_AMU_CONNECTION connection;
            connection.oterm = reg_b_q;
            connection.iterm = in("lut_c", DB_IPORT_DATAD);
            amu->connect_iterm(connection, true);
        },
        [&] { EXPECT_EQ(in("lut_c", DB_IPORT_DATAD)->get_source(), reg_b_q); });
    edit_and_undo(
        "disconnect", [&] { amu->disconnect_iterm(in("lut_c", DB_IPORT_DATAB), nullptr, false); },
        [&] { EXPECT_FALSE(in("lut_c", DB_IPORT_DATAB)->is_connected()); });
    edit_and_undo(
        "disconnect all inputs but the clock", [&] { amu->disconnect_all_inputs(atom("reg_c"), true, true); },
        [&] {
            EXPECT_FALSE(in("reg_c", DB_IPORT_DATA_IN)->is_connected());
            EXPECT_TRUE(in("reg_c", DB_IPORT_CLK)->is_connected());
        });
    // Only the listed terminal may move: lut_a also feeds reg_a's data input, and that load has to
    // stay on lut_a.
    edit_and_undo(
        "change driver", [&] { amu->change_iterms_driver({in("lut_c", DB_IPORT_DATAB)}, reg_b_q); },
        [&] {
            EXPECT_EQ(in("lut_c", DB_IPORT_DATAB)->get_source(), reg_b_q);
            EXPECT_EQ(in("reg_a", DB_IPORT_DATA_IN)->get_source(), lut_a_out);
        });
    edit_and_undo(
        "move all loads", [&] { amu->move_all_loads(out("reg_a", DB_OPORT_Q), spare); },
        [&] {
            EXPECT_FALSE(out("reg_a", DB_OPORT_Q)->has_fanout());
            EXPECT_EQ(in("lut_b", DB_IPORT_DATAB)->get_source(), spare);
            EXPECT_EQ(in("lut_c", DB_IPORT_DATAA)->get_source(), spare);
        });
    // A LUT absorbs the inversion in its mask and needs no flag for it: the expected digit 9
    // (1001) is what 6 (0110) becomes when neighbouring bits trade places.
    edit_and_undo(
        "invert a LUT input", [&] { EXPECT_TRUE(amu->invert_iterm(in("lut_b", DB_IPORT_DATAA))); },
        [&] { EXPECT_EQ(atom("lut_b")->get_lutmask(), 0x9999999999999999ull); });
    edit_and_undo(
        "invert a register input", [&] { EXPECT_TRUE(amu->invert_iterm(in("reg_a", DB_IPORT_DATA_IN))); },
        [&] {
            EXPECT_TRUE(in("reg_a", DB_IPORT_DATA_IN)->is_inverted());
            EXPECT_EQ(in("reg_a", DB_IPORT_DATA_IN)->get_source(), lut_a_out);
        });
    edit_and_undo(
        "toggle inversion", [&] { amu->toggle_iterm_inversion(in("lut_c", DB_IPORT_DATAB)); },
        [&] { EXPECT_TRUE(in("lut_c", DB_IPORT_DATAB)->is_inverted()); });
    // Inverting the output flips every mask bit, so each digit 8 (1000) turns into 7 (0111).
    edit_and_undo(
        "invert a LUT output", [&] { EXPECT_TRUE(amu->invert_lut_output(out("lut_c", DB_OPORT_COMB_OUT))); },
        [&] { EXPECT_EQ(atom("lut_c")->get_lutmask(), ~0x8888888888888888ull); });
}

TEST_F(ConnectionEdits, EditsWithoutEffectChangeNothingAndRecordNothing)
{
    CDB_ATOM_ITERM* undriven = session.get_atom_netlist()->get_or_create_iterm(atom("lut_c"), DB_IPORT_DATAD, 0);
    const std::string start = snapshot();
    // A marker is open during the calls, since a record pushed without one would be finalised at
    // once and not be held by the tree.
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    amu->disconnect_iterm(undriven, nullptr, true);  // not connected: not deleted either
    amu->change_iterms_driver({}, out("reg_b", DB_OPORT_Q));
    EXPECT_FALSE(amu->invert_lut_output(out("reg_a", DB_OPORT_Q)));
    EXPECT_EQ(snapshot(), start);
    EXPECT_EQ(in("lut_c", DB_IPORT_DATAD), undriven);
    tree().free_marker(marker);
    EXPECT_TRUE(tree().is_empty());
}

TEST_F(ConnectionEdits, SplitLutInputsInvertOneHalfOfTheMask)
{
    CDB_ATOM_NODE* lut = atom("lut_c");
    lut->set_bit(44);
    struct CASE {
        int port;
        std::uint64_t changed_bits;  // the half the inversion may touch
    };
    // All sixteen digits differ, so swapping parts of either half shows; with a uniform mask such
    // as all ones an inversion would leave no trace.
    const std::uint64_t mask = 0x0123456789ABCDEFull;
    // The ull suffix makes the complement 64 bits wide, so ~0xFFFFFFFFull selects the upper half;
    // a 32-bit constant would complement to zero.
    for (const CASE& c : {CASE{DB_IPORT_DATAC, 0xFFFFFFFFull}, CASE{DB_IPORT_DATAD, 0xFFFFFFFFull},
                          CASE{DB_IPORT_DATAF, ~0xFFFFFFFFull}, CASE{DB_IPORT_DATAG, ~0xFFFFFFFFull}}) {
        SCOPED_TRACE(c.port);
        lut->set_lutmask(mask);
        CDB_ATOM_ITERM* iterm = session.get_atom_netlist()->get_or_create_iterm(lut, c.port, 0);
        ASSERT_TRUE(amu->invert_iterm(iterm));
        EXPECT_NE(lut->get_lutmask(), mask);
        // Compares the half that must stay: for DATAC this is the upper 0x01234567, for DATAF the
        // lower 0x89ABCDEF.
        EXPECT_EQ(lut->get_lutmask() & ~c.changed_bits, mask & ~c.changed_bits);
    }
    // DATAH cannot be inverted while bit 44 is set, and the query and the edit must agree on that.
    CDB_ATOM_ITERM* h = session.get_atom_netlist()->get_or_create_iterm(lut, DB_IPORT_DATAH, 0);
    EXPECT_FALSE(amu->can_invert_iterm(h));
    EXPECT_FALSE(amu->invert_iterm(h));
    lut->set_bit(44, false);
    EXPECT_TRUE(amu->can_invert_iterm(in("lut_c", DB_IPORT_DATAB)));
    EXPECT_FALSE(amu->can_invert_iterm(in("reg_a", DB_IPORT_CLK)));
}

TEST_F(ConnectionEdits, GlobalTypesFollowTheirDriver)
{
    CDB_ATOM_ITERM* global_in = in("lut_c", DB_IPORT_DATAA);  // global kind 2 on reg_a.Q
    CDB_ATOM_OTERM* reg_a_q = out("reg_a", DB_OPORT_Q);
    FENRO_AMU_CONNECTION connection;
    // The disconnect fills `connection` with what it removed, so the same object can restore the
    // link right after.
    amu->disconnect_iterm(global_in, &connection, false);
    EXPECT_EQ(global_in->get_global(), 0);
    amu->connect_iterm(connection, true);
    EXPECT_EQ(global_in->get_source(), reg_a_q);
    EXPECT_EQ(global_in->get_global(), 2);

    // Another driver gives its own remembered kind (none: 0).
    amu->change_iterms_driver({global_in}, out("reg_b", DB_OPORT_Q));
    EXPECT_EQ(global_in->get_global(), 0);
    // Just the terminal and the driver are passed here, so the 2 has to come from what is
    // remembered for reg_a.Q, not from the earlier connection object.
    amu->change_iterms_driver({global_in}, reg_a_q);
    EXPECT_EQ(global_in->get_global(), 2);
}

TEST_F(ConnectionEdits, TaintModeNotesTheChangedDrivers)
{
    restart_in_taint_mode();
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    ASSERT_TRUE(tdb.use_tdc_taint());
    const auto noted = [&] {
        std::vector<std::string> names;
        for (const CDB_ATOM_OTERM* oterm : tdb.changed_oterms())
            names.push_back(oterm->get_my_node()->get_string_hpath());
        return names;
    };
    amu->disconnect_iterm(in("lut_c", DB_IPORT_DATAB), nullptr, false);
    EXPECT_EQ(noted(), std::vector<std::string>{"lut_a"});
    // A driver change notes both ends, the new source reg_b and the former source sync1. The entry
    // lut_a from the previous edit is still there, because nothing clears the list in between.
    amu->change_iterms_driver({in("lut_b", DB_IPORT_DATAC)}, out("reg_b", DB_OPORT_Q));
    EXPECT_EQ(noted(), (std::vector<std::string>{"lut_a", "reg_b", "sync1"}));
}
}  // namespace
