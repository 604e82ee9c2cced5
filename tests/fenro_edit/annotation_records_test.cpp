/*
 * Drives change-tree records by hand, without a tree: a test fills in or constructs a record,
 * calls undo, redo and show on it directly, and reads the outcome from the annotator, a timing
 * edge, the saved pin rotations or the clock skew. A record replays an edit that has already
 * happened, so the tests make the first edit themselves. The annotator, the edit layer, the pin
 * rotations and the RACAD manager are reached through static calls, so what a test sets there has
 * to be cleared again. The last test covers the estimate made when the edit layer is created.
 */
#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_ctree_records.h"
#include "fitter/fenro/h/fenro_flop_clock_skew.h"
#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/timing/h/pti_dem_misc.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdc_accessories.h"
#include "host/timing/h/tdc_incr.h"
#include "tests/fenro_edit/edit_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

// The edit layer with the annotator keeping current deltas (no post-route delay estimator).
class AnnotationRecords : public DesignModel {
protected:
    // The order matters: the setting is in place before the design is created, and the edit layer
    // comes last because creating it already updates the timing of that design.
    AnnotationRecords()
    {
        cfg_set_value("fenro_pti_dem", "off");
        create(FENRO_STRATEGY_POST_QUENCH);
        amu = FENRO_AMU::create(true);
    }
    // Runs before the base destructor, so the edit layer goes while the design still exists. Saved
    // pin rotations are static and would otherwise carry over into the next test.
    ~AnnotationRecords() override
    {
        FENRO_AMU::destroy();
        PTI_DEM_MISC::clear();
    }

    CDB_ATOM_ITERM* in(const std::string& name, int port) { return atom(name)->get_input_term_by_type(port); }
    FENRO_ANNO& anno() { return *FENRO_DESIGN::Get()->get_tdb()->get_anno(); }
    // Tests that compare the whole list clear the capture just before show(), so that earlier
    // output does not count.
    static std::vector<std::string> debug_lines()
    {
        std::vector<std::string> lines;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) lines.push_back(record.text);
        return lines;
    }

    // Released by FENRO_AMU::destroy(), not through this pointer.
    FENRO_AMU* amu = nullptr;
};

TEST_F(AnnotationRecords, DeltaRecordRoundTripsTheNodesDelta)
{
    ASSERT_TRUE(anno().use_curr_anno());
    const TDB_NODE* node = TDB_MANAGER::get()->get_tdb_netlist()->get_tdb_node_from_iterm(in("lut_b", DB_IPORT_DATAB));
    ASSERT_NE(node, nullptr);
    const FENRO_4_DELAYS none{};
    const FENRO_4_DELAYS edited{30, 30, 30, 30};
    // The old deltas are left at their defaults, which match the node's untouched state; show()
    // below prints them as [0,0].
    FENRO_CTREE_SET_ANNO_DELTA_RECORD record;
    record.m_tdb_node = node;
    record.m_new_delta1 = 5;
    record.m_new_delta2 = 30;
    // The record does not make the edit, so it is made here to give undo something to take back.
    amu->set_anno_delta_internal(node, 5, 30);
    EXPECT_EQ(anno().get_node_delta(node->get_id()), edited);
    record.undo();
    EXPECT_EQ(anno().get_node_delta(node->get_id()), none);
    record.redo();
    EXPECT_EQ(anno().get_node_delta(node->get_id()), edited);
    // A second undo shows that redo left the record's old and new values intact.
    record.undo();
    EXPECT_EQ(anno().get_node_delta(node->get_id()), none);

    msg_set_tag_level("FENRO", 2);
    msg_clear_captured();
    record.show();
    EXPECT_EQ(debug_lines(), std::vector<std::string>{"Set anno delta [0,0] -> [5,30] " + node->get_string_name()});
}

