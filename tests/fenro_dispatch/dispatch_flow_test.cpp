/*
 * Checks which steps a flow dispatcher runs for a given strategy, domain and group of settings.
 * The fixture builds a plan of an optional earlier algorithm and one dispatcher, runs it, and
 * turns the captured messages into an ordered list of steps that the tests compare with an
 * expected list. Settings, the recompile flag and the current design live outside the plan, so
 * tests with several cases reset what the next case must not inherit. Other tests cover illegal
 * LABs, missing routing and badly formed scripts, and the last one measures timing and legality
 * after a real run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_dispatch.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "host/fitcc/h/cmp_facade.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/pti_dem_misc.h"
#include "tests/fenro_design/design_fixture.h"
#include "tests/support/input_error_expect.h"
#include "tests/support/internal_error_expect.h"

namespace {

// WHOLE is the default value, and its steps print no domain suffix; CORE prints as {0,0}. OTHER
// differs from CORE in all four fields, so a retiming for it must not count as one for CORE.
constexpr TDC_INCR_WNS_DOMAIN WHOLE{};
constexpr TDC_INCR_WNS_DOMAIN CORE{0, 0, 0, 0};
constexpr TDC_INCR_WNS_DOMAIN OTHER{1, 1, 1, 1};

// A retiming algorithm of a plan as the interleave gate sees it: its type and its success rate.
class FAKE_RETIME : public FENRO_ALGORITHM_BASE {
public:
    FAKE_RETIME(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain, float rate)
        : FENRO_ALGORITHM_BASE(stgy, domain, "fenro_retime"), m_rate(rate)
    {
    }
    int GetAlgType() const override { return 0; }
    float GetSuccessRate() const override { return m_rate; }
    // Does no work but reports success, since run() expects the whole plan to succeed.
    bool Run() override { return true; }

private:
    float m_rate;
};

// The model design on the base-29 device. A phase's steps read from what the dispatcher says: each trick
// script run ("<script> @<crit range>[ domain {s,d}]"), each design service it runs and each step that is not
// built yet, in order.
class DISPATCH_FLOW_TEST : public DesignModel {
protected:
    // steps() reads debug records as well as posts, so the message level is set for every test
    // here.
    DISPATCH_FLOW_TEST() { msg_set_tag_level("FENRO", 2); }
    ~DISPATCH_FLOW_TEST() override
    {
        // The modification layer and the recompile flag are reached through static calls and would
        // outlast the test object, so the next test would start with them.
        FENRO_AMU::destroy();
        RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(false);
    }

    // Runs a plan of the strategy holding `before` (may be empty) and one dispatcher for `domain`.
    std::vector<std::string> run(FENRO_STRATEGY_TYPE strategy, const TDC_INCR_WNS_DOMAIN& domain = WHOLE,
                                 std::unique_ptr<FENRO_ALGORITHM_BASE> (*before)(FENRO_STGY*) = nullptr)
    {
        // An existing design is reused whatever strategy it was created for. A test can therefore
        // prepare one beforehand, and has to delete it when it wants a fresh one.
        if (FENRO_DESIGN::Get() == nullptr) create(strategy);
        // The scripts' tricks edit through the atom-modification layer, as in a real call.
        if (FENRO_AMU::Get() == nullptr) FENRO_AMU::create(true);
        FENRO_STGY plan(strategy, true);
        // Goes in ahead of the dispatcher, because the interleave gate looks at algorithms placed
        // earlier in the plan.
        if (before != nullptr) plan.add_algorithm(before(&plan));
        plan.add_algorithm(std::make_unique<FENRO_DISPATCH>(&plan, domain));
        // Drops the messages of design creation and of earlier runs, so the result holds this run
        // only. When the run ends in an input error, the return below is not reached and the
        // caller can still call steps() itself.
        msg_clear_captured();
        EXPECT_TRUE(plan.Run(1));
        return steps();
    }

    // Reads the captured records in order and keeps three kinds, reducing each to its variable
    // part. For example, 'Trick script "move" crit range 50' becomes 'move @50', and 'Flow
    // Dispatch: X not built yet; skipped' becomes 'X'.
    static std::vector<std::string> steps()
    {
        static constexpr std::string_view SCRIPT = "Trick script \"";
        static constexpr std::string_view RANGE = "\" crit range ";
        static constexpr std::string_view DISPATCH = "Flow Dispatch: ";
        static constexpr std::string_view SKIPPED = " not built yet; skipped";
        static constexpr std::string_view SERVICE = "Flow Dispatch step: ";
        std::vector<std::string> out;
        for (const MSG_RECORD& record : msg_captured()) {
            const std::string& text = record.text;
            if (record.tag != "FENRO") continue;
            if (record.kind == MSG_KIND::DEBUG && text.starts_with(SCRIPT)) {
                const std::size_t end = text.find(RANGE);
                // Whatever follows the range marker is kept whole, so a domain suffix stays in the
                // step: '0 domain {0,0}' gives '@0 domain {0,0}'.
                out.push_back(text.substr(SCRIPT.size(), end - SCRIPT.size()) + " @" + text.substr(end + RANGE.size()));
            } else if (record.kind == MSG_KIND::POST && text.starts_with(DISPATCH) &&
                       !text.starts_with("Flow Dispatch: trick script")) {
                // Cuts a fixed head and a fixed tail by length, so a matching post has to end in
                // the skipped text. Posts about a single trick inside a script are excluded above,
                // because the script already has its own entry.
                out.push_back(text.substr(DISPATCH.size(), text.size() - DISPATCH.size() - SKIPPED.size()));
            } else if (record.kind == MSG_KIND::DEBUG && text.starts_with(SERVICE)) {
                out.push_back(text.substr(SERVICE.size()));
            }
        }
        return out;
    }
};

using STEPS = std::vector<std::string>;

TEST_F(DISPATCH_FLOW_TEST, SupportedFamilies)
{
    // Sweeping the whole range checks the refused codes as well as the seven accepted ones.
    for (int family = 0; family < 80; ++family) {
        const bool supported = family == 15 || family == 28 || family == 29 || family == 44 || family == 52 ||
                               family == 54 || family == 67;
        EXPECT_EQ(fenro_dispatch_supports_family(family), supported) << family;
    }
}

// Post Quench on a family without flows: nothing at all, and success.
TEST_F(DISPATCH_FLOW_TEST, UnsupportedFamilyDoesNothing)
{
    // Set before run(), which creates the design. The flow itself is switched on next, so only the
    // family can be what stops it.
    FITCC_ENV::get_env()->get_cmp()->set_device_family_code(16);
    cfg_set_int_value("fenro_run_post_quench_flow", 1);
    EXPECT_EQ(run(FENRO_STRATEGY_POST_QUENCH), STEPS{});
    EXPECT_TRUE(msg_captured(MSG_KIND::POST, "FENRO").empty());
}

TEST_F(DISPATCH_FLOW_TEST, FlowChoiceByStrategySwitchesAndRecompile)
{
    // All four flows are on, so a case's outcome depends only on its strategy, domain, recompile
    // flag and the one switch it turns off.
    cfg_set_int_value("fenro_run_post_quench_flow", 1);
    cfg_set_int_value("fenro_run_post_apl_flow", 1);
    cfg_set_int_value("fenro_run_interleave_flow", 1);
    cfg_set_int_value("fenro_run_post_route_flow", 1);
    const std::string post_route = "LAB pulse-width reset (FENRO_DESIGN::reset_lab_pulse_widths)";
    // The first step is enough to tell the flows apart. The interleave and APL-BLE flows start
    // with the same script in mode 1, and there the domain suffix makes the difference.
    struct CASE {
        FENRO_STRATEGY_TYPE strategy;
        TDC_INCR_WNS_DOMAIN domain;
        bool place_fixup;
        const char* switch_off;  // a switch set off, or null
        std::string first_step;  // empty: no flow
    };
    // With the recompile flag set, Post Quench turns into the Post Route flow, and falls back to
    // its own flow when that one is switched off. For Post APL BLE the flag alone changes nothing:
    // the Post Route flow appears only once fenro_run_post_ble is off as well.
    const CASE cases[] = {
        {FENRO_STRATEGY_PRE_APL_BLE, CORE, false, nullptr, "resyn -bob -mi 100 @0 domain {0,0}"},
        {FENRO_STRATEGY_POST_APL_BLE, CORE, false, nullptr, "resyn -bob -mi 100 @0 domain {0,0}"},
        {FENRO_STRATEGY_POST_APL_BLE, WHOLE, false, nullptr, "resyn -bob -mi 100 @0"},
        {FENRO_STRATEGY_POST_APL_BLE, WHOLE, true, "fenro_run_post_ble", post_route},
        {FENRO_STRATEGY_POST_APL_BLE, WHOLE, true, nullptr, "resyn -bob -mi 100 @0"},
        {FENRO_STRATEGY_POST_QUENCH, WHOLE, false, nullptr,
         "cluster-location sync (FENRO_DESIGN::sync_cluster_locations)"},
        {FENRO_STRATEGY_POST_QUENCH, WHOLE, true, nullptr, post_route},
        {FENRO_STRATEGY_POST_QUENCH, WHOLE, true, "fenro_run_post_route",
         "cluster-location sync (FENRO_DESIGN::sync_cluster_locations)"},
        {FENRO_STRATEGY_POST_QUENCH, WHOLE, false, "fenro_run_post_quench", ""},
        {FENRO_STRATEGY_PRE_APL_BLE, CORE, false, "fenro_run_pre_apl", ""},
        {FENRO_STRATEGY_POST_CLUSTER, WHOLE, false, nullptr, ""},
        {FENRO_STRATEGY_POST_LEGALIZER, WHOLE, true, nullptr, post_route},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.strategy << " " << c.domain.src_clock << " " << c.place_fixup << " "
                                          << (c.switch_off ? c.switch_off : ""));
        // Set in every case, true or false, so that no case inherits the flag from the one before.
        RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(c.place_fixup);
        if (c.switch_off != nullptr) cfg_set_value(c.switch_off, "off");
        const STEPS done = run(c.strategy, c.domain);
        if (c.first_step.empty())
            EXPECT_EQ(done, STEPS{});
        else
            EXPECT_EQ(done.empty() ? "" : done.front(), c.first_step);
        // Takes back the case's switch and design, so the next case starts from the four flow
        // settings above.
        if (c.switch_off != nullptr) cfg_set_value(c.switch_off, "");
        fenro_delete_design();
    }
}

TEST_F(DISPATCH_FLOW_TEST, PreAplBleDispatcherForTheWholeDesignIsAnInternalError)
{
    create(FENRO_STRATEGY_PRE_APL_BLE);
    FENRO_STGY plan(FENRO_STRATEGY_PRE_APL_BLE, true);
    // Run directly, not through run(), because the error is expected from the dispatcher itself.
    // The default domain does not count as valid for this strategy, while Post APL BLE accepts it
    // in the test above.
    FENRO_DISPATCH dispatch(&plan, WHOLE);
    TEST_SUPPORT::expect_internal_error([&] { dispatch.Run(); }, "m_domain.is_valid()", "FENRO",
                                        "fitter/fenro/apply/fenro_dispatch.cpp");
}

// The nearest retiming algorithm before the dispatcher decides; a rate equal to the minimum (0.3) is not enough.
TEST_F(DISPATCH_FLOW_TEST, InterleaveFlowFollowsOnlyAProductiveRetimingOfItsDomain)
{
    cfg_set_int_value("fenro_run_interleave_flow", 1);
    const STEPS ran{"resyn -bob -mi 100 @0 domain {0,0}"};
    // Exactly at the minimum: 0.3 does not exceed 0.3, so the flow stays off.
    EXPECT_EQ(run(FENRO_STRATEGY_PRE_APL_BLE, CORE,
                  [](FENRO_STGY* plan) -> std::unique_ptr<FENRO_ALGORITHM_BASE> {
                      return std::make_unique<FAKE_RETIME>(plan, CORE, 0.3f);
                  }),
              STEPS{});
    // Just above the minimum, with the same domain, so the flow runs.
    EXPECT_EQ(run(FENRO_STRATEGY_PRE_APL_BLE, CORE,
                  [](FENRO_STGY* plan) -> std::unique_ptr<FENRO_ALGORITHM_BASE> {
                      return std::make_unique<FAKE_RETIME>(plan, CORE, 0.31f);
                  }),
              ran);
    // A rate of 0 would block the flow, but this retiming belongs to another domain and is passed
    // over.
    EXPECT_EQ(run(FENRO_STRATEGY_PRE_APL_BLE, CORE,
                  [](FENRO_STGY* plan) -> std::unique_ptr<FENRO_ALGORITHM_BASE> {
                      return std::make_unique<FAKE_RETIME>(plan, OTHER, 0.0f);
                  }),
              ran);
    // With no retiming in the plan there is nothing to hold the flow back.
    EXPECT_EQ(run(FENRO_STRATEGY_PRE_APL_BLE, CORE), ran);
}

TEST_F(DISPATCH_FLOW_TEST, InterleaveFlowScriptsPerMode)
{
    struct CASE {
        int mode;
        int crit_range;  // 0: unset
        STEPS steps;
    };
    const std::string domain = " domain {0,0}";
    // Mode 0 runs only configured scripts, so without them it has no steps. Mode 1 has a built-in
    // main script and adds the configured middle one, followed by the main script again, once a
    // range is set. Mode 2 also has a built-in middle script at range 200; setting 70 replaces the
    // range but not the script, although "move" is configured. Main scripts run at range 0 and
    // carry the domain, the middle one does not.
    const CASE cases[] = {
        {0, 0, {}},
        {0, 50, {"mdup @0" + domain, "move @50", "mdup @0" + domain}},
        {1, 0, {"resyn -bob -mi 100 @0" + domain}},
        {1, 50, {"resyn -bob -mi 100 @0" + domain, "move @50", "resyn -bob -mi 100 @0" + domain}},
        {2, 0, {"resyn -bob -mi 100 @0" + domain, "resyn -mi 100 @200", "resyn -bob -mi 100 @0" + domain}},
        {2, 70, {"resyn -bob -mi 100 @0" + domain, "resyn -mi 100 @70", "resyn -bob -mi 100 @0" + domain}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << c.crit_range);
        // Otherwise the scripts and range of the second case would still be in force in the third,
        // which expects them unset.
        cfg_clear_overrides();
        cfg_set_int_value("fenro_run_interleave_flow", c.mode);
        if (c.crit_range != 0) {
            cfg_set_value("fenro_interleave_tricks", "mdup");
            cfg_set_value("fenro_interleave_tns_tricks", "move");
            cfg_set_int_value("fenro_interleave_crit_range", c.crit_range);
        }
        EXPECT_EQ(run(FENRO_STRATEGY_PRE_APL_BLE, CORE), c.steps);
    }
}

TEST_F(DISPATCH_FLOW_TEST, AplFlowScriptsPerModeAroundTheEarlyDuplication)
{
    const STEPS built_in{"resyn -bob -mi 100 @0", "early register duplication (FENRO_HFS)", "resyn -mi 100 @50",
                         "resyn -bob -mi 100 @0"};
    // The value 3 includes the early duplication. The scripts configured below are already in
    // place during the first run, which shows that mode 1 ignores them and takes only the range of
    // 50 from the settings.
    cfg_set_int_value("fenro_run_rdup", 3);
    cfg_set_int_value("fenro_apl_ble_crit_range", 50);
    // The value carries its own quotes, which must not appear in the steps.
    cfg_set_value("fenro_apl_ble_tricks", "\"dup -mi 5\"");
    cfg_set_value("fenro_apl_ble_tns_tricks", "move");
    cfg_set_int_value("fenro_run_apl_flow", 1);
    EXPECT_EQ(run(FENRO_STRATEGY_POST_APL_BLE), built_in);
    // The override wins over the mode: mode 0 runs the configured scripts (quotes removed).
    cfg_set_int_value("fenro_run_post_apl_flow", 0);
    EXPECT_EQ(run(FENRO_STRATEGY_POST_APL_BLE),
              (STEPS{"dup -mi 5 @0", "early register duplication (FENRO_HFS)", "move @50", "dup -mi 5 @0"}));
    cfg_set_value("fenro_early_rdup_use_qdup", "on");
    cfg_set_int_value("fenro_run_rdup", 2);  // late only: the APL-BLE flow has no late step
    // Without a range, both the middle script and the repeat of the main one disappear, which
    // leaves a single step.
    cfg_set_value("fenro_apl_ble_crit_range", "");
    EXPECT_EQ(run(FENRO_STRATEGY_POST_APL_BLE), STEPS{"dup -mi 5 @0"});
    // Brings the early step back, and the switch set above now makes it FENRO_QDUP instead of
    // FENRO_HFS.
    cfg_set_int_value("fenro_run_rdup", 1);
    EXPECT_EQ(run(FENRO_STRATEGY_POST_APL_BLE), (STEPS{"dup -mi 5 @0", "early register duplication (FENRO_QDUP)"}));
}

TEST_F(DISPATCH_FLOW_TEST, PostQuenchScriptsPerMode)
{
    const std::string sync = "cluster-location sync (FENRO_DESIGN::sync_cluster_locations)";
    const std::string m3 = "mdup -mi 30 ; resyn -bob -ma 4 @0";
    // Differs from m3 only by the leading roll. Mode 3 moves from m3 to m4 when the pre-roll is
    // on.
    const std::string m4 = "roll ; mdup -mi 30 ; resyn -bob -ma 4 @0";
    struct CASE {
        int mode;
        bool late_retime;
        int pre_roll;
        STEPS steps;
    };
    // The location sync comes first in every mode. Mode 4 runs its main script, a middle script at
    // range 100 and the main script again. Mode 33 inserts a pass at range 400 after the first
    // main script: the roller pass is followed by another main script, while late retiming takes
    // its place without one, so the list is one step shorter.
    const CASE cases[] = {
        {0, false, 0, {sync}},
        {1, false, 0, {sync, "roll ; mdup ; resyn -bob -ma 4 @0"}},
        {2, false, 0, {sync, "roll ; mdup -mi 30 ; bdup ; resyn -bob -ma 4 @0"}},
        {3, false, 0, {sync, m3}},
        {3, true, 0, {sync, m3, "late retiming at crit range 400 (FENRO_RETIME)"}},
        {3, false, 1, {sync, "pre-roll post-DFS pass (FENRO_ROLLER)", m4}},
        {4, false, 0, {sync, m4, "roll ; move -mi 30 @100", m4}},
        {33,
         false,
         0,
         {sync, m4, "roller TNS pass at crit range 400 (FENRO_ROLLER)", m4, "roll ; move -mi 30 @100", m4}},
        {33, true, 0, {sync, m4, "late retiming at crit range 400 (FENRO_RETIME)", "roll ; move -mi 30 @100", m4}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << c.late_retime << " " << c.pre_roll);
        // The cases share one design, as run() creates it only once, but each must start from
        // unset options.
        cfg_clear_overrides();
        cfg_set_int_value("fenro_run_post_quench_flow", c.mode);
        cfg_set_value("fenro_run_late_retime", c.late_retime ? "on" : "off");
        cfg_set_int_value("fenro_dispatch_pre_roll", c.pre_roll);
        EXPECT_EQ(run(FENRO_STRATEGY_POST_QUENCH), c.steps);
    }
}

TEST_F(DISPATCH_FLOW_TEST, PostQuenchConfiguredScriptsAndSideSteps)
{
    const std::string sync = "cluster-location sync (FENRO_DESIGN::sync_cluster_locations)";
    cfg_set_value("fenro_post_quench_tricks", "mdup");
    cfg_set_value("fenro_post_quench_tns_tricks", "move");
    cfg_set_int_value("fenro_post_quench_crit_range", 60);
    cfg_set_int_value("fenro_roll_crit_range", 10);
    // Each range adds a step of its own. Of the four main scripts expected below, the first is the
    // flow's own, the second follows the roller pass at 10, the third follows "move" at 60, and
    // the last belongs to the cr3 setting.
    cfg_set_int_value("fenro_post_quench_retime_cr3", 5);
    cfg_set_value("fenro_post_quench_dup_rewire", "on");
    // The value 2 asks for the late duplication only, which here comes before the first main
    // script.
    cfg_set_int_value("fenro_run_rdup", 2);
    cfg_set_int_value("fenro_dispatch_check_legal", 2);
    // Late retiming off (the phase option's default): the roller TNS step and the cr3 step run, each
    // followed by the main script; cr3 retiming itself needs late retiming.
    EXPECT_EQ(
        run(FENRO_STRATEGY_POST_QUENCH),
        (STEPS{sync, "LAB dump (fenro_dump_labs)", "duplicate rewiring (FENRO_DUP_REWIRE)",
               "late register duplication (FENRO_HFS)", "mdup @0", "roller TNS pass at crit range 10 (FENRO_ROLLER)",
               "mdup @0", "move @60", "mdup @0", "mdup @0", "LAB dump (fenro_dump_labs)"}));
}

// reg_b fed by the LUT of the other half of its ALE makes LAB (2,2) illegal: check-legal 3 stops the flow,
// 1 and 2 only look.
TEST_F(DISPATCH_FLOW_TEST, PostQuenchLegalityCheck)
{
    // Created here and not in run(), because the test rewires this design between runs and run()
    // must pick up the same one.
    create(FENRO_STRATEGY_POST_QUENCH);
    cfg_set_int_value("fenro_run_post_quench_flow", 1);
    cfg_set_int_value("fenro_dispatch_check_legal", 3);
    EXPECT_TRUE(FENRO_DESIGN::Get()->all_labs_legal());
    // The two steps are the location sync and the single script of mode 1, so a legal design
    // passes the strictest level unhindered.
    EXPECT_EQ(run(FENRO_STRATEGY_POST_QUENCH).size(), 2u);

    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    CDB_ATOM_ITERM* reg_b_data = atom("reg_b")->get_input_term_by_type(DB_IPORT_DATA_IN);
    netlist.disconnect(reg_b_data);
    // Only the driver changes; reg_b stays where it is, so the connection alone makes the LAB
    // illegal.
    netlist.connect(atom("lut_a")->get_output_term_by_type(DB_OPORT_COMB_OUT), reg_b_data);
    // Confirms that the setup had its effect before the flow is expected to object.
    EXPECT_FALSE(FENRO_DESIGN::Get()->all_labs_legal());
    TEST_SUPPORT::expect_internal_error([&] { run(FENRO_STRATEGY_POST_QUENCH); }, "all_legal", "FENRO",
                                        "fitter/fenro/apply/fenro_dispatch.cpp");
    cfg_set_int_value("fenro_dispatch_check_legal", 1);
    // The same illegal design again: at level 1 the flow completes both steps.
    EXPECT_EQ(run(FENRO_STRATEGY_POST_QUENCH).size(), 2u);
}

TEST_F(DISPATCH_FLOW_TEST, PostRouteFlowScriptsPerMode)
{
    // This flag is what leads the Post Quench strategy used below into the Post Route flow.
    RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(true);
    const std::string reset = "LAB pulse-width reset (FENRO_DESIGN::reset_lab_pulse_widths)";
    const std::string invalidate = "unmodifiable-LAB invalidation (FENRO_DESIGN::invalidate_unmodifiable_labs)";
    const std::string late_rdup = "late register duplication (FENRO_HFS)";
    cfg_set_int_value("fenro_run_rdup", 2);
    cfg_set_value("fenro_post_route_tricks", "dup");
    struct CASE {
        int mode;  // -1: unset (2)
        STEPS steps;
    };
    // The pulse-width reset comes first and the LAB invalidation last in each mode. Modes 0 and 5
    // both run the configured "dup", but 5 keeps the late duplication.
    const CASE cases[] = {
        {-1, {reset, late_rdup, "mdup -mi 100 ; resyn -bob @0", invalidate}},
        {1, {reset, late_rdup, "mdup -mi 100 @0", invalidate}},
        {0, {reset, "dup @0", invalidate}},  // no late duplication in mode 0
        {5, {reset, late_rdup, "dup @0", invalidate}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.mode);
        cfg_set_value("fenro_run_post_route_flow", c.mode == -1 ? "" : std::to_string(c.mode));
        EXPECT_EQ(run(FENRO_STRATEGY_POST_QUENCH), c.steps);
    }
    cfg_set_int_value("fenro_run_post_route_flow", 1);
    // fenro_run_rdup is still 2, so this switch of the flow alone takes the late duplication out.
    // The next one removes the reset, and the range of 30 puts "move" between two runs of the main
    // script. The closing dump comes before the invalidation.
    cfg_set_value("fenro_post_route_run_rdup", "off");
    cfg_set_value("fenro_post_route_reset_local_clock_tbff", "off");
    cfg_set_int_value("fenro_post_route_dump_labs", 1);
    cfg_set_int_value("fenro_post_route_crit_range", 30);
    cfg_set_value("fenro_post_route_tns_tricks", "move");
    EXPECT_EQ(run(FENRO_STRATEGY_POST_QUENCH), (STEPS{"LAB dump (fenro_dump_labs)", "mdup -mi 100 @0", "move @30",
                                                      "mdup -mi 100 @0", "LAB dump (fenro_dump_labs)", invalidate}));
}

// The kelo flows need a routed design once they have a script to run; the Post Route flow sets the RACAD
// mode to 4 for good.
TEST_F(DISPATCH_FLOW_TEST, KeloFlowsNeedRoutingAndSetTheRacadMode)
{
    const std::string unrouted =
        "fenro Post Route (KeLo Device) flow: the design is not routed; the flow runs after routing";
    // A global, set to a value other than 4 so that a change made by the flow can be seen.
    fenro_racad_mode = 5;
    EXPECT_EQ(run(FENRO_STRATEGY_POST_ROUTE_KELO), STEPS{});  // no script: nothing to route
    EXPECT_EQ(fenro_racad_mode, 4);

    fenro_racad_mode = 5;
    cfg_set_int_value("fenro_run_post_route_kelo_flow", 1);
    EXPECT_EQ(TEST_SUPPORT::input_error_text([&] { run(FENRO_STRATEGY_POST_ROUTE_KELO); }), unrouted);
    // The routing error comes before the mode is written, so a refused flow leaves the global as
    // it was.
    EXPECT_EQ(fenro_racad_mode, 5);
    fenro_delete_design();
    EXPECT_EQ(TEST_SUPPORT::input_error_text([&] { run(FENRO_STRATEGY_POST_ROUTE_EARLY); }),
              "fenro Post Route Early (KeLo Device) flow: the design is not routed; the flow runs after routing");
    fenro_delete_design();

    // One routed source is enough for the flow to accept the design as routed.
    session.get_routing()->insert_source(atom("reg_a")->get_output_term_by_type(DB_OPORT_Q));
    EXPECT_EQ(run(FENRO_STRATEGY_POST_ROUTE_KELO),
              STEPS{"bypass_remove; incr_route; pr_mdup; skew_opt; dsp_unpack @0"});
    EXPECT_EQ(fenro_racad_mode, 4);
    // Checks a post that steps() leaves out on purpose: the one about a single trick inside a
    // script.
    EXPECT_EQ(msg_captured(MSG_KIND::POST, "FENRO").at(0).text,
              "Flow Dispatch: trick script \"bypass_remove; incr_route; pr_mdup; skew_opt; dsp_unpack\": "
              "dsp_unpack (FENRO_DSP_UNPACK_TRICK) not built yet; skipped");
    // A configured script replaces the built-in one although the mode is still 1.
    cfg_set_value("fenro_post_route_kelo_tricks", "incr_route -kelo");
    EXPECT_EQ(run(FENRO_STRATEGY_POST_ROUTE_KELO), STEPS{"incr_route -kelo @0"});
    fenro_delete_design();

    // No script is configured for the early flow yet, so its built-in one runs; the next setting
    // replaces it.
    EXPECT_EQ(run(FENRO_STRATEGY_POST_ROUTE_EARLY), STEPS{"incr_route; pr_mdup @0"});
    cfg_set_value("fenro_post_route_early_kelo_tricks", "pr_mdup -ma 2");
    EXPECT_EQ(run(FENRO_STRATEGY_POST_ROUTE_EARLY), STEPS{"pr_mdup -ma 2 @0"});
    // The global outlasts the test and the flow has left it at 4.
    fenro_racad_mode = 5;
}

// A configured script that is not well formed stops the flow before its first step, naming the setting.
TEST_F(DISPATCH_FLOW_TEST, BadScriptsStopTheFlowBeforeAnyStep)
{
    RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(true);
    create(FENRO_STRATEGY_POST_QUENCH);
    const FITCC_DESIGN& constraints = *FITCC_ENV::get_env()->get_design();
    const std::uint32_t lut_c = atom("lut_c")->get_id();
    // The bad script is the middle one, which would run only after other steps. That none of them
    // ran shows that scripts are checked before the flow begins.
    cfg_set_value("fenro_post_route_tns_tricks", "mvoe -mi 3");
    EXPECT_EQ(TEST_SUPPORT::input_error_text([&] { run(FENRO_STRATEGY_POST_QUENCH); }),
              "fenro_post_route_tns_tricks = mvoe -mi 3 (override): trick \"mvoe -mi 3\": not a trick; a trick begins "
              "with one of rdup, roll, move, dup, mdup, bdup, resyn, bypass_remove, incr_route, pr_mdup, skew_opt, "
              "dsp_unpack");
    // Called directly, because the error cut run() short before it could return its steps.
    EXPECT_EQ(steps(), STEPS{});
    // Besides the log, the missing clock-region lock on lut_c shows that no constraint was set on
    // that atom before the error.
    EXPECT_FALSE(constraints.get_atom_location_constraint(lut_c)
                     .get_locked_constraint(FMAIN_CONSTRAINT_SOURCE_CLOCK_REGION)
                     .has_constraint());

    // Moves on to the Post Quench flow, with a new design. Its setting is quoted: the message
    // repeats the value with quotes but names the trick without them.
    RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(false);
    fenro_delete_design();
    cfg_set_value("fenro_post_quench_tricks", "\"mdup -mi\"");
    EXPECT_EQ(TEST_SUPPORT::input_error_text([&] { run(FENRO_STRATEGY_POST_QUENCH); }),
              "fenro_post_quench_tricks = \"mdup -mi\" (override): trick \"mdup -mi\": option -mi needs a "
              "non-negative whole number");
    // Removes the first bad script, so that the error can only come from the interleave setting.
    cfg_set_value("fenro_post_quench_tricks", "");
    cfg_set_value("fenro_interleave_tricks", "roll -ma -1");
    // Compares only the part that names the setting, its value and the trick, not the reason that
    // follows.
    EXPECT_NE(TEST_SUPPORT::input_error_text([&] {
                  run(FENRO_STRATEGY_PRE_APL_BLE, CORE);
              }).find("fenro_interleave_tricks = roll -ma -1 (override): trick \"roll -ma -1\""),
              std::string::npos);
}

}  // namespace

namespace {

// The roller in a Post Quench flow on the structures design (which fails timing in three domains): it rolls
// LUTs, lowers no domain's WNS, and every LAB it touched passes the LAB check (some LABs of the design fail it
// from the start: registers fed from the other half of their ALE).
TEST_F(DISPATCH_FLOW_TEST, RollRunsInThePostQuenchFlow)
{
    // The timing graph of the old netlist goes before another design is loaded, and a new graph is
    // built from the loaded one. The design and the modification layer come last, and run() then
    // finds both in place.
    TDB_MANAGER::get()->delete_tdb_netlist();
    session.load_design(TEST_SUPPORT::example_design_path("structures"), DESIGN_ROUTING::DROP);
    create_session_timing_netlist(session);
    create(FENRO_STRATEGY_POST_QUENCH);
    FENRO_AMU::create(true);
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    // Refreshed in full here and again after the flow, so both WNS maps come from a complete
    // analysis and not from incremental updates.
    design.get_tdb()->full_timing_refresh();
    const FENRO_WNS_MAP before = design.get_tdb()->get_wns_map();
    cfg_set_int_value("fenro_run_post_quench_flow", 1);
    run(FENRO_STRATEGY_POST_QUENCH);

    // Collects the LABs of LUTs that have a saved pin rotation on some input, which is the trace a
    // roll leaves. The set keeps one entry per LAB however many of its LUTs were rolled.
    std::set<int> touched;
    for (const CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes())
        for (const CDB_ATOM_ITERM* input : node->iterms())
            if (node->is_lcell_comb() && PTI_DEM_MISC::get_saved_pin_rotation(input) != DB_IPORT_NONE)
                touched.insert(design.get_lab_mgr()->get_lab_of_atom(node, nullptr, nullptr));
    // With nothing rolled, the legality loop below would pass without checking a single LAB.
    EXPECT_FALSE(touched.empty());
    for (const int lab : touched) EXPECT_TRUE(design.is_lab_legal(lab, 0)) << lab;
    design.get_tdb()->full_timing_refresh();
    const FENRO_WNS_MAP after = design.get_tdb()->get_wns_map();
    ASSERT_EQ(after.size(), before.size());
    // Equal is allowed, lower is not: a value of -120 may stay or rise to -90, but -121 fails.
    for (const auto& [domain, values] : before) EXPECT_GE(after.at(domain).first, values.first);
    // The saved rotations are static state and would otherwise be seen by later tests.
    PTI_DEM_MISC::clear();
}

}  // namespace
