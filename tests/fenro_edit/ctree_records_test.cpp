/*
 * Exercises the change records of the edit layer one by one: what undo and redo do to the netlist,
 * what happens when a record is committed or dropped, which arguments a constructor refuses and
 * what show prints. In the round-trip test each lambda performs a raw edit and returns the
 * matching record, which never enters the tree. Several later tests push records under a marker
 * instead, so that goto_marker rolls them back and free_marker commits them. Snapshots from the
 * fixture are the measure of an exact undo.
 */
#include "fitter/fenro/h/fenro_ctree_records.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "tests/fenro_edit/edit_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using RECORD = std::unique_ptr<FENRO_CTREE_CHANGE>;

class ChangeRecords : public EditLayer {
protected:
    CDB_ATOM_ITERM* in(const std::string& name, int port) { return atom(name)->get_input_term_by_type(port); }
    CDB_ATOM_OTERM* out(const std::string& name, int port) { return atom(name)->get_output_term_by_type(port); }
    CDB_ATOM_NODE* new_lut(const std::string& name)
    {
        return amu->get_amm()->create_atom(CDB_ATOM_LCELL_COMB, DB_OPORT_COMB_OUT, nullptr, name);
    }

    // Edit (returns its record), undo, redo, undo: the netlist must be back at the start after each undo
    // and at the edited state after the redo.
    void round_trip(const std::string& kind, const std::function<RECORD()>& edit)
    {
        SCOPED_TRACE(kind);
        const std::string start = snapshot();
        // The edit is already done when the record comes back, so the record must describe it
        // completely. It is owned here and destroyed only after the last undo, with the netlist at
        // its start.
        RECORD record = edit();
        const std::string edited = snapshot();
        // Guards against a case whose edit changes nothing, for which undo and redo would pass
        // trivially.
        EXPECT_NE(edited, start);
        record->undo();
        EXPECT_EQ(snapshot(), start);
        record->redo();
        EXPECT_EQ(snapshot(), edited);
        record->undo();
        EXPECT_EQ(snapshot(), start);
    }
};