TEST_F(AnnotationRecords, PinRotationRecordRoundTripsTheSavedPin)
{
    CDB_ATOM_ITERM* pin = in("lut_b", DB_IPORT_DATAB);
    FENRO_CTREE_SET_IPORT_RECORD record;
    record.m_iterm = pin;
    record.m_old_port = DB_IPORT_DATAB;
    record.m_new_port = DB_IPORT_DATAD;
    // Puts the state where the edit would have left it, so that undo has to move it from DATAD to
    // DATAB.
    PTI_DEM_MISC::save_pin_rotation(pin, DB_IPORT_DATAD);
    record.undo();
    EXPECT_EQ(PTI_DEM_MISC::get_saved_pin_rotation(pin), DB_IPORT_DATAB);
    record.redo();
    EXPECT_EQ(PTI_DEM_MISC::get_saved_pin_rotation(pin), DB_IPORT_DATAD);
    record.undo();
    EXPECT_EQ(PTI_DEM_MISC::get_saved_pin_rotation(pin), DB_IPORT_DATAB);

    msg_set_tag_level("FENRO", 2);
    msg_clear_captured();
    record.show();
    // show() has no label for this port and prints UNKNOW, the text the second expected line
    // holds. The first field stays DATAB throughout, as the terminal itself is not changed.
    record.m_new_port = DB_IPORT_DATA_IN;
    record.show();
    EXPECT_EQ(debug_lines(), (std::vector<std::string>{"iterm: DATAB,  org_pt: DATAB,  new_pt: DATAD",
                                                       "iterm: DATAB,  org_pt: DATAB,  new_pt: UNKNOW"}));
}

// Without current annotation the delta worker leaves the annotator alone.
TEST_F(EditLayer, DeltaWorkerNeedsCurrentAnnotation)
{
    FENRO_ANNO& anno = *FENRO_DESIGN::Get()->get_tdb()->get_anno();
    // The plain layer runs without current annotation; if it were on, the zero delta expected
    // below would no longer hold.
    ASSERT_FALSE(anno.use_curr_anno());
    const TDB_NODE* node = TDB_MANAGER::get()->get_tdb_netlist()->get_tdb_node_from_iterm(
        atom("lut_b")->get_input_term_by_type(DB_IPORT_DATAB));
    amu->set_anno_delta_internal(node, 5, 30);
    EXPECT_EQ(anno.get_node_delta(node->get_id()), FENRO_4_DELAYS{});
}

TEST_F(AnnotationRecords, AnnoRecordReannotatesOnlyInTheDirectionItWasPushedFor)
{
    TDB_EDGE* into = TDB_MANAGER::get()->get_tdb_netlist()->get_ic_edge_to_iterm(in("lut_b", DB_IPORT_DATAB));
    ASSERT_NE(into, nullptr);
    // Annotates once to get the reference value that a re-annotation has to reproduce.
    anno().annotate_input_edges(atom("lut_b"), nullptr);
    const std::array<int, 4> estimate = into->get_4_delays();
    const std::array<int, 4> spoiled{7, 7, 7, 7};
    // If the estimate happened to be four sevens, the table below could not tell annotated from
    // spoiled.
    ASSERT_NE(estimate, spoiled);
    const auto spoil = [&] { into->set_4_delays(7, 7, 7, 7); };

    // Pushed before the edits: acts on rollback only. Pushed after them: on redo only. Output edges only:
    // the input edge stays.
    FENRO_CTREE_ANNO_RECORD before_edits(atom("lut_b"), nullptr, true, false, true, false);
    // The flags choose input edges, output edges, action on undo, and saving the clock skew, in
    // that order.
    FENRO_CTREE_ANNO_RECORD after_edits(atom("lut_b"), nullptr, true, false, false, false);
    // Tried with redo, the direction in which it does act, so an unchanged input edge can only
    // come from its being limited to outputs.
    FENRO_CTREE_ANNO_RECORD outputs(atom("lut_b"), nullptr, false, true, false, false);
    struct STEP {
        std::string name;
        std::function<void()> run;
        // True if the step should bring the estimate back, false if the spoiled delays should
        // stay.
        bool reannotates;
    };
    for (const STEP& step : std::vector<STEP>{{"before, redo", [&] { before_edits.redo(); }, false},
                                              {"before, undo", [&] { before_edits.undo(); }, true},
                                              {"after, undo", [&] { after_edits.undo(); }, false},
                                              {"after, redo", [&] { after_edits.redo(); }, true},
                                              {"outputs, redo", [&] { outputs.redo(); }, false}}) {
        SCOPED_TRACE(step.name);
        // Spoiled anew for each step, or the estimate restored by "before, undo" would still be
        // there when "after, undo" is judged.
        spoil();
        step.run();
        EXPECT_EQ(into->get_4_delays(), step.reannotates ? estimate : spoiled);
    }

    msg_set_tag_level("FENRO", 2);
    msg_clear_captured();
    before_edits.show();
    EXPECT_EQ(debug_lines(), std::vector<std::string>{"Annotate atom " + std::to_string(atom("lut_b")->get_id()) +
                                                      " (in=1 out=0 undo=1)"});
}

