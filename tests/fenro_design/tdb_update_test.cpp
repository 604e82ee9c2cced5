/*
 * Checks that edits to an atom netlist reach the timing graph through the facade a design hands
 * out. In taint mode edits are noted and a later update applies them; in immediate mode a call
 * changes the graph directly. In both modes the netlist is edited first and the facade told
 * afterwards. The tests read the pending sets, count the updates that really run, compare
 * incremental slacks with a full analysis after an edit and its undo, and watch which graph nodes
 * the tracker records.
 */
#include "design_fixture.h"

#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_netlist.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/timing_match.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
class FacadeUpdate : public DesignModel {
protected:
    // Writes the mode setting before creating the design, so the facade is built under it. A test
    // that wants both modes has to delete the design between two calls.
    FENRO_TDB_API& facade(bool taint)
    {
        cfg_set_value("fenro_use_tdc_taint", taint ? "on" : "off");
        return *create(FENRO_STRATEGY_POST_APL_BLE).get_tdb();
    }
    // Takes the first output terminal, so the named atom must have at least one.
    CDB_ATOM_OTERM* out(const char* name) { return atom(name)->oterms().front(); }
    CDB_ATOM_ITERM* reg_c_d() { return atom("reg_c")->get_input_term_by_type(DB_IPORT_DATA_IN); }

    // The incremental slacks equal a full analysis of the same graph, whose connections a fresh build agrees with.
    void expect_current(FENRO_TDB_API& api, const char* stage)
    {
        SCOPED_TRACE(stage);
        const TDB_NETLIST& tdb = *api.get_timing_netlist();
        // The lower bound keeps the check from passing when the helper found almost nothing to
        // compare.
        EXPECT_GT(TEST_SUPPORT::expect_matches_full_analysis(tdb, *session.get_atom_netlist()), 20);
        TEST_SUPPORT::expect_same_connections_as_fresh(tdb, *session.get_atom_netlist());
    }
    // Two snapshots are compared element by element, so they match up only while the netlist keeps
    // the same inputs in the same order. The edit test moves a connection and creates no atoms
    // between snapshots.
    std::vector<int> all_input_slacks(FENRO_TDB_API& api)
    {
        return TEST_SUPPORT::all_input_slacks(*api.get_timing_netlist(), *session.get_atom_netlist());
    }
};

TEST_F(FacadeUpdate, NotesKeepOneEntryPerAtomAndForgetRemovedAtoms)
{
    FENRO_TDB_API& api = facade(true);
    // Comparing ids with a one-element list proves both which atom is kept and that no other one
    // is.
    const auto ids = [](const auto& atoms) {
        std::vector<std::uint32_t> out;
        for (const CDB_ATOM_NODE* atom : atoms) out.push_back(atom->get_id());
        return out;
    };
    // Four notes must leave two entries: lut_c covers its own terminal, and the second note of
    // reg_a's terminal adds nothing.
    api.note_atom_changed(atom("lut_c"));
    api.note_oterm_changed(out("lut_c"));
    api.note_oterm_changed(out("reg_a"));
    api.note_oterm_changed(out("reg_a"));
    EXPECT_EQ(ids(api.new_atoms()), std::vector<std::uint32_t>{atom("lut_c")->get_id()});
    // Fatal on failure, because the next check dereferences begin().
    ASSERT_EQ(api.changed_oterms().size(), 1u) << "a terminal of a changed atom is not kept separately";
    EXPECT_EQ(*api.changed_oterms().begin(), out("reg_a"));

    // A removed atom that was not noted is recorded; noting it changed keeps that record until noted twice.
    const std::uint32_t sync0 = atom("sync0")->get_id();
    api.note_atom_removed(atom("sync0"));
    EXPECT_TRUE(api.removed_atom_ids().contains(sync0));
    api.note_atom_changed(atom("sync0"));
    EXPECT_TRUE(api.removed_atom_ids().contains(sync0));
    api.note_atom_changed(atom("sync0"));
    EXPECT_FALSE(api.removed_atom_ids().contains(sync0));

    // An atom created and removed between two updates leaves no trace; one whose timing cell exists is
    // recorded for removal even when it was noted as changed, and its terminal note goes with it.
    CDB_ATOM_NODE* fresh = session.get_atom_netlist()->create_atom(CDB_ATOM_LCELL_COMB, "fresh");
    api.note_atom_changed(fresh);
    api.note_atom_removed(fresh);
    EXPECT_FALSE(api.new_atoms().contains(fresh));
    EXPECT_FALSE(api.removed_atom_ids().contains(fresh->get_id()));
    // lut_c has been among the changed atoms since the first note, but unlike the new atom it came
    // with the design.
    api.note_atom_removed(atom("lut_c"));
    EXPECT_TRUE(api.removed_atom_ids().contains(atom("lut_c")->get_id()));
    // reg_a's terminal is the only one still noted, so removing its atom must empty the set.
    api.note_atom_removed(atom("reg_a"));
    EXPECT_TRUE(api.changed_oterms().empty());

    // Pairs each refused call with the condition its internal error reports. The null atom and the
    // clock buffer break the two halves of one condition; insert_atom is refused because this
    // facade is in taint mode.
    for (const auto& [call, text] : std::vector<std::pair<std::function<void()>, std::string>>{
             {[&] { api.note_atom_changed(nullptr); }, "node != nullptr && !node->is_clkbuf()"},
             {[&] { api.note_atom_removed(atom("clk")); }, "node != nullptr && !node->is_clkbuf()"},
             {[&] { api.note_oterm_changed(nullptr); }, "oterm != nullptr"},
             {[&] { api.insert_atom(out("lut_a")); }, "!m_use_tdc_taint"},
         })
        TEST_SUPPORT::expect_internal_error(call, text, "FENRO");
}