TEST_F(ChangeRecords, EveryRecordKindRoundTrips)
{
    // Fixture state the cases rely on: a spare LUT without loads, set parameters, SLM data on reg_c.
    CDB_ATOM_OTERM* spare = new_lut("spare")->get_output_term_by_type(DB_OPORT_COMB_OUT);
    CDB_ATOM_ITERM* lut_c_b = in("lut_c", DB_IPORT_DATAB);
    // Frees the terminal for the connect case below, which attaches it to lut_b; done before the
    // cases so that it is part of their common start state.
    amu->disconnect_iterm_internal(lut_c_b, nullptr, true);
    // Both parameters get a known value that the SET_BOOL_DATA and SET_ENUM_DATA cases later
    // change, 0 to true and 1 to 3.
    atom("reg_a")->set_parameter(5, 0);
    atom("reg_a")->set_parameter(73, 1);
    labs()->restore_slm_data(atom("reg_c"), {1, 2, 3});

    round_trip("ADD_TO_LAB", [&]() -> RECORD {
        // The constructor gets only the new place, here -1 for outside any LAB, so it runs before
        // the edit while the old place can still be read.
        auto record = std::make_unique<FENRO_CTREE_ADD_TO_LAB_RECORD>(atom("reg_c"), -1, -1, -1);
        amu->add_atom_to_lab_internal(atom("reg_c"), -1, -1, -1);
        return record;
    });
    round_trip("ATOM (deletion)", [&]() -> RECORD {
        auto record = std::make_unique<FENRO_CTREE_ATOM_RECORD>();
        record->m_atom = atom("sync1");
        record->m_state = FENRO_CTREE_ATOM_RECORD::DELETED;
        // Only marks the atom; it stays in the netlist until a deletion record is committed, which
        // is what makes the undo possible.
        amu->set_deleted_node(record->m_atom, true);
        return record;
    });
    round_trip("BLE_LOCATION", [&]() -> RECORD {
        int x = -1;
        int y = -1;
        atom("lut_a")->get_eplace_location(x, y);
        auto record = std::make_unique<FENRO_CTREE_BLE_LOCATION_RECORD>(atom("lut_a"), x + 1, y + 2, x, y);
        atom("lut_a")->set_eplace_location(static_cast<float>(x + 1), static_cast<float>(y + 2));
        return record;
    });
    round_trip("CHANGE_ITERMS_SRC", [&]() -> RECORD {
        const std::vector<CDB_ATOM_ITERM*> iterms{in("lut_b", DB_IPORT_DATAB), in("lut_c", DB_IPORT_DATAA)};
        // Built while the loads still hang on reg_a, because the constructor examines the current
        // driver (see the lonely output check in ConstructionChecks).
        auto record = std::make_unique<FENRO_CTREE_CHANGE_ITERMS_SRC_RECORD>(iterms, out("lut_a", DB_OPORT_COMB_OUT));
        amu->change_iterms_src(iterms, out("lut_a", DB_OPORT_COMB_OUT), nullptr);
        return record;
    });
    round_trip("CONNECT (connect)", [&]() -> RECORD {
        FENRO_AMU_CONNECTION connection;
        connection.oterm = out("lut_b", DB_OPORT_COMB_OUT);
        connection.iterm = lut_c_b;
        connection.inverted = 1;
        amu->connect_iterm_internal(connection, true, nullptr);
        // Here the record follows the edit, as the connection already holds what is needed to undo
        // it. The last argument is true for a connect and false for a disconnect.
        return std::make_unique<FENRO_CTREE_CONNECT_RECORD>(connection, true, true);
    });
    round_trip("CONNECT (disconnect)", [&]() -> RECORD {
        FENRO_AMU_CONNECTION connection;
        // The call fills in the driver and terminal it separates; without them the record could
        // not reconnect reg_b.
        amu->disconnect_iterm_internal(in("reg_b", DB_IPORT_DATA_IN), &connection, true);
        return std::make_unique<FENRO_CTREE_CONNECT_RECORD>(connection, true, false);
    });
    round_trip("DELETE_SLM_DATA", [&]() -> RECORD {
        auto record = std::make_unique<FENRO_CTREE_DELETE_SLM_DATA_RECORD>();
        record->m_atom = atom("reg_c");
        // The record takes over the data that was put on reg_c at the start and keeps it until
        // undo gives it back.
        record->m_slm_data = labs()->take_slm_data(record->m_atom);
        return record;
    });
    round_trip("GID", [&]() -> RECORD {
        auto record = std::make_unique<FENRO_CTREE_GID_RECORD>();
        record->m_atom = atom("reg_c");
        record->m_old_gid = static_cast<std::uint32_t>(record->m_atom->get_location_index());
        record->m_new_gid = record->m_old_gid + 7;
        amu->set_gid_internal(record->m_atom, record->m_new_gid, false);
        return record;
    });
    round_trip("INVERT_ITERM", [&]() -> RECORD {
        auto record = std::make_unique<FENRO_CTREE_INVERT_ITERM_RECORD>();
        record->m_iterm = in("lut_a", DB_IPORT_DATAA);
        record->m_inverted = record->m_iterm->invert();
        return record;
    });
    round_trip("LUTMASK", [&]() -> RECORD {
        auto record = std::make_unique<FENRO_CTREE_LUTMASK_RECORD>();
        record->m_atom = atom("lut_b");
        record->m_old_mask = record->m_atom->get_lutmask();
        // The current mask is tracked apart from the old and new ones, and it is the one that
        // show() prints.
        record->m_new_mask = record->m_current_mask = 0x1234;
        amu->set_lutmask_internal(record->m_atom, 0x1234);
        return record;
    });
    round_trip("MOVE_ALL_LOADS", [&]() -> RECORD {
        auto record = std::make_unique<FENRO_CTREE_MOVE_ALL_LOADS_RECORD>();
        record->m_from = out("lut_c", DB_OPORT_COMB_OUT);
        // The spare LUT must have no loads of its own: undo moves every load of the target back,
        // so a foreign load would end up on lut_c.
        record->m_to = spare;
        amu->move_all_loads_internal(record->m_from, record->m_to);
        return record;
    });
    round_trip("MOVE_TO_LAB", [&]() -> RECORD {
        auto record = std::make_unique<FENRO_CTREE_MOVE_TO_LAB_RECORD>();
        record->m_atom = atom("reg_c");
        record->m_atom->get_eplace_location(record->m_old_x, record->m_old_y);
        record->m_old_lab = labs()->get_lab_of_atom(record->m_atom, &record->m_old_ale, &record->m_old_frag);
        record->m_x = record->m_old_x + 1;
        record->m_y = record->m_old_y;
        record->m_lab = labs()->get_lab_of_atom(atom("lut_a"), nullptr, nullptr);
        amu->move_to_lab_internal(record->m_atom, record->m_x, record->m_y, record->m_lab, -1, -1);
        return record;
    });
    round_trip("SETLOC", [&]() -> RECORD {
        auto record = std::make_unique<FENRO_CTREE_SETLOC_RECORD>();
        record->m_atom = atom("lut_c");
        // Whether a location existed is kept along with the coordinates, so that undo can tell an
        // unplaced atom from one at those coordinates.
        record->m_old_has_location = record->m_atom->get_eplace_location(record->m_old_x, record->m_old_y);
        record->m_old_lab = labs()->get_lab_of_atom(record->m_atom, &record->m_old_ale, &record->m_old_frag);
        record->m_x = 4.5f;
        record->m_y = 6.0f;
        record->m_lab = record->m_old_lab;
        amu->set_location_internal(record->m_atom, record->m_lab, -1, -1, true, record->m_x, record->m_y, false);
        return record;
    });
    round_trip("SET_BOOL_DATA", [&]() -> RECORD {
        auto record = std::make_unique<FENRO_CTREE_SET_BOOL_DATA_RECORD>();
        record->m_atom = atom("reg_a");
        // Unlike SET_ENUM_DATA this record is given no values: a real change of a bool has just
        // one possible old value.
        record->m_param = 5;
        amu->set_bool_data_raw(record->m_atom, 5, true);
        return record;
    });
    round_trip("SET_ENUM_DATA", [&]() -> RECORD {
        auto record = std::make_unique<FENRO_CTREE_SET_ENUM_DATA_RECORD>();
        record->m_atom = atom("reg_a");
        record->m_param = 73;
        record->m_old_value = 1;
        record->m_new_value = 3;
        amu->set_enum_data_internal(record->m_atom, 73, 3);
        return record;
    });
    round_trip("SET_POWER_UP", [&]() -> RECORD {
        auto record = std::make_unique<FENRO_CTREE_SET_POWER_UP_RECORD>();
        record->m_atom = atom("reg_a");
        record->m_new_value = true;
        amu->set_power_up_internal(record->m_atom, true);
        return record;
    });
}

