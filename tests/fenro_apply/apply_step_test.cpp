/*
 * Drives apply_solution() one try at a time and checks what it keeps, undoes, counts and logs. A
 * try implements a change, compares costs and then commits it or rolls it back; with a false first
 * argument it leaves the change open for the caller. Most tests set a configuration value first
 * and then build a new engine, so that the engine works with that value. The try counter is global
 * and runs on across engines, which is why expectations about it are relative.
 */
#include "tests/fenro_apply/apply_fixture.h"

#include "host/core/h/cfg.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
TEST_F(ApplyStep, KeptOrRolledBackExactlyAsTheAcceptRuleSays)
{
    // Costs are negative while timing fails and rise towards zero as it improves, so a negative
    // start leaves room for a gain.
    ASSERT_LT(cost(), 0);
    struct CASE {
        const char* what;
        std::function<bool()> change;
        bool kept;
    };
    // The last case edits the netlist and then reports failure, so the rollback has something real
    // to undo.
    const std::vector<CASE> cases{
        {"improves the WNS cost", [&] { return shorten_critical_path(); }, true},
        {"worsens the WNS cost", [&] { return lengthen_a_path(); }, false},
        {"implement fails after an edit", [&] { return lengthen_a_path() && false; }, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // A new engine starts with no accepted solutions and no tried pins, so one case cannot
        // influence the next.
        engine = new_engine();
        const std::string netlist_before = snapshot();
        const std::string slacks_before = slack_image(*tdb->get_timing_netlist());
        const int cost_before = cost();
        auto s = soln(c.change);
        EXPECT_EQ(engine->apply_solution(*s, true, false, false), c.kept);
        EXPECT_TRUE(tree().is_empty());
        // A commit happens once for a kept solution and not at all for a rolled back one.
        EXPECT_EQ(s->m_commits, c.kept ? 1 : 0);
        EXPECT_EQ(engine->accepted_count(), c.kept ? 1 : 0);
        EXPECT_EQ(engine->m_wns_map, tdb->get_wns_map()) << "the engine's map describes the resulting netlist";
        if (c.kept) {
            EXPECT_GT(cost(), cost_before);
            EXPECT_NE(snapshot(), netlist_before);
            // A kept change is no longer in the change tree, so it is reversed by hand: the pin
            // goes back to sync1.Q and timing is updated, giving the next case its starting point.
            amu->change_iterms_driver({in("lut_b", DB_IPORT_DATAC)}, out("sync1", DB_OPORT_Q));
            tdb->update_timing();
            continue;
        }
        EXPECT_EQ(snapshot(), netlist_before);
        // The slacks are compared as well, since a restored netlist with stale timing would
        // mislead the next try.
        EXPECT_EQ(slack_image(*tdb->get_timing_netlist()), slacks_before);
        EXPECT_EQ(cost(), cost_before);
    }
    EXPECT_EQ(count("ACCEPT TEST"), 1);
    // The failed implementation is logged as a rejection too, which makes two with the worsening
    // change.
    EXPECT_EQ(count("REJECT TEST"), 2);
    std::string worsened;
    // Keeps the first rejection, which belongs to the worsening case because the cases run in
    // order.
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO"))
        if (record.text.rfind("REJECT TEST", 0) == 0 && worsened.empty()) worsened = record.text;
    EXPECT_NE(worsened.find("Global wns: "), std::string::npos);
    // Looks for the opening bracket and minus sign after the global figure, so a negative number
    // earlier in the line cannot satisfy the check.
    EXPECT_NE(worsened.find(" (-", worsened.find("Global wns: ")), std::string::npos) << worsened;
}

TEST_F(ApplyStep, UnchangedCostsPassOnlyThroughTheExceptions)
{
    struct CASE {
        const char* what;
        std::function<void(TEST_SOLN&)> set;
        bool kept;
    };
    // The callback changes nothing, so before and after costs are equal and the settings decide.
    // The last two cases show that a demanded margin gain is still demanded: a gain of 0 does not
    // reach 20, even with a smaller area.
    const std::vector<CASE> cases{
        {"no gain", [](TEST_SOLN&) {}, false},
        {"solution accepts without local gain", [](TEST_SOLN& s) { s.m_equal_is_gain = true; }, true},
        {"generator accepts without local gain", [&](TEST_SOLN&) { generator.m_equal_is_gain = true; }, true},
        {"negative area", [](TEST_SOLN& s) { s.m_area = -1; }, true},
        {"generator needs a margin gain that did not come", [&](TEST_SOLN&) { generator.m_needs_margin_gain = true; },
         false},
        {"min margin gain asked of an area change",
         [&](TEST_SOLN& s) {
             s.m_area = -1;
             generator.m_min_margin_gain = 20;
         },
         false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // The generator outlives the loop pass, so flags set by one case would otherwise carry
        // over into the next.
        generator = TEST_GENERATOR{};
        engine = new_engine();
        auto s = soln([] { return true; });
        // Runs after the engine is built, so the generator's flags have to be read during the try.
        c.set(*s);
        EXPECT_EQ(engine->apply_solution(*s, true, false, false), c.kept);
        EXPECT_TRUE(tree().is_empty());
    }
}

TEST_F(ApplyStep, NegativeAreaCannotBuyAGlobalLossAndAMarginGainIsEnforced)
{
    const std::string before = snapshot();
    auto worse = soln([&] { return lengthen_a_path(); });
    // A smaller area excuses a missing gain, as the test above shows, but not a loss in global
    // cost.
    worse->m_area = -1;
    EXPECT_FALSE(engine->apply_solution(*worse, true, false, false));
    EXPECT_EQ(snapshot(), before);

    // No path can gain this much, so even a real improvement is refused and has to be undone.
    generator.m_min_margin_gain = 1000000;
    EXPECT_FALSE(engine->apply_solution(*soln([&] { return shorten_critical_path(); }), true, false, false));
    EXPECT_EQ(snapshot(), before);
    generator.m_min_margin_gain = 0;
    // The same change passes once the demand is gone, so the margin was the sole reason for the
    // refusal.
    EXPECT_TRUE(engine->apply_solution(*soln([&] { return shorten_critical_path(); }), true, false, false));
}

TEST_F(ApplyStep, MaxAcceptRollAndCounter)
{
    cfg_set_value("fenro_apply_max_accept", "1");
    engine = new_engine();
    auto first = soln([] { return true; });
    // A negative area gets an unchanged design accepted, which this test needs to reach the limit
    // without touching timing.
    first->m_area = -1;
    const int tries = fenro_try_count;
    EXPECT_TRUE(engine->apply_solution(*first, true, false, false));
    EXPECT_EQ(fenro_try_count, tries + 1);
    EXPECT_EQ(count("TRY "), 1);
    // One acceptance has used up the limit of 1, so this call returns before it logs or counts a
    // try.
    EXPECT_FALSE(engine->apply_solution(*first, true, false, false));
    EXPECT_EQ(count("TRY "), 1) << "the limit stops before the try";
    EXPECT_EQ(fenro_try_count, tries + 1);

    // With 0 the first acceptance is not blocked, unlike with a limit that has been reached.
    cfg_set_value("fenro_apply_max_accept", "0");
    engine = new_engine();
    msg_clear_captured();
    bool implemented = false;
    // The assignment also yields true, so the callback notes its run and reports success. The name
    // ROLL is what exempts the try from counting and logging.
    auto roll = soln([&] { return implemented = true; }, "ROLL");
    roll->m_area = -1;
    EXPECT_TRUE(engine->apply_solution(*roll, true, false, false));
    EXPECT_TRUE(implemented);
    EXPECT_EQ(fenro_try_count, tries + 1) << "ROLL tries are not counted";
    EXPECT_TRUE(msg_captured(MSG_KIND::DEBUG, "FENRO").empty());
}

TEST_F(ApplyStep, TriedPinIsSkippedUntilItsLocalCostRecovers)
{
    auto kept = soln([] { return true; });
    kept->m_area = -1;
    ASSERT_TRUE(engine->apply_solution(*kept, true, false, false));
    // The pin's cost at the kept try is stored under its logical port and becomes the bar for
    // trying that pin again.
    const int recorded = tdb->get_iterm_wns_cost(in("lut_b", DB_IPORT_DATAC));
    EXPECT_EQ(engine->tried_pins().find(CDB_ATOM_LOGICAL_PORT(in("lut_b", DB_IPORT_DATAC)))->second, recorded);

    int implemented = 0;
    auto again = soln([&] { return ++implemented > 0; });
    again->m_area = -1;
    // A period of 250 ps instead of 300 takes 50 ps from the pin's slack and pushes its cost below
    // the recorded one.
    tdb->get_timing_netlist()->set_clock_period(0, 250);
    sta_full_update_timing();
    // The engine works from its own map, which has to be fetched again after timing changes
    // outside a try.
    engine->m_wns_map = tdb->get_wns_map();
    EXPECT_FALSE(engine->apply_solution(*again, true, false, false));
    EXPECT_EQ(implemented, 0) << "local cost below the recorded one";
    // Back at 300 ps the pin's cost is no longer below the recorded one, so the same solution
    // object is now implemented.
    tdb->get_timing_netlist()->set_clock_period(0, 300);
    sta_full_update_timing();
    engine->m_wns_map = tdb->get_wns_map();
    EXPECT_TRUE(engine->apply_solution(*again, true, false, false));
    EXPECT_EQ(implemented, 1);
}

TEST_F(ApplyStep, UndecidedTryLeavesTheChangeUnderTheCallersMarker)
{
    const std::string before = snapshot();
    // Taken before the try, so the caller can return to this point whatever the engine adds to the
    // tree.
    FENRO_CTREE_MARKER* caller = tree().get_marker();
    // With false as first argument the engine judges and logs the try but neither commits nor
    // keeps the tree empty; true means that the change was good.
    EXPECT_TRUE(engine->apply_solution(*soln([&] { return shorten_critical_path(); }), false, false, false));
    EXPECT_FALSE(tree().is_empty());
    EXPECT_NE(snapshot(), before);
    EXPECT_EQ(count("ACCEPT TEST"), 1);
    // Going back to the marker undoes the change; the marker is freed afterwards, because it is
    // needed to find the way back.
    tree().goto_marker(caller);
    tree().free_marker(caller);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(tree().is_empty());
}

TEST_F(ApplyStep, RollbackPassesTheUndoCostCheckAndOpenChangesAreAnInternalError)
{
    cfg_set_value("fenro_apply_cfi_check", "2");
    engine = new_engine();
    EXPECT_FALSE(engine->apply_solution(*soln([&] { return lengthen_a_path(); }), true, false, false));
    // The rejected try went through the rollback, and the absence of these records means the check
    // found no difference to report.
    EXPECT_EQ(count("** "), 0);

    // An open marker is enough to make the tree non-empty. A try that is to be decided insists on
    // an empty tree, while an undecided one works under a caller's marker.
    FENRO_CTREE_MARKER* open = tree().get_marker();
    auto kept = soln([&] { return shorten_critical_path(); });
    TEST_SUPPORT::expect_internal_error([&] { engine->apply_solution(*kept, true, false, false); },
                                        "FENRO_AMU::Get()->ctree()->is_empty()", "FENRO");
    // Undoes whatever is still open and releases the marker, so the tree is empty again when the
    // fixture is torn down.
    tree().goto_marker(open);
    tree().free_marker(open);
}

TEST_F(ApplyStep, SlackChecksFollowModeStartAndModulus)
{
    struct CASE {
        const char* mode;
        int start_offset;  // first checked try, relative to the next try; 0: no start
        int mod;
        int tries;
        int expected_lines;
    };
    // Mode 1 writes one line per checked try and mode 2 writes two, so two tries give 2 and 4.
    // With a start offset of 3, tries 3 and 4 of four are checked, which gives 2.
    const std::vector<CASE> cases{
        {"0", 0, 0, 2, 0},
        {"1", 0, 0, 2, 2},
        {"2", 0, 0, 2, 4},
        {"1", 3, 0, 4, 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode);
        cfg_set_value("fenro_apply_check_slack", c.mode);
        // The setting takes an absolute try number: with the counter at 40 and an offset of 3 it
        // is 43, so of tries 41 to 44 the last two are checked.
        cfg_set_value("fenro_apply_check_slack_start",
                      std::to_string(c.start_offset > 0 ? fenro_try_count + c.start_offset : 0));
        engine = new_engine();
        msg_clear_captured();
        // These solutions gain nothing and are not kept, but they still count as tries and are
        // still checked.
        for (int i = 0; i < c.tries; ++i) engine->apply_solution(*soln([] { return true; }), true, false, false);
        EXPECT_EQ(count("Check-slack ok (try_cnt: "), c.expected_lines);
    }
    // Every 10th try from try 100: checks at 100, 110, ... only.
    cfg_set_value("fenro_apply_check_slack", "1");
    cfg_set_value("fenro_apply_check_slack_start", "0");
    cfg_set_value("fenro_apply_check_slack_mod", "10");
    engine = new_engine();
    msg_clear_captured();
    const int first = fenro_try_count + 1;
    for (int i = 0; i < 10; ++i) engine->apply_solution(*soln([] { return true; }), true, false, false);
    // Rounds the first try number up to a multiple of 10: 37 gives 46 / 10 * 10 = 40, and 40 stays
    // 40. Ten tries in a row contain exactly one such number.
    const int multiple = (first + 9) / 10 * 10;
    EXPECT_EQ(count("Check-slack ok (try_cnt: " + std::to_string(multiple) + ")"), 1);
    EXPECT_EQ(count("Check-slack ok"), 1);
}

}  // namespace

namespace {
TEST_F(ApplyStep, HoldCheckAfterATryNamesTheFailingInputs)
{
    cfg_set_value("fenro_apply_check_hold_slack", "1");
    TDB_NETLIST& timing = *tdb->get_timing_netlist();
    const auto hold_requirement = [&](const char* reg, int ps) {
        // Sets the hold requirement on every keeper node of the register and in every corner, so
        // the result does not depend on which corner is the worst.
        for (const int keeper : timing.get_cell_from_atom_id(atom(reg)->get_id())->keeper_range())
            for (int corner = 0; corner < TDB_NUM_CORNERS; ++corner)
                timing.get_node(keeper)->set_micro_delay(TDB_HOLD_MICRO_DELAY, corner, ps);
        sta_full_update_timing();
    };
    // A requirement of -200 ps is easily met, so this try runs with the check on and must report
    // nothing.
    hold_requirement("sync1", -200);
    engine = new_engine();
    engine->apply_solution(*soln([] { return true; }), true, false, false);
    EXPECT_EQ(count("Design Failed HOLD check"), 0);

    // reg_b needs its data held far longer than any path delivers it.
    hold_requirement("reg_b", 5000);
    FENRO_LOGICAL_PORT_SET failing;
    // Returns a negative figure in picoseconds when inputs fail and fills the set with them; the
    // call with a null set below must return the same figure.
    const int hold = tdb->get_hold_failures(&failing);
    EXPECT_LT(hold, 0);
    ASSERT_FALSE(failing.empty());
    EXPECT_EQ(failing.begin()->get_atom_id(), static_cast<int>(atom("reg_b")->get_id()));
    EXPECT_EQ(tdb->get_hold_failures(nullptr), hold);

    // The check runs after a try that is not kept as well, so it reports a failure that was there
    // before the try.
    engine->apply_solution(*soln([] { return true; }), true, false, false);
    EXPECT_EQ(count("Design Failed HOLD check: iterms = " + std::to_string(failing.size()) +
                    " hold = " + std::to_string(hold) + " ps"),
              1);
    // One line per failing input follows the summary, so the count has to equal the size of the
    // set.
    EXPECT_EQ(count("  Iterm HOLd Failure: "), static_cast<int>(failing.size()));
}
}  // namespace
