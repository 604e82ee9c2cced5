/*
 * Checks how a post-route change is judged: the timing state is saved, a change is staged through
 * the connection manager, and the costing keeps it or puts everything back. The tests compare an
 * image of netlist, routing and slacks taken before and after, so an undo has to be complete. They
 * cover the engine's accept and reject paths, required local gain, soft failures, setup loss and
 * the incremental skew set. The timing state must be saved before the change is made, and the
 * clock period lies outside the undo, so a test that alters it resets it.
 */
#include "tests/fenro_apply/post_route_fixture.h"

#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/vcm/h/vcm.h"
#include "tests/support/fake_skew_core.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/load_setting_override.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
class PostRouteCosting : public PostRouteDesign {
protected:
    PostRouteCosting() : PostRouteDesign(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL) {}
};

TEST_F(PostRouteCosting, ApplyStepKeepsOrUndoesWhatTheConnectionManagerImplemented)
{
    // The design has to start with a negative cost, so that the last case has something to gain.
    ASSERT_LT(FENRO_TDB_API::get_wns_cost(tdb->get_wns_map()), 0);
    struct CASE {
        const char* what;
        std::function<void()> stage;
        std::uint8_t injected;
        bool kept;
        const char* line;
        // Zero asks for nothing extra. The 1000000 in the second case is a gain the shortened path
        // cannot reach, so the same edit that is accepted in the last case is refused there.
        int min_margin_gain = 0;
    };
    // The accepted case comes last because its change stays in the design; the cases before it
    // need the critical path at its full length.
    const std::vector<CASE> cases{
        {"changes no timing", [&] { harmless_change(); }, VCM_STATUS_SUCCESS, false, "REJECT TEST PR"},
        // Rerouted and timed, then refused by the engine: the routes and their delays go back.
        {"rerouted but short of the margin gain", [&] { shorten_critical_path(); }, VCM_STATUS_SUCCESS, false,
         "REJECT TEST PR", 1000000},
        {"cannot be routed", [&] { shorten_critical_path(); }, VCM_STATUS_NO_ROUTE, false,
         "TEST PR : VCM Implement Failed (no-route)"},
        {"improves", [&] { shorten_critical_path(); }, VCM_STATUS_SUCCESS, true, "ACCEPT TEST PR"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        msg_clear_captured();
        // A new engine per case starts from the current slack map and carries no lists over from
        // the case before.
        auto engine = new_engine();
        TEST_GENERATOR generator;
        generator.m_min_margin_gain = c.min_margin_gain;
        engine->m_generator = &generator;
        const int cost_before = FENRO_TDB_API::get_wns_cost(engine->m_wns_map);
        const std::string before = state();
        if (c.injected != VCM_STATUS_SUCCESS) vcm->inject_next_status(c.injected);
        auto s = soln(c.stage);
        EXPECT_EQ(engine->apply_solution(*s, true, false, false), c.kept);
        // Kept or undone, nothing may stay pending, or this solution's edits would be mixed into
        // the next one's change.
        EXPECT_TRUE(amu->ctree()->is_empty());
        EXPECT_FALSE(tdb->has_vcm_pending_changes());
        EXPECT_FALSE(tdb->track_changed_flops()) << "the tracking window is closed again";
        EXPECT_TRUE(logged(c.line));
        if (c.kept) {
            EXPECT_GT(FENRO_TDB_API::get_wns_cost(engine->m_wns_map), cost_before);
            EXPECT_NE(state(), before);
            continue;
        }
        EXPECT_EQ(state(), before);
    }
}

TEST_F(PostRouteCosting, UnchangedCostsPassUnlessALocalGainIsRequired)
{
    FENRO_POST_ROUTE_COSTING costing;
    costing.m_require_local_gain = false;
    costing.m_iterm = in("lut_b", DB_IPORT_DATAC);
    costing.save_timing_state(true);
    EXPECT_EQ(amu->get_mode(), 1);
    harmless_change();
    // TEST_PR_SOLN raises this flag itself in implement(); here the costing is driven by hand, so
    // the test does it between the edit and the check.
    tdb->set_has_vcm_pending_changes(true);
    EXPECT_TRUE(costing.check_timing_cost(nullptr, nullptr, nullptr));
    EXPECT_EQ(atom("lut_a")->get_lutmask(), 0x55u);
    EXPECT_EQ(amu->get_mode(), 0) << "the mode byte is written back";
    EXPECT_FALSE(costing.m_started_tracking);
    EXPECT_FALSE(tdb->track_changed_flops());

    struct CASE {
        const char* what;
        std::int32_t type_id;
        bool require_local_gain;
        bool with_soft_fail;
        bool result;
    };
    const std::vector<CASE> cases{
        {"local gain required", FENRO_SOLN_INCR_ROUTE, true, false, false},
        {"ALM rotation always needs one", FENRO_SOLN_PR_ALM_ROT, false, false, false},
        {"soft failure reported instead", FENRO_SOLN_INCR_ROUTE, true, true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        msg_clear_captured();
        const std::string before = state();
        // The mask 0x77 replaces the 0x55 kept above: the snapshot can see the edit, but no delay
        // moves, so the local cost cannot improve.
        auto s = soln([&] { vcm->set_lutmask(atom("lut_a"), 0x77); });
        s->m_type_id = c.type_id;
        s->m_require_local_gain = c.require_local_gain;
        s->m_with_soft_fail = c.with_soft_fail;
        EXPECT_EQ(s->implement(), c.result);
        EXPECT_TRUE(logged("TEST PR : Local WNS did not improve: "));
        EXPECT_EQ(s->m_soft_fail, c.with_soft_fail);
        EXPECT_EQ(s->m_soft_failed, c.with_soft_fail);
        if (c.with_soft_fail) {
            EXPECT_TRUE(tdb->track_changed_flops()) << "the window stays open for a follow-up change";
            EXPECT_EQ(atom("lut_a")->get_lutmask(), 0x77u);
            // A soft failure returns true with the change still in place, which leaves the undo to
            // the caller: this call closes the window and brings the mask 0x55 back.
            s->restore_checkpoint();
            EXPECT_FALSE(tdb->track_changed_flops());
        }
        EXPECT_EQ(state(), before);
    }
}

TEST_F(PostRouteCosting, SetupDegradationUndoesTheChangeOrOnlyFlagsIt)
{
    // The hard pass hands in null flags and gets a refusal; the soft pass hands in both flags and
    // gets true with the failure noted in the first.
    for (const bool soft : {false, true}) {
        SCOPED_TRACE(soft ? "soft" : "hard");
        msg_clear_captured();
        const std::string before = state();
        FENRO_POST_ROUTE_COSTING costing;
        costing.m_require_local_gain = false;
        costing.m_iterm = in("lut_b", DB_IPORT_DATAC);
        costing.save_timing_state(false);
        harmless_change();
        tdb->set_has_vcm_pending_changes(true);
        // A tighter clock stands for a change that costs setup slack elsewhere.
        tdb->get_timing_netlist()->set_clock_period(0, 250);
        bool soft_fail = false;
        // Starts as true so that the false expected below proves the check wrote it.
        bool hold_soft_fail = true;
        EXPECT_EQ(costing.check_timing_cost(nullptr, soft ? &soft_fail : nullptr, soft ? &hold_soft_fail : nullptr),
                  soft);
        EXPECT_TRUE(logged("unknown : Setup Slack Degraded "));
        // The mask is still 0x55 only in the soft pass; a hard failure has put the old one back by
        // the time the check returns.
        EXPECT_EQ(atom("lut_a")->get_lutmask() == 0x55u, soft);
        if (soft) {
            EXPECT_TRUE(soft_fail);
            EXPECT_FALSE(hold_soft_fail);
            costing.restore_checkpoint();
        }
        // The clock period was changed outside the connection manager, so no undo covers it: the
        // 300 ps are set again and everything is re-timed before the slacks are compared.
        tdb->get_timing_netlist()->set_clock_period(0, 300);
        sta_full_update_timing(true);
        EXPECT_EQ(state(), before);
    }
}

// The registers a change re-timed become the incremental skew set on a kelo device when they are fewer
// than the threshold; without a core nothing runs and the set keeps them.
TEST_F(PostRouteCosting, ChangedRegistersFillTheIncrementalSkewSetBelowTheThreshold)
{
    struct CASE {
        const char* what;
        bool kelo_device;
        int threshold;
        std::vector<const char*> set;
    };
    // Shortening the path re-times two registers, reg_b and sync1. Two is below a threshold of 3,
    // so both are entered; it is not below 2, so the set stays empty. On a device without kelo
    // registers even 2048 lets nothing in.
    const std::vector<CASE> cases{
        {"kelo device", true, 3, {"reg_b", "sync1"}},
        {"as many registers as the threshold", true, 2, {}},
        {"device without kelo registers", false, 2048, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const TEST_SUPPORT::LOAD_SETTING_OVERRIDE threshold(&FENRO_LOAD_SETTINGS::fenro_incremental_skew_threshold,
                                                            c.threshold);
        fenro_incr_skew_set().insert(atom("sync0"));  // left from an earlier solution: cleared first
        auto s = soln([&] { shorten_critical_path(); });
        // Replaces the value the solution took from the model device, so that the branch for other
        // devices can run on the same design.
        s->m_kelo_device = c.kelo_device;
        EXPECT_TRUE(s->implement());
        std::vector<std::string> names;
        for (const CDB_ATOM_NODE* node : fenro_incr_skew_set()) names.push_back(node->get_string_hpath());
        EXPECT_EQ(names, std::vector<std::string>(c.set.begin(), c.set.end()));
        // The accepted change is undone so that the next case re-times the same two registers
        // again.
        s->restore_checkpoint();
    }
    ReleaseSkewCore();
}

// With a core installed the costing runs it on the set (origin 4, skew mode 2) and judges the timing after
// it: a change that keeps the cost passes unless the skew run costs setup slack, which undoes it all.
TEST_F(PostRouteCosting, IncrementalSkewRunIsJudgedWithTheChange)
{
    const std::vector<std::uint32_t> changed{atom("sync0")->get_id(), atom("sync1")->get_id()};
    for (const bool costs_setup : {false, true}) {
        SCOPED_TRACE(costs_setup ? "skews cost setup slack" : "skews change nothing");
        msg_clear_captured();
        const std::string before = state();
        // The fake core records its runs here, so it is released at the end of the pass while the
        // vector is still alive.
        std::vector<TEST_SUPPORT::SKEW_CORE_RUN> runs;
        // The callback acts as the effect of the skew run. Tightening the clock to 250 ps in it
        // makes the slack fall only after the edit itself is in, so the loss can be blamed on the
        // skews alone.
        TEST_SUPPORT::install_fake_skew_core(runs, costs_setup, [&] {
            if (!costs_setup) return;
            tdb->get_timing_netlist()->set_clock_period(0, 250);
            sta_full_update_timing(true);
        });
        // sync1's input rerouted as it was: sync0 and sync1 are re-timed, the cost stays.
        auto s = soln([&] { vcm->connect(vcm->disconnect(in("sync1", DB_IPORT_DATA_IN), false)); });
        // The reroute leaves the cost as it was, so a required local gain would refuse both
        // passes.
        s->m_require_local_gain = false;
        EXPECT_EQ(s->implement(), !costs_setup);
        EXPECT_EQ(runs, (std::vector<TEST_SUPPORT::SKEW_CORE_RUN>{{4, 2, changed}}));
        // The run uses up the set and leaves the skew mode at 0, in the refused pass as well.
        EXPECT_TRUE(fenro_incr_skew_set().empty());
        EXPECT_EQ(fenro_skew_mode(), 0);
        EXPECT_EQ(logged("TEST PR : Setup Slack Degraded "), costs_setup);
        // The refused pass has already undone its edit, so just the clock is left to reset; the
        // accepted pass kept its edit and needs the explicit restore.
        if (costs_setup) {
            tdb->get_timing_netlist()->set_clock_period(0, 300);
            sta_full_update_timing(true);
        } else
            s->restore_checkpoint();
        EXPECT_EQ(state(), before);
        ReleaseSkewCore();
    }
}

TEST_F(PostRouteCosting, CostingHolderCannotImplementAndStatusesHaveTexts)
{
    FENRO_POST_ROUTE_COSTING costing;
    EXPECT_STREQ(costing.name(), "unknown");
    EXPECT_EQ(costing.type_id(), 0);
    EXPECT_EQ(costing.m_vcm_status, VCM_STATUS_SUCCESS);
    EXPECT_EQ(costing.m_global_cost_before, INT_MIN + 1);
    EXPECT_EQ(costing.m_kelo_device, true) << "the model device is of a kelo family";
    // The plain costing class has no change of its own to make, so calling implement() on it is an
    // internal error; a concrete solution overrides it, as TEST_PR_SOLN does.
    TEST_SUPPORT::expect_internal_error([&] { costing.implement(); }, "0", "FENRO");
    EXPECT_STREQ(fenro_vcm_status_text(5), "no-route");
    EXPECT_STREQ(fenro_vcm_status_text(13), "success!");
    EXPECT_STREQ(fenro_vcm_status_text(22), "illegal operation");
    // A code without a text of its own still gives a printable string.
    EXPECT_STREQ(fenro_vcm_status_text(23), "unknown status");
}

}  // namespace
