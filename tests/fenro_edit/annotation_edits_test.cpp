/*
 * Checks edits that change stored delay deltas, interconnect edge delays and SLM pair data, and
 * that the change tree can take them back. A test plants a known starting state, takes a marker,
 * makes the edit through amu and reads the result from the annotator, the timing edge or the LAB
 * model. Going back to the marker must then bring the planted state back, and the marker is freed
 * after that, not before. Bogus edge delays planted ahead of an edit show whether it re-annotated
 * the edge.
 */
#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"
#include "tests/fenro_edit/edit_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
// Planted in an edge so that re-annotation shows as a change; the checks rely on no real estimate
// being equal to it.
constexpr int BOGUS_DELAY = 12345;

// The edit layer in Post Quench with the annotator keeping current deltas (no post-route estimator).
class AnnotationEdits : public EditLayer {
protected:
    // The base fixture is already built when this body runs, so the setting can only take effect
    // through a restart.
    AnnotationEdits() { restart_with("fenro_pti_dem", "off"); }

    FENRO_ANNO& anno() { return *FENRO_DESIGN::Get()->get_tdb()->get_anno(); }
    // Null for a terminal that has no timing node, such as an input just created without a driver.
    const TDB_NODE* node_of(const CDB_ATOM_ITERM* iterm)
    {
        return TDB_MANAGER::get()->get_tdb_netlist()->get_tdb_node_from_iterm(iterm);
    }
    // The pin must have a timing node, because the pointer is used unchecked.
    FENRO_4_DELAYS delta_of(const CDB_ATOM_ITERM* iterm) { return anno().get_node_delta(node_of(iterm)->get_id()); }
    TDB_EDGE* ic_edge(const CDB_ATOM_ITERM* iterm)
    {
        return TDB_MANAGER::get()->get_tdb_netlist()->get_ic_edge_to_iterm(iterm);
    }
    // The tests that read these lines raise the FENRO tag level to 2 before the edit that prints
    // them.
    static std::vector<std::string> debug_lines()
    {
        std::vector<std::string> lines;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) lines.push_back(record.text);
        return lines;
    }
    // lut_a and lut_b share ALE 0 of their LAB in fragments 0 and 3.
    void make_slm_pair()
    {
        for (const char* name : {"lut_a", "lut_b"}) {
            // Both halves need the flag: break_slm_pair does nothing for an unflagged LUT and
            // raises an internal error when the partner is unflagged.
            labs()->set_slm_lut(atom(name), true);
            labs()->restore_slm_data(atom(name), {1, 2, atom(name)->get_id()});
        }
    }
};

TEST_F(AnnotationEdits, DeltaEditRecordsTheStoredDeltaAndUndoesToIt)
{
    ASSERT_TRUE(anno().use_curr_anno());
    CDB_ATOM_ITERM* pin = in("lut_b", DB_IPORT_DATAB);
    // Planted before the marker and not zero, so the rollback has to restore a stored value and
    // not merely clear the delta.
    amu->set_anno_delta_internal(node_of(pin), 7, 7);
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    amu->set_anno_delta(pin, 5, 30);
    // The edit passes 5 and 30, and all four delays read back as 30.
    EXPECT_EQ(delta_of(pin), (FENRO_4_DELAYS{30, 30, 30, 30}));
    // Freeing the marker without going back to it first would commit the edit.
    tree().goto_marker(marker);
    tree().free_marker(marker);
    EXPECT_EQ(delta_of(pin), (FENRO_4_DELAYS{7, 7, 7, 7}));

    // A terminal without a timing node changes and records nothing.
    CDB_ATOM_ITERM* unused = session.get_atom_netlist()->get_or_create_iterm(atom("lut_c"), DB_IPORT_DATAD, 0);
    ASSERT_EQ(node_of(unused), nullptr);
    marker = tree().get_marker();
    amu->set_anno_delta(unused, 5, 30);
    EXPECT_EQ(tree().node_count(), 1);  // the root only
    tree().free_marker(marker);
}

TEST_F(AnnotationEdits, ClearingDeltasZeroesEveryInputAndReannotatesThem)
{
    const std::vector<CDB_ATOM_ITERM*> pins{in("lut_b", DB_IPORT_DATAA), in("lut_b", DB_IPORT_DATAB)};
    for (CDB_ATOM_ITERM* pin : pins) amu->set_anno_delta_internal(node_of(pin), 9, 9);
    // Only the first input's edge is spoiled; that its delay changes later proves that clearing
    // the deltas also annotates the edge again.
    ic_edge(pins[0])->set_4_delays(BOGUS_DELAY, BOGUS_DELAY, BOGUS_DELAY, BOGUS_DELAY);
    msg_set_tag_level("FENRO", 2);
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    amu->clear_anno_deltas(atom("lut_b"));
    for (CDB_ATOM_ITERM* pin : pins) EXPECT_EQ(delta_of(pin), FENRO_4_DELAYS{});
    EXPECT_NE(ic_edge(pins[0])->get_max_delay(), BOGUS_DELAY);
    // Only the first line is compared, so further debug output from the same edit does no harm.
    EXPECT_EQ(debug_lines().front(), "Clear deltas and roll " + std::to_string(atom("lut_b")->get_id()));
    tree().goto_marker(marker);
    tree().free_marker(marker);
    for (CDB_ATOM_ITERM* pin : pins) EXPECT_EQ(delta_of(pin), (FENRO_4_DELAYS{9, 9, 9, 9}));
}