TEST_F(ChangeRecords, AtomDeletionIsCarriedOutWhenCommitted)
{
    CDB_ATOM_NODE* sync1 = atom("sync1");
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    amu->set_deleted_node(sync1, true);
    auto record = std::make_unique<FENRO_CTREE_ATOM_RECORD>();
    record->m_atom = sync1;
    record->m_state = FENRO_CTREE_ATOM_RECORD::DELETED;
    tree().push_change(std::move(record));
    EXPECT_NE(session.get_atom_netlist()->find_atom("sync1"), nullptr);
    // Releasing the last marker commits the record: only now does the atom leave the netlist, and
    // its deleted mark goes with it.
    tree().free_marker(marker);
    EXPECT_EQ(session.get_atom_netlist()->find_atom("sync1"), nullptr);
    EXPECT_FALSE(amu->is_deleted_node(sync1));
}

TEST_F(ChangeRecords, UndoneCreationLeavesTheNetlistWhenReleased)
{
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    auto record = std::make_unique<FENRO_CTREE_ATOM_RECORD>();
    record->m_atom = new_lut("made");
    // Describes a creation: going back means deleting, so the undo state is DELETED where the
    // previous test set m_state.
    record->m_undo_state = FENRO_CTREE_ATOM_RECORD::DELETED;
    tree().push_change(std::move(record));
    // No marker lies beyond the record, so the rollback also destroys it, and the atom is gone
    // before the marker is released.
    tree().goto_marker(marker);
    EXPECT_EQ(session.get_atom_netlist()->find_atom("made"), nullptr);
    tree().free_marker(marker);
    EXPECT_TRUE(tree().is_empty());
}