TEST_F(AnnotationRecords, AnnoRecordPutsBackTheClockSkewSavedWhileRacadIsApplied)
{
    const FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    CDB_ATOM_NODE* reg = atom("reg_a");
    set_flop_clock_skew(reg, 40);
    ASSERT_EQ(tdb.get_clock_edge_delay(reg), 40);
    // Outside RACAD nothing is saved.
    FENRO_CTREE_ANNO_RECORD plain(reg, nullptr, false, false, true, true);
    EXPECT_EQ(plain.m_saved_skew, 0);

    // A manager without the retiming utility only counts requests: RACAD counts as applied.
    tdc_get_accessories()->set_rtm_utility_available(false);
    FENRO_RACAD_MGR::create(FENRO_STRATEGY_POST_QUENCH);
    FENRO_RACAD_MGR::request_racad(true, 3);
    // The skew is read in the constructor, so these two records have to be built while RACAD
    // counts as applied.
    FENRO_CTREE_ANNO_RECORD saved(reg, nullptr, false, false, true, true);
    FENRO_CTREE_ANNO_RECORD not_restoring(reg, nullptr, false, false, true, false);
    FENRO_RACAD_MGR::remove_racad();
    FENRO_RACAD_MGR::destroy();
    // The availability setting lives in shared accessories and has to be cleared for later tests.
    tdc_get_accessories()->clear_rtm_controls();
    EXPECT_EQ(saved.m_saved_skew, 40);
    // Built at the same moment as the other record, but with the last flag off, so it holds 0 and
    // not 40.
    EXPECT_EQ(not_restoring.m_saved_skew, 0);

    // Moves the skew away from the saved 40, so that a restore can be seen.
    set_flop_clock_skew(reg, 90);
    // Neither call may touch the skew: the first record acts on undo only, and the second was not
    // asked to restore it.
    saved.redo();
    not_restoring.undo();
    EXPECT_EQ(tdb.get_clock_edge_delay(reg), 90);
    saved.undo();
    EXPECT_EQ(tdb.get_clock_edge_delay(reg), 40);
    // Its last flag is on, so undo writes back the 0 it holds and replaces the 40.
    plain.undo();
    EXPECT_EQ(tdb.get_clock_edge_delay(reg), 0);
}

}  // namespace

namespace {

// Post Quench with lut_c unplaced: the layer's initial update estimates the edges that touch it.
class InitialAnnotation : public DesignModel {
protected:
    // The test creates the edit layer itself, and it has to go before the base class takes the
    // design down.
    ~InitialAnnotation() override { FENRO_AMU::destroy(); }
    TDB_EDGE* ic_edge(const std::string& name, int port)
    {
        return TDB_MANAGER::get()->get_tdb_netlist()->get_ic_edge_to_iterm(atom(name)->get_input_term_by_type(port));
    }
};

TEST_F(InitialAnnotation, EstimatesOnlyEdgesTouchingUnplacedAtoms)
{
    // Creates only the design. The edit layer follows after the edges are spoiled, because its
    // creation runs the update under test.
    create(FENRO_STRATEGY_POST_QUENCH);
    atom("lut_c")->set_location(CDB_ATOM_UNPLACED);
    TDB_EDGE* into_unplaced = ic_edge("lut_c", DB_IPORT_DATAB);
    TDB_EDGE* out_of_unplaced = ic_edge("reg_c", DB_IPORT_DATA_IN);
    TDB_EDGE* between_placed = ic_edge("lut_b", DB_IPORT_DATAB);
    for (TDB_EDGE* edge : {into_unplaced, out_of_unplaced, between_placed}) {
        ASSERT_NE(edge, nullptr);
        // The same planted value everywhere: an edge that still has it afterwards was not
        // estimated.
        edge->set_4_delays(12345, 12345, 12345, 12345);
    }
    FENRO_AMU::create(true);
    EXPECT_NE(into_unplaced->get_max_delay(), 12345);
    EXPECT_NE(out_of_unplaced->get_max_delay(), 12345);
    // Both ends are placed, so the initial update keeps the delay that was already there.
    EXPECT_EQ(between_placed->get_max_delay(), 12345);
    EXPECT_TRUE(FENRO_DESIGN::Get()->get_tdb()->get_tdc_incr()->is_on());
}

}  // namespace
