/*
 * Moves atoms between LABs, coordinates and gids through the atom-modification layer and checks
 * that undo restores the placement. A LAB membership, the placer coordinates and the gid are
 * separate pieces of state, so the checks read them from the LAB manager, the atom and PLACE_DB.
 * Further tests cover edits without effect, refused placements, LUT input indexes and the
 * translation of gids into locations.
 */
#include "fitter/fenro/h/fenro_gid_location.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/place/h/place_db.h"
#include "tests/fenro_edit/edit_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using PlacementEdits = EditLayer;

// Gives -1 for an atom in no LAB. Callers that need just the LAB leave the two output pointers
// null.
int lab_of(FMAIN_LAB_MANAGER* labs, const CDB_ATOM_NODE* atom, int* ale = nullptr, int* frag = nullptr)
{
    return labs->get_lab_of_atom(atom, ale, frag);
}

TEST_F(PlacementEdits, EachEditChangesThePlacementAndUndoesExactly)
{
    const int lab_c = labs()->fetch_lab_id_at_location(3, 5);
    ASSERT_GE(lab_c, 0);
    const int free_gid = atom("reg_a")->get_location_index() + 1;  // the ALE's second register position
    // The position must be empty, because set_gid raises an internal error on an occupied one.
    ASSERT_EQ(PLACE_DB::get()->get_atom(free_gid), nullptr);
    // Each edit is undone before the next, so they all start with reg_a in its first place, and
    // lab_c and free_gid stay usable throughout.
    edit_and_undo(
        "remove from the LAB", [&] { amu->remove_from_lab(atom("reg_a")); },
        [&] { EXPECT_EQ(lab_of(labs(), atom("reg_a")), -1); });
    edit_and_undo(
        "add to another LAB", [&] { amu->add_atom_to_lab(atom("reg_a"), lab_c, 0, 2); },
        [&] {
            int ale = -1, frag = -1;
            EXPECT_EQ(lab_of(labs(), atom("reg_a"), &ale, &frag), lab_c);
            EXPECT_EQ(frag, 2);
        });
    edit_and_undo(
        "move to the centre of another LAB", [&] { amu->move_to_lab(atom("reg_a"), lab_c, 0, 2); },
        [&] {
            EXPECT_EQ(lab_of(labs(), atom("reg_a")), lab_c);
            int x = 0, y = 0;
            ASSERT_TRUE(atom("reg_a")->get_eplace_location(x, y));
            // The centre is the location the LAB was fetched by, (3, 5).
            EXPECT_EQ(x, 3);
            EXPECT_EQ(y, 5);
        });
    edit_and_undo(
        "set coordinates, keeping the LAB", [&] { amu->set_location(atom("reg_a"), -1, 7.25f, 1.5f, true); },
        [&] {
            float x = 0, y = 0;
            ASSERT_TRUE(atom("reg_a")->get_eplace_location(x, y));
            // 7.25 has an exact binary form, so an exact float comparison works.
            EXPECT_EQ(x, 7.25f);
            // lut_a stays in the LAB that reg_a started in and so serves as the reference.
            EXPECT_EQ(lab_of(labs(), atom("reg_a")), lab_of(labs(), atom("lut_a")));
        });
    edit_and_undo(
        "set the BLE location", [&] { amu->set_ble_location(atom("reg_a"), 4, 6); },
        [&] {
            int x = 0, y = 0;
            ASSERT_TRUE(atom("reg_a")->get_eplace_location(x, y));
            EXPECT_EQ(x, 4);
            EXPECT_EQ(y, 6);
        });
    edit_and_undo(
        "place at another gid", [&] { amu->set_gid(atom("reg_a"), free_gid, false); },
        [&] {
            EXPECT_EQ(atom("reg_a")->get_location_index(), free_gid);
            // The atom's gid and the database's atom at that gid are two directions of one
            // relation and must agree after the move.
            EXPECT_EQ(PLACE_DB::get()->get_atom(free_gid), atom("reg_a"));
            EXPECT_TRUE(FENRO_DESIGN::Get()->get_tdb()->changed_locations().contains(free_gid));
        });
}

TEST_F(PlacementEdits, UndoneCoordinatesOfAnAtomWithoutAnyLeaveItWithout)
{
    // Cleared before the marker is taken, so having no coordinates is the state the undo has to
    // bring back.
    atom("reg_a")->clear_eplace_location();
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    amu->set_location(atom("reg_a"), -1, 7.25f, 1.5f, false);
    tree().goto_marker(marker);
    tree().free_marker(marker);
    float x = 0, y = 0;
    EXPECT_FALSE(atom("reg_a")->get_eplace_location(x, y));
    // The failed read still writes -1 over the initial 0.
    EXPECT_EQ(x, -1.0f);
}