TEST_F(ChangeRecords, TerminalDeletionFollowsItsRecord)
{
    CDB_ATOM_NODE* lut_c = atom("lut_c");
    // Records the terminal deletion but not the disconnect before it, so after a rollback the test
    // asks only whether the terminal exists, not what drives it.
    const auto push_deletion = [&](CDB_ATOM_ITERM* iterm) {
        amu->disconnect_iterm_internal(iterm, nullptr, true);
        tree().push_change(std::make_unique<FENRO_CTREE_DELETE_ITERM_RECORD>(iterm));
    };
    // Rolled back: the terminal survives.
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    push_deletion(lut_c->get_input_term_by_type(DB_IPORT_DATAB));
    tree().goto_marker(marker);
    tree().free_marker(marker);
    EXPECT_NE(lut_c->get_input_term_by_type(DB_IPORT_DATAB), nullptr);
    // Committed: deleted at commit time, not before.
    marker = tree().get_marker();
    push_deletion(lut_c->get_input_term_by_type(DB_IPORT_DATAB));
    EXPECT_NE(lut_c->get_input_term_by_type(DB_IPORT_DATAB), nullptr);
    tree().free_marker(marker);
    EXPECT_EQ(lut_c->get_input_term_by_type(DB_IPORT_DATAB), nullptr);
    // The atom deleted first: the record forgets the terminal.
    marker = tree().get_marker();
    push_deletion(lut_c->get_input_term_by_type(DB_IPORT_DATAA));
    // Deleting the atom takes its terminal along while the record is still in the tree; the commit
    // on the next line must then not touch the terminal again.
    amu->delete_atom_now(lut_c);
    tree().free_marker(marker);
    EXPECT_EQ(session.get_atom_netlist()->find_atom("lut_c"), nullptr);
}

TEST_F(ChangeRecords, RestoredTerminalWhoseAtomIsDeletedIsAnInternalError)
{
    FENRO_CTREE_DELETE_ITERM_RECORD record(in("reg_c", DB_IPORT_DATA_IN));
    // After the undo the record has left the DISCONNECT state and counts on a living terminal, so
    // deleting the atom trips the quoted condition. The record sits on the stack, which shows that
    // the deletion reaches it without the tree.
    record.undo();
    TEST_SUPPORT::expect_internal_error([&] { amu->delete_atom_now(atom("reg_c")); }, "m_state == DISCONNECT", "FENRO");
}

TEST_F(ChangeRecords, ConstructionChecks)
{
    // The third number is old_x, so a single -1 among the four is enough to be refused.
    TEST_SUPPORT::expect_internal_error([&] { FENRO_CTREE_BLE_LOCATION_RECORD record(atom("lut_a"), 1, 1, -1, 2); },
                                        "old_x != -1 && old_y != -1 && new_x != -1 && new_y != -1", "FENRO");
    TEST_SUPPORT::expect_internal_error([&] { FENRO_CTREE_CONNECT_RECORD record(FENRO_AMU_CONNECTION{}, true, true); },
                                        "bcnct.iterm != nullptr", "FENRO");
    // Moving the only load of a LUT's second output would leave it without loads.
    CDB_ATOM_NODE* lut_a = atom("lut_a");
    // The second output gets exactly one load, and the list below has size 1, so moving the list
    // would take its last load.
    CDB_ATOM_OTERM* side = session.get_atom_netlist()->get_or_create_oterm(lut_a, DB_SUM_OUT, 0);
    session.get_atom_netlist()->connect(side, in("reg_c", DB_IPORT_DATA_IN));
    TEST_SUPPORT::expect_internal_error(
        [&] {
            FENRO_CTREE_CHANGE_ITERMS_SRC_RECORD record({in("reg_c", DB_IPORT_DATA_IN)},
                                                        out("lut_b", DB_OPORT_COMB_OUT));
        },
        "!FENRO_AMU::is_lonely_oterm(driver, iterms.size())", "FENRO");
}