// anno_node annotates at once, or with on_undo only when the edits after it are rolled back.
TEST_F(AnnotationEdits, NodeAnnotationHappensNowOrOnUndo)
{
    TDB_EDGE* edge = ic_edge(in("lut_b", DB_IPORT_DATAB));
    // Called before each phase, since the phase before it may have left a real estimate in the
    // edge.
    const auto corrupt = [&] { edge->set_4_delays(BOGUS_DELAY, BOGUS_DELAY, BOGUS_DELAY, BOGUS_DELAY); };

    corrupt();
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    // The first two flags choose input and output edges, the third is on_undo.
    amu->anno_node(atom("lut_b"), true, false, false, false);
    EXPECT_NE(edge->get_max_delay(), BOGUS_DELAY);
    tree().goto_marker(marker);
    tree().free_marker(marker);

    corrupt();
    marker = tree().get_marker();
    amu->anno_node(atom("lut_b"), true, false, true, false);
    // With on_undo the call itself leaves the edge alone; the rollback below does the annotation.
    EXPECT_EQ(edge->get_max_delay(), BOGUS_DELAY);
    tree().goto_marker(marker);
    EXPECT_NE(edge->get_max_delay(), BOGUS_DELAY);
    tree().free_marker(marker);

    // Outputs only leaves the inputs alone; without a marker nothing is recorded.
    corrupt();
    amu->anno_node(atom("lut_b"), false, true, false, false);
    EXPECT_EQ(edge->get_max_delay(), BOGUS_DELAY);
    EXPECT_TRUE(tree().is_empty());
}

TEST_F(AnnotationEdits, BreakingAnSlmPairDropsBothHalvesDataAndUndoes)
{
    make_slm_pair();
    // This delta sits on the partner, not on the LUT passed to break_slm_pair, to show that
    // breaking the pair leaves the partner's deltas in place.
    amu->set_anno_delta_internal(node_of(in("lut_a", DB_IPORT_DATAA)), 4, 4);
    msg_set_tag_level("FENRO", 2);
    edit_and_undo(
        "break the pair", [&] { amu->break_slm_pair(atom("lut_b"), true, false); },
        [&] {
            EXPECT_FALSE(labs()->has_slm_data(atom("lut_a")));
            EXPECT_FALSE(labs()->has_slm_data(atom("lut_b")));
            // Only the handled half loses its deltas.
            EXPECT_EQ(delta_of(in("lut_a", DB_IPORT_DATAA)), (FENRO_4_DELAYS{4, 4, 4, 4}));
        });
    const std::vector<std::string> lines = debug_lines();
    ASSERT_FALSE(lines.empty());
    // The LUT passed in is named first, its partner second.
    EXPECT_EQ(lines.front(), "Break up SLM pair " + std::to_string(atom("lut_b")->get_id()) + " and " +
                                 std::to_string(atom("lut_a")->get_id()));
}

TEST_F(AnnotationEdits, SlmPairRefusals)
{
    // A LUT the model does not hold as SLM: nothing at all.
    labs()->restore_slm_data(atom("lut_a"), {1});
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    // lut_a has stored data but no SLM flag, so the flag and not the data decides whether there is
    // anything to break.
    amu->break_slm_pair(atom("lut_a"), true, true);
    EXPECT_EQ(tree().node_count(), 1);  // the root only
    EXPECT_TRUE(labs()->has_slm_data(atom("lut_a")));
    tree().free_marker(marker);
    // An SLM LUT whose partner is not one.
    labs()->set_slm_lut(atom("lut_a"), true);
    TEST_SUPPORT::expect_internal_error([&] { amu->break_slm_pair(atom("lut_a"), true, true); },
                                        "atom2 && FENRO_DESIGN::Get()->lut_is_slm(atom2)", "FENRO");
    // A LUT without a LAB position.
    labs()->set_slm_lut(atom("lut_c"), true);
    amu->remove_from_lab(atom("lut_c"));
    TEST_SUPPORT::expect_internal_error([&] { amu->break_slm_pair(atom("lut_c"), true, true); },
                                        "atom2 && FENRO_DESIGN::Get()->lut_is_slm(atom2)", "FENRO");
}
}  // namespace

// The unnamed namespace is closed by now, but its fixture stays visible for the rest of the
// translation unit.
TEST_F(AnnotationEdits, DuplicatedOutputsCopyInheritsTheOriginalsInputDeltas)
{
    ASSERT_TRUE(anno().use_curr_anno());
    CDB_ATOM_ITERM* original_in = in("lut_a", DB_IPORT_DATAA);
    ASSERT_NE(original_in->get_source(), nullptr);
    // The deltas must not be zero, or a copy that inherited nothing would still compare equal to
    // the original.
    amu->set_anno_delta_internal(node_of(original_in), 11, 13);
    CDB_ATOM_OTERM* copy = amu->dup_oterm(out("lut_a", DB_OPORT_COMB_OUT), {in("lut_c", DB_IPORT_DATAB)});
    ASSERT_NE(copy, nullptr);
    // The copy is an atom of its own, so its input is reached from the new output's node, by the
    // same port type as the original's.
    const CDB_ATOM_ITERM* copy_in = copy->get_my_node()->get_input_term_by_type(DB_IPORT_DATAA);
    ASSERT_NE(copy_in, nullptr);
    EXPECT_EQ(delta_of(copy_in), delta_of(original_in));
    EXPECT_NE(delta_of(copy_in), FENRO_4_DELAYS{});
}