TEST_F(PlacementEdits, EditsWithoutEffect)
{
    const std::string start = snapshot();
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    // A LAB of -1 names no target, and the BLE call below hands back the coordinates just read, so
    // neither has anything to change.
    amu->add_atom_to_lab(atom("reg_a"), -1, -1, -1);
    int x = 0, y = 0;
    ASSERT_TRUE(atom("reg_a")->get_eplace_location(x, y));
    amu->set_ble_location(atom("reg_a"), x, y);
    // Freed without a rollback, so nothing is undone here and the snapshot at the end also covers
    // these two calls.
    tree().free_marker(marker);
    EXPECT_TRUE(tree().is_empty());
    // An unchanged gid is still recorded; its undo leaves the placement as it is.
    marker = tree().get_marker();
    const int gid = atom("reg_a")->get_location_index();
    amu->set_gid(atom("reg_a"), gid, false);
    tree().goto_marker(marker);
    tree().free_marker(marker);
    EXPECT_EQ(atom("reg_a")->get_location_index(), gid);
    EXPECT_EQ(snapshot(), start);
}

TEST_F(PlacementEdits, LutInputIndexes)
{
    // Indexes count from 0 at DATAA: 2 is DATAC and 1 is DATAB. The two functions map in opposite
    // directions.
    EXPECT_EQ(FENRO_AMU::get_lut_iterm_by_index(atom("lut_b"), 2), in("lut_b", DB_IPORT_DATAC));
    EXPECT_EQ(FENRO_AMU::get_lut_index_of_iterm(in("lut_b", DB_IPORT_DATAB)), 1);
    TEST_SUPPORT::expect_internal_error([&] { FENRO_AMU::get_lut_iterm_by_index(atom("reg_a"), 0); },
                                        "atom->is_lcell_comb()", "FENRO");
}

TEST_F(PlacementEdits, RefusedPlacementsAreInternalErrors)
{
    using TEST_SUPPORT::expect_internal_error;
    expect_internal_error([&] { amu->set_gid(atom("reg_a"), atom("reg_b")->get_location_index(), false); }, "placed",
                          "FENRO");
    // One coordinate of -1 is enough for a refusal, even with a usable y of 3.
    expect_internal_error([&] { amu->set_ble_location(atom("reg_a"), -1, 3); }, "x != -1 && y != -1", "FENRO");
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    CDB_ATOM_NODE* floating = session.get_atom_netlist()->create_atom(CDB_ATOM_FF, "floating");
    // The new register belongs to no LAB, so there is no old LAB to move it from.
    expect_internal_error([&] { amu->move_to_lab(floating, 0, 0, 1); }, "ok && (m_old_lab != -1)", "FENRO");
    tree().free_marker(marker);
}
}  // namespace

namespace {
// fenro_gid_location resolves placement blocks and routing elements alike, while
// fenro_place_block_location knows placement blocks alone and gives the empty location for other
// gids.
TEST_F(EditLayer, GidLocationsOfPlacementBlocksAndRoutingElements)
{
    const DYGR_DIE_INFO& die = *FENRO_DESIGN::Get()->get_die_info();
    const FENRO_GID_LOCATION none{};
    const int lut_b = atom("lut_b")->get_location_index();  // cell at (2, 2), z 3
    // The last field is the routing element's index, which is -1 for a placement block.
    EXPECT_EQ(fenro_gid_location(die, lut_b), (FENRO_GID_LOCATION{2, 2, 3, -1}));
    EXPECT_EQ(fenro_place_block_location(*die.get_place_info(), lut_b), (FENRO_GID_LOCATION{2, 2, 3, -1}));
    EXPECT_EQ(fenro_gid_location(die, -1), none);

    const DYGR_ROUTE_ELEMENT& element =
        *die.get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN)->get_dygr_route_element(5);
    // The expected values come from the element itself, so the test does not depend on where
    // element 5 lies.
    EXPECT_EQ(fenro_gid_location(die, element.get_gid()),
              (FENRO_GID_LOCATION{element.get_x(), element.get_y(), element.get_z(), element.get_index()}));
    EXPECT_EQ(fenro_place_block_location(*die.get_place_info(), element.get_gid()), none);
    EXPECT_EQ(fenro_place_block_location(*die.get_place_info(), 1 << 30), none);  // no such block
}
}  // namespace