TEST_F(ChangeRecords, ShowPrintsTheCurrentState)
{
    msg_set_tag_level("FENRO", 2);
    msg_clear_captured();
    FENRO_CTREE_LUTMASK_RECORD mask;
    mask.m_atom = atom("lut_b");
    mask.m_current_mask = 0xF0;
    mask.show();
    FENRO_CTREE_GID_RECORD gid;
    gid.m_atom = atom("reg_c");
    gid.m_new_gid = 42;
    gid.m_is_kelo = true;
    gid.show();
    FENRO_CTREE_INVERT_ITERM_RECORD invert;
    invert.m_iterm = in("lut_a", DB_IPORT_DATAA);
    invert.m_inverted = true;
    invert.show();
    FENRO_CTREE_MOVE_TO_LAB_RECORD move;
    move.m_atom = atom("reg_c");
    move.m_lab = 3;
    move.m_ale = 1;
    move.m_frag = 2;
    move.show();
    FENRO_AMU_CONNECTION connection;
    connection.iterm = in("lut_a", DB_IPORT_DATAA);
    // With no output terminal set, the ground flag supplies the driver name, and show prints GND
    // with atom number -1.
    connection.is_gnd = 1;
    FENRO_CTREE_CONNECT_RECORD connect(connection, true, false);
    connect.show();

    const std::string lut_b = std::to_string(atom("lut_b")->get_id());
    const std::string reg_c = std::to_string(atom("reg_c")->get_id());
    const std::string lut_a = std::to_string(atom("lut_a")->get_id());
    std::vector<std::string> lines;
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) lines.push_back(record.text);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Atom " + lut_b + " has its mask set to 00000000000000F0\n",
                         "Atom " + reg_c + " has GID set to 42(KeLo Flop).\n",
                         "Inversion bit on iterm DATAA of ATOM " + lut_a + " has been set\n",
                         "Atom " + reg_c + " move to lab 3 (ale: 1  frag: 2)",
                         "Driver pin GND (ATOM -1) is disconnected from load pin DATAA (ATOM " + lut_a + ")\n",
                     }));
}

TEST_F(ChangeRecords, CommittedConnectionVetoesRoutingPreservationInPlaceFixup)
{
    // The layer goes first, then the design; the fix-up switch is set before create, so that the
    // new design starts with it on.
    FENRO_AMU::destroy();
    fenro_delete_design();
    RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(true);
    create(FENRO_STRATEGY_POST_QUENCH);
    amu = FENRO_AMU::create(true);

    const int driver_location = atom("lut_b")->get_location_index();
    const auto connect_under_marker = [&](bool keep) {
        FENRO_CTREE_MARKER* marker = tree().get_marker();
        FENRO_AMU_CONNECTION connection;
        connection.oterm = out("lut_b", DB_OPORT_COMB_OUT);
        connection.iterm = in("lut_c", DB_IPORT_DATAB);
        amu->connect_iterm_internal(connection, true, nullptr);
        tree().push_change(std::make_unique<FENRO_CTREE_CONNECT_RECORD>(connection, true, true));
        if (!keep) tree().goto_marker(marker);
        tree().free_marker(marker);
    };
    // The rolled-back run comes first: a veto set by the committed one would hide the result
    // checked here.
    connect_under_marker(false);
    EXPECT_FALSE(RAPID_RECOMPILE_OP::is_routing_preservation_vetoed(driver_location));
    connect_under_marker(true);
    EXPECT_TRUE(RAPID_RECOMPILE_OP::is_routing_preservation_vetoed(driver_location));
}

}  // namespace