TEST_F(FacadeUpdate, AnUpdateWithOnlyLocationsPendingDoesNothing)
{
    FENRO_TDB_API& api = facade(true);
    // Switched on after the design exists, so the counts below concern the updates.
    host_call_log_enable(true);
    api.note_location_changed(17);
    api.update_timing_netlist();
    EXPECT_EQ(std::count(host_call_log().begin(), host_call_log().end(), "FITCC_ENV::run_u2b2(taint)"), 0);
    // The location is kept for the next update that has real work, not dropped by the idle one.
    EXPECT_TRUE(api.changed_locations().contains(17));

    // A skew note also marks the atom's location and gives the update a reason to run. That run
    // then clears everything pending, including location 17 from before.
    api.note_skew_changed(atom("sync1"));
    EXPECT_TRUE(api.changed_locations().contains(static_cast<std::uint32_t>(atom("sync1")->get_location_index())));
    api.update_timing_netlist();
    EXPECT_EQ(std::count(host_call_log().begin(), host_call_log().end(), "FITCC_ENV::run_u2b2(taint)"), 1);
    EXPECT_FALSE(api.has_pending_changes());
    EXPECT_TRUE(api.changed_locations().empty());
}

// One connection edit applied through the notes or the immediate operations, then undone. Both update
// paths estimate the moved connection (the edited and undone edges are rewritten with the annotator's
// estimate), so the starting point gives every connection its estimate.
TEST_F(FacadeUpdate, EditedTimingEqualsAFullAnalysisInBothModesAndUndoRestoresIt)
{
    for (const bool taint : {true, false}) {
        SCOPED_TRACE(taint ? "taint mode" : "immediate mode");
        FENRO_TDB_API& api = facade(taint);
        TEST_SUPPORT::annotate_every_connection(*api.get_anno(), *session.get_atom_netlist());
        api.update_timing();
        expect_current(api, "before");
        const std::vector<int> before = all_input_slacks(api);
        // Both drivers are noted in taint mode because each one's fanout changes: one gains
        // reg_c's input, the other loses it. The immediate call names only the new driver and the
        // input.
        const auto move_reg_c_d = [&](const char* driver, const char* old_driver) {
            session.get_atom_netlist()->connect(out(driver), reg_c_d());
            if (taint) {
                api.note_oterm_changed(out(driver));
                api.note_oterm_changed(out(old_driver));
            } else
                api.change_iterm_source(out(driver), nullptr, reg_c_d());
            api.update_timing();
        };
        move_reg_c_d("lut_b", "lut_c");
        expect_current(api, "edited");
        // Without a visible effect of the edit, the comparison after the undo would prove nothing.
        EXPECT_NE(all_input_slacks(api), before);
        move_reg_c_d("lut_c", "lut_b");
        expect_current(api, "undone");
        EXPECT_EQ(all_input_slacks(api), before);
        // Lets the next pass create its design under the other mode.
        fenro_delete_design();
    }
}
}  // namespace

namespace {
TEST_F(FacadeUpdate, TrackerRecordsTheNodesAnEditTouchesWhileAttached)
{
    FENRO_TDB_API& api = facade(false);
    FENRO_TRACKER& tracker = *api.get_tracker();
    EXPECT_FALSE(tracker.is_attached());
    EXPECT_TRUE(tracker.is_stale());

    tracker.attach_or_detach_observers(true);
    // Cleared by hand so that the checks below can show that a second attach leaves the flag alone
    // and a detach raises it again.
    tracker.set_stale(false);
    session.get_atom_netlist()->connect(out("lut_b"), reg_c_d());
    api.change_iterm_source(out("lut_b"), nullptr, reg_c_d());
    const TDB_NETLIST& tdb = *api.get_timing_netlist();
    const int lut_b = tdb.get_tdb_node_from_oterm(out("lut_b"))->get_id();
    const int d = tdb.get_tdb_node_from_iterm(reg_c_d())->get_id();
    // The old driver must be recorded too, although the call does not name it.
    const int lut_c = tdb.get_tdb_node_from_oterm(out("lut_c"))->get_id();
    for (const int id : {lut_b, d, lut_c}) EXPECT_TRUE(tracker.changed_nodes().contains(id)) << id;

    // Attaching again changes nothing; a detach starts a new, stale window.
    tracker.attach_or_detach_observers(true);
    EXPECT_FALSE(tracker.is_stale());
    EXPECT_FALSE(tracker.changed_nodes().empty());
    tracker.attach_or_detach_observers(false);
    EXPECT_TRUE(tracker.is_stale());
    EXPECT_TRUE(tracker.changed_nodes().empty());
    // Moves the input back while detached; the graph is edited again, but nothing may be recorded.
    session.get_atom_netlist()->connect(out("lut_c"), reg_c_d());
    api.change_iterm_source(out("lut_c"), nullptr, reg_c_d());
    EXPECT_TRUE(tracker.changed_nodes().empty());
}
}  // namespace
